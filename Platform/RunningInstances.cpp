#include "Platform/RunningInstances.h"

#include "Platform/FileRead.h"
#include "Platform/StandardPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

RunningInstances::RunningInstances(QString procRoot, QString executable, qint64 selfPid, uint userId)
    : m_procRoot(std::move(procRoot)), m_executable(std::move(executable)), m_selfPid(selfPid), m_userId(userId)
{
}

RunningInstances::Session RunningInstances::Session::current()
{
    return {StandardPaths::runtimeDirectory(), qEnvironmentVariable("DISPLAY")};
}

bool RunningInstances::Session::operator==(const Session& other) const
{
    return runtimeDirectory == other.runtimeDirectory && canonicalDisplay(display) == canonicalDisplay(other.display);
}

QString RunningInstances::canonicalDisplay(const QString& display)
{
    // "[protocol/][host]:number[.screen]", or the path of a launcher's socket with ":number".
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return display;
    const QString head = display.left(colon);
    QString number = display.mid(colon + 1);
    if (const qsizetype dot = number.indexOf(QLatin1Char('.')); dot >= 0)
        number.truncate(dot);
    bool isNumber = !number.isEmpty() && std::all_of(number.cbegin(), number.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const qulonglong value = isNumber ? number.toULongLong(&isNumber) : 0;
    if (isNumber)
        number = QString::number(value);
    if (head.startsWith(QLatin1Char('/')) || head.endsWith(QLatin1Char(':')))
        return head + QLatin1Char(':') + number; // a socket's path, or a DECnet node
    const qsizetype slash = head.indexOf(QLatin1Char('/'));
    const QString protocol = slash >= 0 ? head.left(slash).toLower() : QString();
    const QString host = (slash >= 0 ? head.mid(slash + 1) : head).toLower();
    const bool local = protocol == QLatin1String("unix") || protocol == QLatin1String("local")
        || (protocol.isEmpty() && (host.isEmpty() || host == QLatin1String("unix")));
    if (local)
        return QLatin1Char(':') + number;
    // A host is reached over the network unless told otherwise.
    const bool network = protocol.isEmpty() || protocol == QLatin1String("tcp") || protocol == QLatin1String("inet")
        || protocol == QLatin1String("inet6");
    return (network && !host.isEmpty() ? QString() : protocol + QLatin1Char('/')) + host + QLatin1Char(':') + number;
}

std::optional<RunningInstances::Session> RunningInstances::sessionOf(const QString& environFile)
{
    // Another process's file: bounded before it is looked at; one past the bound is not read.
    const std::optional<QByteArray> read = readWholeFile(environFile, 1 << 20);
    if (!read || read->isEmpty())
        return std::nullopt;
    const QByteArray& bytes = *read;
    Session session;
    for (const QByteArray& entry : bytes.split('\0')) {
        // A relative value is no runtime folder, there as here.
        if (entry.startsWith("XDG_RUNTIME_DIR="))
            session.runtimeDirectory = StandardPaths::absoluteXdgValue(QFile::decodeName(entry.mid(16))).value_or(QString());
        else if (entry.startsWith("DISPLAY="))
            session.display = QString::fromLocal8Bit(entry.mid(8));
    }
    return session;
}

RunningInstances::Found RunningInstances::find(const Session& ours) const
{
    Found found;
    const std::optional<qint64> ownStart = startOf(m_procRoot + QLatin1Char('/') + QString::number(m_selfPid) + QStringLiteral("/stat"));
    for (const qint64 pid : others()) {
        const auto session = sessionOf(m_procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/environ"));
        if (session && !(*session == ours))
            found.elsewhere << pid;
        else if (startedBefore(pid, ownStart))
            found.inSession << pid;
    }
    return found;
}

bool RunningInstances::startedBefore(qint64 pid, const std::optional<qint64>& ownStart) const
{
    if (!ownStart)
        return true;
    const std::optional<qint64> start = startOf(m_procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/stat"));
    return !start || *start < *ownStart || (*start == *ownStart && pid < m_selfPid);
}

RunningInstances RunningInstances::system()
{
    return RunningInstances(QStringLiteral("/proc"), executableTarget(QStringLiteral("/proc/self/exe")), QCoreApplication::applicationPid(),
                            ::geteuid());
}

QString RunningInstances::executableTarget(const QString& exeLink)
{
    QString target = QFile::symLinkTarget(exeLink);
    static const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

namespace {

// Field `index` of a "stat" file, counting the state after the name as 0: "pid (name) state ppid
// ...". The name may hold spaces and parentheses, so the fields are counted from the last ")".
// The kernel's line is short; one past the bound is not read.
std::optional<qint64> statField(const QString& statFile, qsizetype index)
{
    const std::optional<QByteArray> read = readWholeFile(statFile, 4096);
    if (!read)
        return std::nullopt;
    const qsizetype close = read->lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = read->mid(close + 1).simplified().split(' ');
    bool isNumber = false;
    const qint64 value = fields.size() > index ? fields.at(index).toLongLong(&isNumber) : 0;
    return isNumber ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

std::optional<qint64> RunningInstances::parentOf(const QString& statFile) { return statField(statFile, 1); }

std::optional<qint64> RunningInstances::startOf(const QString& statFile) { return statField(statFile, 19); }

QList<qint64> RunningInstances::others() const
{
    QList<qint64> pids;
    if (m_executable.isEmpty())
        return pids;
    const QStringList entries = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber || pid <= 0 || pid == m_selfPid)
            continue;
        const QString folder = m_procRoot + QLatin1Char('/') + entry;
        // The process folder belongs to the process's user.
        struct stat info = {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != m_userId)
            continue;
        // A child of ours runs our executable between its fork and its exec, with our environment:
        // a library spawning a helper at start-up would otherwise look like a second copy here.
        if (executableTarget(folder + QStringLiteral("/exe")) == m_executable && parentOf(folder + QStringLiteral("/stat")) != m_selfPid)
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace corvanta
