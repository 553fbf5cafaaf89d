#include "Platform/SafeFiles.h"

#include "Platform/FileRead.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace corvanta::SafeFiles {

namespace {

// Folders nested deeper than this are not walked (each level holds one descriptor open).
constexpr int kMaxDepth = 256;

quint64 deviceOf(const struct stat& info, const DeviceOverride& deviceOverride)
{
    return deviceOverride ? deviceOverride(quint64(info.st_dev), quint64(info.st_ino)) : quint64(info.st_dev);
}

EntryStat toEntry(const struct stat& info, const DeviceOverride& deviceOverride)
{
    EntryStat out;
    out.mode = info.st_mode;
    out.size = qint64(info.st_size);
    out.device = deviceOf(info, deviceOverride);
    out.inode = quint64(info.st_ino);
    out.uid = info.st_uid;
    out.gid = info.st_gid;
    return out;
}

// One object as a walk sees it: lstat's fields plus, where the kernel gives them, its mount id
// and whether it is the top of a mount.
struct Node {
    mode_t mode = 0;
    qint64 size = 0;
    quint64 device = 0; // as the system reports it (no override)
    quint64 inode = 0;
    quint32 uid = 0;
    quint64 mountId = 0;
    bool hasMountId = false;
    bool mountRoot = false;
    bool fixedMark = false; // immutable or append-only
};

// statx where the kernel has it, fstatat otherwise. Never follows a link and never triggers an
// automount. The mount id and mount-root attribute only where the caller wants the kernel's marks;
// the immutable and append-only marks always where statx gives them. `flags` may add AT_EMPTY_PATH.
bool statNode(int dirFd, const char* name, Node& out, bool kernelMarks, int flags = 0)
{
    flags |= AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
#ifdef STATX_MNT_ID
    static std::atomic_bool noStatx{false};
    if (!noStatx.load(std::memory_order_relaxed)) {
        struct statx info {};
        if (::statx(dirFd, name, flags, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_UID | STATX_MNT_ID, &info)
            == 0) {
            out.mode = info.stx_mode;
            out.size = qint64(info.stx_size);
            out.device = quint64(makedev(info.stx_dev_major, info.stx_dev_minor));
            out.inode = quint64(info.stx_ino);
            out.uid = info.stx_uid;
            out.hasMountId = kernelMarks && (info.stx_mask & STATX_MNT_ID) != 0;
            out.mountId = out.hasMountId ? quint64(info.stx_mnt_id) : 0;
            out.mountRoot = kernelMarks && (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
            const quint64 fixed = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
            out.fixedMark = (info.stx_attributes_mask & info.stx_attributes & fixed) != 0;
            return true;
        }
        if (errno != ENOSYS)
            return false;
        noStatx.store(true, std::memory_order_relaxed);
    }
#else
    Q_UNUSED(kernelMarks);
#endif
    struct stat info {};
    if (::fstatat(dirFd, name, &info, flags) != 0)
        return false;
    out.mode = info.st_mode;
    out.size = qint64(info.st_size);
    out.device = quint64(info.st_dev);
    out.inode = quint64(info.st_ino);
    out.uid = info.st_uid;
    out.hasMountId = false;
    out.mountId = 0;
    out.mountRoot = false;
    out.fixedMark = false;
    return true;
}

QString parentText(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// What one walk knows of the mounts below its top, learnt once before it starts: the mount id of
// the top where the kernel gives ids (an entry with another id is a mount point), else the device
// and inode of every mount point the mount table lists inside the top, else only the device.
//
// A file's device is no sign of another file system: an overlay whose layers lie on other file
// systems (a live session's, a container's) reports each file with the device of the layer it
// comes from and its folders with its own. A folder's is (a subvolume, a mount the table may not
// list); it never differs from its parent's on one overlay.
class MountBoundary {
public:
    MountBoundary(const QString& top, const Node& topNode, const DeviceOverride& deviceOverride, const MountCheck& mounts)
        : m_override(deviceOverride), m_device(deviceOf(topNode)), m_mountId(topNode.mountId),
          m_useIds(mounts.kernelMarks && topNode.hasMountId)
    {
        if (m_useIds)
            return;
        const QString real = realPath(top).value_or(top);
        const QString prefix = real == QLatin1String("/") ? real : real + u'/';
        const QStringList points = mountPoints(mounts.mountTable);
        // A table that could be read lists "/" at least.
        m_tableRead = !points.isEmpty();
        for (const QString& point : points) {
            if (!point.startsWith(prefix) || point == real)
                continue;
            struct stat info {};
            if (::lstat(QFile::encodeName(point).constData(), &info) == 0)
                m_tops.insert({quint64(info.st_dev), quint64(info.st_ino)});
        }
    }

    quint64 deviceOf(const Node& node) const
    {
        return m_override ? m_override(node.device, node.inode) : node.device;
    }

    // Whether `node`, met in the walk, is the top of a mount (or lies on another file system).
    bool crosses(const Node& node) const
    {
        if (node.mountRoot || (S_ISDIR(node.mode) && deviceOf(node) != m_device))
            return true;
        if (m_useIds)
            return node.hasMountId && node.mountId != m_mountId;
        if (m_tableRead)
            return m_tops.contains({node.device, node.inode});
        return deviceOf(node) != m_device; // nothing else tells
    }

private:
    DeviceOverride m_override;
    quint64 m_device;
    quint64 m_mountId;
    bool m_useIds;
    bool m_tableRead = false;
    QSet<QPair<quint64, quint64>> m_tops;
};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

struct WalkRule {
    bool skipHidden;   // names beginning with "." are neither counted nor entered
    bool regularOnly;  // only regular files count; otherwise files and links count
};

// Sums the entries of the open folder `fd` (taken over and closed).
qint64 walk(int fd, const MountBoundary& boundary, const WalkRule& rule, bool kernelMarks, int depth)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    qint64 total = 0;
    Node info;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (isDotOrDotDot(name) || (rule.skipHidden && name[0] == '.'))
            continue;
        if (!statNode(::dirfd(dir), name, info, kernelMarks))
            continue;
        if (boundary.crosses(info))
            continue; // a mount point: neither entered nor counted
        if (S_ISDIR(info.mode)) {
            if (depth >= kMaxDepth)
                continue;
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += walk(child, boundary, rule, kernelMarks, depth + 1);
        } else if (!rule.regularOnly || S_ISREG(info.mode)) {
            total += info.size;
        }
    }
    ::closedir(dir);
    return total;
}

// Names below the open folder `fd` (taken over and closed) until `matches` takes one.
bool findName(int fd, const MountBoundary& boundary, const std::function<bool(const QString&)>& matches, bool kernelMarks,
              int depth)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool found = false;
    Node info;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        if (matches(QFile::decodeName(name))) {
            found = true;
            break;
        }
        // Only what may be a folder is looked up: a leftover of many files costs its folders.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        if (depth >= kMaxDepth || !statNode(::dirfd(dir), name, info, kernelMarks) || !S_ISDIR(info.mode)
            || boundary.crosses(info))
            continue;
        const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0 && findName(child, boundary, matches, kernelMarks, depth + 1)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

