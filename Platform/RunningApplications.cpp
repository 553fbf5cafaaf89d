#include "Platform/RunningApplications.h"

#include "Platform/FileRead.h"
#include "Platform/StandardPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvanta {

namespace {

// The real and saved user ids of a process, from its "status" ("Uid:" real, effective, saved, file system).
struct ProcessIds {
    quint32 real = 0;
    quint32 saved = 0;
};

std::optional<ProcessIds> processIds(const QByteArray& folder)
{
    const auto status = readNativeFile((folder + "/status").constData(), 64 * 1024);
    if (!status)
        return std::nullopt;
    for (const QByteArray& line : status->split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool realRead = false, savedRead = false;
        const ProcessIds out{ids.value(0).toUInt(&realRead), ids.value(2).toUInt(&savedRead)};
        if (!realRead || !savedRead)
            return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// The kernel's rule for a signal: the sender's real or effective id is the target's real or saved
// one, or the sender holds CAP_KILL.
bool mayEnd(const ProcessIds& target)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, caps) == 0 && (caps[CAP_TO_INDEX(CAP_KILL)].effective & CAP_TO_MASK(CAP_KILL)) != 0)
        return true;
    uid_t real = 0, effective = 0, saved = 0;
    ::getresuid(&real, &effective, &saved);
    for (const uid_t mine : {real, effective})
        if (mine == target.real || mine == target.saved)
            return true;
    return false;
}

// The first word of a command line: no more than a path's worth is read of however long a line.
// Opened without waiting, so that a pipe in its place cannot hold the caller.
QString firstWordOfCommandLine(const QByteArray& folder)
{
    const int fd = ::open((folder + "/cmdline").constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat info {};
    QByteArray bytes(PATH_MAX + 1, '\0');
    qsizetype total = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        while (total < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
            if (got > 0)
                total += got;
            else if (got == 0 || errno != EINTR)
                break;
        }
    }
    ::close(fd);
    const qsizetype end = bytes.indexOf('\0');
    if (end <= 0 || end > total)
        return {};
    return QFile::decodeName(bytes.left(end));
}

} // namespace

QList<ProcRunningApplications::Found> ProcRunningApplications::instances(const QString& bundlePath) const
{
    QList<Found> out;
    if (bundlePath.isEmpty())
        return out;
    const QString inside = bundlePath.endsWith(u'/') ? bundlePath : bundlePath + u'/';
    const auto names = listFolderNames(m_procRoot);
    if (!names)
        return out;
    for (const QString& name : *names) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || pid <= 0 || pid == ::getpid())
            continue;
        const QByteArray folder = QFile::encodeName(m_procRoot + u'/' + name);
        char target[PATH_MAX + 1];
        const ssize_t got = ::readlink((folder + "/exe").constData(), target, PATH_MAX);
        QString executable;
        if (got > 0) {
            executable = QFile::decodeName(QByteArray(target, got));
        } else {
            // Another user's process keeps its executable to itself, not its command line. Only
            // a full path names a program inside the bundle.
            const QString first = firstWordOfCommandLine(folder);
            if (first.startsWith(u'/'))
                executable = QDir::cleanPath(first);
        }
        if (!executable.startsWith(inside))
            continue;
        const auto ids = processIds(folder);
        if (!ids)
            continue; // gone meanwhile
        out.append(Found{pid, mayEnd(*ids), ids->real, executable});
    }
    return out;
}

QList<qint64> ProcRunningApplications::processes(const QString&, const QString& bundlePath) const
{
    QList<qint64> out;
    for (const Found& found : instances(bundlePath))
        if (found.endable)
            out.append(found.pid);
    return out;
}

QList<ProcessOutOfReach> ProcRunningApplications::outOfReach(const QString&, const QString& bundlePath) const
{
    QList<ProcessOutOfReach> out;
    for (const Found& found : instances(bundlePath))
        if (!found.endable)
            out.append(ProcessOutOfReach{found.pid,
                                         StandardPaths::userDatabaseName(uid_t(found.uid)).value_or(QString::number(found.uid)),
                                         found.executable});
    return out;
}

void ProcRunningApplications::terminate(qint64 pid) { ::kill(pid_t(pid), SIGTERM); }

void ProcRunningApplications::forceTerminate(qint64 pid) { ::kill(pid_t(pid), SIGKILL); }

} // namespace corvanta
