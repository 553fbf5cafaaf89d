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
};

// Processes that use the bundle folder, read from /proc as far as the system lets this user see:
// one whose executable lies inside it, or any full path on whose command line does (a script run
// by its interpreter, a program started through a link outside), or whose working folder, open
// files or mapped files lie inside it. Of another user's process only the command line can be
// read. Every read is bounded and none waits. Whether this user may end one is the kernel's rule
// for signals, by the ids in its "status". SIGTERM asks them to quit and SIGKILL ends them.
class ProcRunningApplications : public RunningApplications {
public:
    explicit ProcRunningApplications(QString procRoot = QStringLiteral("/proc")) : m_procRoot(std::move(procRoot)) {}
    QList<qint64> processes(const QString& bundleIdentifier, const QString& bundlePath) const override;
    QList<ProcessOutOfReach> outOfReach(const QString& bundleIdentifier, const QString& bundlePath) const override;
    void terminate(qint64 pid) override;
    void forceTerminate(qint64 pid) override;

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