qint64 measure(const QString& path, const WalkRule& rule, const DeviceOverride& deviceOverride, const MountCheck& mounts,
               bool fileCounts)
{
    const QByteArray name = QFile::encodeName(path);
    Node top;
    if (path.isEmpty() || !statNode(AT_FDCWD, name.constData(), top, mounts.kernelMarks))
        return 0;
    if (!S_ISDIR(top.mode))
        return fileCounts ? top.size : 0;
    if (isMountPoint(path, deviceOverride, mounts))
        return 0;
    const MountBoundary boundary(path, top, deviceOverride, mounts);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    return walk(fd, boundary, rule, mounts.kernelMarks, 0);
}

QString fdPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX + 1];
    const ssize_t got = ::readlink(link, target, PATH_MAX);
    if (got <= 0)
        return {};
    return QFile::decodeName(QByteArray(target, got));
}

RemoveOutcome failure(RemoveOutcome::Status status, int error, QString message, const QString& at = {})
{
    RemoveOutcome out;
    out.status = status;
    out.error = error;
    out.message = std::move(message);
    out.blockedAt = at;
    return out;
}

const QString kMarked = QStringLiteral("the item is marked immutable or append-only");
const QString kSetAsideNameTakenByFile = QStringLiteral("a file holds the name it is set aside under");
const QString kSetAsideNameTakenByLink = QStringLiteral("a link holds the name it is set aside under");
const QString kSetAsideNameTakenByFolder = QStringLiteral("a folder holds the name it is set aside under");

QByteArray joined(const QByteArray& folder, const char* name)
{
    QByteArray out;
    out.reserve(folder.size() + qsizetype(std::strlen(name)) + 1);
    out += folder;
    out += '/';
    out += name;
    return out;
}

// The first failure of one removal: what the system said, in words of our own where it says too
// little, and the entry that stood in the way.
struct Failure {
    int error = 0;
    QString why;
    QByteArray at;
    bool fixedMark = false;

    void note(int e, const QByteArray& where, QString words = {}, bool marked = false)
    {
        if (error)
            return;
        error = e;
        at = where;
        why = std::move(words);
        fixedMark = marked;
    }
    // An unlink refused while a mark is on the entry or on its folder: the mark says why, also when
    // the kernel looked at the folder's rights first (EACCES), since root would still meet the mark.
    void noteUnlink(int e, const QByteArray& entry, bool entryMarked, const QByteArray& folder, bool folderMarked)
    {
        const bool marked = (e == EPERM || e == EACCES) && (entryMarked || folderMarked);
        note(e, marked && !entryMarked ? folder : entry, marked ? kMarked : QString(), marked);
    }
};

struct Removal {
    const MountBoundary& boundary;
    bool kernelMarks;
    const StopCheck& stop;
    quint64 count = 0; // entries removed
    Failure first{};
};

