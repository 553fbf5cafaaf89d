#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>

namespace corvanta {

// The names of a file set beside another ("layout-kept-2026-01-31-120000.json"): the moment's,
// then the same with "-2", "-3"... before the suffix. Two processes may set a file aside in the
// same second: whoever comes second takes the next name, never the first's file.
inline constexpr int kFreshNames = 1000;

// The moment as a name holds it: yyyy-MM-dd-HHmmss, local time.
QString freshStamp();

// The name numbered `n` (1 to kFreshNames) after `base`: "<base><suffix>" for 1, "<base>-<n><suffix>"
// after it.
QString numberedName(const QString& base, int n, const QString& suffix);

// numberedName of "<folder>/<stem>-<stamp>".
QString freshName(const QString& folder, const QString& stem, const QString& stamp, int n, const QString& suffix);

// Renames the entry `from` of the folder open as `folder` (AT_FDCWD: the current folder, or none
// for absolute names) to `to` in it only where nothing is at `to`: 0, or the system's error
// number, EEXIST when anything is there (a file, a folder, a link, a pipe). Where the file system
// cannot rename so, a file is linked under its new name and its old name removed; where it cannot
// link either (or the entry is a folder), an entry of this call's own made under the new name
// (O_EXCL, mkdir) holds it for a rename that replaces only that.
int renameWithoutReplacing(int folder, const char* from, const char* to);
inline int renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    return renameWithoutReplacing(AT_FDCWD, from.constData(), to.constData());
}

} // namespace corvanta
