#pragma once

#include "Models/SceneStore.h"
#include "Support/FileVersion.h"

#include <QString>

#include <functional>

namespace corvanta {

// One write of the scene store, made off the main thread from a snapshot. Another copy of the
// program (on another display, the same home folder) may have written the file since this copy
// last read or wrote it: that file is never replaced unseen, and what this copy holds goes to a
// file of its own beside it instead.
struct LayoutWriteRequest {
    SceneStore store;
    QString path;
    // Where this copy writes instead of `path`, once another copy's newer file was found there.
    QString keptAsidePath;
    // The file this copy last read or wrote (at `keptAsidePath` when that is set).
    FileVersion known;
    // Frees room the program's caches take on the disk; asked once when the disk is full.
    std::function<void()> makeRoom;
};

struct LayoutWriteResult {
    enum class Outcome {
        unchanged, // the file holds this state already: nothing was written
        written,
        keptAside, // another copy's file is at `path`: the state went to `keptAsidePath`
        failed,
    };
    Outcome outcome = Outcome::unchanged;
    // What is on the disk now, for the next write.
    FileVersion known;
    QString keptAsidePath;
    qsizetype bytes = 0;
    // A failure: the line for standard output, and why, in the user's words.
    QString printed;
    QString reason;
};

// Any thread; reads and writes only the files named in `request`.
LayoutWriteResult writeLayoutFile(const LayoutWriteRequest& request);

// A free name "<folder>/<stem>-<yyyy-MM-dd-HHmmss>[-n].json" for a file set beside the layout.
QString freshFileBeside(const QString& folder, const QString& stem);

} // namespace corvanta
