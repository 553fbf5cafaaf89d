#include "Services/LayoutManager.h"

#include "Models/LayoutConfigJson.h"
#include "Models/LayoutJson.h"
#include "Models/StoredLimits.h"
#include "Platform/OwnFiles.h"
#include "Platform/UserDefaults.h"
#include "Services/LayoutFileWrite.h"
#include "Support/AtomicFile.h"
#include "Support/AwaitableTask.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QFileInfo>
#include <QPointer>

#include <cstdio>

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
    if (m_write)
        finishWrite();
    startWrite({});
    finishWrite();
}

void LayoutManager::startWrite(const TaskRunner& runner)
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
        return;
    }
    // A snapshot: the lists are shared with the working state until it next changes.
    LayoutWriteRequest request{SceneStore{m_currentSceneID, m_scenes}, path, m_keptAsidePath, m_layoutOnDisk, m_deps.makeRoom};
    auto result = std::make_shared<LayoutWriteResult>();
    std::shared_ptr<void> hold = m_deps.holdEnd ? m_deps.holdEnd() : nullptr;
    QPointer<LayoutManager> self(this);
    const TaskRunner home = m_deps.home;
    m_writeResult = result;
    m_write = AwaitableTask::start(runner, [request = std::move(request), result, hold = std::move(hold), self, home]() mutable {
        *result = writeLayoutFile(request);
        // Done with the disk: the end need not wait for what is left.
        hold.reset();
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
    switch (result.outcome) {
    case LayoutWriteResult::Outcome::unchanged:
        break;
    case LayoutWriteResult::Outcome::keptAside:
        m_keptAsidePath = result.keptAsidePath;
        CLOG_WARN(QStringLiteral("layout.json 已被另一个副本更新，未覆盖；本副本的布局另存为 ") + m_keptAsidePath);
        Q_EMIT keptAside(path, m_keptAsidePath);
        [[fallthrough]];
    case LayoutWriteResult::Outcome::written:
        m_layoutOnDisk = result.known;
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

void LayoutManager::keepInterruptedWrite(const QString& path)
{
    // A write cut short (the process ended under it) leaves its temporary beside the file, as large
    // as the layout; each start clears those no running copy is still writing, and keeps what the
    // newest held: the last change, which never reached the file.
    const int removed = removeStaleTemporaries(path, [this](const QString& temporary) {
        InterruptedWrite kept;
        int error = 0;
        kept.copy = setAsideOwnFile(temporary, QStringLiteral("layout-interrupted"), QStringLiteral(".json"),
                                    StoredLimits::maxLayoutFileBytes, &error);
        // Offered for a restore only where the restore's own reader takes it.
        kept.restorable = !kept.copy.isEmpty() && readRestorableStore(kept.copy).has_value();
        CLOG_WARN(QStringLiteral("上次退出时 layout.json 的写入未完成；") + (kept.copy.isEmpty() ? QStringLiteral("未写完的内容无法另存")
                                                                                 : QStringLiteral("未写完的内容另存为 ") + kept.copy));
        m_interruptedWrite = kept;
    });
    if (removed)
        CLOG_INFO(QStringLiteral("已清理中断写入留下的 layout.json 临时文件 ") + QString::number(removed) + QStringLiteral(" 个"));
}

} // namespace corvanta
