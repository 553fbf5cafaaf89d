#include "Platform/XDisplayPresence.h"

#include <QByteArray>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanta {

namespace {

bool runsOnX()
{
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    return asked.isEmpty() || asked == "xcb" || asked.startsWith("xcb;") || asked.startsWith("xcb:");
}

// A host that drops the packets holds a connection for minutes: the library would wait as long.
constexpr int kHostWithinMs = 5000;

// Whether the machine of a display over TCP takes a connection on the display's port within the
// bound. True for a display on this machine.
bool hostTakesTheConnection()
{
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        return true; // the library says why
    const std::string name = host ? host : "";
    std::free(host);
    if (name.empty() || name == "unix" || display < 0 || display > 59535)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), std::to_string(6000 + display).c_str(), &hints, &found) != 0)
        return true; // the library says why
    bool taken = false;
    for (const addrinfo* address = found; address && !taken; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
            taken = true;
        } else if (errno == EINPROGRESS) {
            pollfd writable{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            taken = ::poll(&writable, 1, kHostWithinMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return taken;
}

// What the probe reports, a byte at a time: that the server's machine took the connection, then
// how the connection went.
constexpr char kHostReached = 'h';
constexpr char kConnected = 'c';
constexpr char kBadName = 'n';
constexpr char kNoSuchScreen = 's';
constexpr char kRefused = 'r';
constexpr char kNoServer = 'x';

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

void report(int fd, char what)
{
    while (::write(fd, &what, 1) < 0 && errno == EINTR) {
    }
}

// The probe, in a child process of its own: a connection that neither succeeds nor fails (a host
// that drops the packets, a server that never answers) holds the library for as long as the system
// lets it, and the library keeps static state (the authorisation file's name) that Qt's own
// connection uses next. A child that is still at it when the start goes on is ended with all of it.
[[noreturn]] void probeAndReport(int fd)
{
    // The process's handlers are not the probe's: a termination signal ends it as it would any
    // helper, and a write to a server gone fails rather than ending it unheard.
    sigset_t termination;
    sigemptyset(&termination);
    for (const int number : kTerminationSignals) {
        ::signal(number, SIG_DFL);
        sigaddset(&termination, number);
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);
    // The library prints the reason a server gives for its refusal, and nothing when no server
    // took the connection; the probe's standard error is a pipe of its own, never the program's.
    int printed[2] = {-1, -1};
    if (::pipe2(printed, O_CLOEXEC | O_NONBLOCK) != 0 || ::dup2(printed[1], STDERR_FILENO) < 0)
        ::_exit(1);
    if (!hostTakesTheConnection()) {
        report(fd, kNoServer);
        ::_exit(0);
    }
    report(fd, kHostReached);
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    char byte = 0;
    switch (error) {
    case 0:
        report(fd, kConnected);
        break;
    case XCB_CONN_CLOSED_PARSE_ERR:
        report(fd, kBadName);
        break;
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        report(fd, kNoSuchScreen);
        break;
    default:
        report(fd, ::read(printed[0], &byte, 1) == 1 ? kRefused : kNoServer);
        break;
    }
    ::_exit(0);
}

// The probe's next byte, if it comes by `deadline` (an instant already past still takes one that
// is there).
std::optional<char> nextReport(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(std::max<qint64>(left, 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return std::nullopt;
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1 ? std::optional<char>(byte) : std::nullopt;
    }
}

// Starts the probe: its process identifier, and the reading end of its reports in `reports`.
pid_t startProbe(int& reports)
{
    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return -1;
    // Held back from this thread while the child is made, so that the process's own handler never
    // runs in the child (it would tell the process of a signal meant for the child); one that comes
    // meanwhile goes to another thread, or waits for the mask to be put back.
    sigset_t termination;
    sigset_t before;
    sigemptyset(&termination);
    for (const int number : kTerminationSignals)
        sigaddset(&termination, number);
    ::pthread_sigmask(SIG_BLOCK, &termination, &before);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        probeAndReport(pipe[1]);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(pipe[1]);
    if (child < 0)
        ::close(pipe[0]);
    else
        reports = pipe[0];
    return child;
}

} // namespace

bool lacksAnXDisplay()
{
    return runsOnX() && qEnvironmentVariableIsEmpty("DISPLAY");
}

std::optional<UnreachableXDisplay> whyTheXDisplayCannotBeReached(int milliseconds)
{
    if (!runsOnX() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    int reports = -1;
    const pid_t probe = startProbe(reports);
    if (probe < 0)
        return std::nullopt; // Qt tries, within the start's own bounds
    // The server's machine is given its own bound first; the server the one asked for.
    const auto start = std::chrono::steady_clock::now();
    std::optional<char> result = nextReport(reports, start + std::chrono::milliseconds(kHostWithinMs + milliseconds));
    if (result == kHostReached)
        result = nextReport(reports, start + std::chrono::milliseconds(milliseconds));
    // Done or not, the probe goes now: nothing of it is left while Qt connects.
    ::kill(probe, SIGKILL);
    while (::waitpid(probe, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(reports);
    switch (result.value_or(kConnected)) {
    case kBadName:
        return UnreachableXDisplay::badName;
    case kNoSuchScreen:
        return UnreachableXDisplay::noSuchScreen;
    case kRefused:
        return UnreachableXDisplay::refused;
    case kNoServer:
        return UnreachableXDisplay::noServer;
    default:
        return std::nullopt;
    }
}

} // namespace corvanta
