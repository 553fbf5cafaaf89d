#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct stat;

namespace corvanta {

// What reading one of the program's own files (the layout, a backup, the settings, a cache's
// file) found. These files live in the user's folders, where anything may take their place: a
// link to a device that never ends, a named pipe that never gives anything.
struct OwnFileRead {
    enum class Outcome {
        read,       // `bytes` holds the whole file
        missing,    // nothing at the path
        notRegular, // a pipe, a device, a folder, a socket or a link to nothing (a link is followed)
        tooLarge,   // more than the bound: `size` bytes, or more than were read
        unreadable, // there but not readable: `error` is the system's error number
    };
    Outcome outcome = Outcome::missing;
    QByteArray bytes;
    qint64 size = 0;
    int error = 0;

    bool isRead() const { return outcome == Outcome::read; }
    // Something is there that was not read: what the next write would replace unseen.
    bool refused() const { return outcome != Outcome::read && outcome != Outcome::missing; }
    // Why it was refused, for the log.
    QString describe() const;
};

// Reads the file at `path` (a link is followed) without ever waiting on it: it is opened without
// blocking and checked to be a regular file once open, and no more than `maxBytes` bytes are
// ever read, whatever size it declares. No device is opened: a path that does not look like a
// regular file beforehand is refused without it.
OwnFileRead readOwnFile(const QString& path, qsizetype maxBytes);

// Moves what sits at `path` aside to "<folder>/<stem>-<yyyy-MM-dd-HHmmss>[-n]<suffix>" before it
// is replaced, never over anything already there. A regular file up to `copyBytes` is copied, and
// the copy flushed to the disk, so that it stays in place should the write that replaces it fail;
// anything else (a link, a pipe, a device, a larger file) is renamed as it is (renameToFreshName),
// never read. A regular file set aside, copied or moved, is made readable and writable by
// its owner alone (0600), whatever its mode was, where the system lets us change it (a file of
// another user's keeps its mode). Returns the new name, or an empty text with `error` set when nothing could
// be set aside (nothing at `path` gives the empty text with `error` 0).
QString setAsideOwnFile(const QString& path, const QString& stem, const QString& suffix, qint64 copyBytes, int* error = nullptr);

// Gives the entry `name` of the folder open as `folderFd` (AT_FDCWD: the current folder, or none
// for absolute paths) the first free name "<stem>-<yyyy-MM-dd-HHmmss>[-n]<suffix>" there, by a
// rename that never replaces anything: a name taken, by the look before or by the rename itself
// (something made there in between), is passed over for the next. `stem` is read as `name` is.
// Returns the new name, or an empty text with `error` set (the entry then stays where it is). The
// caller flushes the folder where the new name must outlive a power cut.
QString renameToFreshName(int folderFd, const QByteArray& name, const QString& stem, const QString& suffix, int* error = nullptr);

// The bytes of the file at `path` (a cache's, the remembered remnants), or nothing. Whatever else is there (not a regular file,
// larger than `maxBytes`, unreadable) is logged and set aside under "<name>-rejected-<time>",
// so that the write that follows replaces nothing unseen.
std::optional<QByteArray> readOwnFileOrSetAside(const QString& path, qsizetype maxBytes);

// How a lock file of the program's own is opened by `openOwnLockFile`.
struct OwnLockFile {
    QString stem;   // what sits in its place is set aside as "<folder>/<stem>-<time><suffix>"
    QString suffix;
    int flags = 0;  // ::open's flags, O_NOFOLLOW and O_NONBLOCK among them; O_CREAT is added
    unsigned mode = 0600;
    // How the file is named in the log and in `problem` ("锁文件", "写入锁文件").
    QString logName;
    QString problemName;
    // How the path is looked at before it is opened (::lstat when unset).
    std::function<int(const char* path, struct stat* seen)> look;
    // Asked when nothing regular is at the path, and when it cannot be opened: true stops the
    // opening there, touching nothing (another process holds the lock through a moved file).
    std::function<bool()> yield;
};

// Opens the lock file at `path`, making it where it is missing. Anything but a regular file in its
// place (a link, a pipe, a folder, a socket, a device) is set aside as it is, never opened, and a
// new one made; something put in place between the look and the opening is looked at again.
// Returns the descriptor, or -1 with `problem` saying why (left empty when `yield` stopped it).
int openOwnLockFile(const QString& path, const OwnLockFile& how, QString& problem);

} // namespace corvanta
