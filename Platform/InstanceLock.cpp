#include "Platform/InstanceLock.h"

#include "Platform/OwnFiles.h"
#include "Platform/RunningInstances.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr char kStem[] = "instance-";
constexpr char kSuffix[] = ".lock";
// Display names are short; a longer one (a path of a launcher's socket) is named by its digest.
constexpr qsizetype kLongestDisplayInName = 64;
// The holder's bytes: apart, so that the system keeps them as two locks and the first shows alone.
constexpr off_t kHolderByte = 0;
constexpr off_t kServingByte = 2;
// The system's table of locks is a line per lock; a machine's is far below this.
constexpr qsizetype kLongestLockTable = 4 << 20;
constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

struct flock lockRecord(short type, off_t start, off_t length = 1) noexcept
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return lock;
}

// The process's lock as its termination signals see it: their handler runs on any thread at any
// moment, so only lock-free atomics. The file it is held through (-1: none), whether a signal has
// come, and how many handlers are at work on the file (one being let go waits for them).
std::atomic<int> g_processLockFd{-1};
std::atomic<bool> g_processEnding{false};
std::atomic<int> g_signalsMarking{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Lets the serving byte go (async-signal-safe).
void stopServing(int fd) noexcept
{
    struct flock serving = lockRecord(F_UNLCK, kServingByte);
    (void)::fcntl(fd, F_SETLK, &serving);
}

// Whether another process holds byte `at` of the file; its process identifier in `holder`.
bool heldByAnother(int fd, off_t at, pid_t* holder = nullptr)
{
    struct flock probe = lockRecord(F_WRLCK, at);
    if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return false;
    if (holder)
        *holder = probe.l_pid;
    return true;
}

// A line of the system's table of locks: "1: POSIX  ADVISORY  WRITE 1234 00:1a:5678 0 0".
struct TableLock {
    qint64 pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    quint64 inode = 0;
    QByteArray start;
    QByteArray end;
};

// The table in one read: between two reads the kernel goes on from a line's place in the table,
// and a lock let go above it (another program's, at any moment) shifts the rest up, so the line
// that came next would be skipped. A table that fills the buffer is read again with a larger one.
std::optional<QByteArray> readLockTable()
{
    for (qsizetype size = 64 * 1024; size <= kLongestLockTable; size *= 4) {
        const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return std::nullopt;
        QByteArray table(size, Qt::Uninitialized);
        ssize_t got = -1;
        do
            got = ::read(fd, table.data(), size_t(size));
        while (got < 0 && errno == EINTR);
        ::close(fd);
        if (got < 0)
            return std::nullopt;
        if (got < size) {
            table.truncate(got);
            return table;
        }
    }
    return std::nullopt;
}

QList<TableLock> posixWriteLocks()
{
    QList<TableLock> locks;
    const std::optional<QByteArray> table = readLockTable();
    if (!table)
        return locks;
    for (const QByteArray& line : table->split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A waiter ("1: -> POSIX ...") holds nothing.
        if (fields.size() < 8 || fields.at(1) != "POSIX" || fields.at(3) != "WRITE")
            continue;
        const QList<QByteArray> file = fields.at(5).split(':');
        if (file.size() != 3)
            continue;
        bool ok[4] = {};
        TableLock lock;
        lock.pid = fields.at(4).toLongLong(&ok[0]);
        lock.major = file.at(0).toUInt(&ok[1], 16);
        lock.minor = file.at(1).toUInt(&ok[2], 16);
        lock.inode = file.at(2).toULongLong(&ok[3]);
        lock.start = fields.at(6);
        lock.end = fields.at(7);
        if (ok[0] && ok[1] && ok[2] && ok[3])
            locks << lock;
    }
    return locks;
}

} // namespace