// Removes everything inside the open folder `fd` (taken over and closed), which is `where` and
// carries the mark `marked` or not. Returns 0 or the errno of the first failure inside it.
int emptyFolder(int fd, const QByteArray& where, bool marked, int depth, Removal& removal)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        removal.first.note(error, where);
        return error;
    }
    int firstError = 0;
    Node info;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        if (removal.stop && removal.stop()) {
            firstError = ECANCELED;
            break;
        }
        if (!statNode(::dirfd(dir), name, info, removal.kernelMarks)) {
            if (errno != ENOENT && !firstError) {
                firstError = errno;
                removal.first.note(errno, joined(where, name));
            }
            continue;
        }
        if (removal.boundary.crosses(info)) {
            if (!firstError) {
                firstError = EXDEV;
                removal.first.note(EXDEV, joined(where, name), QStringLiteral("a mount point lies inside"));
            }
            continue;
        }
        if (S_ISDIR(info.mode)) {
            if (depth >= kMaxDepth) {
                // Not a link loop: only a tree deeper than this walk goes.
                if (!firstError) {
                    firstError = ELOOP;
                    removal.first.note(ELOOP, joined(where, name), QStringLiteral("the folder is nested too deeply"));
                }
                continue;
            }
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                if (!firstError) {
                    firstError = errno;
                    removal.first.note(errno, joined(where, name));
                }
                continue;
            }
            const int inner = emptyFolder(child, joined(where, name), info.fixedMark, depth + 1, removal);
            if (inner == ECANCELED) {
                firstError = ECANCELED;
                break;
            }
            if (inner != 0) {
                if (!firstError)
                    firstError = inner;
                continue;
            }
            if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) == 0) {
                ++removal.count;
            } else if (!firstError) {
                firstError = errno;
                removal.first.noteUnlink(errno, joined(where, name), info.fixedMark, where, marked);
            }
        } else if (::unlinkat(::dirfd(dir), name, 0) == 0) {
            ++removal.count; // a link goes here too, dangling or not: unlinkat never follows it
        } else if (errno != ENOENT && !firstError) {
            firstError = errno;
            removal.first.noteUnlink(errno, joined(where, name), info.fixedMark, where, marked);
        }
    }
    ::closedir(dir);
    return firstError;
}

// Whether the calling thread may override the sticky rule (CAP_FOWNER), as the kernel asks it.
bool mayOverrideSticky()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return ::geteuid() == 0;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// The kernel's sticky rule: in a sticky folder only the entry's owner, the folder's owner or a
// holder of CAP_FOWNER may take an entry out.
bool stickyForbids(const Node& folder, const Node& entry)
{
    if (!(folder.mode & S_ISVTX))
        return false;
    const quint32 uid = ::geteuid(); // the file-system user id follows it
    return uid != folder.uid && uid != entry.uid && !mayOverrideSticky();
}

// Whether this thread may change the folder `name` of `dirFd` (itself with "."): the rights
// `mode` as the system grants them, ACLs and read-only mounts included.
std::optional<Obstacle::Kind> rightsRefused(int dirFd, const char* name, int mode, int& error)
{
    if (::faccessat(dirFd, name, mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
        return std::nullopt;
    error = errno;
    return error == EROFS ? Obstacle::Kind::readOnly : Obstacle::Kind::noRights;
}

Obstacle obstacle(Obstacle::Kind kind, const QByteArray& where, int error = 0)
{
    return Obstacle{kind, QFile::decodeName(where), error};
}

// The walk of removalObstacle below the top. What only this user's rights keep out (root passes)
// is noted and the walk goes on where it can, looking for what keeps out everybody (a mark,
// another file system): that one is what to tell, since no password would help.
struct ObstacleWalk {
    const QByteArray& top; // the item removed: what a walk past its bound of folders names
    const MountBoundary& boundary;
    bool kernelMarks;
    const StopCheck& stop;
    int maxFolders;
    int folders = 0;
    std::optional<Obstacle> found{};
    qint64 bytes = 0; // as sizeOfItem counts them: hidden names and all inside them left out

    // True when the walk is to end here.
    bool note(Obstacle::Kind kind, const QByteArray& where, int error = 0)
    {
        Obstacle seen = obstacle(kind, where, error);
        if (!seen.rootPasses()) {
            found = std::move(seen);
            return true;
        }
        if (!found)
            found = std::move(seen);
        return false;
    }

    // The folder `name` of `dirFd` (`self` its look-up), `where` for people: everything in it must
    // go. `counted`: its entries count in the size (it is not hidden, nor inside a hidden folder).
    // False once the walk is to end.
    bool folder(int dirFd, const char* name, const Node& self, const QByteArray& where, int depth, bool counted)
    {
        // Past the bound of folders, the one that happened to be counted last says nothing: the
        // item as a whole is too large.
        if (++folders > maxFolders)
            return !note(Obstacle::Kind::tooManyFolders, top);
        if (depth > kMaxDepth)
            return !note(Obstacle::Kind::tooLarge, where);
        int error = 0;
        if (const auto refused = rightsRefused(dirFd, name, R_OK | W_OK | X_OK, error); refused && note(*refused, where, error))
            return false;
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            const int unopened = errno;
            if (fd >= 0)
                ::close(fd);
            return !note(Obstacle::Kind::unreadable, where, unopened);
        }
        bool goOn = true;
        Node info;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    goOn = !note(Obstacle::Kind::unreadable, where, errno);
                break;
            }
            const char* inner = entry->d_name;
            if (isDotOrDotDot(inner))
                continue;
            if (stop && stop()) {
                found = Obstacle{Obstacle::Kind::stopped, {}, ECANCELED};
                goOn = false;
                break;
            }
            if (!statNode(::dirfd(dir), inner, info, kernelMarks)) {
                if (errno == ENOENT)
                    continue; // gone already
                if (note(Obstacle::Kind::unexaminable, joined(where, inner), errno)) {
                    goOn = false;
                    break;
                }
                continue;
            }
            if (info.fixedMark) {
                note(Obstacle::Kind::fixedMark, joined(where, inner));
                goOn = false;
                break;
            }
            if (boundary.crosses(info)) {
                note(Obstacle::Kind::otherDevice, joined(where, inner), EXDEV);
                goOn = false;
                break;
            }
            if (stickyForbids(self, info) && note(Obstacle::Kind::sticky, where, EPERM)) {
                goOn = false;
                break;
            }
            const bool countsHere = counted && inner[0] != '.';
            if (!S_ISDIR(info.mode)) {
                if (countsHere)
                    bytes += info.size;
            } else if (!folder(::dirfd(dir), inner, info, joined(where, inner), depth + 1, countsHere)) {
                goOn = false;
                break;
            }
        }
        ::closedir(dir);
        return goOn;
    }
};

