#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

namespace corvanta {

// Changes to write: a value per key, or none to remove the key.
using SettingsChanges = QHash<QString, std::optional<QVariant>>;

// What one write of the settings file did.
struct SettingsFileWrite {
    bool written = false;
    // Every value of the file once written: ours over what another process may have written since.
    QHash<QString, QVariant> values;
    // Why nothing was written, in the user's words (the folder is named by the caller).
    QString why;
    // What stood in the way was set aside under these names, so the write could go on.
    QString lockSetAside;
    QString fileSetAside;
    QString fileRefusal; // what the settings file was, when it was set aside
};

// Writes `changes` into the settings file `fileName` (QSettings' native format) without ever
// waiting on it beyond `lockWaitMilliseconds`. QSettings' own write waits for its lock
// ("<file>.lock") for as long as it takes, and opens it, and the file, with a blocking open: a
// folder, a pipe or a link in the lock's place stops it for good. So QSettings never writes the
// file here. The lock (the same QLockFile, so other writers of the file keep out) is taken with a
// timeout, after anything but a regular file in its place has been set aside; the file is read
// as every own file is (readOwnFile: never blocking, never past its bound, anything odd set aside
// and never read); QSettings merges the changes into a copy in a private folder; and the result
// replaces the file atomically.
SettingsFileWrite writeSettingsFile(const QString& fileName, const SettingsChanges& changes, int lockWaitMilliseconds,
                                    qsizetype maxFileBytes);

// Why nothing can be written into `folder` (or `file` in it), as a system error number: the
// folder, or the nearest one above it that is there, tells.
int whyNotWritable(const QString& folder, const QString& file);

} // namespace corvanta
