#pragma once

#include <QString>

namespace corvanta {

// What every copy of the program holds around the last step of a write of a file they share (the
// layout, from two seats with one home): the look at what is in the file's place and the rename
// over it. Without it another copy may put a newer file in place between the two, which the rename
// then replaces unseen.
//
// Two system locks (flock), taken together or not at all: one on "<folder>/.<name>.lock", not on
// the file, which every write replaces; and one on the folder itself, which any user who may read
// it can take, so that copies still keep each other out when the lock file cannot be opened (one
// another user made, 0600). The lock file is one of the program's own: anything but a
// regular file in its place (a link, a pipe, a folder) is set aside as it is, never opened, and a
// new one made. Held only for that step, they are let go with the object.
//
// The system's locks belong to open files, so a hold of this very process (an earlier write of
// this copy, slow in its rename) would stop a later one as another copy's does: such a hold is
// waited for, however long, and never counts as another process's.
class FileWriteLock {
public:
    enum class Outcome {
        taken,
        busy,     // another process held it for the whole wait (a copy hung in its rename)
        unusable, // neither lock can be had: `problem` says why
    };

    // Takes the lock of the writes of `path`, waiting at most `waitMilliseconds` for another
    // process that holds it.
    FileWriteLock(const QString& path, int waitMilliseconds);
    ~FileWriteLock();
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;

    Outcome outcome() const { return m_outcome; }
    // Why it was not taken, for the log; taken, why one of the two could not be had (empty when
    // both were).
    const QString& problem() const { return m_problem; }

    static QString lockPathOf(const QString& path);

private:
    // The lock file opened, what was in its place set aside first; -1 with `m_fileProblem` set.
    int openLockFile();
    // One try at both locks, made while no other hold of this process comes or goes: true when
    // there is nothing more to wait for (both taken, or what could not be had given up).
    bool tryBoth(bool& heldByThisProcess);
    void letGo();

    QString m_lockPath;
    QString m_folderPath;
    // What is set aside from the lock's place is named after the file: "<name>-lock-rejected-<time>.lock".
    QString m_rejectedStem;
    int m_fileFd = -1;
    int m_folderFd = -1;
    bool m_fileTaken = false;
    bool m_folderTaken = false;
    // The last try found the folder's lock held, and the lock file's free.
    bool m_folderWaiting = false;
    bool m_registered = false;
    QString m_fileProblem;
    QString m_folderProblem;
    Outcome m_outcome = Outcome::unusable;
    QString m_problem;
};

} // namespace corvanta