// `path` split as removeNoFollow splits it: the folder above and the entry's own name. False for
// a path that names no entry of a folder.
bool splitEntry(const QString& path, QString& parent, QByteArray& name)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    parent = parentText(path);
    name = QFile::encodeName(path.mid(slash + 1));
    return path.startsWith(u'/') && slash >= 0 && !name.isEmpty() && name != "." && name != "..";
}

int openFolderAbove(const QByteArray& parentBytes)
{
    return ::open(parentBytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// What the open folder `parentFd` keeps every entry of it from: its marks, a read-only file
// system. This thread's rights to change it go to `rights` apart: an entry's own mark is what to
// clear first. `above` receives its look-up.
std::optional<Obstacle> folderObstacle(int parentFd, const QByteArray& parentBytes, bool kernelMarks, Node& above,
                                       std::optional<Obstacle>& rights)
{
    if (!statNode(parentFd, "", above, kernelMarks, AT_EMPTY_PATH))
        return obstacle(Obstacle::Kind::unexaminable, parentBytes, errno);
    // Marks first: a marked folder also refuses its write right, and the mark is what to clear.
    if (above.fixedMark)
        return obstacle(Obstacle::Kind::fixedMark, parentBytes);
    struct statvfs volume {};
    if (::fstatvfs(parentFd, &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return obstacle(Obstacle::Kind::readOnly, parentBytes, EROFS);
    int error = 0;
    if (const auto refused = rightsRefused(parentFd, ".", W_OK | X_OK, error))
        rights = obstacle(*refused, parentBytes, error);
    return std::nullopt;
}

// The rest, once the entry was looked up in that folder (`present`, else `lookupError`).
std::optional<Obstacle> obstacleOfEntry(const Node& above, const std::optional<Obstacle>& rights, bool present,
                                        int lookupError, const Node& top, const QString& path, const QString& parent)
{
    if (!present && lookupError != ENOENT)
        return rights ? rights : Obstacle{Obstacle::Kind::unexaminable, path, lookupError};
    if (present && top.fixedMark)
        return Obstacle{Obstacle::Kind::fixedMark, path, 0};
    if (rights)
        return rights;
    if (present && stickyForbids(above, top))
        return Obstacle{Obstacle::Kind::sticky, parent, EPERM};
    return std::nullopt;
}

// The folder above `path` opened as removeNoFollow opens it, and what keeps the entry from being
// taken out of it. `parentFd` is left open for the caller (or -1); `top` receives the entry.
std::optional<Obstacle> obstacleAbove(const QString& path, const MountCheck& mounts, int& parentFd, Node& above,
                                      Node& top, bool& present)
{
    parentFd = -1;
    present = false;
    QString parent;
    QByteArray name;
    if (!splitEntry(path, parent, name))
        return Obstacle{Obstacle::Kind::unexaminable, path, EINVAL};
    const QByteArray parentBytes = QFile::encodeName(parent);
    parentFd = openFolderAbove(parentBytes);
    if (parentFd < 0)
        return errno == ENOENT ? std::nullopt : std::optional<Obstacle>(obstacle(Obstacle::Kind::unreadable, parentBytes, errno));
    std::optional<Obstacle> rights;
    if (auto found = folderObstacle(parentFd, parentBytes, mounts.kernelMarks, above, rights))
        return found;
    present = statNode(parentFd, name.constData(), top, mounts.kernelMarks);
    const int lookupError = present ? 0 : errno;
    return obstacleOfEntry(above, rights, present, lookupError, top, path, parent);
}

} // namespace

bool EntryStat::isDirectory() const { return S_ISDIR(mode); }
bool EntryStat::isSymlink() const { return S_ISLNK(mode); }
bool EntryStat::isRegular() const { return S_ISREG(mode); }

std::optional<EntryStat> linkStat(const QString& path, const DeviceOverride& deviceOverride)
{
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return toEntry(info, deviceOverride);
}

QStringList mountPoints(const QString& mountTable)
{
    QStringList out;
    // The kernel's table declares no size and comes a page per read: read until the end, bounded
    // (a table this large would already be pathological).
    std::optional<QByteArray> table = readWholeFile(mountTable, 16 * 1024 * 1024);
    // Kernels before 3.17 have no /proc/thread-self; there every thread shares the process's table.
    static const QString threadSelf = QStringLiteral("/proc/thread-self/");
    if (!table && mountTable.startsWith(threadSelf))
        table = readWholeFile(QStringLiteral("/proc/self/") + mountTable.mid(threadSelf.size()), 16 * 1024 * 1024);
    if (!table)
        return out;
    const QByteArray& text = *table;
    for (const QByteArray& line : text.split('\n')) {
        // "<id> <parent> <major:minor> <root> <mount point> ...": spaces inside fields are octal escapes.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray& field = fields.at(4);
        QByteArray point;
        point.reserve(field.size());
        for (qsizetype i = 0; i < field.size(); ++i) {
            const char c = field.at(i);
            if (c == '\\' && i + 3 < field.size()) {
                const char a = field.at(i + 1), b = field.at(i + 2), d = field.at(i + 3);
                if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                    point += char(((a - '0') << 6) | ((b - '0') << 3) | (d - '0'));
                    i += 3;
                    continue;
                }
            }
            point += c;
        }
        if (point.startsWith('/'))
            out << QFile::decodeName(point);
    }
    return out;
}

std::optional<bool> mountPointBeside(const MountedEntry& entry, const std::optional<MountedEntry>& folder)
{
    if (entry.mountRoot)
        return true;
    if (!folder)
        return std::nullopt;
    // A folder on another device than its parent is another file system; a file's device says
    // nothing of its mount (an overlay reports the device of the layer it comes from).
    if (entry.entry.isDirectory() && entry.entry.device != folder->entry.device)
        return true;
    if (entry.hasMountId && folder->hasMountId)
        return entry.mountId != folder->mountId;
    return std::nullopt;
}

bool isMountPoint(const QString& path, const DeviceOverride& deviceOverride, const MountCheck& mounts)
{
    const auto self = linkStatWithMount(path, deviceOverride, mounts.kernelMarks);
    if (!self)
        return false;
    const QString above = parentText(path);
    const auto parent = above != path ? linkStatWithMount(above, deviceOverride, mounts.kernelMarks) : std::nullopt;
    if (const auto decided = mountPointBeside(*self, parent))
        return *decided;
    const QStringList points = mountPoints(mounts.mountTable);
    // No table to ask (a readable one lists "/" at least): the device is all there is.
    if (points.isEmpty())
        return parent && self->entry.device != parent->entry.device;
    if (self->entry.isSymlink())
        return false;
    const QString real = above == path ? path : realPath(above).value_or(above);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const QString canonical = real == QLatin1String("/") ? u'/' + name : real + u'/' + name;
    return points.contains(path == QLatin1String("/") ? path : canonical);
}

std::optional<QString> mountInside(const QString& path, const MountCheck& mounts)
{
    // A link holds nothing: what is mounted below its target is not inside it. Nor does a file,
    // which spares the mount table's reading for each of the many files a receipt names.
    if (const auto info = linkStat(path); info && !info->isDirectory())
        return std::nullopt;
    const QString real = realPath(path).value_or(path);
    const QString prefix = real == QLatin1String("/") ? real : real + u'/';
    std::optional<QString> outermost;
    for (const QString& point : mountPoints(mounts.mountTable))
        if (point.startsWith(prefix) && point != real && (!outermost || point < *outermost))
            outermost = point;
    if (!outermost)
        return std::nullopt;
    return (path == QLatin1String("/") ? QString() : path) + outermost->mid(prefix.size() - 1);
}

std::optional<QString> realPath(const QString& path)
{
    char resolved[PATH_MAX + 1];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return std::nullopt;
    return QFile::decodeName(resolved);
}

std::optional<MountedEntry> linkStatWithMount(const QString& path, const DeviceOverride& deviceOverride, bool kernelMarks)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray name = QFile::encodeName(path);
#ifdef STATX_MNT_ID
    static std::atomic_bool noStatx{false};
    if (kernelMarks && !noStatx.load(std::memory_order_relaxed)) {
        struct statx info {};
        if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID,
                    &info)
            == 0) {
            struct stat plain {};
            plain.st_mode = info.stx_mode;
            plain.st_size = off_t(info.stx_size);
            plain.st_dev = makedev(info.stx_dev_major, info.stx_dev_minor);
            plain.st_ino = ino_t(info.stx_ino);
            plain.st_uid = info.stx_uid;
            plain.st_gid = info.stx_gid;
            MountedEntry out;
            out.entry = toEntry(plain, deviceOverride);
            out.hasMountId = (info.stx_mask & STATX_MNT_ID) != 0;
            out.mountId = out.hasMountId ? quint64(info.stx_mnt_id) : 0;
            out.mountRoot = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
            return out;
        }
        if (errno != ENOSYS)
            return std::nullopt;
        noStatx.store(true, std::memory_order_relaxed);
    }
