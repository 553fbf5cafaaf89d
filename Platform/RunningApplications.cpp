#include "Platform/RunningApplications.h"

#include "Platform/FileRead.h"
#include "Platform/SafeFiles.h"
#include "Platform/StandardPaths.h"

#include <QDir>
#include <QFile>

#include <algorithm>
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

// How much of a process's files is read: a command line as long as the system lets one be, the
// mapped files of a large program, and its open files up to a count no ordinary program reaches.
constexpr qsizetype kMaxCommandLine = 2 * 1024 * 1024;
constexpr qsizetype kMaxMaps = 8 * 1024 * 1024;
constexpr qsizetype kMaxOpenFiles = 65536;

// At most `limit` bytes of a file of /proc, however long it is. Opened without waiting, so that a
// pipe in its place cannot hold the caller.
QByteArray readPrefix(const QByteArray& path, qsizetype limit)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        qsizetype total = 0;
        while (total < limit) {
            bytes.resize(std::min(limit, std::max<qsizetype>(total * 2, 4096)));
            const ssize_t got = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
            if (got > 0)
                total += got;
            else if (got == 0 || errno != EINTR)
                break;
        }
        bytes.truncate(total);
    }
    ::close(fd);
    return bytes;
}

QString linkTarget(const QByteArray& path)
{
    char target[PATH_MAX + 1];
    const ssize_t got = ::readlink(path.constData(), target, PATH_MAX);
    return got > 0 ? QFile::decodeName(QByteArray(target, got)) : QString();
}

// Every path a command line names: each word that is a full path, and the full path after the
// "=" of an option ("--data=/x"). A relative word names nothing this process can place.
QStringList commandLinePaths(const QByteArray& folder)
{
    QStringList out;
    for (const QByteArray& word : readPrefix(folder + "/cmdline", kMaxCommandLine).split('\0')) {
        const qsizetype equals = word.indexOf('=');
        if (word.startsWith('/'))
            out << QFile::decodeName(word);
        else if (equals > 0 && word.mid(equals + 1).startsWith('/'))
            out << QFile::decodeName(word.mid(equals + 1));
    }
    return out;
}

// The files a process maps (its libraries, a file it reads through memory): the last field of
// each line of "maps" that is a path.
QStringList mappedPaths(const QByteArray& folder)
{
    QStringList out;
    for (const QByteArray& line : readPrefix(folder + "/maps", kMaxMaps).split('\n')) {
        const qsizetype slash = line.indexOf(" /");
        if (slash > 0)
            out << QFile::decodeName(line.mid(slash + 1));
    }
    out.removeDuplicates();
    return out;
}

// The path by which a process uses the bundle, or nothing: its executable, a path on its command
// line (read through links where its executable cannot be read: another user's program started
// through a link), its working folder, a file it holds open or maps. Whatever this user may not
// read of another user's process simply ties nothing.
QString tie(const QByteArray& folder, const QString& bundle)
{
    const QString inside = bundle + u'/';
    const auto within = [&](const QString& path) {
        if (path.isEmpty())
            return false;
        const QString clean = QDir::cleanPath(path);
        return clean == bundle || clean.startsWith(inside);
    };
    const QString executable = linkTarget(folder + "/exe");
    if (within(executable))
        return executable;
    for (const QString& path : commandLinePaths(folder)) {
        if (within(path))
            return QDir::cleanPath(path);
        if (executable.isEmpty())
            if (const auto real = SafeFiles::realPath(path); real && within(*real))
                return *real;
    }
    if (const QString cwd = linkTarget(folder + "/cwd"); within(cwd))
        return cwd;
    for (const QString& fd : listOwnFolderNames(QFile::decodeName(folder + "/fd"), kMaxOpenFiles).value_or(QStringList()))
        if (const QString open = linkTarget(folder + "/fd/" + QFile::encodeName(fd)); within(open))
            return open;
    for (const QString& mapped : mappedPaths(folder))
        if (within(mapped))
            return mapped;
    return {};
}

} // namespace

QList<ProcRunningApplications::Found> ProcRunningApplications::instances(const QString& bundlePath) const
{
    QList<Found> out;
    if (bundlePath.isEmpty())
        return out;
    const QString bundle = QDir::cleanPath(bundlePath);
    const auto names = listFolderNames(m_procRoot);
    if (!names)
        return out;
    for (const QString& name : *names) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || pid <= 0 || pid == ::getpid())
            continue;
        const QByteArray folder = QFile::encodeName(m_procRoot + u'/' + name);
        const QString executable = tie(folder, bundle);
        if (executable.isEmpty())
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
