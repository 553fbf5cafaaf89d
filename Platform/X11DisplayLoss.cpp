#include "Platform/X11DisplayLoss.h"

#include "Platform/BrokenPipeSignal.h"
#include "Platform/EndingWatchdog.h"
#include "Platform/X11Desktop.h"
#include "Support/LogText.h"
#include "Support/Logger.h"
#include "Support/TerminationRequest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QtGlobal>

#include <X11/Xlib.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace corvanta::X11DisplayLoss {

namespace {

std::atomic<bool> g_lost{false};
std::function<void()> g_endNow;
QtMessageHandler g_previousMessageHandler = nullptr;
bool g_forcedExitSeen = false;
bool g_watchingQt = false;
bool g_prepared = false;
QByteArray g_askedPlatform;

const char* const kQtBackend = "xcb";

// How long the start waits for the server's first answer (the set-up of a connection of our own),
// and then for Qt's connection, which asks more of it.
constexpr qint64 kFirstAnswerMs = 5000;
constexpr qint64 kToolkitConnectionMs = 20000;

// The sockets of the process's X connections, Qt's and our own: what a cut breaks. Never
// destroyed: a cut may come from another thread while the process's exit destroys the rest.
std::mutex& connectionsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<int>& connections() // under connectionsMutex()
{
    static auto* fds = new std::vector<int>;
    return *fds;
}

void logLoss()
{
    CLOG_ERROR(QStringLiteral("X 显示连接已断开 — 按正常终止流程退出"));
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Gone while the application object connects, nothing is loaded yet; gone during an end, its save
// has been made: nothing is left to save either way.
[[noreturn]] void endAtOnce()
{
    Logger::shared().flushBeforeExit();
    std::_Exit(0);
}

// Called by Xlib for any broken connection. It must not call Xlib itself.
int onIOError(Display*)
{
    if (!g_lost.exchange(true))
        logLoss();
    if (onMainThread() || !QCoreApplication::instance()) {
        // The caller would go on with the broken connection, where Xlib's next request crashes:
        // the end runs from here instead, and the process never goes back.
        if (g_endNow)
            g_endNow();
        // An end under way wrote the layout before it touched the display; `main` left, it has
        // nothing more to write.
        endAtOnce();
    } else if (QCoreApplication* app = QCoreApplication::instance()) {
        TerminationRequest::markFromAnyThread();
        QMetaObject::invokeMethod(app, [] { TerminationRequest::request(); }, Qt::QueuedConnection);
    }
    return 0;
}

// Returning here makes the failing call return; the connection stays marked as broken, so later
// calls on it return at once.
void stayAlive(Display*, void*) {}

// Qt's xcb backend prints this, then calls exit(1), when its connection breaks.
bool announcesForcedExit(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt's notice of the broken connection is said by the program's own line, in the log; every
    // other message goes where it would have.
    if (!announcesForcedExit(type, message)) {
        if (g_previousMessageHandler)
            g_previousMessageHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
        return;
    }
    if (g_forcedExitSeen)
        return;
    g_forcedExitSeen = true;
    if (!g_lost.exchange(true))
        logLoss();
    if (g_endNow)
        g_endNow();
    // An end already under way has saved the layout before it touched the display; Qt's exit(1),
    // next, would run destructors against the broken connection.
    endAtOnce();
}

void watchQtsMessages()
{
    if (!g_watchingQt)
        g_previousMessageHandler = qInstallMessageHandler(&onQtMessage);
    g_watchingQt = true;
}

// Qt's set-up of its connection takes the replies it asks for as given (Qt 6.4 reads the screens'
// outputs without checking): a server gone halfway ends it with a crash, or with SIGPIPE from its
// next write on the cut socket. While it sets up, our own connection to the same server tells
// whether a crash is that ending; any other stays a crash. Only what is safe in a signal handler:
// no log line here.
constexpr int kSetUpCrashes[] = {SIGSEGV, SIGBUS, SIGABRT, SIGPIPE};
struct sigaction g_previousCrashHandlers[std::size(kSetUpCrashes)];
Display* g_probe = nullptr;
int g_probeSocket = -1;

// Within `milliseconds`: a server's exit closes its clients' sockets one by one, so Qt's may have
// closed a moment before ours.
bool probeSeesTheServerGone(int milliseconds)
{
    if (g_probeSocket < 0)
        return false;
    // The hang-up shows even with replies still unread on the socket.
    struct pollfd socket = {g_probeSocket, POLLRDHUP, 0};
    return ::poll(&socket, 1, milliseconds) == 1 && (socket.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void onCrashWhileConnecting(int number)
{
    if (probeSeesTheServerGone(250))
        std::_Exit(0);
    // Not the server's going: the crash goes on as it would have.
    for (std::size_t i = 0; i < std::size(kSetUpCrashes); ++i) {
        if (kSetUpCrashes[i] == number)
            ::sigaction(number, &g_previousCrashHandlers[i], nullptr);
    }
    // A fault comes again with its instruction; a write's signal does not, so it is raised again
    // (held until this handler returns, then handled as before).
    if (number == SIGPIPE)
        ::raise(SIGPIPE);
}

void guardTheSetUp()
{
    // A server that takes the connection and never answers (stopped, or not a server at all) would
    // hold the start here, and then in Qt's own set-up, for good.
    const QString display = logSafe(qEnvironmentVariable("DISPLAY"));
    EndingWatchdog::expectStartWithin(kFirstAnswerMs, QStringLiteral("X 显示 ") + display + QStringLiteral(" 在 ")
                                                          + QString::number(kFirstAnswerMs / 1000) + QStringLiteral(" 秒内没有应答 — 退出"));
    g_probe = XOpenDisplay(nullptr);
    EndingWatchdog::expectStartWithin(kToolkitConnectionMs, QStringLiteral("X 显示 ") + display
                                                                + QStringLiteral(" 应答后，Qt 的连接在 ") + QString::number(kToolkitConnectionMs / 1000)
                                                                + QStringLiteral(" 秒内未能建立 — 退出"));
    if (!g_probe)
        return; // Qt will not reach it either
    XSetIOErrorExitHandler(g_probe, &stayAlive, nullptr);
    g_probeSocket = ConnectionNumber(g_probe);
    struct sigaction action = {};
    action.sa_handler = &onCrashWhileConnecting;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSetUpCrashes); ++i)
        ::sigaction(kSetUpCrashes[i], &action, &g_previousCrashHandlers[i]);
}

void endTheSetUpGuard()
{
    if (!g_probe)
        return;
    for (std::size_t i = 0; i < std::size(kSetUpCrashes); ++i)
        ::sigaction(kSetUpCrashes[i], &g_previousCrashHandlers[i], nullptr);
    // Closing talks to the server: not once it has gone.
    if (!probeSeesTheServerGone(0) && !g_lost.load())
        XCloseDisplay(g_probe);
    g_probe = nullptr;
    g_probeSocket = -1;
}

} // namespace

void prepareConnection()
{
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    const bool forX = asked == kQtBackend
        || (asked.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    if (!forX)
        return;
    // Qt aborts when no backend of its list comes up; the server may be gone before the first
    // request (a logout while the program starts at login).
    g_askedPlatform = asked;
    qputenv("QT_QPA_PLATFORM", QByteArray(kQtBackend) + ";offscreen");
    g_prepared = true;
    // The server may also go while the application object sets its connection up, whose own
    // handler of a broken connection warns and exits.
    XSetIOErrorHandler(&onIOError);
    watchQtsMessages();
    guardTheSetUp();
}

bool connectionFailed()
{
    if (!g_prepared)
        return false;
    EndingWatchdog::startAnswered();
    endTheSetUpGuard();
    if (g_askedPlatform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    else
        qputenv("QT_QPA_PLATFORM", g_askedPlatform);
    if (QGuiApplication::platformName() == QLatin1String(kQtBackend))
        return false;
    g_lost.store(true);
    logLoss();
    return true;
}

void install(std::function<void()> endNow)
{
    g_endNow = std::move(endNow);
    watchQtsMessages();
    // In place of Qt's own, which exits.
    XSetIOErrorHandler(&onIOError);
    if (Display* qtDisplay = X11Desktop::display())
        adopt(qtDisplay);
}

void leavingMain()
{
    g_endNow = nullptr;
}

void adopt(Display* display)
{
    if (!display)
        return;
    XSetIOErrorExitHandler(display, &stayAlive, nullptr);
    const std::lock_guard<std::mutex> hold(connectionsMutex());
    connections().push_back(ConnectionNumber(display));
}

void forget(Display* display)
{
    if (!display)
        return;
    const std::lock_guard<std::mutex> hold(connectionsMutex());
    std::vector<int>& fds = connections();
    const auto found = std::find(fds.begin(), fds.end(), ConnectionNumber(display));
    if (found != fds.end())
        fds.erase(found);
}

void cutConnections()
{
    const std::lock_guard<std::mutex> hold(connectionsMutex());
    if (connections().empty())
        return;
    g_lost.store(true);
    // A write on a cut socket raises SIGPIPE, which would end the process unsaved (`main` has it
    // caught already; a process that has not, a test's, needs it here).
    catchBrokenPipeSignal();
    for (const int fd : connections())
        ::shutdown(fd, SHUT_RDWR);
}

bool isLost() { return g_lost.load(); }

} // namespace corvanta::X11DisplayLoss
