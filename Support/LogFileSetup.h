#pragma once

#include "Platform/AppendOnlyFile.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace corvanta {

// A log file larger than this is set aside when the logger starts.
inline constexpr qint64 logFileSetAsideSize = 5'000'000;
// A running session writes the file up to this size; past it, lines reach the system log and the
// listeners only, after one line in the file that says so. A flood of lines (a hostile file that
// fails in the same way a million times, say) cannot fill the disk.
inline constexpr qint64 logFileMaxSize = 2 * logFileSetAsideSize;

// Readies `<logsBase>/Corvanta/Corvanta.log` for a new session: moves the earlier Verdanza log
// folder into place once, sets an oversized file aside as Corvanta-<yyyy-MM-dd-HHmmss>.log (never
// over an existing file), opens the log for appending and writes the session banner. Only a
// regular file is opened, never waited on: anything else in its place (a pipe, a device, a link,
// a folder) is set aside as Corvanta-rejected-<yyyy-MM-dd-HHmmss>.log, or, where it cannot be,
// the session writes no file. `note` then says so, for the log. Every other failure is
// swallowed; the result is null when the file cannot be opened.
std::unique_ptr<AppendOnlyFile> prepareLogFile(const QString& logsBase, qint64 nowMsecsSinceEpoch, QString* note = nullptr);

// The log folder and file under `logsBase`.
QString logFolderPath(const QString& logsBase);
QString logFilePath(const QString& logsBase);

} // namespace corvanta
