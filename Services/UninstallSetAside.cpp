#include "Services/UninstallSetAside.h"

#include "Platform/FileRead.h"
#include "Platform/OwnFiles.h"
#include "Services/UninstallAdminCheck.h"
#include "Services/UninstallGuard.h"
#include "Services/UninstallRemnants.h"
#include "Support/AtomicFile.h"
#include "Support/LogText.h"
#include "Support/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace corvanta::Uninstall {

namespace {

// An application folder holds thousands of bundles at most; a folder listing more is not walked
// past this many names for our own hidden ones.
constexpr qsizetype kMaxNamesLooked = 100000;

QString setAsideNameOf(quint64 inode) { return QFile::decodeName(SafeFiles::setAsideName(inode)); }

// The inode a set-aside name carries, when `name` is exactly the name of that inode.
std::optional<quint64> inodeNamed(const QString& name)
{
    static const QString prefix = setAsideNameOf(0).chopped(1);
    if (!name.startsWith(prefix))
        return std::nullopt;
    bool parsed = false;
    const quint64 inode = name.mid(prefix.size()).toULongLong(&parsed, 16);
    // Spelt as we spell it: "0a" or "A" name no folder we set aside.
    if (!parsed || setAsideNameOf(inode) != name)
        return std::nullopt;
    return inode;
}

// The set-aside names of the removals under way, by path: process-wide, as the file system is.
QMutex& claimsLock()
{
    static QMutex lock;
    return lock;
}
QHash<QString, int>& claims()
{
    static QHash<QString, int> claimed;
    return claimed;
}

bool claimed(const QString& path)
{
    QMutexLocker lock(&claimsLock());
    return claims().contains(path);
}

// The record is read, changed and written back under one lock, so that a sweep and an uninstall
// of this process never drop each other's change.
QMutex& recordLock()
{
    static QMutex lock;
    return lock;
}

QList<SetAsideRecord> readRecords(const QString& file)
{
    const auto bytes = readOwnFileOrSetAside(file, kMaxSetAsideRecordBytes);
    return bytes ? parseSetAsideRecords(*bytes, kMaxSetAsideRecords) : QList<SetAsideRecord>();
}

template <typename Change>
void changeRecords(const UninstallEnvironment& env, Change change)
{
    if (env.setAsideFile.isEmpty())
        return;
    QMutexLocker lock(&recordLock());
    QList<SetAsideRecord> records = readRecords(env.setAsideFile);
    const QList<SetAsideRecord> before = records;
    change(records);
    if (records == before)
        return;
    QDir().mkpath(QFileInfo(env.setAsideFile).path());
    // Replaced, never written through: a link or a device in the file's place lends it nothing.
    writeFileAtomically(env.setAsideFile, serializeSetAsideRecords(records));
}

void remember(const UninstallEnvironment& env, const SetAsideRecord& record)
{
    changeRecords(env, [&record](QList<SetAsideRecord>& records) {
        records.removeIf([&record](const SetAsideRecord& known) { return known.path == record.path; });
        // The oldest goes first: its rest may be gone long since.
        while (records.size() >= kMaxSetAsideRecords)
            records.removeFirst();
        records << record;
    });
}

void forget(const UninstallEnvironment& env, const QString& path)
{
    changeRecords(env, [&path](QList<SetAsideRecord>& records) {
        records.removeIf([&path](const SetAsideRecord& known) { return known.path == path; });
    });
}

// One rest the sweep looks at: where it lies and the inode its name carries; the identity and word
// of its record, when it has one.
struct Rest {
    QString path;
    quint64 inode = 0;
    std::optional<FileIdentity> recorded;
    bool told = false;
};

// Where a rest may lie: directly in an application folder (a bundle's), or inside the user's or
// the system's Library folder (a leftover's). A record naming any other place is not honoured.
bool inPlaceOfRests(const QString& path, const UninstallEnvironment& env)
{
    const QString folder = parentOf(path);
    return env.roots.applicationFolders.contains(folder) || isInside(path, env.roots.homeLibrary())
        || isInside(path, env.roots.library());
}

QList<Rest> restsToSweep(const UninstallEnvironment& env)
{
    QList<Rest> rests;
    QHash<QString, qsizetype> at;
    for (const QString& folder : env.roots.applicationFolders) {
        for (const QString& name : listOwnFolderNames(folder, kMaxNamesLooked).value_or(QStringList())) {
            if (const auto inode = inodeNamed(name)) {
                at.insert(folder + u'/' + name, rests.size());
                rests << Rest{folder + u'/' + name, *inode, std::nullopt, false};
            }
        }
    }
    if (env.setAsideFile.isEmpty())
        return rests;
    QList<SetAsideRecord> records;
    {
        QMutexLocker lock(&recordLock());
        records = readRecords(env.setAsideFile);
    }
    for (const SetAsideRecord& record : std::as_const(records)) {
        if (!inPlaceOfRests(record.path, env)) {
            CLOG_WARN(QStringLiteral("Uninstall: a record of what was set aside names a place no uninstall sets aside in, ignored — ")
                      + logSafe(record.path));
            forget(env, record.path);
            continue;
        }
        if (const auto known = at.constFind(record.path); known != at.cend()) {
            rests[*known].recorded = record.identity;
            rests[*known].told = record.told;
        } else {
            rests << Rest{record.path, record.identity.inode, record.identity, record.told};
        }
    }
    return rests;
}

bool stopping(const UninstallEnvironment& env) { return env.stopRequested && env.stopRequested(); }

QString why(const SafeFiles::RemoveOutcome& removal)
{
    return removal.message.isEmpty() ? QString::fromLocal8Bit(std::strerror(removal.error)) : removal.message;
}

// One sweep at a time in the process.
class SweepTurn {
public:
    SweepTurn() : m_taken(!sweeping().exchange(true)) {}
    ~SweepTurn()
    {
        if (m_taken)
            sweeping().store(false);
    }
    SweepTurn(const SweepTurn&) = delete;
    SweepTurn& operator=(const SweepTurn&) = delete;
    bool taken() const { return m_taken; }

private:
    static std::atomic_bool& sweeping()
    {
        static std::atomic_bool flag{false};
        return flag;
    }
    bool m_taken;
};

// False once the sweep is to end.
bool sweepOne(const Rest& rest, const UninstallEnvironment& env, const UninstallGuard& guard)
{
    const QString& path = rest.path;
    const auto info = SafeFiles::linkStat(path, env.deviceOverride);
    // Its name must be its own: one that names another inode was not set aside by us, nor a folder
    // that is not the one recorded.
    const bool ours = info && info->isDirectory() && info->inode == rest.inode
        && (!rest.recorded || (info->device == rest.recorded->device && info->inode == rest.recorded->inode));
    if (!ours) {
        if (rest.recorded)
            forget(env, path);
        return true;
    }
    // Looked up after it was found: an uninstall claims the name before its folder takes it.
    if (claimed(path))
        return true;
    const SafeFiles::Identity identity{info->device, info->inode};
    // What the guard refuses (a mount in it, a place of the program's own) and what this user may
    // not remove, as the kernel judges it, is left as it is: trying it again at every start would
    // fail the same way. Said once. A tree past the bound of the look is tried all the same.
    std::optional<QString> kept = guard.basicRefusal(path);
    if (!kept)
        kept = guard.mountRefusal(path);
    if (!kept) {
        const auto obstacle = SafeFiles::removalObstacle(path, env.deviceOverride, env.mounts, env.stopRequested);
        if (obstacle && obstacle->kind == SafeFiles::Obstacle::Kind::stopped)
            return false;
        if (obstacle && obstacle->kind != SafeFiles::Obstacle::Kind::tooManyFolders)
            kept = (obstacle->rootPasses() ? QStringLiteral("needs an administrator: ") : QString()) + blockerOf(*obstacle).text();
    }
    if (kept) {
        if (!rest.told) {
            CLOG_WARN(QStringLiteral("Uninstall: what an earlier uninstall set aside is left as it is, this user may not remove it — ")
                      + logSafe(path) + QStringLiteral(": ") + logSafe(*kept));
            remember(env, SetAsideRecord{path, FileIdentity{identity.device, identity.inode}, true});
        }
        return true;
    }
    const SafeFiles::RemoveOutcome removal = SafeFiles::removeNoFollow(path, identity, env.deviceOverride, env.mounts, env.stopRequested);
    switch (removal.status) {
    case SafeFiles::RemoveOutcome::Status::removed:
        CLOG_INFO(QStringLiteral("Uninstall: removed what an earlier uninstall set aside — ") + logSafe(path));
        forget(env, path);
        return true;
    case SafeFiles::RemoveOutcome::Status::missing:
        forget(env, path);
        return true;
    case SafeFiles::RemoveOutcome::Status::stopped:
        return false;
    case SafeFiles::RemoveOutcome::Status::refused:
    case SafeFiles::RemoveOutcome::Status::failed:
        break;
    }
    CLOG_WARN(QStringLiteral("Uninstall: what an earlier uninstall set aside stays — ") + logSafe(path) + QStringLiteral(": ")
              + logSafe(why(removal)));
    return true;
}

} // namespace

