#include "Platform/OwnFiles.h"

#include "Support/AtomicFile.h"
#include "Support/FreshName.h"
#include "Support/LogText.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

OwnFileRead refusal(OwnFileRead::Outcome outcome, qint64 size = 0, int error = 0)
{
    OwnFileRead result;
    result.outcome = outcome;
    result.size = size;
    result.error = error;
    return result;
}

// Reads at most `maxBytes` + 1 bytes, one over the bound so that a longer file shows as such;
// the size the file declared plays no part, so one that grows or lies cannot take more.
OwnFileRead readBounded(int fd, qsizetype declared, qsizetype maxBytes)
{
    QByteArray bytes(std::min(declared, maxBytes) + 1, Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > maxBytes)
                return refusal(OwnFileRead::Outcome::tooLarge, total);
            bytes.resize(std::min(total + 65536, maxBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (got > 0)
            total += got;
        else if (got == 0)
            break;
        else if (errno != EINTR)
            return refusal(OwnFileRead::Outcome::unreadable, total, errno);
    }
    if (total > maxBytes)
        return refusal(OwnFileRead::Outcome::tooLarge, total);
    bytes.truncate(total);
    OwnFileRead result;
    result.outcome = OwnFileRead::Outcome::read;
    result.size = total;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace

QString OwnFileRead::describe() const
{
    switch (outcome) {
    case Outcome::read:
        return QStringLiteral("已读取 ") + QString::number(size) + QStringLiteral(" 字节");
    case Outcome::missing:
        return QStringLiteral("不存在");
    case Outcome::notRegular:
        return QStringLiteral("不是普通文件");
    case Outcome::tooLarge:
        return QStringLiteral("过大（至少 ") + QString::number(size) + QStringLiteral(" 字节）");
    case Outcome::unreadable:
        return QStringLiteral("无法读取（errno ") + QString::number(error) + QLatin1Char(')');
    }
    return {};
}

OwnFileRead readOwnFile(const QString& path, qsizetype maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::stat(name.constData(), &seen) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return refusal(OwnFileRead::Outcome::unreadable, 0, errno);
        // A link to nothing is still something in the file's place: the write that follows
        // would replace it unseen.
        struct stat link {};
        return ::lstat(name.constData(), &link) == 0 ? refusal(OwnFileRead::Outcome::notRegular)
                                                     : refusal(OwnFileRead::Outcome::missing);
    }
    // Devices are never opened: opening some of them acts on their own.
    if (!S_ISREG(seen.st_mode))
        return refusal(OwnFileRead::Outcome::notRegular);
    if (seen.st_size > maxBytes)
        return refusal(OwnFileRead::Outcome::tooLarge, qint64(seen.st_size));
    const int fd = ::open(name.constData(), kReadFlags);
    if (fd < 0) {
        return errno == ENOENT ? refusal(OwnFileRead::Outcome::missing) : refusal(OwnFileRead::Outcome::unreadable, 0, errno);
    }
    // What was opened is what is read: something put in the file's place since the look above
    // is caught here.
    struct stat opened {};
    OwnFileRead result;
    if (::fstat(fd, &opened) != 0)
        result = refusal(OwnFileRead::Outcome::unreadable, 0, errno);
    else if (!S_ISREG(opened.st_mode))
        result = refusal(OwnFileRead::Outcome::notRegular);
    else if (opened.st_size > maxBytes)
        result = refusal(OwnFileRead::Outcome::tooLarge, qint64(opened.st_size));
    else
        result = readBounded(fd, qsizetype(opened.st_size), maxBytes);
    ::close(fd);
    return result;
}

namespace {

QString freshStem(const QString& stem)
{
    return stem + u'-' + freshStamp();
}

// Copies the regular file at `path` to a fresh name, created so that it replaces nothing, and
// flushes the copy and its name to the disk before it counts: whatever replaces the original
// next finds it there even after a power cut. Empty, with `failure` set, when it could not be.
QString copyToFreshName(const QString& path, const QString& base, const QString& suffix, qsizetype copyBytes, int& failure)
{
    const OwnFileRead original = readOwnFile(path, copyBytes);
    if (!original.isRead()) {
        failure = original.error;
        return {};
    }
    for (int n = 1; n <= kFreshNames; ++n) {
        const QString aside = numberedName(base, n, suffix);
        const QByteArray asideName = QFile::encodeName(aside);
        const int fd = ::open(asideName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            failure = errno;
            return {};
        }
        qsizetype written = 0;
        while (written < original.bytes.size()) {
            const ssize_t put = ::write(fd, original.bytes.constData() + written, size_t(original.bytes.size() - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            written += put;
        }
        const bool whole = written == original.bytes.size() && ::fsync(fd) == 0;
        failure = whole ? 0 : (errno ? errno : EIO);
        if (::close(fd) == 0 && whole) {
            flushFolderAt(QFileInfo(aside).absolutePath());
            return aside;
        }
        ::unlink(asideName.constData());
        return {};
    }
    failure = EEXIST;
    return {};
}

} // namespace

QString renameToFreshName(int folderFd, const QByteArray& name, const QString& stem, const QString& suffix, int* error)
{
    const QString base = freshStem(stem);
    int failure = EEXIST;
    for (int n = 1; n <= kFreshNames; ++n) {
        const QString fresh = numberedName(base, n, suffix);
        const QByteArray freshName = QFile::encodeName(fresh);
        struct stat taken {};
        if (::fstatat(folderFd, freshName.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        failure = renameWithoutReplacing(folderFd, name.constData(), freshName.constData());
        if (failure == 0) {
            if (error)
                *error = 0;
            return fresh;
        }
        if (failure != EEXIST && failure != ENOTEMPTY)
            break;
    }
    if (error)
        *error = failure;
    return {};
}

QString setAsideOwnFile(const QString& path, const QString& stem, const QString& suffix, qint64 copyBytes, int* error)
{
    if (error)
        *error = 0;
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0) {
        if (error && errno != ENOENT)
            *error = errno;
        return {};
    }
    const QString folderStem = QFileInfo(path).dir().filePath(stem);
    int failure = 0;
    // Only a plain regular file of ours is read to be copied; a link could lead anywhere.
    if (S_ISREG(seen.st_mode) && seen.st_size <= copyBytes) {
        const QString copied = copyToFreshName(path, freshStem(folderStem), suffix, qsizetype(copyBytes), failure);
        if (!copied.isEmpty())
            return copied;
        // Not readable after all, or the copy failed: moved aside whole instead.
    }
    const QString moved = renameToFreshName(AT_FDCWD, name, folderStem, suffix, &failure);
    if (moved.isEmpty()) {
        if (error)
            *error = failure ? failure : EEXIST;
        return {};
    }
    // Moved rather than copied, a regular file keeps its mode, one its owner may not read
    // included: the copy is there to be read back by that user.
    if (S_ISREG(seen.st_mode))
        ::fchmodat(AT_FDCWD, QFile::encodeName(moved).constData(), S_IRUSR | S_IWUSR, AT_SYMLINK_NOFOLLOW);
    return moved;
}

std::optional<QByteArray> readOwnFileOrSetAside(const QString& path, qsizetype maxBytes)
{
    OwnFileRead found = readOwnFile(path, maxBytes);
    if (found.isRead())
        return std::move(found.bytes);
    if (!found.refused())
        return std::nullopt;
    const QString aside = setAsideOwnFile(path, QFileInfo(path).fileName() + QStringLiteral("-rejected"), QString(), 0);
    CLOG_WARN(QStringLiteral("文件 ") + QFileInfo(path).fileName() + u' ' + found.describe() + QStringLiteral("，未读取") + (aside.isEmpty() ? QStringLiteral("，且无法另存：") + path : QStringLiteral("，已另存为 ") + aside));
    return std::nullopt;
}

int openOwnLockFile(const QString& path, const OwnLockFile& how, QString& problem)
{
    const QByteArray name = QFile::encodeName(path);
    const auto look = how.look ? how.look : [](const char* at, struct stat* seen) { return ::lstat(at, seen); };
    // What is set aside in one round is replaced by a new file in the next; a third round is for
    // something put in place between the look and the opening.
    for (int round = 0; round < 3; ++round) {
        struct stat seen {};
        const bool present = look(name.constData(), &seen) == 0;
        if ((!present || !S_ISREG(seen.st_mode)) && how.yield && how.yield())
            return -1;
        if (present && !S_ISREG(seen.st_mode)) {
            int error = 0;
            const QString aside = setAsideOwnFile(path, how.stem, how.suffix, 0, &error);
            if (aside.isEmpty() && error != 0) {
                problem = how.problemName + QStringLiteral("不是普通文件，且无法另存：") + systemErrorText(error);
                return -1;
            }
            if (!aside.isEmpty())
                CLOG_WARN(how.logName + QStringLiteral("不是普通文件 — 已另存为 ") + logSafe(aside));
            continue;
        }
        const int fd = ::open(name.constData(), how.flags | O_CREAT, static_cast<mode_t>(how.mode));
        if (fd < 0) {
            const int error = errno;
            // A link, a folder or a pipe made between the look and the opening: looked at again.
            if (error == ELOOP || error == EISDIR || error == ENXIO)
                continue;
            if (how.yield && how.yield())
                return -1;
            problem = how.problemName + QStringLiteral("无法打开：") + systemErrorText(error);
            return -1;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
            return fd;
        ::close(fd);
    }
    problem = how.problemName + QStringLiteral("一再被换成别的东西");
    return -1;
}

} // namespace corvanta
