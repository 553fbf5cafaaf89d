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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

// A note says what its write carries, for a start after the writer was cut short: the digest of
// the state, in hexadecimal, on the first line; then the writer ("pid <n>", "seat <display>"), and
// "later" once a change came after the state it writes.
constexpr qsizetype kNoteBytes = 512;
constexpr qsizetype kSeatBytes = 64;

QByteArray noteText(const QByteArray& bytes, const QString& seat, bool later)
{
    QByteArray text = FileVersion::digestOf(bytes).toHex() + "\npid " + QByteArray::number(qint64(::getpid())) + "\nseat "
        + seat.toUtf8().left(kSeatBytes) + '\n';
    if (later)
        text += "later\n";
    return text;
}

// A display's name as a note gives it, kept to what such names are made of: the note is a file
// anyone with the folder could have written.
QString seatOf(QByteArrayView said)
{
    QString seat;
    for (const char c : said.first(std::min<qsizetype>(said.size(), kSeatBytes))) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '.' || c == '_'
            || c == '-' || c == '/')
            seat += QLatin1Char(c);
    }
    return seat;
}

} // namespace

// What a note read back says.
struct LayoutWriteNote {
    QByteArray digest;
    qint64 writer = 0;
    QString seat;
    bool later = false;

    static LayoutWriteNote of(const QByteArray& text)
    {
        LayoutWriteNote note;
        const QList<QByteArray> lines = text.split('\n');
        note.digest = QByteArray::fromHex(lines.value(0).trimmed());
        for (const QByteArray& line : lines.mid(1)) {
            if (line.startsWith("pid "))
                note.writer = std::max<qint64>(0, line.mid(4).trimmed().toLongLong());
            else if (line.startsWith("seat "))
                note.seat = seatOf(line.mid(5).trimmed());
            else if (line.trimmed() == "later")
                note.later = true;
        }
        return note;
    }
};

// The note of a save made in the background: written on the writer's thread once the state is
// encoded, marked from the main thread when the state changes before the write is over, and gone
// with the write.
class LayoutSaveNote {
public:
    LayoutSaveNote(QString path, QString seat) : m_path(std::move(path)), m_seat(std::move(seat)) {}

    void write(const QByteArray& bytes)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_digestOf = bytes;
        m_note.emplace(m_path, noteText(bytes, m_seat, m_later));
    }
    void markLater()
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (std::exchange(m_later, true) || !m_note)
            return;
        m_note->rewrite(noteText(m_digestOf, m_seat, true));
    }
    void drop()
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_note.reset();
        m_digestOf.clear();
    }

private:
    std::mutex m_mutex;
    const QString m_path;
    const QString m_seat;
    QByteArray m_digestOf; // the state written, while the note is there
    std::optional<HeldNote> m_note;
    bool m_later = false;
};

void LayoutManager::save()
{
    // The save under way no longer carries the last change: a start after a kill learns so.
    if (m_saveNote && changedSinceWriting())
        m_saveNote->markLater();
    QPointer<LayoutManager> self(this);
    m_saveTimer = ScheduledTask(m_deps.scheduler, m_deps.scheduler->schedule(saveDelay, [self] {
        if (!self)
            return;
        // The task is finished; forget it so that cancelling it later does nothing.
        self->m_saveTimer = ScheduledTask();
        self->writeInBackground();
    }));
}

