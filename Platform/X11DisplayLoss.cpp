#include "Platform/X11DisplayLoss.h"

#include "Platform/X11Desktop.h"
#include "Support/Logger.h"
#include "Support/TerminationRequest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QtGlobal>

#include <X11/Xlib.h>

#include <poll.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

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

void logLoss()
{
    CLOG_ERROR(QStringLiteral("X 显示连接已断开 — 按正常终止流程退出"));
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Gone while the application object connects: nothing is loaded yet, so nothing is left to save.
[[noreturn]] void endBeforeTheStart()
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
        // The caller would go on with the broken connection; the end runs from here instead.
        if (!g_endNow)
            endBeforeTheStart();
        g_endNow();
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
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
    if (!announcesForcedExit(type, message) || g_forcedExitSeen)
        return;
    g_forcedExitSeen = true;
    if (!g_lost.exchange(true))
        logLoss();
    if (!g_endNow)
        endBeforeTheStart();
    g_endNow();
}

void watchQtsMessages()
{
    if (!g_watchingQt)
        g_previousMessageHandler = qInstallMessageHandler(&onQtMessage);
    g_watchingQt = true;
}

// Qt's set-up of its connection takes the replies it asks for as given (Qt 6.4 reads the screens'
// outputs without checking): a server gone halfway ends it with a crash. While it sets up, our own
// connection to the same server tells whether a crash is that ending; any other stays a crash.
// Only what is safe in a signal handler: no log line here.
constexpr int kSetUpCrashes[] = {SIGSEGV, SIGBUS, SIGABRT};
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
}

void guardTheSetUp()
{
    g_probe = XOpenDisplay(nullptr);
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

void adopt(Display* display)
{
    if (display)
        XSetIOErrorExitHandler(display, &stayAlive, nullptr);
}

bool isLost() { return g_lost.load(); }

} // namespace corvanta::X11DisplayLoss
