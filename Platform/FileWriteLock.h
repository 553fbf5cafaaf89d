#pragma once

#include <QString>

namespace corvanta {

// What every copy of the program holds around the last step of a write of a file they share (the
// layout, from two seats with one home): the look at what is in the file's place and the rename
// over it. Without it another copy may put a newer file in place between the two, which the rename
// then replaces unseen. The lock is the system's (flock) on "<folder>/.<name>.lock", not on the
// file, which every write replaces. The lock file is one of the program's own: anything but a
// regular file in its place (a link, a pipe, a folder) is set aside as it is, never opened, and a
// new one made. Held only for that step, it is let go with the object.
class FileWriteLock {
public:
    enum class Outcome {
        taken,
        busy,     // another process held it for the whole wait (a copy hung in its rename)
        unusable, // there is no lock file to be had: `problem` says why
    };

    // Takes the lock of the writes of `path`, waiting at most `waitMilliseconds` for its holder.
    FileWriteLock(const QString& path, int waitMilliseconds);
    ~FileWriteLock();
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;

    Outcome outcome() const { return m_outcome; }
    // Why it was not taken, for the log.
    const QString& problem() const { return m_problem; }

    static QString lockPathOf(const QString& path);

private:
    // The lock file opened, what was in its place set aside first; -1 with `m_problem` set.
    int open();

    QString m_lockPath;
    // What is set aside from the lock's place is named after the file: "<name>-lock-rejected-<time>.lock".
    QString m_rejectedStem;
    int m_fd = -1;
    Outcome m_outcome = Outcome::unusable;
    QString m_problem;
};

} // namespace corvanta
