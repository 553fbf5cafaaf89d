#include "Platform/XDisplayPresence.h"

#include <QByteArray>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvanta {

namespace {

bool runsOnX()
{
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    return asked.isEmpty() || asked == "xcb" || asked.startsWith("xcb;") || asked.startsWith("xcb:");
}

// What the connecting thread found; shared with it, as it may outlive the wait for it.
struct Attempt {
    std::mutex mutex;
    std::condition_variable done;
    bool hostReached = false; // the server's machine took a connection (always, on this one)
    bool finished = false;
    int error = 0; // xcb_connection_has_error's
};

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

void connectOnce(const std::shared_ptr<Attempt>& attempt)
{
    // A server that closes the socket while we write the set-up would raise SIGPIPE, which ends
    // the process; blocked here, it is dropped with the thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const bool hostReached = hostTakesTheConnection();
    {
        const std::lock_guard<std::mutex> hold(attempt->mutex);
        attempt->hostReached = hostReached;
        attempt->finished = !hostReached;
        attempt->error = hostReached ? 0 : XCB_CONN_ERROR;
        attempt->done.notify_all();
    }
    if (!hostReached)
        return;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    const std::lock_guard<std::mutex> hold(attempt->mutex);
    attempt->finished = true;
    attempt->error = error;
    attempt->done.notify_all();
}

// Standard error goes to a pipe of its own while the library connects, and comes back after.
class CapturedStandardError {
public:
    CapturedStandardError()
    {
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (m_saved < 0 || ::dup2(m_pipe[1], STDERR_FILENO) < 0) {
            restore();
            return;
        }
    }
    ~CapturedStandardError() { restore(); }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Puts standard error back; whether anything was written meanwhile.
    bool restore()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        char byte = 0;
        const bool written = m_pipe[0] >= 0 && ::read(m_pipe[0], &byte, 1) == 1;
        for (int& end : m_pipe) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
        return written;
    }

private:
    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
};

} // namespace

bool lacksAnXDisplay()
{
    return runsOnX() && qEnvironmentVariableIsEmpty("DISPLAY");
}

std::optional<UnreachableXDisplay> whyTheXDisplayCannotBeReached(int milliseconds)
{
    if (!runsOnX() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    CapturedStandardError standardError;
    auto attempt = std::make_shared<Attempt>();
    // Not joined: a connection that neither succeeds nor fails (a host that drops the packets)
    // holds the thread until the system gives up on it, long after the start has gone on.
    std::thread(connectOnce, attempt).detach();
    int error = 0;
    {
        std::unique_lock<std::mutex> hold(attempt->mutex);
        // The server's machine is given its own bound first; the server the one asked for.
        const auto start = std::chrono::steady_clock::now();
        attempt->done.wait_for(hold, std::chrono::milliseconds(kHostWithinMs + milliseconds),
                               [&] { return attempt->finished || attempt->hostReached; });
        const auto left = std::chrono::milliseconds(milliseconds) - (std::chrono::steady_clock::now() - start);
        if (!attempt->done.wait_for(hold, std::max<std::chrono::steady_clock::duration>(left, {}), [&] { return attempt->finished; }))
            return std::nullopt;
        error = attempt->error;
    }
    const bool refusalPrinted = standardError.restore();
    switch (error) {
    case 0:
        return std::nullopt;
    case XCB_CONN_CLOSED_PARSE_ERR:
        return UnreachableXDisplay::badName;
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return UnreachableXDisplay::noSuchScreen;
    default:
        // The library prints the reason a server gives for its refusal, and nothing when no server
        // took the connection.
        return refusalPrinted ? UnreachableXDisplay::refused : UnreachableXDisplay::noServer;
    }
}

} // namespace corvanta
