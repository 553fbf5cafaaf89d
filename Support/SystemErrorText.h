#pragma once

#include <QString>

namespace corvanta {

// A system error number as the user reads it, in the interface's language. Every alert and
// note that explains a failed file operation takes its reason from here, so the same error
// always reads the same and no system text in English reaches the screen.
QString systemErrorText(int error);

// The same for an error met in a folder: making it, or creating or replacing a file in it. There
// an entry that is not there is the folder itself, unless `folder` is there: some file systems
// (/proc, /sys) answer so to a file that may not be made in them.
QString folderErrorText(int error, const QString& folder);

} // namespace corvanta
