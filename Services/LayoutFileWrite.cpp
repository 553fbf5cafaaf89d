#include "Services/LayoutFileWrite.h"

#include "Models/LayoutJson.h"
#include "Models/StoredLimits.h"
#include "Platform/FileWriteLock.h"
#include "Services/KeptArrangements.h"
#include "Support/AtomicFile.h"
#include "Support/FreshName.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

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
    // Whether what is at `path` now may be replaced: nothing lost by it.
    bool mayReplaceLocked(const QString& path) const
    {
        // Nothing there now is nothing lost; another copy only ever puts a regular file in place.
        const std::optional<FileIdentity> now = FileIdentity::at(path);
        return (!now && errno == ENOENT) || (now && !now->regularFile) || ledger.m_known.isStillAt(path, StoredLimits::maxLayoutFileBytes);
    }
    // The slow part, with the disk-full retry. The temporary is known to the ledger from the
    // moment it is there, so that a later write settled meanwhile removes it; one made after a
    // later write settled (its making was slow) goes at once, and the write with it.
    bool stage(StagedFile& staged, QString& error, int& code) const
    {
        const auto made = [this](const QString& temporary) {
            const std::lock_guard<std::mutex> hold(ledger.m_mutex);
            if (request.write <= ledger.m_settled)
                return false;
            ledger.m_staged[request.write] = temporary;
            return true;
        };
        bool written = staged.write(request.path, bytes, FileSync::toDisk, &error, &code, made);
        // The arrangement comes before any cache: room is made and the write tried once more.
        if (!written && (code == ENOSPC || code == EDQUOT) && request.makeRoom && !ledger.isSettled(request.write)) {
            request.makeRoom();
            written = staged.write(request.path, bytes, FileSync::toDisk, &error, &code, made);
        }
        return written;
    }
    // Said once a run each: a lock that cannot be had leaves the writes guarded by the other, or
    // by the look at the file alone.
    void noteLockLocked(const FileWriteLock& lock)
    {
        if (lock.problem().isEmpty() || lock.outcome() == FileWriteLock::Outcome::busy)
            return;
        if (lock.outcome() == FileWriteLock::Outcome::taken) {
            if (!std::exchange(ledger.m_loggedLockHalf, true))
                CLOG_WARN(QStringLiteral("layout.json 的写入只加了一个锁（") + lock.problem() + QStringLiteral("）"));
        } else if (!std::exchange(ledger.m_toldLockUnusable, true)) {
            CLOG_WARN(QStringLiteral("layout.json 的写入未能加锁（") + lock.problem() + QStringLiteral("），只凭检查写入"));
            result.unguarded = lock.problem();
        }
    }
};

// Puts what `staged` holds beside the layout under a name of its own, its mark made and held
// first: a name whose mark or file is there already (another copy kept its arrangement in the
// same second; a pipe or a link in the mark's place) is passed over for the next, and nothing
// that is there is ever replaced. The name, or empty with `error` and `code` set.
QString keepBeside(StagedFile& staged, const QString& folder, QString& error, int& code)
{
    const QString stamp = freshStamp();
    for (int n = 1; n <= kFreshNames; ++n) {
        const QString name = freshName(folder, QStringLiteral("layout-kept"), stamp, n, QStringLiteral(".json"));
        KeptArrangements::UntoldMark mark(name);
        if (mark.made() == KeptArrangements::UntoldMark::Made::taken)
            continue;
        if (staged.putInPlaceIfFree(name, &error, &code))
            return name;
        mark.withdraw();
        if (code != EEXIST)
            return {};
    }
    code = EEXIST;
    error = QStringLiteral("every name layout-kept-") + stamp + QStringLiteral("[-n].json is taken");
    return {};
}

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
    if (request.aboutToWrite)
        request.aboutToWrite(bytes);
    StagedFile staged;
    QString error;
    int code = 0;
    if (!stage(staged, error, code)) {
        {
            // A later write settled meanwhile holds a newer state: nothing is lost by this one.
            const std::lock_guard<std::mutex> hold(ledger.m_mutex);
            if (request.write <= ledger.m_settled) {
                result.outcome = LayoutWriteResult::Outcome::superseded;
                overLocked();
                return result;
            }
        }
        return fail(error, folderErrorText(code, folder));
    }
    {
        // The look at the file and the rename, with every other copy kept out.
        const FileWriteLock lock(request.path, request.lockWaitMilliseconds);
        const std::lock_guard<std::mutex> hold(ledger.m_mutex);
        noteLockLocked(lock);
        ledger.m_staged.erase(request.write);
        if (request.write <= ledger.m_settled) {
            staged.drop();
            result.outcome = LayoutWriteResult::Outcome::superseded;
            overLocked();
            return result;
        }
        const bool busy = lock.outcome() == FileWriteLock::Outcome::busy;
        // Once kept aside, this copy's writes go to its own file while that is still the one it
        // wrote; anything else found there is kept, as the layout file would be.
        QString target = ledger.m_keptAsidePath.isEmpty() ? request.path : ledger.m_keptAsidePath;
        const bool keptNow = ledger.m_keptAsidePath.isEmpty() ? busy || !mayReplaceLocked(request.path) : !mayReplaceLocked(target);
        if (keptNow) {
            if (busy && ledger.m_keptAsidePath.isEmpty()) {
                CLOG_WARN(lock.problem());
                result.lockHeld = true;
            }
            target = keepBeside(staged, folder, error, code);
        } else if (!staged.putInPlace(target, &error, &code)) {
            target.clear();
        }
        if (target.isEmpty()) {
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

LayoutWriteResult writeLayoutFile(const LayoutWriteRequest& request, LayoutWriteLedger& ledger)
{
    return LayoutWriteStep{request, ledger, {}, {}}.run();
}

} // namespace corvanta
