#include "Support/AtomicFile.h"

#include "Support/FreshName.h"
#include "Support/HeldFiles.h"
#include "Support/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace corvanta {

namespace {

QString errnoText(const char* step, int code)
{
    return QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd, at, size_t(left));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += wrote;
        left -= wrote;
    }
    return true;
}

bool reportFailure(const QString& path, const QString& reason, int code, QString* error, int* errorCode)
{
    CLOG_ERROR(QStringLiteral("原子写入失败，原文件保持不变（") + reason + QStringLiteral("）：") + path);
    if (error)
        *error = reason;
    if (errorCode)
        *errorCode = code;
    return false;
}

} // namespace

// Every step is checked: a write, the flush to the disk (where a full disk may first be noticed)
// and the close. Any failure removes the temporary and leaves the target as it was.
bool StagedFile::write(const QString& path, const QByteArray& bytes, FileSync sync, QString* error, int* errorCode,
                       const std::function<bool(const QString& temporary)>& made)
{
    drop();
    m_path = path;
    m_sync = sync;
    m_fd = createHeldFile(path, ".tmp", m_temporary);
    if (m_fd < 0) {
        const int code = errno;
        m_temporary.clear();
        return reportFailure(path, errnoText("create", code), code, error, errorCode);
    }
    if (made && !made(temporaryPath())) {
        drop();
        if (errorCode)
            *errorCode = ECANCELED;
        return false;
    }
    const auto abandon = [&](const char* step) {
        const int code = errno;
        drop();
        return reportFailure(path, errnoText(step, code), code, error, errorCode);
    };
    // The permissions a regular file in the target's place was given are kept. Whatever else is
    // there (a link, a device, a pipe) is replaced, not written through, and lends the new file
    // nothing: a link to /dev/null would make the layout readable and writable by everyone.
    struct stat existing {};
    if (::lstat(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), &existing) == 0 && S_ISREG(existing.st_mode)
        && ::fchmod(m_fd, existing.st_mode & 0777) != 0)
        return abandon("chmod");
    if (!writeAll(m_fd, bytes))
        return abandon("write");
    if (sync == FileSync::toDisk && ::fsync(m_fd) != 0)
        return abandon("fsync");
    m_identity = FileIdentity::ofDescriptor(m_fd);
    return true;
}

bool StagedFile::putInPlace(const QString& target, QString* error, int* errorCode)
{
    const int failed = ::rename(m_temporary.constData(), QFile::encodeName(QFileInfo(target).absoluteFilePath()).constData()) == 0 ? 0 : errno;
    return placed(failed, target, error, errorCode);
}

bool StagedFile::putInPlaceIfFree(const QString& target, QString* error, int* errorCode)
{
    const int failed = renameWithoutReplacing(m_temporary, QFile::encodeName(QFileInfo(target).absoluteFilePath()));
    if (failed == EEXIST) {
        if (errorCode)
            *errorCode = EEXIST;
        return false;
    }
    return placed(failed, target, error, errorCode);
}

bool StagedFile::placed(int renameError, const QString& target, QString* error, int* errorCode)
{
    // Renamed while still open and locked; the data is on the disk already, so a failing close
    // after it loses nothing (a cache's file, not flushed, is only a cache).
    if (renameError != 0) {
        drop();
        return reportFailure(target, errnoText("rename", renameError), renameError, error, errorCode);
    }
    m_temporary.clear();
    if (::close(std::exchange(m_fd, -1)) != 0)
        CLOG_WARN(QStringLiteral("写入后关闭文件失败（") + errnoText("close", errno) + QStringLiteral("）：") + target);
    m_path = target;
    return true;
}

void StagedFile::flushFolder()
{
    if (m_sync == FileSync::none || m_path.isEmpty())
        return;
    // The rename lives in the folder: without this a power cut may bring the old file back.
    const QString folderPath = QFileInfo(m_path).absolutePath();
    if (!flushFolderAt(folderPath))
        CLOG_WARN(QStringLiteral("写入后未能同步目录（") + errnoText("fsync", errno) + QStringLiteral("）：") + folderPath);
}

bool flushFolderAt(const QString& folderPath)
{
    const int folder = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool flushed = ::fsync(folder) == 0;
    const int error = errno;
    ::close(folder);
    errno = error;
    return flushed;
}

void StagedFile::drop()
{
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

QString StagedFile::temporaryPath() const
{
    return QFile::decodeName(m_temporary);
}

int nearestFolder(const QString& path, QString& existing, QStringList* missing)
{
    existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat seen {};
    while (::stat(QFile::encodeName(existing).constData(), &seen) != 0) {
        if (errno != ENOENT)
            return errno;
        if (missing)
            missing->prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return ENOENT;
        existing = parent;
    }
    return S_ISDIR(seen.st_mode) ? 0 : ENOTDIR;
}

int makeFolders(const QString& path)
{
    // The nearest folder that is there, then each missing one below it in turn.
    QString existing;
    QStringList missing;
    if (const int error = nearestFolder(path, existing, &missing))
        return error;
    for (const QString& folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

int removeStaleTemporaries(const QString& path, const std::function<bool(const CutShortWrite& write)>& keep)
{
    int folder = -1;
    QList<AbandonedFile> found = findAbandonedFiles(path, ".tmp", folder);
    const auto modified = [](const AbandonedFile& one) {
        return qint64(one.held.st_mtim.tv_sec) * 1'000'000'000 + qint64(one.held.st_mtim.tv_nsec);
    };
    std::stable_sort(found.begin(), found.end(), [&](const AbandonedFile& a, const AbandonedFile& b) { return modified(a) < modified(b); });
    int gone = 0;
    for (const AbandonedFile& one : std::as_const(found)) {
        // Every write cut short may hold the last arrangement of a copy (two seats may both have
        // been cut short): none goes unless kept.
        if (keep && one.held.st_size > 0) {
            if (keep(CutShortWrite{folder, one.name, one.fd, qint64(one.held.st_size), modified(one)}))
                ++gone;
        } else if (::unlinkat(folder, one.name.constData(), 0) == 0) {
            ++gone;
        }
        ::close(one.fd);
    }
    if (folder >= 0)
        ::close(folder);
    return gone;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error, FileSync sync, int* errorCode)
{
    StagedFile staged;
    if (!staged.write(path, bytes, sync, error, errorCode) || !staged.putInPlace(path, error, errorCode))
        return false;
    staged.flushFolder();
    return true;
}

} // namespace corvanta
