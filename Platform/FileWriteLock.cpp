#include "Platform/FileWriteLock.h"

#include "Platform/OwnFiles.h"
#include "Support/LogText.h"
#include "Support/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <set>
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

// The write locks this process holds, by the lock file's path. Every try at a lock, and every
// letting go, is made holding `mutex`: a try that finds the lock held while one of these holds it
// knows the holder is this process.
struct HeldHere {
    std::mutex mutex;
    std::condition_variable letGo;
    pid_t process = ::getpid();
    std::set<QString> held;

    // This process's: a child forked meanwhile holds none of its parent's locks.
    std::set<QString>& locks()
    {
        if (process != ::getpid()) {
            process = ::getpid();
            held.clear();
        }
        return held;
    }
};

HeldHere& heldHere()
{
    // Never destroyed: a writer's thread may still let go of its lock during the process's exit.
    static HeldHere* const held = new HeldHere;
    return *held;
}

// One try at one of the locks: whether it was taken; `waiting` says whether someone else holds it,
// and any other failure (a file system without locks) leaves the lock unusable, `problem` saying why.
bool tryOne(int& fd, const QString& name, bool& waiting, QString& problem)
{
    waiting = false;
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK || errno == EINTR) {
        waiting = true;
        return false;
    }
    problem = name + QStringLiteral("无法取得：") + systemErrorText(errno);
    ::close(std::exchange(fd, -1));
    return false;
}

} // namespace

QString FileWriteLock::lockPathOf(const QString& path)
{
    const QFileInfo file(path);
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".lock");
}

FileWriteLock::FileWriteLock(const QString& path, int waitMilliseconds)
    : m_lockPath(lockPathOf(path)), m_folderPath(QFileInfo(path).absolutePath()),
      m_rejectedStem(QFileInfo(path).completeBaseName() + QStringLiteral("-lock-rejected"))
{
    m_fileFd = openLockFile();
    m_folderFd = ::open(QFile::encodeName(m_folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        m_folderProblem = QStringLiteral("文件夹的写入锁无法取得：") + systemErrorText(errno);
    HeldHere& here = heldHere();
    std::unique_lock<std::mutex> guard(here.mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    bool busy = false;
    for (;;) {
        bool heldByThisProcess = false;
        if (tryBoth(heldByThisProcess))
            break;
        if (heldByThisProcess) {
            // This copy's own earlier write: waited for to its end, and the wait for another
            // process starts afresh after it.
            here.letGo.wait(guard);
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            busy = true;
            break;
        }
        guard.unlock();
        std::this_thread::sleep_for(kLookAgain);
        guard.lock();
    }
    if (busy) {
        m_outcome = Outcome::busy;
        m_problem = (m_folderWaiting ? QStringLiteral("文件夹 ") + logSafe(m_folderPath) + QStringLiteral(" 的写入锁") : QStringLiteral("写入锁 ") + logSafe(m_lockPath))
            + QStringLiteral(" 被另一个进程占用，等了 ") + QString::number(waitMilliseconds) + QStringLiteral("ms 仍未放开");
    } else if (m_fileTaken || m_folderTaken) {
        m_outcome = Outcome::taken;
        m_problem = m_fileTaken ? m_folderProblem : m_fileProblem;
        here.locks().insert(m_lockPath);
        m_registered = true;
    } else {
        m_outcome = Outcome::unusable;
        m_problem = m_fileProblem + QStringLiteral("；") + m_folderProblem;
    }
}

bool FileWriteLock::tryBoth(bool& heldByThisProcess)
{
    bool fileWaiting = false;
    // Still the file at the path: one set aside meanwhile by another copy locks nothing, and the
    // one in its place is tried at once.
    for (int round = 0; round < 3; ++round) {
        m_fileTaken = tryOne(m_fileFd, QStringLiteral("写入锁"), fileWaiting, m_fileProblem);
        struct stat held {};
        struct stat there {};
        if (!m_fileTaken
            || (::fstat(m_fileFd, &held) == 0 && ::lstat(QFile::encodeName(m_lockPath).constData(), &there) == 0 && sameFile(held, there)))
            break;
        ::close(m_fileFd);
        m_fileFd = openLockFile();
        m_fileTaken = false;
        fileWaiting = true;
    }
    m_folderTaken = tryOne(m_folderFd, QStringLiteral("文件夹的写入锁"), m_folderWaiting, m_folderProblem);
    if (!fileWaiting && !m_folderWaiting)
        return true;
    // Both or neither: one held while waiting for the other would keep out the very holder that
    // is waited for, when it is after the one held.
    if (std::exchange(m_fileTaken, false))
        ::flock(m_fileFd, LOCK_UN);
    if (std::exchange(m_folderTaken, false))
        ::flock(m_folderFd, LOCK_UN);
    m_folderWaiting = m_folderWaiting && !fileWaiting;
    heldByThisProcess = heldHere().locks().count(m_lockPath) > 0;
    return false;
}

FileWriteLock::~FileWriteLock()
{
    letGo();
}

void FileWriteLock::letGo()
{
    HeldHere& here = heldHere();
    const std::lock_guard<std::mutex> guard(here.mutex);
    if (m_fileFd >= 0)
        ::close(std::exchange(m_fileFd, -1));
    if (m_folderFd >= 0)
        ::close(std::exchange(m_folderFd, -1));
    if (std::exchange(m_registered, false)) {
        here.locks().erase(m_lockPath);
        here.letGo.notify_all();
    }
}

int FileWriteLock::openLockFile()
{
    OwnLockFile how;
    how.stem = m_rejectedStem;
    how.suffix = QStringLiteral(".lock");
    how.flags = kOpenFlags;
    how.mode = 0644;
    how.logName = how.problemName = QStringLiteral("写入锁文件");
    return openOwnLockFile(m_lockPath, how, m_fileProblem);
}

} // namespace corvanta
