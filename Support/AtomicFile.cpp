#include "Support/AtomicFile.h"

#include "Support/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

QString errnoText(const char* step, int code)
{
    return QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

// A hidden temporary beside the target, created only by us; the mode is the default one for new
// files (umask applied), as a new target would get.
int createTemporary(const QFileInfo& target, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.'
            + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
        name = QFile::encodeName(candidate);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Held until the file has its final name: a start that finds a temporary nobody holds
        // knows its writer is gone (see removeStaleTemporaries).
        if (fd >= 0)
            ::flock(fd, LOCK_EX | LOCK_NB);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd, at, size_t(left));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += wrote;
        left -= wrote;
    }
    return true;
}

// Every step is checked: a write, the flush to the disk (where a full disk may first be noticed)
// and the close. Any failure removes the temporary and leaves the target as it was.
QString replaceFile(const QString& path, const QByteArray& bytes, FileSync sync, int& code, ReplaceCheck* check = nullptr)
{
    const QFileInfo target(path);
    QByteArray temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) {
        code = errno;
        return errnoText("create", code);
    }
    const auto abandon = [&](const char* step) {
        code = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return errnoText(step, code);
    };
    // The permissions a regular file in the target's place was given are kept. Whatever else is
    // there (a link, a device, a pipe) is replaced, not written through, and lends the new file
    // nothing: a link to /dev/null would make the layout readable and writable by everyone.
    struct stat existing {};
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    if (::lstat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 0777) != 0)
        return abandon("chmod");
    if (!writeAll(fd, bytes))
        return abandon("write");
    if (sync == FileSync::toDisk && ::fsync(fd) != 0)
        return abandon("fsync");
    if (check) {
        check->written = FileIdentity::ofDescriptor(fd);
        // Asked as late as can be: what another process put in place until now is seen.
        if (check->mayReplace && !check->mayReplace()) {
            check->refused = true;
            ::close(fd);
            ::unlink(temporary.constData());
            return {};
        }
    }
    // Renamed while still open and locked; the data is on the disk already, so a failing
    // close after it loses nothing (a cache's file, not flushed, is only a cache).
    if (::rename(temporary.constData(), targetName.constData()) != 0)
        return abandon("rename");
    if (::close(fd) != 0)
        CLOG_WARN(QStringLiteral("写入后关闭文件失败（") + errnoText("close", errno) + QStringLiteral("）：") + path);
    if (sync == FileSync::none)
        return {};
    // The rename lives in the folder: without this a power cut may bring the old file back.
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
        CLOG_WARN(QStringLiteral("写入后未能同步目录（") + errnoText("fsync", errno) + QStringLiteral("）：") + target.absolutePath());
    if (folder >= 0)
        ::close(folder);
    return {};
}

} // namespace

namespace {

// ".<name>.<base-36 number>.tmp", as createTemporary names them.
bool isTemporaryOf(QByteArrayView entry, QByteArrayView prefix)
{
    if (!entry.startsWith(prefix) || !entry.endsWith(".tmp"))
        return false;
    const QByteArrayView number = entry.sliced(prefix.size(), entry.size() - prefix.size() - 4);
    if (number.isEmpty() || number.size() > 13)
        return false;
    for (const char c : number)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// A just-created temporary is empty for the moment before its writer locks it.
constexpr time_t kNewTemporarySeconds = 2;

// Opens and locks a temporary no writer holds: its descriptor, or -1. The lock keeps a copy
// starting now from taking the name meanwhile.
int lockAbandoned(int folder, const char* name)
{
    struct stat seen {};
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid())
        return -1;
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat held {};
    bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_dev == seen.st_dev
        && held.st_ino == seen.st_ino && (held.st_size > 0 || ::time(nullptr) - held.st_mtime >= kNewTemporarySeconds);
    // Still the same file under that name: a writer that finished has renamed it.
    struct stat now {};
    abandoned = abandoned && ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == held.st_ino
        && now.st_dev == held.st_dev;
    if (!abandoned) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Abandoned {
    QByteArray name;
    int fd = -1;
    struct stat held {};
};

} // namespace

int nearestFolder(const QString& path, QString& existing, QStringList* missing)
{
    existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat seen {};
    while (::stat(QFile::encodeName(existing).constData(), &seen) != 0) {
        if (errno != ENOENT)
            return errno;
        if (missing)
            missing->prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return ENOENT;
        existing = parent;
    }
    return S_ISDIR(seen.st_mode) ? 0 : ENOTDIR;
}

int makeFolders(const QString& path)
{
    // The nearest folder that is there, then each missing one below it in turn.
    QString existing;
    QStringList missing;
    if (const int error = nearestFolder(path, existing, &missing))
        return error;
    for (const QString& folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

int removeStaleTemporaries(const QString& path, const std::function<void(const QString& temporary)>& beforeRemovingNewest)
{
    const QFileInfo target(path);
    const QByteArray prefix = '.' + QFile::encodeName(target.fileName()) + '.';
    DIR* dir = ::opendir(QFile::encodeName(target.absolutePath()).constData());
    if (!dir)
        return 0;
    QList<Abandoned> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryOf(QByteArrayView(entry->d_name), prefix))
            continue;
        Abandoned one{QByteArray(entry->d_name), lockAbandoned(::dirfd(dir), entry->d_name), {}};
        if (one.fd >= 0 && ::fstat(one.fd, &one.held) == 0)
            found.append(one);
        else if (one.fd >= 0)
            ::close(one.fd);
    }
    // The newest write cut short held the latest arrangement, whole or not.
    const Abandoned* newest = nullptr;
    for (const Abandoned& one : std::as_const(found)) {
        if (one.held.st_size > 0
            && (!newest || one.held.st_mtim.tv_sec > newest->held.st_mtim.tv_sec
                || (one.held.st_mtim.tv_sec == newest->held.st_mtim.tv_sec && one.held.st_mtim.tv_nsec > newest->held.st_mtim.tv_nsec)))
            newest = &one;
    }
    if (newest && beforeRemovingNewest)
        beforeRemovingNewest(target.absolutePath() + u'/' + QFile::decodeName(newest->name));
    int removed = 0;
    for (const Abandoned& one : std::as_const(found)) {
        if (::unlinkat(::dirfd(dir), one.name.constData(), 0) == 0)
            ++removed;
        ::close(one.fd);
    }
    ::closedir(dir);
    return removed;
}

namespace {

bool finishWrite(const QString& path, const QString& reason, int code, QString* error, int* errorCode)
{
    if (reason.isEmpty())
        return true;
    CLOG_ERROR(QStringLiteral("原子写入失败，原文件保持不变（") + reason + QStringLiteral("）：") + path);
    if (error)
        *error = reason;
    if (errorCode)
        *errorCode = code;
    return false;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error, FileSync sync, int* errorCode)
{
    int code = 0;
    const QString reason = replaceFile(path, bytes, sync, code);
    return finishWrite(path, reason, code, error, errorCode);
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, ReplaceCheck& check, QString* error, FileSync sync, int* errorCode)
{
    check.refused = false;
    check.written.reset();
    int code = 0;
    const QString reason = replaceFile(path, bytes, sync, code, &check);
    return finishWrite(path, reason, code, error, errorCode);
}

} // namespace corvanta
