#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <cerrno>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace corvanta::SafeFiles {

// Tests stand in for a second file system with this: given an object's device and inode, the
// device to believe. Empty: the real device.
using DeviceOverride = std::function<quint64(quint64 device, quint64 inode)>;

// What lstat() says of a path; links are described, never followed.
struct EntryStat {
    quint32 mode = 0;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    quint32 uid = 0;
    quint32 gid = 0;

    bool isDirectory() const;
    bool isSymlink() const;
    bool isRegular() const;
};

std::optional<EntryStat> linkStat(const QString& path, const DeviceOverride& deviceOverride = {});

// How mounts are recognised. A bind mount of a folder of the same file system has the device of
// its parent, so the device alone does not tell: the kernel's own marks (statx: the mount id and
// the mount-root attribute) are used where it has them, else the mount table, read once per walk.
struct MountCheck {
    // The calling thread's own: a thread may have left the process's mount namespace.
    QString mountTable = QStringLiteral("/proc/thread-self/mountinfo");
    bool kernelMarks = true; // tests turn them off to exercise the mount table alone
};

// The mount points a mountinfo file lists, escapes decoded. Empty when it cannot be read.
QStringList mountPoints(const QString& mountTable);

// Whether `path` (not followed when it is a link) is the top of a mount: a file system or a bind
// mount of a folder or file.
bool isMountPoint(const QString& path, const DeviceOverride& deviceOverride = {}, const MountCheck& mounts = {});

// The outermost mount point strictly inside the folder `path` (compared with its links resolved),
// named below `path` as it is written: where the user finds it. Nothing when none lies inside; a
// file or a link holds none.
std::optional<QString> mountInside(const QString& path, const MountCheck& mounts = {});
inline bool hasMountInside(const QString& path, const MountCheck& mounts = {}) { return mountInside(path, mounts).has_value(); }

// The folder of `path` resolved through every link, or nothing when it cannot be resolved.
std::optional<QString> realPath(const QString& path);

// linkStat's answer with, where the kernel gives them (and `kernelMarks` allows), the id of the
// mount the entry lies on and whether it is the top of one: in one call, what linkStat and
// isMountPoint ask of each of many files.
struct MountedEntry {
    EntryStat entry;
    bool hasMountId = false;
    quint64 mountId = 0;
    bool mountRoot = false;
};
std::optional<MountedEntry> linkStatWithMount(const QString& path, const DeviceOverride& deviceOverride = {},
                                              bool kernelMarks = true);

// Whether `entry` is the top of a mount, as far as it and the folder holding it tell: the
// mount-root mark, a folder's change of device, the two mount ids. Nothing when only the mount
// table can tell.
std::optional<bool> mountPointBeside(const MountedEntry& entry, const std::optional<MountedEntry>& folder);

// Bytes of a leftover: a file or link its own length; a folder the sum over everything below it
// whose name does not begin with "." (hidden entries and everything inside hidden folders are
// skipped). Never follows a link and never crosses a mount point. Missing, or a folder that is
// itself a mount point: 0.
qint64 sizeOfItem(const QString& path, const DeviceOverride& deviceOverride = {}, const MountCheck& mounts = {});

// Bytes of the regular files below a folder, hidden ones included; links and other objects add
// nothing. Never follows a link and never crosses a mount point. Missing: 0.
qint64 directorySize(const QString& path, const DeviceOverride& deviceOverride = {}, const MountCheck& mounts = {});

// Whether some entry at any depth below the folder `path` has a name `matches` takes (hidden
// ones included): no link followed, no mount crossed below the folder, no deeper than a removal
// goes. Stops at the first. Folders are the only entries looked up.
bool anyNameBelow(const QString& path, const std::function<bool(const QString& name)>& matches,
                  const DeviceOverride& deviceOverride = {}, const MountCheck& mounts = {});

using StopCheck = std::function<bool()>;

// What keeps the calling thread from removing a path, as the kernel will judge the removal: its
// own rights (ACLs included) asked of the system with faccessat, the read-only flag of the file
// system, the sticky rule, the immutable and append-only marks (which hold for root too) and a
// change of file system. `path` is the one element of it a person reads.
struct Obstacle {
    enum class Kind {
        noRights,       // a folder that must change: this user may not list, search or write it
        readOnly,       // the file system holding it is mounted read-only
        sticky,         // a sticky folder holding an entry of another owner
        unreadable,     // a folder that cannot be opened or listed
        unexaminable,   // an entry that cannot be looked up
        fixedMark,      // marked immutable or append-only
        otherDevice,    // another file system or mount below the top (a subvolume, a bind mount)
        tooLarge,       // nested deeper than the walk goes: `path` is the first folder too deep
        tooManyFolders, // holding more folders than the walk goes through: `path` is the whole item
        stopped,        // the end was asked for before the walk was done
    };
    Kind kind = Kind::noRights;
    QString path;
    int error = 0; // errno behind it, 0 when there is none
    // Only this user's rights are in the way: root (an administrator) passes.
    bool rootPasses() const
    {
        return kind == Kind::noRights || kind == Kind::sticky || kind == Kind::unreadable || kind == Kind::unexaminable;
    }
    bool operator==(const Obstacle&) const = default;
};

// What stands in the way of taking `path` out of its folder (the entry alone, not what it holds):
// the folder's rights, file system, sticky rule and marks, and the entry's own marks. Nothing when
// it may go, or when the folder holds no such entry.
std::optional<Obstacle> entryObstacle(const QString& path, const MountCheck& mounts = {});