#else
    Q_UNUSED(kernelMarks);
#endif
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return std::nullopt;
    MountedEntry out;
    out.entry = toEntry(info, deviceOverride);
    return out;
}

qint64 sizeOfItem(const QString& path, const DeviceOverride& deviceOverride, const MountCheck& mounts)
{
    return measure(path, WalkRule{true, false}, deviceOverride, mounts, true);
}

qint64 directorySize(const QString& path, const DeviceOverride& deviceOverride, const MountCheck& mounts)
{
    return measure(path, WalkRule{false, true}, deviceOverride, mounts, false);
}

bool anyNameBelow(const QString& path, const std::function<bool(const QString& name)>& matches,
                  const DeviceOverride& deviceOverride, const MountCheck& mounts)
{
    const QByteArray name = QFile::encodeName(path);
    Node top;
    if (path.isEmpty() || !statNode(AT_FDCWD, name.constData(), top, mounts.kernelMarks) || !S_ISDIR(top.mode))
        return false;
    // A folder that is itself a mount point is looked into all the same (what it holds says whose
    // it is), only never beyond its own mount.
    const MountBoundary boundary(path, top, deviceOverride, mounts);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    return findName(fd, boundary, matches, mounts.kernelMarks, 0);
}

std::optional<Obstacle> entryObstacle(const QString& path, const MountCheck& mounts)
{
    int parentFd = -1;
    Node above, top;
    bool present = false;
    const auto found = obstacleAbove(path, mounts, parentFd, above, top, present);
    if (parentFd >= 0)
        ::close(parentFd);
    return found;
}

