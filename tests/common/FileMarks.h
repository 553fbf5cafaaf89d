#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>

namespace corvanta::test {

// Sets or clears a file's inode marks (FS_IMMUTABLE_FL, FS_APPEND_FL); false where the file system
// keeps no such marks or the caller may not set them (only root may).
inline bool setInodeMark(const QString& path, int mark, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | mark) : (flags & ~mark);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

inline bool setImmutable(const QString& path, bool on) { return setInodeMark(path, FS_IMMUTABLE_FL, on); }
inline bool setAppendOnly(const QString& path, bool on) { return setInodeMark(path, FS_APPEND_FL, on); }

// Gives `path` an access ACL with one named-user entry: `uid` gets `rights` (ACL_READ | ...), the
// owner, group and others keep the mode's bits and the mask lets the entry through. Written as the
// kernel's own extended attribute, so no ACL tool or library is needed. False where the file system
// takes no ACLs.
inline bool setUserAcl(const QString& path, quint32 uid, quint16 rights)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0)
        return false;
    QByteArray value;
    auto put32 = [&value](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            value += char((v >> (8 * i)) & 0xff);
    };
    auto put16 = [&value](std::uint16_t v) {
        value += char(v & 0xff);
        value += char((v >> 8) & 0xff);
    };
    auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        put16(tag);
        put16(perm);
        put32(id);
    };
    put32(POSIX_ACL_XATTR_VERSION);
    const std::uint32_t none = std::uint32_t(ACL_UNDEFINED_ID);
    // In the kernel's order: owner, named users, owning group, mask, others.
    entry(ACL_USER_OBJ, (info.st_mode >> 6) & 7, none);
    entry(ACL_USER, rights, uid);
    entry(ACL_GROUP_OBJ, (info.st_mode >> 3) & 7, none);
    entry(ACL_MASK, 7, none);
    entry(ACL_OTHER, info.st_mode & 7, none);
    return ::lsetxattr(name.constData(), "system.posix_acl_access", value.constData(), size_t(value.size()), 0) == 0;
}

// Makes the folders `names` one inside the other below the folder `base`, by descriptors, so the
// path may run past what any single call of the system takes, each owned by `uid` (the last by
// `lastUid`, holding a file so that it must be emptied). The raw bytes of the names are used as
// they are. Returns the whole path's bytes, or nothing when a step failed.
inline QByteArray makeNestedFolders(const QString& base, const QByteArrayList& names, uid_t uid, uid_t lastUid)
{
    int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray path = QFile::encodeName(base);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray& name = names.at(i);
        const uid_t owner = i + 1 == names.size() ? lastUid : uid;
        if (::mkdirat(fd, name.constData(), 0755) != 0 || ::fchownat(fd, name.constData(), owner, owner, AT_SYMLINK_NOFOLLOW) != 0) {
            ::close(fd);
            return {};
        }
        const int inner = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (inner < 0)
            return {};
        fd = inner;
        path += '/' + name;
    }
    const int file = ::openat(fd, "data", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    const bool written = file >= 0 && ::write(file, "deep data", 9) == 9 && ::fchown(file, lastUid, lastUid) == 0;
    if (file >= 0)
        ::close(file);
    ::close(fd);
    return written ? path : QByteArray();
}

} // namespace corvanta::test
