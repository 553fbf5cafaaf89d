#pragma once

#include "Services/UninstallGuard.h"

#include <QByteArrayList>

#include <memory>
#include <optional>

namespace corvanta::Uninstall {

// The folders the administrator helper works with for the user whose home is `home` (its real
// path, from the system's user database): the standard application folders, each only when no
// link lies on its way (a link in the user's folders would let the user point the helper
// anywhere), and the program's own bundle.
UninstallRoots adminHelperRoots(const QString& home, const QString& ownBundle);

// The user id pkexec names in PKEXEC_UID: decimal digits only, no sign, no blanks, no overflow.
// Nothing for anything else, the empty text included (it must never read as root).
std::optional<quint32> parseUserId(const char* text);

// What the administrator helper deletes, knowing nothing but the path: only what an uninstall
// may. Either an application bundle (a real "*.app" folder directly in an application folder,
// whose Contents/Info.plist names a bundle identifier, not a system application nor the program)
// or an item inside the Library folders the leftover scan searches, at a place a plan could have
// put it. Everything the guard demands of any path holds as well. Nothing when it may be deleted;
// `isBundle` tells which kind the path was taken for. A plan judging many paths passes its facts.
std::optional<QString> adminHelperRefusal(const QString& path, const UninstallGuard& guard, bool* isBundle = nullptr,
                                          PathFacts* facts = nullptr);

// The helper's work on one argument, the path's bytes exactly as given: checks it, deletes it
// without following links, and returns the helper's exit code (AdminHelperExit). Bytes that do not
// read back as the same text are refused: written out again they would name another file. `why`
// receives the reason of a refusal or failure.
int adminHelperDelete(const QByteArray& path, const UninstallGuard& guard, QString& why, bool* isBundle = nullptr);

// The helper's work on all the paths of one uninstall, in order: one report line per path
// (AdminHelperReport) in `report`, the reasons of refusals and failures in `why`. An application
// bundle that does not go takes the paths after it with it: they are skipped, as the program
// keeps the leftovers of a bundle it could not remove. Returns the worst status.
int adminHelperRun(const QByteArrayList& paths, const UninstallGuard& guard, QByteArray& report, QStringList& why);

// Whether the user this program runs as may take `path` out of its folder (no administrator), as
// the system judges it: the folder's rights, file system, sticky rule and marks.
bool userMayRemove(const QString& path, const UninstallEnvironment& env);

// What keeps that user from removing `path` with everything inside it, found before anything is
// touched by walking it as the removal walks (raw names relative to open folders, links never
// followed): a plain removal that met it half-way would leave a bundle half gone, its Info.plist
// with it. Nothing when the whole of it can go.
struct RemovalBlocker {
    enum class Cause {
        folderLocked,       // a folder the user may not write to, search or list
        stickyFolder,       // a sticky folder holding an entry of another owner
        unreadable,         // a folder that cannot be opened or listed
        unexaminable,       // an entry that cannot be looked up
        fixedFlag,          // an item marked immutable or append-only
        readOnlyFileSystem, // the file system holding it is mounted read-only
        otherFileSystem,    // another file system inside (a subvolume, a mount)
        tooLarge,           // deeper than can be looked through beforehand
        tooManyFolders,     // more folders than are looked through beforehand: `path` is the whole item
        stopped,            // the program is ending: the check was not finished
    };
    QString path; // the folder or file in the way
    Cause cause = Cause::folderLocked;
    // In the interface's language, naming the path.
    QString text() const;
    // For what lies on the path itself (a mark, a mount, a tree too large), what it is, to follow
    // a name: " 带有不可更改标记…". Empty for the rights of this user, whose text names the folder.
    QString whatIsThere() const;
    // Whether administrator rights remove it: rights, yes; a mark, another file system, a
    // read-only mount or a tree too large, no password changes.
    bool administratorClears() const;
    // What the user can do about one no password clears, in the interface's language.
    QString remedy() const;
    bool operator==(const RemovalBlocker&) const = default;
};
std::optional<RemovalBlocker> removalBlocker(const QString& path, const UninstallEnvironment& env);
// The same for what the file layer found in the way.
RemovalBlocker blockerOf(const SafeFiles::Obstacle& found);
// What keeps the leftover at `path` (`names`: it, or the several a note names together) in
// place, named where it is: on the leftover, inside it, or on the folder above it.
QString leftoverBlockedWhere(const QString& names, const QString& path, const RemovalBlocker& blocker);
// Why the leftover at `path` stays whole, in the interface's language: what is in the way, where
// it is, and what the user can do about it.
QString leftoverKeptText(const QString& path, const RemovalBlocker& blocker);

// The administrator route as the program sees it: the deleter of the environment and the helper
// behind it, judging paths against the helper's own roots (the environment's `adminRoots`, or its
// roots). The user is asked for the password only for paths it will take.
class AdminRoute {
public:
    explicit AdminRoute(const UninstallEnvironment& env);
    AdminRoute(const AdminRoute&) = delete;
    AdminRoute& operator=(const AdminRoute&) = delete;

    struct Unavailable {
        bool locationRefused = false; // the route is there but its helper does not take this path
        QString why;                  // in words for the sheet
    };
    // Nothing when the route can delete `path`; else why not.
    std::optional<Unavailable> unavailable(const QString& path, PathFacts* facts = nullptr) const;
    // The two halves of it, for a plan that asks about many paths: whether there is a route at
    // all (the same for every path), and whether its helper takes `path`.
    std::optional<Unavailable> routeUnavailable() const;
    std::optional<Unavailable> locationRefused(const QString& path, PathFacts* facts = nullptr) const;
    std::optional<QString> unavailableReason(const QString& path) const
    {
        const auto reason = unavailable(path);
        return reason ? std::optional<QString>(reason->why) : std::nullopt;
    }
    bool serves(const QString& path) const { return !unavailable(path); }
    // The title of a sheet line about paths this route will not delete.
    static QString unavailableTitle(const Unavailable& reason);

private:
    UninstallEnvironment m_env;
    std::unique_ptr<UninstallGuard> m_guard;
};

} // namespace corvanta::Uninstall
