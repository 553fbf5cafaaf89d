#include "Services/LayoutFileWrite.h"

#include "Models/LayoutJson.h"
#include "Models/StoredLimits.h"
#include "Platform/FileWriteLock.h"
#include "Services/KeptArrangements.h"
#include "Support/AtomicFile.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <utility>

namespace corvanta {

FileVersion LayoutWriteLedger::known() const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_known;
}

void LayoutWriteLedger::setKnown(const FileVersion& known)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    m_known = known;
}

quint64 LayoutWriteLedger::nextWrite()
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return ++m_issued;
}

bool LayoutWriteLedger::isSettled(quint64 write) const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return write <= m_settled;
}

bool LayoutWriteLedger::isOnDisk(const QByteArray& bytes, const QString& path) const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_known.holds(bytes) && FileIdentity::at(m_keptAsidePath.isEmpty() ? path : m_keptAsidePath);
}

void LayoutWriteLedger::holdEndFor(quint64 write, std::shared_ptr<void> hold)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (write > m_settled)
        m_holds[write] = std::move(hold);
}

// The steps of one write; those named "locked" run holding the ledger's mutex.
struct LayoutWriteStep {
    const LayoutWriteRequest& request;
    LayoutWriteLedger& ledger;
    QByteArray bytes;
    LayoutWriteResult result;

    LayoutWriteResult run();

    LayoutWriteResult& fail(const QString& printed, const QString& reason)
    {
        result.outcome = LayoutWriteResult::Outcome::failed;
        result.printed = printed;
        result.reason = reason;
        const std::lock_guard<std::mutex> hold(ledger.m_mutex);
        overLocked();
        return result;
    }
    // This write is done with: its hold on the end goes.
    void overLocked()
    {
        ledger.m_staged.erase(request.write);
        ledger.m_holds.erase(request.write);
    }
    // This write's state is on the disk: every earlier write under way is pointless now. Its
    // temporary goes at once, so that a process ending before that write notices leaves nothing a
    // later start would take for a newer state.
    void settleLocked()
    {
        ledger.m_settled = std::max(ledger.m_settled, request.write);
        for (auto it = ledger.m_staged.begin(); it != ledger.m_staged.end() && it->first < ledger.m_settled;) {
            ::unlink(QFile::encodeName(it->second).constData());
            it = ledger.m_staged.erase(it);
        }
        for (auto it = ledger.m_holds.begin(); it != ledger.m_holds.end() && it->first <= ledger.m_settled;)
            it = ledger.m_holds.erase(it);
        overLocked();
    }
    // Whether what is at the layout's path now may be replaced: nothing lost by it.
    bool mayReplaceLocked() const
    {
        // Nothing there now is nothing lost; another copy only ever puts a regular file in place.
        const std::optional<FileIdentity> now = FileIdentity::at(request.path);
        return (!now && errno == ENOENT) || (now && !now->regularFile)
            || ledger.m_known.isStillAt(request.path, StoredLimits::maxLayoutFileBytes);
    }
    // The slow part, with the disk-full retry. The temporary is known to the ledger from the
    // moment it is there, so that a later write settled meanwhile removes it.
    bool stage(StagedFile& staged, QString& error, int& code) const
    {
        const auto made = [this](const QString& temporary) {
            const std::lock_guard<std::mutex> hold(ledger.m_mutex);
            ledger.m_staged[request.write] = temporary;
        };
        bool written = staged.write(request.path, bytes, FileSync::toDisk, &error, &code, made);
        // The arrangement comes before any cache: room is made and the write tried once more.
        if (!written && (code == ENOSPC || code == EDQUOT) && request.makeRoom) {
            request.makeRoom();
            written = staged.write(request.path, bytes, FileSync::toDisk, &error, &code, made);
        }
        return written;
    }
};