QString InstanceLock::fileName(const QString& display)
{
    QString name = RunningInstances::canonicalDisplay(display);
    for (QChar& c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u':'
            || c == u'-' || c == u'_';
        if (!plain)
            c = u'_';
    }
    if (name.size() > kLongestDisplayInName)
        name = QString::fromLatin1(QCryptographicHash::hash(display.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    return QLatin1String(kStem) + name + QLatin1String(kSuffix);
}

InstanceLock::InstanceLock(const QString& folder, const QString& display, Dependencies dependencies)
    : m_folder(folder), m_path(folder.isEmpty() ? QString() : folder + QLatin1Char('/') + fileName(display)), m_deps(std::move(dependencies))
{
    if (!m_deps.look)
        m_deps.look = [](const char* path, struct stat* seen) { return ::lstat(path, seen); };
}

InstanceLock::~InstanceLock()
{
    holdThrough(-1);
}

void InstanceLock::holdThrough(int fd)
{
    const int previous = m_fd;
    m_fd = fd;
    if (m_processLock) {
        g_processLockFd.store(fd);
        // A signal that came while the bytes were being taken marked the file held before, if any.
        if (fd >= 0 && g_processEnding.load())
            stopServing(fd);
        // A handler may still be at work on that file: closed under it, its number could be
        // another file's by the time the handler lets a byte go.
        while (g_signalsMarking.load() != 0)
            std::this_thread::yield();
    }
    if (previous >= 0 && previous != fd)
        ::close(previous);
}

bool InstanceLock::ending() const
{
    return m_ending || (m_processLock && g_processEnding.load());
}

void InstanceLock::becomeTheProcessLock()
{
    m_processLock = true;
    holdThrough(m_fd);
}

void InstanceLock::markProcessEndingFromSignal() noexcept
{
    g_signalsMarking.fetch_add(1);
    g_processEnding.store(true);
    const int fd = g_processLockFd.load();
    if (fd >= 0)
        stopServing(fd);
    g_signalsMarking.fetch_sub(1);
}

bool InstanceLock::heldElsewhere(Claim& claim, ino_t ownInode) const
{
    if (!m_deps.earlierCopies)
        return false;
    struct stat folder = {};
    if (::stat(QFile::encodeName(m_folder).constData(), &folder) != 0)
        return false;
    const QList<TableLock> locks = posixWriteLocks();
    if (locks.isEmpty())
        return false;
    const QList<qint64> earlier = m_deps.earlierCopies();
    // A file moved from the path stays in the folder's file system, renamed or removed.
    const auto inFolder = [&](const TableLock& lock) {
        return lock.major == ::major(folder.st_dev) && lock.minor == ::minor(folder.st_dev) && lock.inode != quint64(ownInode);
    };
    for (const TableLock& lock : locks) {
        if (lock.start != "0" || lock.end != "0" || !inFolder(lock) || !earlier.contains(lock.pid))
            continue;
        claim.outcome = Claim::Outcome::held;
        claim.holder = lock.pid;
        claim.holderEnding = std::none_of(locks.cbegin(), locks.cend(), [&](const TableLock& other) {
            return other.pid == lock.pid && other.inode == lock.inode && other.start == "2";
        });
        return true;
    }
    return false;
}

int InstanceLock::open(Claim& claim)
{
    OwnLockFile how;
    how.stem = QFileInfo(m_path).completeBaseName() + QStringLiteral("-rejected");
    how.suffix = QLatin1String(kSuffix);
    // Write-only and without blocking: a pipe put here in the meantime must not hold the start.
    how.flags = kOpenFlags;
    how.mode = 0600;
    how.logName = QStringLiteral("单实例锁文件");
    how.problemName = QStringLiteral("锁文件");
    how.look = m_deps.look;
    // Nothing there, or something else, while a copy runs: the copy holds its file where it went,
    // and puts it back; nothing is made or moved meanwhile.
    how.yield = [&] { return heldElsewhere(claim, 0); };
    return openOwnLockFile(m_path, how, claim.problem);
}

bool InstanceLock::lockBytes(int fd) const
{
    // Both bytes at once, so that no start sees a holder that does not serve yet; the byte between
    // them is let go, which keeps the first a lock of its own in the system's table.
    const bool ended = ending();
    struct flock bytes = lockRecord(F_WRLCK, kHolderByte, ended ? 1 : kServingByte + 1);
    if (::fcntl(fd, F_SETLK, &bytes) != 0)
        return false;
    struct flock between = lockRecord(F_UNLCK, kHolderByte + 1);
    if (!ended)
        (void)::fcntl(fd, F_SETLK, &between);
    return true;
}

InstanceLock::Claim InstanceLock::claim()
{
    Claim claim;
    if (m_fd >= 0) {
        claim.outcome = Claim::Outcome::taken;
        return claim;
    }
    if (m_path.isEmpty()) {
        claim.problem = QStringLiteral("没有可用的私有目录");
        return claim;
    }
    const int fd = open(claim);
    if (fd < 0)
        return claim;
    // The holder may let go between the attempt and the question who holds it: tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lockBytes(fd)) {
            // A file at the path that nobody holds may be a new one put in place of the holder's.
            struct stat own = {};
            if (::fstat(fd, &own) == 0 && heldElsewhere(claim, own.st_ino)) {
                ::close(fd);
                return claim;
            }
            holdThrough(fd);
            claim.outcome = Claim::Outcome::taken;
            return claim;
        }
        const int error = errno;
        if (error != EAGAIN && error != EACCES) {
            ::close(fd);
            claim.problem = QStringLiteral("系统不支持文件锁：") + systemErrorText(error);
            return claim;
        }
        pid_t holder = 0;
        if (!heldByAnother(fd, kHolderByte, &holder))
            continue;
        claim.outcome = Claim::Outcome::held;
        claim.holder = holder > 0 ? qint64(holder) : 0;
        // A holder of the whole file (an earlier build of the program) still serves.
        claim.holderEnding = !heldByAnother(fd, kServingByte);
        ::close(fd);
        return claim;
    }
    ::close(fd);
    claim.outcome = Claim::Outcome::held;
    return claim;
}