QList<SetAsideRecord> parseSetAsideRecords(const QByteArray& bytes, qsizetype maxRecords)
{
    QList<SetAsideRecord> records;
    if (bytes.size() > kMaxSetAsideRecordBytes)
        return records;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    for (const QJsonValue& value : document.object().value(QStringLiteral("setAside")).toArray()) {
        if (records.size() >= maxRecords)
            break;
        const QJsonObject record = value.toObject();
        SetAsideRecord rest{record.value(QStringLiteral("path")).toString(),
                            FileIdentity{recordedDecimal(record.value(QStringLiteral("device"))),
                                         recordedDecimal(record.value(QStringLiteral("inode")))},
                            record.value(QStringLiteral("told")).toBool(false)};
        const auto named = inodeNamed(rest.path.section(u'/', -1));
        if (!isRecordablePath(rest.path) || !rest.identity.isValid() || !named || *named != rest.identity.inode)
            continue;
        records << rest;
    }
    return records;
}

QByteArray serializeSetAsideRecords(const QList<SetAsideRecord>& records)
{
    QJsonArray array;
    for (const SetAsideRecord& record : records)
        array.append(QJsonObject{{QStringLiteral("path"), record.path},
                                 {QStringLiteral("device"), QString::number(record.identity.device)},
                                 {QStringLiteral("inode"), QString::number(record.identity.inode)},
                                 {QStringLiteral("told"), record.told}});
    return QJsonDocument(QJsonObject{{QStringLiteral("setAside"), array}}).toJson(QJsonDocument::Compact);
}

