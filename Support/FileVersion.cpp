/*
 * Tells whether the file at a path is still the one a process last read or wrote. Identities come
 * from lstat on a path or fstat on a descriptor. A known version matches first by identity, then
 * by a SHA-1 digest of the file's contents.
 */
#include "Support/FileVersion.h"

#include "Platform/OwnFiles.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace corvanta {

namespace {

FileIdentity identityOf(const struct stat& seen)
{
    // The change time in nanoseconds: 5 s and 250 ns give 5'000'000'250.
    return FileIdentity{quint64(seen.st_dev), quint64(seen.st_ino), qint64(seen.st_size),
                        qint64(seen.st_mtim.tv_sec) * 1'000'000'000 + qint64(seen.st_mtim.tv_nsec), S_ISREG(seen.st_mode)};
}

} // namespace

std::optional<FileIdentity> FileIdentity::at(const QString& path)
{
    struct stat seen {};
    if (::lstat(QFile::encodeName(path).constData(), &seen) != 0)
        return std::nullopt;
    return identityOf(seen);
}

std::optional<FileIdentity> FileIdentity::ofDescriptor(int fd)
{
    struct stat seen {};
    if (::fstat(fd, &seen) != 0)
        return std::nullopt;
    return identityOf(seen);
}

QByteArray FileVersion::digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

FileVersion FileVersion::ofContent(const QByteArray& bytes, std::optional<FileIdentity> identity)
{
    return FileVersion{Kind::known, identity, digestOf(bytes)};
}

FileVersion FileVersion::whatIsAt(const QString& path)
{
    const std::optional<FileIdentity> now = FileIdentity::at(path);
    return now ? FileVersion{Kind::known, now, {}} : missing();
}

bool FileVersion::isStillAt(const QString& path, qsizetype maxBytes) const
{
    const std::optional<FileIdentity> now = FileIdentity::at(path);
    switch (kind) {
    case Kind::unknown:
        return false;
    case Kind::missing:
        // A missing version holds only when lstat failed for want of the file, not for another
        // error such as denied access.
        return !now && errno == ENOENT;
    case Kind::known:
        break;
    }
    if (!now)
        return false;
    // A known version made without an identity always goes on to compare the contents.
    if (identity && *identity == *now)
        return true;
    // Another identity with the same contents (a copy that wrote what this one holds) loses nothing.
    const OwnFileRead file = readOwnFile(path, maxBytes);
    // A file that cannot be read counts as changed.
    return file.isRead() && digestOf(file.bytes) == digest;
}

} // namespace corvanta
