#pragma once

#include "Services/UninstallEnvironment.h"
#include "Services/UninstallRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvanta::Uninstall {

class UninstallGuard;

// A folder an uninstall took out of its place and could not empty (see
// SafeFiles::removeWholeNoFollow), as the record beside the remnants file keeps it: a leftover's
// rest lies in a Library folder, where no look through the application folders finds it.
// `told`: this user may not remove it, and that was said once (in the uninstall's alert, or by a
// sweep in the log); no later sweep says it again.
struct SetAsideRecord {
    QString path;
    FileIdentity identity;
    bool told = false;
    bool operator==(const SetAsideRecord&) const = default;
};

// The record lies in the user's folders, so anything may be in it: at most `maxRecords` records
// are kept, each with an absolute standardised path whose last name is the set-aside name of its
// own inode, and a valid identity; anything else is dropped. Bytes beyond the size bound yield
// nothing.
QList<SetAsideRecord> parseSetAsideRecords(const QByteArray& bytes, qsizetype maxRecords);
QByteArray serializeSetAsideRecords(const QList<SetAsideRecord>& records);
constexpr qsizetype kMaxSetAsideRecords = 200;
constexpr qsizetype kMaxSetAsideRecordBytes = 256 * 1024;

// The set-aside name the folder at `path` takes (by its inode as it is now) belongs to its removal
// while this lives: no sweep touches a folder of that name meanwhile. A file, a link or a missing
// path claims nothing.
class SetAsideClaim {
public:
    explicit SetAsideClaim(const QString& path, const SafeFiles::DeviceOverride& deviceOverride = {});
    ~SetAsideClaim();
    SetAsideClaim(SetAsideClaim&& other) noexcept;
    SetAsideClaim(const SetAsideClaim&) = delete;
    SetAsideClaim& operator=(const SetAsideClaim&) = delete;
    SetAsideClaim& operator=(SetAsideClaim&&) = delete;

private:
    QString m_name;
};

// A leftover out of its place and not emptied (`outcome.setAsidePath`): remembered for the sweep,
// judged as the kernel judges this user (may a later sweep remove it, or only an administrator?),
// and logged. What the alert tells of it is not told again by a sweep.
void settleSetAsideLeftover(ItemOutcome& outcome, const UninstallEnvironment& env);

// Removes what earlier removals set aside and could not empty: in every application folder, and
// the leftovers' rests the record names. Only a folder whose name carries its own inode (and, for
// a recorded one, the identity recorded) in a Library or application folder, so nothing else of
// that name is touched. One sweep at a time: one that finds another under way leaves the folders
// to it. A folder an uninstall under way claims (SetAsideClaim) is left to it. What this user may
// not remove, as the kernel judges it, is left untouched and said once; what still cannot go stays
// for the next time. The end of the program stops it between two files.
void clearSetAsideRemains(const UninstallEnvironment& env, const UninstallGuard& guard);

} // namespace corvanta::Uninstall
