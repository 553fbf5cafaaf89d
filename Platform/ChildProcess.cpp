/*
 * Runs a program with posix_spawn, no shell, collecting its standard output through a pipe within
 * a deadline and an output cap. runWithInput first copies the input into a sealed in-memory file
 * given as the child's standard input; run gives it /dev/null. spawn reads until the pipe closes,
 * then reaps the child, killing it once the deadline passes, and reports an exit code only for a
 * normal exit.
 */
#include "Platform/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvanta {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool reapNow(pid_t pid, int* status)
{
    for (;;) {
        // WNOHANG returns 0 while the child still runs, which falls through to false.
        const pid_t got = ::waitpid(pid, status, WNOHANG);
        if (got == pid)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void reapBlocking(pid_t pid, int* status)
{
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// A sealed in-memory file holding `bytes`, its offset at the start; -1 when it cannot be made.
int sealedCopy(const QByteArray& bytes)
{
    const int fd = ::memfd_create("corvanta-child-input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(fd);
            return -1;
        }
        written += got;
    }
    // Sealing forbids any later change of size or content; the seek is needed because the writes
    // moved the shared offset to the end, where the child would read nothing.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0
        || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Returns a default-made ChildResult without running anything.
ChildResult ChildProcessRunner::runWithInput(const QString&, const QStringList&, const QByteArray&, int, qint64)
{
    return {};
}

bool isExecutableFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // stat follows links; access checks execute rights for the real user.
    return ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(name.constData(), X_OK) == 0;
}

ChildResult SpawnChildProcessRunner::run(const QString& program, const QStringList& arguments, int timeoutMs,
                                         qint64 maxOutput)
{
    return spawn(program, arguments, -1, timeoutMs, maxOutput);
}

ChildResult SpawnChildProcessRunner::runWithInput(const QString& program, const QStringList& arguments,
                                                  const QByteArray& input, int timeoutMs, qint64 maxOutput)
{
    const int inputFd = sealedCopy(input);
    if (inputFd < 0)
        return {};
    const ChildResult result = spawn(program, arguments, inputFd, timeoutMs, maxOutput);
    ::close(inputFd);
    return result;
}

ChildResult SpawnChildProcessRunner::spawn(const QString& program, const QStringList& arguments, int inputFd,
                                           int timeoutMs, qint64 maxOutput)
{
    ChildResult result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;

    // storage owns the bytes argv points into, so it lives until posix_spawn returns; arguments go
    // as UTF-8, the program in the file-name encoding.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, storage.front().constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    result.started = true;

    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    bool open = true;
    int status = 0;
    bool reaped = false;
    char buffer[65536];
    while (open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        // Waits at most a second at a time so the deadline is checked again.
        const int ready = ::poll(&fd, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            // Output past maxOutput is still read and dropped so the child is not held on a full
            // pipe. Example: maxOutput 4168, 4100 held, 100 read: 68 are kept and outputTruncated
            // is set.
            const qint64 room = maxOutput - result.output.size();
            if (room > 0)
                result.output.append(buffer, qsizetype(std::min<qint64>(room, got)));
            if (got > room)
                result.outputTruncated = true;
        } else if (got == 0 || errno != EINTR) {
            open = false;
        }
    }
    ::close(pipeFds[0]);
    // The pipe closed; the child normally exits right after. Wait for it within what is left of
    // the deadline, then kill it.
    while (!result.timedOut && !(reaped = reapNow(pid, &status))) {
        if (SteadyClock::now() >= deadline) {
            result.timedOut = true;
            break;
        }
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 5);
    }
    // A child still running at the deadline is killed and waited for, so none is left unreaped;
    // exitCode stays unset.
    if (result.timedOut && !reaped) {
        ::kill(pid, SIGKILL);
        reapBlocking(pid, &status);
        return result;
    }
    // A child ended by a signal leaves exitCode as it was.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace corvanta
