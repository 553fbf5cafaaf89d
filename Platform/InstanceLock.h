#pragma once

#include <QString>

namespace corvanta {

// Which copy of the program serves a user session: the one holding the lock on a file in the
// program's private folder (the message bus's), named after the session's X display. The system
// gives the lock to one process alone, so two copies started at the same moment can neither both
// take it nor both yield it; it is held for the process's life, and a copy that crashes gives it
// up with its end. The lock is the system's record lock, which also names its holder.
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
    };

    // `folder`: the private folder; empty when the program has none. `display`: the session's.
    InstanceLock(const QString& folder, const QString& display);
    // Gives the lock up.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without ever waiting. The file is one of the program's own, so anything but
    // a regular file in its place (a link, a pipe, a folder, a socket, a device) is set aside as it
    // is, never opened, and a new file made; a regular file that cannot be opened (its mode taken
    // away) makes the lock unusable.
    Claim claim();
    bool isTaken() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // "instance-<display>.lock": one display, however it is named, is one file.
    static QString fileName(const QString& display);

private:
    // Opens the file, setting aside what is not a regular file; -1 with `problem` set when the
    // file cannot serve.
    int open(QString& problem);

    QString m_path;
    int m_fd = -1;
};

} // namespace corvanta