std::optional<Obstacle> EntryObstacles::of(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = QStringView(path).mid(slash + 1);
    if (!path.startsWith(u'/') || slash < 0 || name.isEmpty() || name == u"." || name == u"..")
        return Obstacle{Obstacle::Kind::unexaminable, path, EINVAL};
    const QString parent = parentText(path);
    auto known = m_folders.constFind(parent);
    if (known == m_folders.cend()) {
        const QByteArray parentBytes = QFile::encodeName(parent);
        Folder folder;
        Node above;
        const int fd = openFolderAbove(parentBytes);
        if (fd < 0) {
            const int unopened = errno;
            folder.missing = unopened == ENOENT;
            if (!folder.missing)
                folder.itself = obstacle(Obstacle::Kind::unreadable, parentBytes, unopened);
        } else {
            folder.itself = folderObstacle(fd, parentBytes, m_mounts.kernelMarks, above, folder.rights);
            ::close(fd);
        }
        folder.mode = above.mode;
        folder.uid = above.uid;
        known = m_folders.insert(parent, folder);
    }
    if (known->missing)
        return std::nullopt;
    if (known->itself)
        return known->itself;
    const QByteArray bytes = QFile::encodeName(path);
    // The system takes no longer path; looked up from its open folder, the entry is examined.
    if (bytes.size() >= PATH_MAX)
        return entryObstacle(path, m_mounts);
    Node above, top;
    above.mode = known->mode;
    above.uid = known->uid;
    const bool present = statNode(AT_FDCWD, bytes.constData(), top, m_mounts.kernelMarks);
    const int lookupError = present ? 0 : errno;
    return obstacleOfEntry(above, known->rights, present, lookupError, top, path, parent);
}

std::optional<Obstacle> removalObstacle(const QString& path, const DeviceOverride& deviceOverride, const MountCheck& mounts,
                                        const StopCheck& stop, int maxFolders)
{
    return surveyRemoval(path, deviceOverride, mounts, stop, maxFolders).obstacle;
}

