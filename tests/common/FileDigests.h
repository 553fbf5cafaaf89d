#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::test {

namespace detail {

// A name as a test message shows it: its bytes percent-escaped where they are not UTF-8, so that
// two names never read the same.
inline QString shownName(const QByteArray& bytes)
{
    const QString decoded = QFile::decodeName(bytes);
    return QFile::encodeName(decoded) == bytes ? decoded : QString::fromLatin1(bytes.toPercentEncoding("/"));
}

inline QByteArray digestOf(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
            return QByteArray("unreadable");
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
    }
    return hash.result();
}

// Every regular file at or below `name` of the folder `dirFd`, walked by descriptors and raw names,
// so that paths longer than the system takes and names that are not UTF-8 are read too.
inline void digestsBelow(int dirFd, const QByteArray& name, const QByteArray& path, QMap<QString, QByteArray>& out)
{
    struct stat info {};
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISREG(info.st_mode)) {
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        out.insert(shownName(path), fd >= 0 ? digestOf(fd) : QByteArray("unreadable"));
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (!S_ISDIR(info.st_mode))
        return;
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        out.insert(shownName(path) + QStringLiteral("/"), QByteArray("unlistable"));
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray inner(entry->d_name);
        if (inner == "." || inner == "..")
            continue;
        digestsBelow(::dirfd(dir), inner, path + '/' + inner, out);
    }
    ::closedir(dir);
}

} // namespace detail

// Every file at or below `places`, by path, with a digest of its bytes: what a deletion must leave
// exactly as it was.
inline QMap<QString, QByteArray> fileDigests(const QStringList& places)
{
    QMap<QString, QByteArray> out;
    for (const QString& place : places) {
        const QByteArray path = QFile::encodeName(place);
        detail::digestsBelow(AT_FDCWD, path, path, out);
    }
    return out;
}

} // namespace corvanta::test
