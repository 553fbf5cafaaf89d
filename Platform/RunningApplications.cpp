#include "Platform/RunningApplications.h"

#include "Platform/FileRead.h"
#include "Platform/ProgramWords.h"
#include "Platform/StandardPaths.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <optional>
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

// The words of a process's command line.
QList<QByteArray> commandLine(const QByteArray& folder)
{
    QByteArray bytes = readPrefix(folder + "/cmdline", kMaxCommandLine);
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes.isEmpty() ? QList<QByteArray>() : bytes.split('\0');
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

// A path is in a folder when, cleaned, it is the folder or lies below it.
bool within(const QString& path, const QString& folder)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    return clean == folder || (clean.startsWith(folder) && clean.at(folder.size()) == u'/');
}

// Below the folder, not the folder itself: where a program can lie.
bool inside(const QString& path, const QString& folder) { return within(path, folder) && QDir::cleanPath(path) != folder; }

bool plainFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An application folder holds a few programs; a Contents/MacOS listing more is not looked at past
// this many names.
constexpr qsizetype kMaxPrograms = 4096;

// What tells a copy of the application: the bundle folder, its Contents/MacOS, and the regular
// files there by device and inode, which a link or a hard link anywhere else leads to as well.
// Neither Contents nor MacOS is followed where it is a link.
class BundlePrograms {
public:
    explicit BundlePrograms(const QString& bundle)
        : m_bundle(bundle)
        , m_programs(bundle + QStringLiteral("/Contents/MacOS"))
    {
        if (!plainFolder(bundle + QStringLiteral("/Contents")) || !plainFolder(m_programs))
            return;
        for (const QString& name : listOwnFolderNames(m_programs, kMaxPrograms).value_or(QStringList())) {
            const QString path = m_programs + u'/' + name;
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode))
                m_files.append(File{quint64(info.st_dev), quint64(info.st_ino), path});
        }
    }
    bool holds(const QString& path) const { return inside(path, m_bundle); }
    bool amongPrograms(const QString& path) const { return inside(path, m_programs); }
    // The program of the bundle a file is, by its identity.
    std::optional<QString> programOf(const struct stat& info) const
    {
        if (!S_ISREG(info.st_mode))
            return std::nullopt;
        for (const File& file : m_files)
            if (file.device == quint64(info.st_dev) && file.inode == quint64(info.st_ino))
                return file.path;
        return std::nullopt;
    }

private:
    struct File {
        quint64 device;
        quint64 inode;
        QString path;
    };
    QString m_bundle;
    QString m_programs;
    QList<File> m_files;
};

std::optional<struct stat> statOf(const QByteArray& path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// The program of the bundle a process runs, or nothing: its executable; else its first word, or
// the script an interpreter of its runs (see programWords). A path the process gave relative is
// read from its working folder (a first word without a slash was looked up in the PATH instead).
// Whatever this user may not read of another user's process simply tells nothing.
QString programOf(const QByteArray& folder, const BundlePrograms& bundle)
{
    const QString executable = linkTarget(folder + "/exe");
    if (bundle.holds(executable))
        return executable;
    if (!executable.isEmpty())
        if (const auto info = statOf(folder + "/exe"))
            if (const auto program = bundle.programOf(*info))
                return *program;
    const QList<QByteArray> programs = programWords(commandLine(folder), QFile::encodeName(executable));
    std::optional<QString> cwd;
    for (qsizetype i = 0; i < programs.size(); ++i) {
        const QByteArray& word = programs.at(i);
        const bool absolute = word.startsWith('/');
        if (!absolute && i == 0 && !word.contains('/'))
            continue;
        if (!absolute && !cwd)
            cwd = linkTarget(folder + "/cwd");
        if (!absolute && cwd->isEmpty())
            continue;
        const QString path = absolute ? QFile::decodeName(word) : *cwd + u'/' + QFile::decodeName(word);
        if (i == 0 ? bundle.holds(path) : bundle.amongPrograms(path))
            return QDir::cleanPath(path);
        // Through the process's own working folder, which a rename since has not moved for it.
        if (const auto info = statOf(absolute ? word : folder + "/cwd/" + word))
            if (const auto program = bundle.programOf(*info))
                return *program;
    }
    return {};
}

// Whether a process works in `folder`, holds a file of it open or maps one.
bool usesFolder(const QByteArray& process, const QString& folder)
{
    if (within(linkTarget(process + "/cwd"), folder))
        return true;
    for (const QString& fd : listOwnFolderNames(QFile::decodeName(process + "/fd"), kMaxOpenFiles).value_or(QStringList()))
        if (within(linkTarget(process + "/fd/" + QFile::encodeName(fd)), folder))
            return true;
    for (const QString& mapped : mappedPaths(process))
        if (within(mapped, folder))
            return true;
    return false;
}

// A process's command name as the system keeps it (a few bytes of its own choosing), with no
// character that could break the line it is shown on.
QString commandName(const QByteArray& process)
{
    QString name = QString::fromUtf8(readPrefix(process + "/comm", 64)).trimmed();
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'?';
    return name;
}

// The numeric entries of the process table, this process left out: each with its folder.
template <typename Each>
void forEachProcess(const QString& procRoot, Each each)
{
    const auto names = listFolderNames(procRoot);
    if (!names)
        return;
    for (const QString& name : *names) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (numeric && pid > 0 && pid != ::getpid())
            each(pid, QFile::encodeName(procRoot + u'/' + name));
    }
}

} // namespace

QList<ProcRunningApplications::Found> ProcRunningApplications::instances(const QString& bundlePath) const
{
    QList<Found> out;
    if (bundlePath.isEmpty())
        return out;
    const BundlePrograms bundle(QDir::cleanPath(bundlePath));
    forEachProcess(m_procRoot, [&](qint64 pid, const QByteArray& folder) {
        const QString program = programOf(folder, bundle);
        if (program.isEmpty())
            return;
        if (const auto ids = processIds(folder)) // else gone meanwhile
            out.append(Found{pid, mayEnd(*ids), ids->real, program});
    });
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

QList<ProcessUsingFiles> ProcRunningApplications::processesUsing(const QString& folderPath) const
{
    QList<ProcessUsingFiles> out;
    if (folderPath.isEmpty())
        return out;
    const QString folder = QDir::cleanPath(folderPath);
    forEachProcess(m_procRoot, [&](qint64 pid, const QByteArray& process) {
        if (usesFolder(process, folder))
            out.append(ProcessUsingFiles{pid, commandName(process)});
    });
    return out;
}

} // namespace corvanta
