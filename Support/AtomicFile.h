#pragma once

#include "Support/FileVersion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvanta {

// Writes `bytes` to `path` through a temporary file in the same folder that then replaces the
// target, so a crash mid-write leaves either the old file or the new one, never a torn one. The
// file is flushed to the disk before the rename and the folder after it. A link in the target's
// place is replaced, never followed; the new file keeps the permissions of a regular file it
// replaces, and otherwise has those of any new file (the user's umask). On any failure (a full
// disk included) the old file stays, the failure is logged, and the function returns false and,
// when given, sets `error` to the reason and `errorCode` to the system's error number.
//
// A cache's file may skip the flushes (`FileSync::none`): after a power cut it may be lost, never
// torn into a file of the wrong contents by this write, and the writer is not held for the disk
// (a flush on a busy disk takes hundreds of milliseconds and cannot be cut short, not even by the
// process's exit).
enum class FileSync { toDisk, none };
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr, FileSync sync = FileSync::toDisk,
                         int* errorCode = nullptr);

// A write through a temporary in two steps, for a file another process may replace meanwhile:
// the new contents are written (and flushed) under a temporary name beside the file, which is the
// slow part, and put in place by one rename once the caller has looked at what is there, or
// dropped. The temporary stays locked until then, so that a start meanwhile leaves it alone (see
// removeStaleTemporaries); one never put in place goes with the object. Failures are logged as
// writeFileAtomically logs them.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { drop(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Writes `bytes` to a new temporary beside `path`, with the permissions of a regular file at
    // `path` (see writeFileAtomically). False, with nothing left behind, on any failure. `made`
    // learns the temporary's path as soon as it is there, before anything is written to it, and
    // may answer that the write is no longer wanted: the temporary then goes at once and the write
    // gives false with `errorCode` ECANCELED, nothing logged.
    bool write(const QString& path, const QByteArray& bytes, FileSync sync = FileSync::toDisk, QString* error = nullptr,
               int* errorCode = nullptr, const std::function<bool(const QString& temporary)>& made = {});
    // Renames it to `target`, a name in the same folder, replacing what is there.
    bool putInPlace(const QString& target, QString* error = nullptr, int* errorCode = nullptr);
    // The same where nothing is at `target` (see renameWithoutReplacing): where anything is, false
    // with `errorCode` EEXIST, nothing logged, and the temporary kept for another name.
    bool putInPlaceIfFree(const QString& target, QString* error = nullptr, int* errorCode = nullptr);
    // After putInPlace: the folder flushed, so that a power cut keeps the new name (a failure warns).
    void flushFolder();
    // The temporary goes, unless it was put in place.
    void drop();

    QString temporaryPath() const;
    std::optional<FileIdentity> identity() const { return m_identity; }

private:
    bool placed(int renameError, const QString& target, QString* error, int* errorCode);

    QString m_path;
    QByteArray m_temporary;
    int m_fd = -1;
    FileSync m_sync = FileSync::toDisk;
    std::optional<FileIdentity> m_identity;
};

// The nearest folder that is there at or above `path` (in `existing`), and the missing folders
// from just below it down to `path` (in `missing`, outermost first). Returns 0, or the system's
// error number of the look that failed (ENOTDIR when what is there is no folder).
int nearestFolder(const QString& path, QString& existing, QStringList* missing = nullptr);

// Makes the folder at `path` and every missing folder above it. Returns 0, or the system's error
// number of the step that failed (a folder above that cannot be written, a file in a folder's
// place).
int makeFolders(const QString& path);

// Flushes the folder at `folderPath` to the disk, so that the names made or changed in it outlive
// a power cut. False, with errno set, where it could not be.
bool flushFolderAt(const QString& folderPath);

// A temporary of a write cut short (the process killed mid-write, or hung past its end and gone
// since), found beside the file it was to replace and held while it is looked at.
struct CutShortWrite {
    int folder = -1;  // the folder's descriptor
    QByteArray name;  // its name there
    int fd = -1;      // open for reading
    qint64 size = 0;
    qint64 modifiedNs = 0;
};

// Clears the temporaries of writes to `path` that were cut short: only names of writeFileAtomically's
// own pattern beside `path`, only regular files of this user, and only those no writer holds, so
// that another running copy's write in progress stays. Each one that holds anything is handed to
// `keep`, oldest first, which gives it a name of its own and says whether it did: one it did not
// keep stays where it is, for a later start. An empty one holds nothing and goes. Without `keep`
// every one goes. Returns how many left their names.
int removeStaleTemporaries(const QString& path, const std::function<bool(const CutShortWrite& write)>& keep = {});

} // namespace corvanta
