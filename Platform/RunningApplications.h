#pragma once

#include <QList>
#include <QString>

namespace corvanta {

// An instance of an application this user may not end: another user's (root's, say). It is told
// by what its owner and its command line say, as its executable cannot be read.
struct ProcessOutOfReach {
    qint64 pid = 0;
    QString user;       // the owner's name, or the user id where the user database has none
    QString executable; // the program it runs
    bool operator==(const ProcessOutOfReach&) const = default;
};

// A process that uses files of a folder: its id and its command name as the system keeps it.
struct ProcessUsingFiles {
    qint64 pid = 0;
    QString name;
    bool operator==(const ProcessUsingFiles&) const = default;
};

// The running instances of an application, and asking them to quit.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    // Process ids of the instances of the application with this identifier, installed at
    // `bundlePath`, that this user may end.
    virtual QList<qint64> processes(const QString& bundleIdentifier, const QString& bundlePath) const = 0;
    // The instances it may not end: nothing asked of them would stop them.
    virtual QList<ProcessOutOfReach> outOfReach(const QString& bundleIdentifier, const QString& bundlePath) const = 0;
    virtual void terminate(qint64 pid) = 0;      // a polite request to quit
    virtual void forceTerminate(qint64 pid) = 0;
    // This user's processes whose working folder, open files or mapped files lie in `folder`:
    // what holds a removal of it up, never ended for that.
    virtual QList<ProcessUsingFiles> processesUsing(const QString& folder) const = 0;
};

// Copies of the application, read from /proc as far as the system lets this user see: a process
// whose executable lies in the bundle or is one of the files of its Contents/MacOS (by device and
// inode, which a link or a hard link elsewhere shares), or whose program is: its first word naming
// a file of the bundle, or the script an interpreter was started on (a script bundle runs as its
// interpreter) naming one of Contents/MacOS, either way also through a link; a relative path is read
// from the process's working folder. A program that merely uses the bundle's files (working in it,
// reading or mapping a file of it, a path of it among its arguments) is no copy. Of another user's
// process only the command line can be read, and its paths are looked up as this user sees them.
// Every read is bounded and none waits. Whether this user may end one is the kernel's rule for
// signals, by the ids in its "status". SIGTERM asks them to quit and SIGKILL ends them.
class ProcRunningApplications : public RunningApplications {
public:
    explicit ProcRunningApplications(QString procRoot = QStringLiteral("/proc")) : m_procRoot(std::move(procRoot)) {}
    QList<qint64> processes(const QString& bundleIdentifier, const QString& bundlePath) const override;
    QList<ProcessOutOfReach> outOfReach(const QString& bundleIdentifier, const QString& bundlePath) const override;
    void terminate(qint64 pid) override;
    void forceTerminate(qint64 pid) override;
    QList<ProcessUsingFiles> processesUsing(const QString& folder) const override;

private:
    struct Found {
        qint64 pid;
        bool endable;
        quint32 uid;
        QString executable;
    };
    QList<Found> instances(const QString& bundlePath) const;

    QString m_procRoot;
};

} // namespace corvanta
