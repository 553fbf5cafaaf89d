#include "Platform/FileWriteLock.h"

#include "Platform/OwnFiles.h"
#include "Support/LogText.h"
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
    OwnLockFile how;
    how.stem = m_rejectedStem;
    how.suffix = QStringLiteral(".lock");
    how.flags = kOpenFlags;
    how.mode = 0644;
    how.logName = how.problemName = QStringLiteral("写入锁文件");
    return openOwnLockFile(m_lockPath, how, m_problem);
}

} // namespace corvanta
