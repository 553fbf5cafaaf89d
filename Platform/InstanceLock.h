#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <sys/stat.h>

namespace corvanta {

// Which copy of the program serves a user session: the one holding the lock on a file in the
// program's private folder (the message bus's), named after the session's X display. The system
// gives the lock to one process alone, so two copies started at the same moment can neither both
// take it nor both yield it; it is held for the process's life, and a copy that crashes gives it
// up with its end. The lock is the system's record lock, which also names its holder.
//
// Two bytes of the file carry it: the first says which process is the session's copy, for its
// whole life; the third that it still serves, and is let go once its end begins (the moment a
// termination signal arrives), so that a start meeting a copy in its end can wait for it rather
// than ask it to show. The holder's lock on the first byte alone is what the system's table of
// locks shows of it: a start that finds the file replaced or gone still finds the holder there.
class InstanceLock {
public:
    struct Claim {
        enum class Outcome {
            taken,    // this process holds it now
            held,     // another process does: `holder`
            unusable, // no lock to be had here (`problem` says why): the caller decides otherwise
        };
        Outcome outcome = Outcome::unusable;
        qint64 holder = 0; // 0 when the system does not say (a holder in another process namespace)
        QString problem;
        bool holderEnding = false; // held by a copy whose end has begun: it lets the lock go soon
    };

    struct Dependencies {
        // This session's copies that started before this process (the process table): a start
        // yields only to those, so that of copies started together one goes on. Unset: none.
        std::function<QList<qint64>()> earlierCopies;
        // How the path is looked at before it is opened (::lstat).
        std::function<int(const char* path, struct stat* seen)> look;
    };

    // `folder`: the private folder; empty when the program has none. `display`: the session's.
    InstanceLock(const QString& folder, const QString& display, Dependencies dependencies = {});
    // Gives the lock up.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without ever waiting. The file is one of the program's own, so anything but
    // a regular file in its place (a link, a pipe, a folder, a socket, a device) is set aside as it
    // is, never opened, and a new file made; a regular file that cannot be opened (its mode taken
    // away) makes the lock unusable. Neither happens while an earlier copy of the session holds
    // the lock on a file that was moved from the path: that copy is the holder.
    Claim claim();
    // Who holds the lock, without taking it or touching anything at the path: `held` naming the
    // holder, `taken` when this process holds it, `unusable` when nobody is seen to.
    Claim lookAtHolder() const;
    bool isTaken() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // The holder's end has begun: from now on a start meeting the lock waits for the end.
    void markEnding();
    // The process's own lock (one per process): a termination signal marks it ending from the
    // signal's handler, so a start meeting it waits from the moment the signal came, not from
    // the moment the event loop gets to it (a busy or stopped main thread).
    void becomeTheProcessLock();
    // For a termination signal's handler, on any thread (async-signal-safe): marks the process's
    // lock ending, taken or not yet.
    static void markProcessEndingFromSignal() noexcept;
    // The holder's look at the path: its locked file replaced, moved or removed is put back (what
    // took its place set aside), and its mode given back when taken away, so that a start finds the
    // holder at the path again. Whether anything had to be done.
    bool keepInPlace();

    // "instance-<display>.lock": one display, however it is named, is one file.
    static QString fileName(const QString& display);

private:
    // Opens the file, setting aside what is not a regular file; -1 when the file cannot serve,
    // with `claim` saying why or who holds the lock.
    int open(Claim& claim);
    // Takes the lock's bytes on `fd`: the first, and the third unless the end has begun.
    bool lockBytes(int fd) const;
    // Whether an earlier copy of this session holds the lock on another file than `ownInode` (one
    // moved from the path); `claim` then names it.
    bool heldElsewhere(Claim& claim, ino_t ownInode) const;
    // Logs a problem of keepInPlace unless it was the last one logged.
    void tellOnce(const QString& problem);
    // Whether the end has begun, a signal that marked the process's lock included.
    bool ending() const;
    // Holds the lock through `fd` from now on, closing the file held before.
    void holdThrough(int fd);

    QString m_folder;
    QString m_path;
    Dependencies m_deps;
    int m_fd = -1;
    bool m_ending = false;
    bool m_processLock = false;
    QString m_lastProblem;
};

} // namespace corvanta