// entryObstacle for many entries of few folders (an installer's receipt names tens of thousands
// of files, a hundred to a folder): what holds for every entry of a folder (its marks, its file
// system, this user's rights on it) is asked of the system once per folder, and each entry then
// costs one look-up of its own. What it answers is a snapshot: a deletion asks entryObstacle again
// right before it goes.
class EntryObstacles {
public:
    explicit EntryObstacles(MountCheck mounts = {}) : m_mounts(std::move(mounts)) {}
    std::optional<Obstacle> of(const QString& path);

private:
    struct Folder {
        bool missing = false;          // no such folder: nothing in it is in the way
        std::optional<Obstacle> itself; // what keeps every entry of it in place
        std::optional<Obstacle> rights; // this user's rights, named after an entry's own mark
        quint32 mode = 0;              // for the sticky rule
        quint32 uid = 0;
    };
    MountCheck m_mounts;
    QHash<QString, Folder> m_folders;
};

// What stands in the way of removing `path` with everything inside it, found by walking it as
// removeNoFollow walks: the same raw names relative to open folders, no link followed, no length
// limit on the paths inside. Every folder that must be emptied has to be listable, searchable and
// writable; an entry the walk cannot examine is itself in the way, and so is any change of device
// or mount below the top. At most `maxFolders` folders and as deep as the removal goes. `stop` is
// asked before every entry. Nothing when all of it can go (or nothing is there).
constexpr int kMaxRemovalFolders = 100000;
std::optional<Obstacle> removalObstacle(const QString& path, const DeviceOverride& deviceOverride = {},
                                        const MountCheck& mounts = {}, const StopCheck& stop = {},
                                        int maxFolders = kMaxRemovalFolders);

// removalObstacle's answer and, from the same walk, the bytes sizeOfItem counts: a plan asks both
// of every leftover, and a leftover of many files is walked once. The size is missing where the
// walk did not see everything sizeOfItem counts (it ended at what nobody passes, the bound, a
// mount or the end), and measured apart then.
struct RemovalSurvey {
    std::optional<Obstacle> obstacle;
    std::optional<qint64> size;
};
RemovalSurvey surveyRemoval(const QString& path, const DeviceOverride& deviceOverride = {}, const MountCheck& mounts = {},
                            const StopCheck& stop = {}, int maxFolders = kMaxRemovalFolders);

// Removes `path` (a file, a link, or a folder with everything in it) without following any link:
// the parent folder is opened once, must resolve to exactly the parent text, and everything
// below is removed with unlinkat() relative to opened folders. A mount point at `path` is refused;
// one met below is neither entered nor removed (the rest is, and the removal ends refused). When
// `expected` is valid the object at `path` must still be that device and inode. `stop` is asked
// before every entry: once it says so the removal ends there, stopped, leaving the rest.
struct RemoveOutcome {
    enum class Status { removed, missing, refused, failed, stopped };
    Status status = Status::failed;
    int error = 0;            // errno of the failure
    QString message;          // why it was refused or failed
    quint64 removedEntries = 0; // files, links (dangling ones included) and folders removed
    // The first entry that stood in the way, for people (its raw name decoded), and whether an
    // immutable or append-only mark kept it: no rights, root's included, would have helped.
    QString blockedAt;
    bool fixedMark = false;
    // removeWholeNoFollow only: the folder left its place but was not emptied all the way; what
    // is left of it lies here, beside where it was, under its set-aside name.
    QString setAsidePath;

    bool permissionDenied() const
    {
        return status == Status::failed && !fixedMark && (error == EACCES || error == EPERM);
    }
};

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
};

RemoveOutcome removeNoFollow(const QString& path, std::optional<Identity> expected,
                             const DeviceOverride& deviceOverride = {}, const MountCheck& mounts = {},
                             const StopCheck& stop = {});

// removeNoFollow for a folder that must go whole or stay whole, whatever writes into it meanwhile
// (a program no look-up found): it first leaves its place in one rename, within its open folder,
// to its set-aside name beside it, and is emptied there. Should the emptying stop before anything
// went, it is put back; once something went it stays set aside (`setAsidePath`), never back in
// its place without part of it. A rename refused leaves it untouched, failed with the system's
// error; where another entry holds the set-aside name, `blockedAt` names that entry. A file or
// link is simply removed.
RemoveOutcome removeWholeNoFollow(const QString& path, std::optional<Identity> expected,
                                  const DeviceOverride& deviceOverride = {}, const MountCheck& mounts = {},
                                  const StopCheck& stop = {});

// The hidden name a folder of this inode is set aside under while it is removed: no other object
// of its file system has that inode while it exists, and a name that does not end in ".app" is
// no application.
QByteArray setAsideName(quint64 inode);
// Where the folder at `path`, of that inode, lies once set aside: beside it, under setAsideName.
QString setAsidePathBeside(const QString& path, quint64 inode);

// Another entry (a file, a link, a folder of another inode) under the set-aside name of the folder
// of `inode` at `path`: it keeps that folder from leaving its place. Its path, and the words
// removeWholeNoFollow fails with when it meets it (the outcome's `blockedAt` names it then).
struct TakenSetAsideName {
    QString path;
    QString words;
};
std::optional<TakenSetAsideName> takenSetAsideName(const QString& path, quint64 inode);

} // namespace corvanta::SafeFiles
