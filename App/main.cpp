#include "App/AppDelegate.h"
#include "App/CommandLine.h"
#include "App/EndingCopyWait.h"
#include "App/ProcessEnd.h"
#include "App/QtTranslation.h"
#include "Platform/BrokenPipeSignal.h"
#include "Platform/EndingWatchdog.h"
#include "Platform/LargeAllocations.h"
#include "Platform/StandardPaths.h"
#include "Platform/TerminationSignals.h"
#include "Platform/X11DisplayLoss.h"
#include "Support/Logger.h"
#include "Support/TaskRunner.h"
#include "Support/TerminationRequest.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>

#include <functional>

int main(int argc, char** argv)
{
    using namespace corvanta;
    // Before anything writes: a pipe or socket whose reader has gone fails the write, never ends
    // the process.
    catchBrokenPipeSignal();
    // Asked for its help or version, given what it does not take, or with no display to run on, the
    // program says so and ends before it touches anything.
    if (const std::optional<int> status = endBeforeTheStart(argc, argv))
        return *status;
    // First of the start: a termination signal during start-up waits for the event loop rather than
    // ending the process unsaved, or being lost.
    TerminationSignals::installHandlers();
    // From here on an end asked for comes within a bound, whatever the display does.
    EndingWatchdog::start(&X11DisplayLoss::cutConnections);
    keepLargeAllocationsMapped();
    // Before the first log line: the log's folder, like every other, is derived from HOME.
    const std::optional<QString> adoptedHome = StandardPaths::adoptHomeFromUserDatabase();
    // Before the first log line too: the log's folder is one of them.
    const QStringList relativeXdg = StandardPaths::dropRelativeXdgVariables();
    // A display that cannot be reached is said in one line, before the log is made.
    if (const std::optional<int> status = endForAnUnreachableDisplay())
        return *status;
    CLOG_INFO(QStringLiteral("阶段64：main() 进入（dyld 加载结束，进程自身代码开始执行）"));
    if (adoptedHome)
        CLOG_WARN(QStringLiteral("HOME 未设置 — 按用户数据库使用主目录 ") + *adoptedHome);
    if (!relativeXdg.isEmpty())
        CLOG_WARN(QStringLiteral("忽略相对路径的 ") + relativeXdg.join(QStringLiteral("、")) + QStringLiteral("（按 XDG 规则视为未设置）"));
    useInterfaceLocale();
    X11DisplayLoss::prepareConnection();
    QApplication app(argc, argv);
    // A display gone before the first request: the session has ended before anything was loaded.
    if (X11DisplayLoss::connectionFailed())
        ProcessEnd::exitAtOnce(0);

    // Every way of ending the process meets in one place: Control-Q and the termination signals
    // end the event loop, and its end runs the delegate's termination. Background work stops
    // first, so nothing new starts while the termination saves.
    std::function<void()> willTerminate; // the delegate's, once it exists
    bool ending = false;
    const auto terminate = [&willTerminate, &ending] {
        ending = true;
        EndingWatchdog::endAsked();
        stopBackgroundWork();
        if (willTerminate)
            willTerminate();
    };
    // Losing the X server is the session ending, at any moment from here on: the termination runs
    // where the loss is noticed, and the process ends there with status 0, never going back into
    // the broken connection. Noticed during the termination itself, the termination goes on.
    X11DisplayLoss::install([&terminate, &ending] {
        if (ending)
            return;
        terminate();
        waitForBackgroundWork(ProcessEnd::backgroundGraceMilliseconds);
        ProcessEnd::exitAtOnce(0);
    });

    QApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));
    installQtTranslation(app);
    // A resident agent without a main window: closing a window never ends the process.
    QApplication::setQuitOnLastWindowClosed(false);
    // Before the layout and the settings are read: a copy of this session in its end still writes
    // them. Before the signals are read on the main thread too: one that comes meanwhile waits.
    EndingCopyWait::forThisSession();

    TerminationSignals signals;
    AppDelegate delegate;
    willTerminate = [&delegate] { delegate.applicationWillTerminate(); };
    QObject::connect(&signals, &TerminationSignals::terminationRequested, &app, [](int number) {
        CLOG_INFO(QStringLiteral("收到终止信号 %1 — 退出").arg(number));
        TerminationRequest::request();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, terminate);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
        else if (state == Qt::ApplicationInactive)
            delegate.applicationDidResignActive();
    });
    keepThreads(*QThreadPool::globalInstance());
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    CLOG_INFO(QStringLiteral("阶段64：NSApplication 已就绪，进入 run()"));
    // An ending asked for before the loop runs (it would be lost to the loop's start), a signal
    // that came meanwhile included, skips it.
    signals.readPending();
    const int status = TerminationRequest::isRequested() ? 0 : app.exec();
    const int end = ProcessEnd::finishAfterEventLoop(status, terminate); // the termination: a no-op after the loop's own end
    // The destructors from here on close the X connections, the display perhaps gone meanwhile.
    X11DisplayLoss::leavingMain();
    return end;
}
