#include "Platform/FileWriteLock.h"

#include "Platform/OwnFiles.h"
#include "Support/LogText.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvanta {

namespace {

// Read-only and without blocking: a pipe put in its place meanwhile must not hold the write.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// A holder's step takes microseconds; the wait looks again this often.
constexpr auto kLookAgain = std::chrono::milliseconds(5);

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

QString FileWriteLock::lockPathOf(const QString& path)
{
    const QFileInfo file(path);
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".lock");
}

FileWriteLock::FileWriteLock(const QString& path, int waitMilliseconds)
    : m_lockPath(lockPathOf(path)), m_rejectedStem(QFileInfo(path).completeBaseName() + QStringLiteral("-lock-rejected"))
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        const int fd = open();
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Still the file at the path: one set aside meanwhile by another copy locks nothing.
            struct stat held {};
            struct stat there {};
            if (::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(m_lockPath).constData(), &there) == 0 && sameFile(held, there)) {
                m_fd = fd;
                m_outcome = Outcome::taken;
                return;
            }
            ::close(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK && error != EINTR) {
            m_problem = QStringLiteral("写入锁无法取得：") + systemErrorText(error);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_outcome = Outcome::busy;
            m_problem = QStringLiteral("写入锁 ") + logSafe(m_lockPath) + QStringLiteral(" 被另一个进程占用，等了 ") + QString::number(waitMilliseconds)
                + QStringLiteral("ms 仍未放开");
            return;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
}

FileWriteLock::~FileWriteLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileWriteLock::open()
{
    const QByteArray name = QFile::encodeName(m_lockPath);
    // What is set aside in one round is replaced by a new file in the next; a third round is for
    // something put in place between the look and the opening.
    for (int round = 0; round < 3; ++round) {
        struct stat seen {};
        if (::lstat(name.constData(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
            int error = 0;
            const QString aside = setAsideOwnFile(m_lockPath, m_rejectedStem, QStringLiteral(".lock"), 0, &error);
            if (aside.isEmpty() && error != 0) {
                m_problem = QStringLiteral("写入锁文件不是普通文件，且无法另存：") + systemErrorText(error);
                return -1;
            }
            if (!aside.isEmpty())
                CLOG_WARN(QStringLiteral("写入锁文件不是普通文件 — 已另存为 ") + logSafe(aside));
            continue;
        }
        const int fd = ::open(name.constData(), kOpenFlags | O_CREAT, 0644);
        if (fd < 0) {
            const int error = errno;
            // A link, a folder or a pipe made between the look and the opening: looked at again.
            if (error == ELOOP || error == EISDIR || error == ENXIO)
                continue;
            m_problem = QStringLiteral("写入锁文件无法打开：") + systemErrorText(error);
            return -1;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
            return fd;
        ::close(fd);
    }
    m_problem = QStringLiteral("写入锁文件一再被换成别的东西");
    return -1;
}

} // namespace corvanta
