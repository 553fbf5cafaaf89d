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
// The login name of `uid` in the user database, or nothing when it has none.
std::optional<QString> userDatabaseName(uid_t uid);

// Where HOME is unset or empty (a session started by hand, a service manager), sets it to the
// current user's home from the user database, so that every folder derived from it, Qt's
// included, is the user's rather than the root folder's. Returns the folder taken, or nothing
// when HOME was set or the user database has none. Runs before any thread starts.
std::optional<QString> adoptHomeFromUserDatabase();

// The folder an XDG base-directory value names, cleaned; nothing when it is empty or relative: the
// rule is that a relative value is ignored, as if it were not set.
std::optional<QString> absoluteXdgValue(const QString& value);
// The same for the variable of that name in this process's environment.
std::optional<QString> xdgVariable(const char* name);

// The per-user data folder that holds the program's own folder ("Application Support"):
// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or relative.
QString applicationSupportDirectory();

// The per-user folder under which the log folder lives: $XDG_STATE_HOME, or ~/.local/state when it
// is unset, empty or relative.
QString logsBaseDirectory();

// The per-user settings folder: $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative.
QString configHome();

// The per-user cache folder: $XDG_CACHE_HOME, or ~/.cache when it is unset, empty or relative.
QString cacheHome();

// The session's runtime folder: $XDG_RUNTIME_DIR, or nothing (empty) when it is unset, empty or
// relative; it has no default.
QString runtimeDirectory();

// The XDG base-directory variables whose value is relative are removed from the environment, so
// that Qt, every library the program uses and the applications it starts ignore them as the
// program does. Returns their names. Runs before any thread starts.
QStringList dropRelativeXdgVariables();

// The environment variable that replaces the standard application folders with a list of its own
// (colon separated), so the program can be pointed at a folder of sample applications.
inline constexpr char applicationDirectoriesVariable[] = "CORVANTA_APPLICATION_DIRS";

// The folders named by `value` in the form of CORVANTA_APPLICATION_DIRS; empty entries are skipped.
QStringList parseDirectoryList(const QString& value);

// The folders of CORVANTA_APPLICATION_DIRS, or nothing when it is unset or names no folder.
std::optional<QStringList> applicationDirectoriesOverride();

} // namespace corvanta::StandardPaths