RemovalSurvey surveyRemoval(const QString& path, const DeviceOverride& deviceOverride, const MountCheck& mounts,
                            const StopCheck& stop, int maxFolders)
{
    int parentFd = -1;
    Node above, top;
    bool present = false;
    RemovalSurvey out;
    out.obstacle = obstacleAbove(path, mounts, parentFd, above, top, present);
    // Past what root passes, the walk goes on for what nobody passes.
    if ((!out.obstacle || out.obstacle->rootPasses()) && present) {
        const QByteArray name = QFile::encodeName(path.mid(path.lastIndexOf(u'/') + 1));
        // The removal refuses the top of a mount, and anything that is not on its own mount below.
        if (MountBoundary(parentText(path), above, deviceOverride, mounts).crosses(top)) {
            out.obstacle = Obstacle{Obstacle::Kind::otherDevice, path, EXDEV};
        } else if (S_ISDIR(top.mode)) {
            const MountBoundary boundary(path, top, deviceOverride, mounts);
            const QByteArray where = QFile::encodeName(path);
            ObstacleWalk walk{where, boundary, mounts.kernelMarks, stop, maxFolders, 0, out.obstacle};
            walk.folder(parentFd, name.constData(), top, where, 0, true);
            out.obstacle = walk.found;
            // Only what root passes was noted on the way: the walk went through all of it.
            if (!out.obstacle || out.obstacle->rootPasses())
                out.size = walk.bytes;
        } else {
            out.size = top.size;
        }
    }
    if (parentFd >= 0)
        ::close(parentFd);
    return out;
}

