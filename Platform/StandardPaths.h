#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace corvanta::StandardPaths {

// The current user's home folder as the platform reports it.
QString homeDirectory();

// The home folder of `uid` in the user database, or nothing when it has none.
std::optional<QString> userDatabaseHome(uid_t uid);

// Where HOME is unset or empty (a session started by hand, a service manager), sets it to the
// current user's home from the user database, so that every folder derived from it, Qt's
// included, is the user's rather than the root folder's. Returns the folder taken, or nothing
// when HOME was set or the user database has none. Runs before any thread starts.
std::optional<QString> adoptHomeFromUserDatabase();

// The per-user data folder that holds the program's own folder ("Application Support"):
// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or relative.
QString applicationSupportDirectory();

// The per-user folder under which the log folder lives: $XDG_STATE_HOME, or ~/.local/state when it
// is unset, empty or relative.
QString logsBaseDirectory();

// The environment variable that replaces the standard application folders with a list of its own
// (colon separated), so the program can be pointed at a folder of sample applications.
inline constexpr char applicationDirectoriesVariable[] = "CORVANTA_APPLICATION_DIRS";

// The folders named by `value` in the form of CORVANTA_APPLICATION_DIRS; empty entries are skipped.
QStringList parseDirectoryList(const QString& value);

// The folders of CORVANTA_APPLICATION_DIRS, or nothing when it is unset or names no folder.
std::optional<QStringList> applicationDirectoriesOverride();

} // namespace corvanta::StandardPaths
