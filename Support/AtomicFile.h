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

// The same for a file another process may replace meanwhile: `mayReplace` is asked once the new
// contents are on the disk, just before they take the target's place. When it says no, the
// temporary goes, the target stays, `refused` is set and the write counts as done (true).
// `written` receives the identity of the file the write made.
struct ReplaceCheck {
    std::function<bool()> mayReplace;
    bool refused = false;
    std::optional<FileIdentity> written;
};
bool writeFileAtomically(const QString& path, const QByteArray& bytes, ReplaceCheck& check, QString* error = nullptr,
                         FileSync sync = FileSync::toDisk, int* errorCode = nullptr);

// The nearest folder that is there at or above `path` (in `existing`), and the missing folders
// from just below it down to `path` (in `missing`, outermost first). Returns 0, or the system's
// error number of the look that failed (ENOTDIR when what is there is no folder).
int nearestFolder(const QString& path, QString& existing, QStringList* missing = nullptr);

// Makes the folder at `path` and every missing folder above it. Returns 0, or the system's error
// number of the step that failed (a folder above that cannot be written, a file in a folder's
// place).
int makeFolders(const QString& path);

// Removes the temporaries of writes to `path` that were cut short (the process killed mid-write):
// only names of writeFileAtomically's own pattern beside `path`, only regular files of this
// user, and only those no writer holds, so that another running copy's write in progress stays.
// Returns how many went. The newest of them that holds anything (a write cut short with the
// latest contents) is first handed to `beforeRemovingNewest`, to be kept elsewhere.
int removeStaleTemporaries(const QString& path, const std::function<void(const QString& temporary)>& beforeRemovingNewest = {});

} // namespace corvanta
