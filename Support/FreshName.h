#pragma once

#include <QByteArray>
#include <QString>

namespace corvanta {

// The names of a file set beside another ("layout-kept-2026-01-31-120000.json"): the moment's,
// then the same with "-2", "-3"... before the suffix. Two processes may set a file aside in the
// same second: whoever comes second takes the next name, never the first's file.
inline constexpr int kFreshNames = 1000;

// The moment as a name holds it: yyyy-MM-dd-HHmmss, local time.
QString freshStamp();

// The name numbered `n` (1 to kFreshNames): "<folder>/<stem>-<stamp><suffix>" for 1,
// "<folder>/<stem>-<stamp>-<n><suffix>" after it.
QString freshName(const QString& folder, const QString& stem, const QString& stamp, int n, const QString& suffix);

// Renames `from` to `to` only where nothing is at `to`: 0, or the system's error number, EEXIST
// when anything is there (a file, a folder, a link, a pipe). Where the file system cannot rename
// so, the file is linked under its new name and its old name removed; where it cannot link
// either, an empty file made under the new name (O_EXCL) holds it for the rename.
int renameWithoutReplacing(const QByteArray& from, const QByteArray& to);

} // namespace corvanta