LayoutWriteResult LayoutWriteStep::run()
{
    bytes = request.bytes.isEmpty() ? encodeSceneStore(request.store) : request.bytes;
    result.bytes = bytes.size();
    const QString folder = QFileInfo(request.path).absolutePath();
    {
        const std::lock_guard<std::mutex> hold(ledger.m_mutex);
        if (request.write <= ledger.m_settled) {
            result.outcome = LayoutWriteResult::Outcome::superseded;
            overLocked();
            return result;
        }
        // Rewriting what is there would only replace a newer file another copy wrote meanwhile; a
        // file gone meanwhile is written again.
        if (ledger.m_known.holds(bytes) && FileIdentity::at(ledger.m_keptAsidePath.isEmpty() ? request.path : ledger.m_keptAsidePath)) {
            settleLocked();
            return result;
        }
    }
    if (bytes.size() > StoredLimits::maxLayoutFileBytes) {
        // The next start would refuse it and begin from an empty scene: the last file it reads
        // stays instead.
        return fail(QStringLiteral("the layout would take ") + QString::number(bytes.size()) + QStringLiteral(" bytes, more than the ")
                        + QString::number(StoredLimits::maxLayoutFileBytes) + QStringLiteral(" a start reads; layout.json was left as it was"),
                    QStringLiteral("布局超过 ") + QString::number(StoredLimits::maxLayoutFileBytes / (1024 * 1024)) + QStringLiteral(" MB 的上限"));
    }
    if (const int folderError = makeFolders(folder)) {
        // The folder was to be made when its path was found; what stopped it is the reason.
        return fail(QStringLiteral("the folder ") + folder + QStringLiteral(" cannot be made: ") + QString::fromLocal8Bit(std::strerror(folderError)),
                    QStringLiteral("无法新建这个文件夹（") + systemErrorText(folderError) + QStringLiteral("）"));
    }
    StagedFile staged;
    QString error;
    int code = 0;
    if (!stage(staged, error, code))
        return fail(error, folderErrorText(code, folder));
    {
        // The look at the file and the rename, with every other copy kept out.
        const FileWriteLock lock(request.path, request.lockWaitMilliseconds);
        const std::lock_guard<std::mutex> hold(ledger.m_mutex);
        // Said once: the check alone still guards the rename.
        if (lock.outcome() == FileWriteLock::Outcome::unusable && !std::exchange(ledger.m_toldLockUnusable, true))
            CLOG_WARN(QStringLiteral("layout.json 的写入未能加锁（") + lock.problem() + QStringLiteral("），只凭检查写入"));
        ledger.m_staged.erase(request.write);
        if (request.write <= ledger.m_settled) {
            staged.drop();
            result.outcome = LayoutWriteResult::Outcome::superseded;
            overLocked();
            return result;
        }
        QString target = ledger.m_keptAsidePath;
        const bool keptNow = target.isEmpty() && (lock.outcome() == FileWriteLock::Outcome::busy || !mayReplaceLocked());
        if (keptNow) {
            if (lock.outcome() == FileWriteLock::Outcome::busy)
                CLOG_WARN(lock.problem());
            result.lockHeld = lock.outcome() == FileWriteLock::Outcome::busy;
            target = freshFileBeside(folder, QStringLiteral("layout-kept"));
            KeptArrangements::markUntold(target);
        } else if (target.isEmpty()) {
            target = request.path;
        }
        if (!staged.putInPlace(target, &error, &code)) {
            if (keptNow)
                KeptArrangements::markTold(target);
            overLocked();
            result.outcome = LayoutWriteResult::Outcome::failed;
            result.printed = error;
            result.reason = folderErrorText(code, folder);
            return result;
        }
        ledger.m_known = FileVersion::ofContent(bytes, staged.identity());
        if (keptNow)
            ledger.m_keptAsidePath = target;
        settleLocked();
        result.outcome = keptNow ? LayoutWriteResult::Outcome::keptAside : LayoutWriteResult::Outcome::written;
        result.keptAsidePath = keptNow ? target : QString();
    }
    staged.flushFolder();
    return result;
}

QString freshFileBeside(const QString& folder, const QString& stem)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QString base = QDir(folder).filePath(stem + u'-' + stamp);
    QString name = base + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(name) && n < 1000; ++n)
        name = base + u'-' + QString::number(n) + QStringLiteral(".json");
    return name;
}

LayoutWriteResult writeLayoutFile(const LayoutWriteRequest& request, LayoutWriteLedger& ledger)
{
    return LayoutWriteStep{request, ledger, {}, {}}.run();
}

} // namespace corvanta
