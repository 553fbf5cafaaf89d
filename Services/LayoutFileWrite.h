#pragma once

#include "Models/SceneStore.h"
#include "Support/FileVersion.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace corvanta {

// What the layout writes of one copy of the program share, whichever thread runs them: the file
// as this copy last read or wrote it, where it writes instead once another copy's newer file was
// found, and which of its writes came last. Writes are numbered as they are asked for; one that
// is put in place (or finds its state there already) settles every earlier one: an earlier write
// still under way (a slow disk) then drops its temporary instead of putting an older state over
// the newer one, and stops holding the process's end. So the end's own write, made beside a slow
// write under way, wins whichever of the two finishes first.
class LayoutWriteLedger {
public:
    FileVersion known() const;
    void setKnown(const FileVersion& known);
    // The next write's number.
    quint64 nextWrite();
    // Whether the write numbered `write`, or a later one, has been put in place or found unneeded.
    bool isSettled(quint64 write) const;
    // Whether `bytes` is what this copy's file holds, and the file is there.
    bool isOnDisk(const QByteArray& bytes, const QString& path) const;
    // Keeps `hold` (the process's end waits while it lives) until the write numbered `write` is
    // over or settled.
    void holdEndFor(quint64 write, std::shared_ptr<void> hold);

private:
    friend struct LayoutWriteStep;
    mutable std::mutex m_mutex;
    FileVersion m_known;
    QString m_keptAsidePath;
    quint64 m_issued = 0;
    quint64 m_settled = 0;
    // The temporaries of the writes under way, and the holds they put on the end, by number.
    std::map<quint64, QString> m_staged;
    std::map<quint64, std::shared_ptr<void>> m_holds;
    // What was said of the write lock, once each a run: one of its two locks could not be had,
    // and neither could.
    bool m_loggedLockHalf = false;
    bool m_toldLockUnusable = false;
};

// One write of the scene store, made off the main thread from a snapshot. Another copy of the
// program (on another display, the same home folder) may have written the file since this copy
// last read or wrote it: that file is never replaced unseen, and what this copy holds goes to a
// file of its own beside it instead ("layout-kept-<time>[-n].json", a name nothing else holds,
// with its mark: KeptArrangements). The look at the file and the rename are made holding the
// lock every copy takes for them (FileWriteLock).
struct LayoutWriteRequest {
    SceneStore store;
    // The store encoded already (empty: encoded by the write).
    QByteArray bytes;
    QString path;
    // Its number, from the ledger.
    quint64 write = 0;
    // Frees room the program's caches take on the disk; asked once when the disk is full.
    std::function<void()> makeRoom;
    // The longest wait for another copy's hold of the lock; past it the state is kept aside.
    int lockWaitMilliseconds = 2000;
    // Told the encoded state once the write is to be made, before anything slow (its temporary's
    // making): to leave a note of it for a start after this process is cut short.
    std::function<void(const QByteArray& bytes)> aboutToWrite;
};

struct LayoutWriteResult {
    enum class Outcome {
        unchanged,  // the file holds this state already: nothing was written
        written,
        keptAside,  // another copy's file is at `path`: the state went to `keptAsidePath`
        superseded, // a later write of this copy's settled it: nothing was written
        failed,
    };
    Outcome outcome = Outcome::unchanged;
    QString keptAsidePath;
    // Kept aside because another process held the lock for the whole wait, not for a newer file.
    bool lockHeld = false;
    // No lock of the writes could be had, the first time in the run: why. Until one can, only the
    // look at the file guards the rename.
    QString unguarded;
    qsizetype bytes = 0;
    // A failure: the line for standard output, and why, in the user's words.
    QString printed;
    QString reason;
};

// Any thread; reads and writes only the files named in `request` and beside them.
LayoutWriteResult writeLayoutFile(const LayoutWriteRequest& request, LayoutWriteLedger& ledger);

} // namespace corvanta