namespace {

// rename() that never replaces what is at `to`. A file system without the flag is asked first
// whether `to` is free: nothing else writes our own hidden names.
int renameNoReplace(int folderFd, const char* from, const char* to)
{
    if (::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat there {};
    if (::fstatat(folderFd, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(folderFd, from, folderFd, to);
}

// What holds a folder's set-aside name, in words for the log; the text tells the entry's kind.
QString takenNameWords(mode_t mode)
{
    if (S_ISDIR(mode))
        return kSetAsideNameTakenByFolder;
    if (S_ISLNK(mode))
        return kSetAsideNameTakenByLink;
    return kSetAsideNameTakenByFile;
}

// `bytes` with the prefix `from` replaced by `to`: an entry named where it lies now.
QByteArray movedPrefix(const QByteArray& bytes, const QByteArray& from, const QByteArray& to)
{
    return bytes.startsWith(from) ? to + bytes.mid(from.size()) : bytes;
}

RemoveOutcome removeAt(const QString& path, std::optional<Identity> expected, const DeviceOverride& deviceOverride,
                       const MountCheck& mounts, const StopCheck& stop, bool setAside)
{
    using Status = RemoveOutcome::Status;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (!path.startsWith(u'/') || slash <= 0 || slash == path.size() - 1)
        return failure(Status::refused, EINVAL, QStringLiteral("not an absolute path below a folder"));
    const QString parent = path.left(slash);
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    if (name == "." || name == "..")
        return failure(Status::refused, EINVAL, QStringLiteral("relative component"));

    const int parentFd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parentFd < 0) {
        if (errno == ENOENT)
            return failure(Status::missing, 0, {});
        return failure(errno == ELOOP || errno == ENOTDIR ? Status::refused : Status::failed, errno,
                       QStringLiteral("the parent folder cannot be opened"));
    }
    // The folder we hold must be the very folder the path names: no link anywhere above.
    if (fdPath(parentFd) != parent) {
        ::close(parentFd);
        return failure(Status::refused, ELOOP, QStringLiteral("the parent folder is reached through a link"));
    }
    struct stat parentInfo {};
    struct stat info {};
    if (::fstat(parentFd, &parentInfo) != 0) {
        const int error = errno;
        ::close(parentFd);
        return failure(Status::failed, error, QStringLiteral("the parent folder cannot be read"));
    }
    if (::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        ::close(parentFd);
        if (error == ENOENT)
            return failure(Status::missing, 0, {});
        return failure(Status::failed, error, QStringLiteral("the item cannot be examined"));
    }
    if (expected && (deviceOf(info, deviceOverride) != expected->device || quint64(info.st_ino) != expected->inode)) {
        ::close(parentFd);
        return failure(Status::refused, ESTALE, QStringLiteral("the item was replaced since the plan was made"));
    }

    // Never removed, never entered: the top of a mount, a bind mount of the same file system too.
    Node top, above;
    if (!statNode(parentFd, name.constData(), top, mounts.kernelMarks)
        || !statNode(parentFd, ".", above, mounts.kernelMarks)) {
        const int error = errno;
        ::close(parentFd);
        return failure(Status::failed, error, QStringLiteral("the item cannot be examined"));
    }
    if (MountBoundary(parent, above, deviceOverride, mounts).crosses(top)) {
        ::close(parentFd);
        return failure(Status::refused, EXDEV, QStringLiteral("a mount point"));
    }

    RemoveOutcome out;
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parentFd, name.constData(), 0) != 0) {
            const int error = errno;
            ::close(parentFd);
            if (error == ENOENT)
                return failure(Status::missing, error, {});
            Failure first;
            first.noteUnlink(error, QFile::encodeName(path), top.fixedMark, QFile::encodeName(parent), above.fixedMark);
            RemoveOutcome failed = failure(Status::failed, error,
                                           first.why.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : first.why,
                                           QFile::decodeName(first.at));
            failed.fixedMark = first.fixedMark;
            return failed;
        }
        ::close(parentFd);
        out.status = Status::removed;
        out.removedEntries = 1;
        return out;
    }
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev) {
        const int error = fd < 0 ? errno : ESTALE;
        if (fd >= 0)
            ::close(fd);
        ::close(parentFd);
        // Not opened at all: the system's own words say why.
        return failure(Status::failed, error, fd < 0 ? QString() : QStringLiteral("the folder changed while it was opened"),
                       path);
    }
    const MountBoundary boundary(path, top, deviceOverride, mounts);
    const QByteArray origin = QFile::encodeName(path);
    QByteArray where = origin;
    QByteArray emptied = name; // the folder's name while it is emptied
    if (setAside) {
        // Out of its folder in one step before anything inside goes: a writer no check found may
        // keep the emptying from its end, and what stays then is no longer where it was.
        emptied = setAsideName(quint64(info.st_ino));
        struct stat moved {};
        if (renameNoReplace(parentFd, name.constData(), emptied.constData()) != 0) {
            const int error = errno;
            // Another entry holds the name: that entry is what stands in the way, not the folder.
            struct stat taken {};
            const bool named = error == EEXIST && ::fstatat(parentFd, emptied.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0;
            ::close(fd);
            ::close(parentFd);
            if (named)
                return failure(Status::failed, error, takenNameWords(taken.st_mode), parent + u'/' + QFile::decodeName(emptied));
            return failure(Status::failed, error, {}, path);
        }
        if (::fstatat(parentFd, emptied.constData(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || moved.st_ino != opened.st_ino
            || moved.st_dev != opened.st_dev) {
            // Swapped between the look and the rename: what was moved goes back untouched.
            renameNoReplace(parentFd, emptied.constData(), name.constData());
            ::close(fd);
            ::close(parentFd);
            return failure(Status::refused, ESTALE, QStringLiteral("the item was replaced since the plan was made"));
        }
        where = QFile::encodeName(parent) + '/' + emptied;
    }
    Removal removal{boundary, mounts.kernelMarks, stop};
    const int error = emptyFolder(fd, where, top.fixedMark, 0, removal);
    out.removedEntries = removal.count;
    if (error == 0 && ::unlinkat(parentFd, emptied.constData(), AT_REMOVEDIR) == 0) {
        ++out.removedEntries;
        out.status = Status::removed;
        ::close(parentFd);
        return out;
    }
    if (error == 0)
        removal.first.noteUnlink(errno, where, top.fixedMark, QFile::encodeName(parent), above.fixedMark);
    const int last = error ? error : removal.first.error;
    // Nothing of it went: it goes back whole, as if never moved.
    if (setAside && removal.count == 0 && renameNoReplace(parentFd, emptied.constData(), name.constData()) == 0) {
        removal.first.at = movedPrefix(removal.first.at, where, origin);
        where = origin;
    }
    ::close(parentFd);
    if (where != origin)
        out.setAsidePath = QFile::decodeName(where);
    out.status = last == EXDEV ? Status::refused : (last == ECANCELED ? Status::stopped : Status::failed);
    out.error = last;
    if (last != ECANCELED) {
        out.message = removal.first.why.isEmpty() ? QString::fromLocal8Bit(std::strerror(last)) : removal.first.why;
        out.blockedAt = QFile::decodeName(removal.first.at);
        out.fixedMark = removal.first.fixedMark;
    } else {
        out.message = QString::fromLocal8Bit(std::strerror(last));
    }
    return out;
}

} // namespace

QByteArray setAsideName(quint64 inode) { return QByteArrayLiteral(".corvanta-removing-") + QByteArray::number(inode, 16); }

QString setAsidePathBeside(const QString& path, quint64 inode)
{
    return path.left(path.lastIndexOf(u'/') + 1) + QFile::decodeName(setAsideName(inode));
}

std::optional<TakenSetAsideName> takenSetAsideName(const QString& path, quint64 inode)
{
    if (!path.contains(u'/'))
        return std::nullopt;
    const QString beside = setAsidePathBeside(path, inode);
    struct stat there {};
    if (::lstat(QFile::encodeName(beside).constData(), &there) != 0 || (S_ISDIR(there.st_mode) && quint64(there.st_ino) == inode))
        return std::nullopt;
    return TakenSetAsideName{beside, takenNameWords(there.st_mode)};
}

RemoveOutcome removeNoFollow(const QString& path, std::optional<Identity> expected,
                             const DeviceOverride& deviceOverride, const MountCheck& mounts, const StopCheck& stop)
{
    return removeAt(path, expected, deviceOverride, mounts, stop, false);
}

RemoveOutcome removeWholeNoFollow(const QString& path, std::optional<Identity> expected,
                                  const DeviceOverride& deviceOverride, const MountCheck& mounts, const StopCheck& stop)
{
    return removeAt(path, expected, deviceOverride, mounts, stop, true);
}

} // namespace corvanta::SafeFiles