SetAsideClaim::SetAsideClaim(const QString& path, const SafeFiles::DeviceOverride& deviceOverride)
{
    const auto info = SafeFiles::linkStat(path, deviceOverride);
    if (!info || !info->isDirectory() || !path.contains(u'/'))
        return;
    m_name = SafeFiles::setAsidePathBeside(path, info->inode);
    QMutexLocker lock(&claimsLock());
    ++claims()[m_name];
}

SetAsideClaim::SetAsideClaim(SetAsideClaim&& other) noexcept : m_name(std::exchange(other.m_name, QString())) {}

SetAsideClaim::~SetAsideClaim()
{
    if (m_name.isEmpty())
        return;
    QMutexLocker lock(&claimsLock());
    if (const auto it = claims().find(m_name); it != claims().end() && --*it <= 0)
        claims().erase(it);
}

void settleSetAsideLeftover(ItemOutcome& outcome, const UninstallEnvironment& env)
{
    const QString& aside = outcome.setAsidePath;
    const auto info = aside.isEmpty() ? std::nullopt : SafeFiles::linkStat(aside, env.deviceOverride);
    if (!info)
        return;
    // Asked of the system now, as the sweep will ask it: a rest only an administrator may remove is
    // said so in the alert, once, and left alone by the sweeps after it.
    const auto obstacle = SafeFiles::removalObstacle(aside, env.deviceOverride, env.mounts, env.stopRequested);
    outcome.setAsideNeedsAdministrator = obstacle && obstacle->rootPasses();
    remember(env, SetAsideRecord{aside, FileIdentity{info->device, info->inode}, outcome.setAsideNeedsAdministrator});
    CLOG_ERROR(QStringLiteral("Uninstall: residual set aside but not emptied — ") + logSafe(aside)
               + (outcome.setAsideNeedsAdministrator ? QStringLiteral(" (needs an administrator)") : QString()));
}

void clearSetAsideRemains(const UninstallEnvironment& env, const UninstallGuard& guard)
{
    const SweepTurn turn;
    if (!turn.taken())
        return;
    for (const Rest& rest : restsToSweep(env)) {
        if (stopping(env) || !sweepOne(rest, env, guard))
            return;
    }
}

} // namespace corvanta::Uninstall
