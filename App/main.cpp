#include "App/AppDelegate.h"
#include "App/QtTranslation.h"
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

#include <cstdlib>
#include <functional>

namespace {

// How long the end waits, after the save, for background tasks to notice it; each looks between
// its items, so only one item's work is left. A task that takes longer (a file on a stalled disk,
// an icon decoded at low priority on a busy machine) is not waited for: the process then ends
// without destroying what such a task could still be using, everything worth keeping written.
constexpr int kBackgroundGraceMilliseconds = 150;

// Ends the process where the rest of its end would be unsafe: the flushed log is the last thing
// written, and no destructor runs (those of the application object talk to the display).
[[noreturn]] void exitAtOnce(int status)
{
    corvanta::Logger::shared().flush();
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace corvanta;
    // First of all: a termination signal during start-up waits for the event loop rather than
    // ending the process unsaved, or being lost.
    TerminationSignals::installHandlers();
    keepLargeAllocationsMapped();
    // Before the first log line: the log's folder, like every other, is derived from HOME.
    const std::optional<QString> adoptedHome = StandardPaths::adoptHomeFromUserDatabase();
    // Before the first log line too: the log's folder is one of them.
    const QStringList relativeXdg = StandardPaths::dropRelativeXdgVariables();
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
        exitAtOnce(0);

    // Every way of ending the process meets in one place: Control-Q and the termination signals
    // end the event loop, and its end runs the delegate's termination. Background work stops
    // first, so nothing new starts while the termination saves.
    std::function<void()> willTerminate; // the delegate's, once it exists
    bool ending = false;
    const auto terminate = [&willTerminate, &ending] {
        ending = true;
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
        waitForBackgroundWork(kBackgroundGraceMilliseconds);
        exitAtOnce(0);
    });

    QApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));
    installQtTranslation(app);
    // A resident agent without a main window: closing a window never ends the process.
    QApplication::setQuitOnLastWindowClosed(false);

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
    terminate(); // once: a no-op after the loop's own end
    const bool idle = waitForBackgroundWork(kBackgroundGraceMilliseconds);
    if (!idle)
        CLOG_WARN(QStringLiteral("后台任务未在 %1ms 内结束 — 直接退出进程").arg(kBackgroundGraceMilliseconds));
    if (!idle || X11DisplayLoss::isLost())
        exitAtOnce(status);
    return status;
}