bool LayoutManager::changedSinceWriting() const
{
    // The working layout is synced into its scene only when a write begins.
    if (m_currentSceneID != m_writing.currentSceneID || m_scenes.size() != m_writing.scenes.size())
        return true;
    for (qsizetype i = 0; i < m_scenes.size(); ++i) {
        const TilehallScene& scene = m_scenes[i];
        const TilehallScene& written = m_writing.scenes[i];
        const bool same = scene.id == m_currentSceneID
            ? scene.id == written.id && scene.name == written.name && m_layout == written.layout
            : scene == written;
        if (!same)
            return true;
    }
    return false;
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
        note.emplace(path, noteText(bytes, m_deps.seat, false));
    const bool underWay = m_write && !m_ledger->isSettled(m_writeNumber);
    if (underWay && m_saveNote && m_writing != now)
        m_saveNote->markLater();
    // The write under way carries this very state: a second one beside it would only share the disk.
    if (underWay && m_writing == now) {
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
    auto note = std::make_shared<LayoutSaveNote>(request.path, m_deps.seat);
    m_saveNote = note;
    // Said before anything slow, as the end says it: whose the write is and what it carries.
    request.aboutToWrite = [note](const QByteArray& bytes) { note->write(bytes); };
    m_write = AwaitableTask::start(runner, [request = std::move(request), ledger = m_ledger, result, self, home, note] {
        *result = writeLayoutFile(request, *ledger);
        note->drop();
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
    m_saveNote.reset();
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

QList<LayoutManager::InterruptedWrite> LayoutManager::takeInterruptedWrites()
{
    const QString path = layoutFilePath();
    // What each copy whose write was cut short said of it: held until those writes are dealt with.
    AbandonedNotes notes(path, kNoteBytes);
    QList<LayoutWriteNote> said;
    for (const QByteArray& text : notes.texts())
        said << LayoutWriteNote::of(text);
    // A write cut short leaves its temporary beside the file, as large as the layout; each start
    // keeps those no running copy is still writing, every one of them: two seats' ends may both
    // have been cut short, each with its copy's last arrangement.
    QList<InterruptedWrite> found;
    const int cleared = removeStaleTemporaries(path, [&](const CutShortWrite& write) {
        found << keepInterruptedWrite(write, said);
        return !found.last().copy.isEmpty();
    });
    // One left where it is keeps the notes for the start that keeps it.
    if (std::all_of(found.cbegin(), found.cend(), [](const InterruptedWrite& one) { return !one.copy.isEmpty(); }))
        notes.remove();
    if (cleared)
        CLOG_INFO(QStringLiteral("已清理中断写入留下的 layout.json 临时文件 ") + QString::number(cleared) + QStringLiteral(" 个"));
    return found;
}

LayoutManager::InterruptedWrite LayoutManager::keepInterruptedWrite(const CutShortWrite& write, const QList<LayoutWriteNote>& notes) const
{
    InterruptedWrite kept;
    const QString folder = QFileInfo(layoutFilePath()).absolutePath() + u'/';
    // Its contents on the disk first (its writer may have been cut short before its flush), then
    // under a name of its own: renamed, never copied, so that there is no moment without it, and
    // never over another file.
    if (::fsync(write.fd) != 0)
        CLOG_WARN(QStringLiteral("未写完的 layout.json 未能同步到磁盘（") + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("）"));
    const QString name = renameToFreshName(write.folder, write.name, QStringLiteral("layout-interrupted"), QStringLiteral(".json"), &kept.keepError);
    if (name.isEmpty()) {
        kept.left = folder + QFile::decodeName(write.name);
        CLOG_WARN(QStringLiteral("layout.json 的一次写入未完成；未写完的内容无法另存（") + systemErrorText(kept.keepError) + QStringLiteral("），留在 ")
                  + logSafe(kept.left));
        return kept;
    }
    kept.copy = folder + name;
    if (::fsync(write.folder) != 0)
        CLOG_WARN(QStringLiteral("另存未写完的 layout.json 后未能同步目录（") + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("）"));
    // Read back by its owner alone, as every file set aside.
    ::fchmod(write.fd, S_IRUSR | S_IWUSR);

    // Offered for a restore only where the restore's own reader takes it.
    kept.restorable = readRestorableStore(kept.copy).has_value();
    const OwnFileRead copy = kept.restorable ? readOwnFile(kept.copy, StoredLimits::maxLayoutFileBytes) : OwnFileRead{};
    const QByteArray digest = copy.isRead() ? FileVersion::digestOf(copy.bytes) : QByteArray();
    // Whose it is and what it holds: the note of the write that carried this very state (one that
    // no later change marked, where two carried it).
    const LayoutWriteNote* note = nullptr;
    for (const LayoutWriteNote& one : notes) {
        if (!digest.isEmpty() && one.digest == digest && (!note || note->later))
            note = &one;
    }
    if (note) {
        kept.holds = note->later ? InterruptedWrite::Holds::earlierState : InterruptedWrite::Holds::lastChange;
        kept.writer = note->writer;
        kept.seat = note->seat;
        kept.otherSeat = !note->seat.isEmpty() && note->seat != m_deps.seat;
    }
    if (!digest.isEmpty() && m_loadedFile.kind == FileVersion::Kind::known && m_loadedFile.digest == digest)
        kept.newer = InterruptedWrite::Newer::same;
    else if (m_loadedFile.identity && m_loadedFile.identity->modifiedNs > write.modifiedNs)
        kept.newer = InterruptedWrite::Newer::loaded;

    const QString whose = kept.writer > 0 ? QStringLiteral("（进程 ") + QString::number(kept.writer)
            + (kept.seat.isEmpty() ? QString() : QStringLiteral("，显示 ") + kept.seat) + QStringLiteral("）")
                                          : QString();
    const QString holds = kept.holds == InterruptedWrite::Holds::lastChange  ? QStringLiteral("包含那个副本最后的更改")
        : kept.holds == InterruptedWrite::Holds::earlierState               ? QStringLiteral("是那个副本较早时的排列，之后还有更改")
                                                                             : QStringLiteral("无法确定是否包含最后的更改");
    const QString newer = kept.newer == InterruptedWrite::Newer::kept ? QStringLiteral("比本次启动读入的 layout.json 新")
        : kept.newer == InterruptedWrite::Newer::loaded              ? QStringLiteral("比本次启动读入的 layout.json 旧")
                                                                      : QStringLiteral("与本次启动读入的 layout.json 相同");
    CLOG_WARN(QStringLiteral("一个副本") + whose + QStringLiteral("退出时 layout.json 的写入未完成；未写完的内容另存为 ") + logSafe(kept.copy)
              + (kept.restorable ? QStringLiteral("（") + holds + QStringLiteral("，") + newer + QStringLiteral("）")
                                 : QStringLiteral("（不完整）")));
    return kept;
}

} // namespace corvanta
