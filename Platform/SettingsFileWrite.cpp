/*
 * Writes setting changes into a settings file under a lock held for the whole write. It clears a
 * non-regular entry from the lock's place, takes the lock, and reads the current file, setting
 * aside contents that readOwnFile refuses. The changes are merged by QSettings into a copy in a
 * private scratch folder. The merged bytes are read back under the same size bound and written
 * over the file atomically, synced to disk. The lock and the scratch folder are released when the
 * function returns.
 */
#include "Platform/SettingsFileWrite.h"

#include "Platform/OwnFiles.h"
#include "Support/AtomicFile.h"
#include "Support/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

// QLockFile reads a lock it finds, with a blocking open, and waits for ever on one it can neither
// read nor remove: only a regular file (or nothing) is left in the lock's place.
QString clearTheLocksPlace(const QString& lockName, const QString& stem, SettingsFileWrite& result)
{
    struct stat seen {};
    // A failed lstat (nothing there) or a regular file needs nothing: QLockFile can handle either.
    if (::lstat(QFile::encodeName(lockName).constData(), &seen) != 0 || S_ISREG(seen.st_mode))
        return {};
    int error = 0;
    result.lockSetAside = setAsideOwnFile(lockName, stem, QStringLiteral(".conf.lock"), 0, &error);
    if (!result.lockSetAside.isEmpty())
        return {};
    return QStringLiteral("锁文件 ") + lockName + QStringLiteral(" 不是普通文件，且无法另存：") + systemErrorText(error);
}

QString whyNotLocked(const QLockFile& lock, const QString& lockName, const QString& folder, const QString& fileName)
{
    // Any failure other than the lock being held elsewhere is explained by the folder's or file's
    // own errno.
    if (lock.error() != QLockFile::LockFailedError)
        return systemErrorText(whyNotWritable(folder, fileName));
    qint64 pid = 0;
    QString host;
    QString application;
    // When the lock's holder cannot be read, or its pid is 0, the message names no process.
    const QString holder = lock.getLockInfo(&pid, &host, &application) && pid > 0
                               ? QStringLiteral("进程 ") + QString::number(pid)
                               : QStringLiteral("另一进程");
    return QStringLiteral("锁文件 ") + lockName + QStringLiteral(" 被") + holder + QStringLiteral("占用");
}

// The file as it is now, as bytes QSettings may be given; anything else is set aside first.
std::optional<QByteArray> currentContents(const QString& fileName, const QString& stem, qsizetype maxFileBytes,
                                          SettingsFileWrite& result)
{
    OwnFileRead found = readOwnFile(fileName, maxFileBytes);
    if (found.isRead())
        return std::move(found.bytes);
    // An outcome that is neither read nor refused, such as a missing file, starts the merge from
    // empty bytes.
    if (!found.refused())
        return QByteArray();
    int error = 0;
    result.fileSetAside = setAsideOwnFile(fileName, stem, QStringLiteral(".conf"), 0, &error);
    // The refusal is recorded whether or not setting the file aside succeeded.
    result.fileRefusal = found.describe();
    if (!result.fileSetAside.isEmpty())
        return QByteArray();
    result.why = QStringLiteral("设置文件") + found.describe() + QStringLiteral("，且无法另存：") + systemErrorText(error);
    // Only here does the caller stop with `why` already filled: the refused file could not be
    // moved out of the way.
    return std::nullopt;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // NewOnly fails on an existing file; a short write or a failed flush also counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int whyNotWritable(const QString& folder, const QString& file)
{
    QString existing;
    // An error from nearestFolder is returned as it is; otherwise `existing` is the folder checked
    // for write and search rights.
    if (const int error = nearestFolder(folder, existing))
        return error;
    if (::access(QFile::encodeName(existing).constData(), W_OK | X_OK) != 0)
        return errno;
    // The file is checked only when the folder itself exists; ENOENT is ignored because a missing
    // file can still be created.
    if (existing == folder && ::access(QFile::encodeName(file).constData(), W_OK) != 0 && errno != ENOENT)
        return errno;
    // EIO stands for a failure that no right or missing folder explains.
    return EIO;
}

SettingsFileWrite writeSettingsFile(const QString& fileName, const SettingsChanges& changes, int lockWaitMilliseconds,
                                    qsizetype maxFileBytes)
{
    SettingsFileWrite result;
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    // For example, "app.conf" gives the stem "app-rejected", since completeBaseName drops only the
    // last suffix.
    const QString stem = info.completeBaseName() + QStringLiteral("-rejected");
    // A failure still returns whatever set-aside paths the result has already recorded.
    const auto failed = [&](const QString& why) {
        result.why = why;
        return result;
    };
    if (!QDir().mkpath(folder))
        return failed(systemErrorText(whyNotWritable(folder, fileName)));

    const QString lockName = fileName + QStringLiteral(".lock");
    if (const QString why = clearTheLocksPlace(lockName, stem, result); !why.isEmpty())
        return failed(why);
    QLockFile lock(lockName);
    if (!lock.tryLock(lockWaitMilliseconds))
        return failed(whyNotLocked(lock, lockName, folder, fileName));

    const std::optional<QByteArray> current = currentContents(fileName, stem, maxFileBytes, result);
    if (!current)
        return result;

    // QSettings merges in a folder of our own, where no one else's lock or file can be in its way.
    QTemporaryDir scratch(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!scratch.isValid())
        return failed(systemErrorText(whyNotWritable(folder, fileName)));
    const QString copy = scratch.filePath(info.fileName());
    if (!writeBytes(copy, *current))
        return failed(systemErrorText(whyNotWritable(scratch.path(), copy)));
    {
        QSettings merged(copy, QSettings::NativeFormat);
        // A change without a value removes its key.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value())
                merged.setValue(it.key(), *it.value());
            else
                merged.remove(it.key());
        }
        merged.sync();
        if (merged.status() != QSettings::NoError)
            return failed(systemErrorText(EIO));
        // `values` reports every merged key, not only the changed ones.
        for (const QString& key : merged.allKeys())
            result.values.insert(key, merged.value(key));
    }
    // Reading back with the same bound turns a merge that outgrew maxFileBytes into "too many
    // settings".
    const OwnFileRead made = readOwnFile(copy, maxFileBytes);
    if (!made.isRead())
        return failed(made.outcome == OwnFileRead::Outcome::tooLarge ? QStringLiteral("设置过多") : systemErrorText(made.error ? made.error : EIO));
    int error = 0;
    if (!writeFileAtomically(fileName, made.bytes, nullptr, FileSync::toDisk, &error))
        return failed(systemErrorText(error ? error : whyNotWritable(folder, fileName)));
    result.written = true;
    return result;
}

} // namespace corvanta