InstanceLock::Claim InstanceLock::lookAtHolder() const
{
    Claim claim;
    if (m_fd >= 0) {
        claim.outcome = Claim::Outcome::taken;
        return claim;
    }
    if (m_path.isEmpty())
        return claim;
    const QByteArray name = QFile::encodeName(m_path);
    struct stat seen = {};
    ino_t inode = 0;
    const int fd = m_deps.look(name.constData(), &seen) == 0 && S_ISREG(seen.st_mode) ? ::open(name.constData(), kOpenFlags) : -1;
    if (fd >= 0) {
        struct stat opened = {};
        pid_t holder = 0;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
            inode = opened.st_ino;
            if (heldByAnother(fd, kHolderByte, &holder)) {
                claim.outcome = Claim::Outcome::held;
                claim.holder = holder > 0 ? qint64(holder) : 0;
                claim.holderEnding = !heldByAnother(fd, kServingByte);
            }
        }
        ::close(fd);
        if (claim.outcome == Claim::Outcome::held)
            return claim;
    }
    heldElsewhere(claim, inode);
    return claim;
}

void InstanceLock::markEnding()
{
    if (m_ending)
        return;
    m_ending = true;
    if (m_fd >= 0)
        stopServing(m_fd);
}

void InstanceLock::tellOnce(const QString& problem)
{
    // The look comes back every few seconds: the same problem is told once.
    if (problem == m_lastProblem)
        return;
    m_lastProblem = problem;
    CLOG_WARN(problem);
}

bool InstanceLock::keepInPlace()
{
    if (m_fd < 0)
        return false;
    struct stat mine = {};
    if (::fstat(m_fd, &mine) != 0)
        return false;
    const QByteArray name = QFile::encodeName(m_path);
    struct stat there = {};
    const bool present = ::lstat(name.constData(), &there) == 0;
    if (present && there.st_dev == mine.st_dev && there.st_ino == mine.st_ino) {
        // Without its mode an ordinary start could not learn who holds it.
        if ((mine.st_mode & 0600) != 0600 && ::fchmod(m_fd, 0600) == 0) {
            CLOG_WARN(QStringLiteral("单实例锁文件的权限被改动 — 已恢复"));
            return true;
        }
        return false;
    }
    if (present) {
        // Moved as it is, never copied: even an empty file keeps its identity.
        int error = 0;
        const QString aside =
            setAsideOwnFile(m_path, QFileInfo(m_path).completeBaseName() + QStringLiteral("-rejected"), QLatin1String(kSuffix), -1, &error);
        if (aside.isEmpty()) {
            tellOnce(QStringLiteral("单实例锁文件被替换，且无法另存：") + systemErrorText(error));
            return false;
        }
        CLOG_WARN(QStringLiteral("单实例锁文件被替换 — 已另存为 ") + aside);
    }
    // A new file, locked before it takes the path: there is no moment at which a start could
    // find a file there that nobody holds because of this.
    const QByteArray spare =
        QFile::encodeName(m_folder + QStringLiteral("/.") + QFileInfo(m_path).fileName() + u'-' + QString::number(::getpid()));
    (void)::unlink(spare.constData());
    const int fd = ::open(spare.constData(), kOpenFlags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || !lockBytes(fd) || ::rename(spare.constData(), name.constData()) != 0) {
        const int error = errno;
        if (fd >= 0) {
            (void)::unlink(spare.constData());
            ::close(fd);
        }
        tellOnce(QStringLiteral("单实例锁文件无法放回：") + systemErrorText(error));
        return false;
    }
    holdThrough(fd);
    m_lastProblem.clear();
    CLOG_WARN(QStringLiteral("单实例锁文件被移走或替换 — 已放回"));
    return true;
}

} // namespace corvanta
