#include "Services/LayoutManager.h"

#include "Models/LayoutConfigJson.h"
#include "Models/LayoutJson.h"
#include "Models/StoredLimits.h"
#include "Platform/OwnFiles.h"
#include "Platform/UserDefaults.h"
#include "Services/LayoutFileWrite.h"
#include "Support/AtomicFile.h"
#include "Support/AwaitableTask.h"
#include "Support/HeldNote.h"
#include "Support/LogText.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QFileInfo>
#include <QPointer>

#include <cstdio>
#include <optional>

namespace corvanta {

namespace {

// A failed layout write goes to standard output and to the log.
void printSaveFailure(const QString& reason)
{
    const QString text = QStringLiteral("Failed to save layout: ") + reason;
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
    CLOG_ERROR(text);
}

// The note of an end's write: the digest of the state it writes, in hexadecimal.
constexpr qsizetype kNoteBytes = 64;

} // namespace

void LayoutManager::save()
{
    QPointer<LayoutManager> self(this);
    m_saveTimer = ScheduledTask(m_deps.scheduler, m_deps.scheduler->schedule(saveDelay, [self] {
        if (!self)
            return;
        // The task is finished; forget it so that cancelling it later does nothing.
        self->m_saveTimer = ScheduledTask();
        self->writeInBackground();
    }));
}

bool LayoutManager::hasPendingSave() const
{
    return m_saveTimer.isActive() || m_writeAgain || (m_write && !m_ledger->isSettled(m_writeNumber));
}

void LayoutManager::writeInBackground()
{
    // One write at a time, in order: the state of the moment goes out once this one is done.
    if (m_write) {
        m_writeAgain = true;
        return;
    }
    startWrite(m_deps.writer);
    if (!m_deps.writer || !m_deps.home)
        finishWrite();
}

void LayoutManager::performSave()
{
    // A full write now makes the delayed one pointless.
    m_saveTimer.cancel();
    m_writeAgain = false;
    if (!prepareWrite())
        return;
    const SceneStore now{m_currentSceneID, m_scenes};
    const QByteArray bytes = encodeSceneStore(now);
    const QString path = layoutFilePath();
    // Said before anything slow: a start after an end cut short knows which state was the last.
    std::optional<HeldNote> note;
    if (!m_ledger->isOnDisk(bytes, path) && makeFolders(QFileInfo(path).absolutePath()) == 0)
        note.emplace(path, FileVersion::digestOf(bytes).toHex());
    // The write under way carries this very state: a second one beside it would only share the disk.
    if (m_write && !m_ledger->isSettled(m_writeNumber) && m_writing == now) {
        finishWrite();
        if (m_ledger->isOnDisk(bytes, path))
            return;
    }
    // Any other write under way holds an older state: this one goes beside it, not after it.
    takeWriteResult(writeLayoutFile(writeRequest(bytes), *m_ledger));
}

bool LayoutManager::prepareWrite()
{
    syncCurrentSceneLayout();
    const QByteArray settings = encodeLayoutConfig(m_config);
    if (settings != m_settingsKept) {
        m_deps.defaults->setData(QString::fromLatin1(settingsKey), settings);
        m_settingsKept = settings;
    }
    const QString path = layoutFilePath();
    int setAsideError = 0;
    if (m_rejectedFilePending)
        setAsideError = setAsideRejectedFile();
    if (m_rejectedFilePending) {
        printSaveFailure(QStringLiteral("the unreadable layout file at ") + path + QStringLiteral(" could not be set aside"));
        Q_EMIT saveFailed(QFileInfo(path).absolutePath(), QStringLiteral("无法另存无法读取的旧布局文件：") + systemErrorText(setAsideError));
        return false;
    }
    return true;
}

LayoutWriteRequest LayoutManager::writeRequest(QByteArray bytes)
{
    LayoutWriteRequest request;
    // A snapshot: the lists are shared with the working state until it next changes.
    request.store = SceneStore{m_currentSceneID, m_scenes};
    request.bytes = std::move(bytes);
    request.path = layoutFilePath();
    request.write = m_ledger->nextWrite();
    request.makeRoom = m_deps.makeRoom;
    request.lockWaitMilliseconds = m_deps.writeLockWaitMilliseconds;
    if (m_deps.holdEnd)
        m_ledger->holdEndFor(request.write, m_deps.holdEnd());
    return request;
}

void LayoutManager::startWrite(const TaskRunner& runner)
{
    if (!prepareWrite())
        return;
    LayoutWriteRequest request = writeRequest();
    m_writing = request.store;
    m_writeNumber = request.write;
    auto result = std::make_shared<LayoutWriteResult>();
    QPointer<LayoutManager> self(this);
    const TaskRunner home = m_deps.home;
    m_writeResult = result;
    m_write = AwaitableTask::start(runner, [request = std::move(request), ledger = m_ledger, result, self, home] {
        *result = writeLayoutFile(request, *ledger);
        if (home) {
            home([self, result] {
                if (self && self->m_writeResult == result)
                    self->finishWrite();
            });
        }
    });
}

void LayoutManager::finishWrite()
{
    const std::shared_ptr<AwaitableTask> write = std::exchange(m_write, nullptr);
    const std::shared_ptr<LayoutWriteResult> result = std::exchange(m_writeResult, nullptr);
    m_writing = {};
    if (!write)
        return;
    write->wait();
    takeWriteResult(*result);
    if (std::exchange(m_writeAgain, false))
        writeInBackground();
}

void LayoutManager::takeWriteResult(const LayoutWriteResult& result)
{
    const QString path = layoutFilePath();
    if (!result.unguarded.isEmpty())
        Q_EMIT writesUnguarded(path, result.unguarded);
    switch (result.outcome) {
    case LayoutWriteResult::Outcome::unchanged:
    case LayoutWriteResult::Outcome::written:
        break;
    case LayoutWriteResult::Outcome::superseded:
        return;
    case LayoutWriteResult::Outcome::keptAside:
        CLOG_WARN((result.lockHeld ? QStringLiteral("layout.json 的写入锁一直被另一个进程占用，未覆盖；本副本的布局另存为 ")
                                   : QStringLiteral("layout.json 已被另一个副本更新，未覆盖；本副本的布局另存为 "))
                  + logSafe(result.keptAsidePath));
        Q_EMIT keptAside(path, result.keptAsidePath, result.lockHeld);
        break;
    case LayoutWriteResult::Outcome::failed:
        printSaveFailure(result.printed);
        Q_EMIT saveFailed(QFileInfo(path).absolutePath(), result.reason);
        break;
    }
    giveBackMemoryIfShrunk(result.bytes);
}

void LayoutManager::giveBackMemoryIfShrunk(qsizetype layoutBytes)
{
    // Written, the working layout is the only copy left: the scenes hold it since the sync above.
    constexpr qsizetype kWorthGivingBack = 1024 * 1024;
    if (layoutBytes < m_largestLayoutBytes / 4 && m_largestLayoutBytes - layoutBytes >= kWorthGivingBack) {
        if (m_deps.giveBackMemory)
            m_deps.giveBackMemory();
        m_largestLayoutBytes = layoutBytes;
    }
    m_largestLayoutBytes = std::max(m_largestLayoutBytes, layoutBytes);
}

const std::optional<LayoutManager::InterruptedWrite>& LayoutManager::interruptedWrite()
{
    if (!std::exchange(m_interruptedLookedFor, true))
        keepInterruptedWrite(layoutFilePath());
    return m_interruptedWrite;
}

void LayoutManager::keepInterruptedWrite(const QString& path)
{
    // What each copy whose end was cut short was writing: the digest of its last state.
    QList<QByteArray> lastStates;
    for (const QByteArray& note : takeAbandonedNotes(path, kNoteBytes))
        lastStates << QByteArray::fromHex(note.trimmed());
    // A write cut short (the process ended under it) leaves its temporary beside the file, as large
    // as the layout; each start clears those no running copy is still writing, and keeps what the
    // newest held, which never reached the file.
    const int removed = removeStaleTemporaries(path, [&](const QString& temporary, qint64 modifiedNs) {
        InterruptedWrite kept;
        int error = 0;
        kept.copy = setAsideOwnFile(temporary, QStringLiteral("layout-interrupted"), QStringLiteral(".json"),
                                    StoredLimits::maxLayoutFileBytes, &error);
        // Offered for a restore only where the restore's own reader takes it.
        kept.restorable = !kept.copy.isEmpty() && readRestorableStore(kept.copy).has_value();
        // The last change: the state an ending copy was writing, and no file put in place since
        // (a start that took over while that copy hung may have written one).
        if (kept.restorable) {
            const OwnFileRead copy = readOwnFile(kept.copy, StoredLimits::maxLayoutFileBytes);
            const std::optional<FileIdentity> file = FileIdentity::at(path);
            kept.lastChange = copy.isRead() && lastStates.contains(FileVersion::digestOf(copy.bytes))
                && !(file && file->modifiedNs > modifiedNs);
        }
        CLOG_WARN(QStringLiteral("上次退出时 layout.json 的写入未完成；")
                  + (kept.copy.isEmpty() ? QStringLiteral("未写完的内容无法另存")
                                         : QStringLiteral("未写完的内容另存为 ") + logSafe(kept.copy)
                                 + (kept.lastChange ? QStringLiteral("（包含最后的更改）") : QStringLiteral("（不一定包含最后的更改）"))));
        m_interruptedWrite = kept;
    });
    if (removed)
        CLOG_INFO(QStringLiteral("已清理中断写入留下的 layout.json 临时文件 ") + QString::number(removed) + QStringLiteral(" 个"));
}

} // namespace corvanta
