/*
 * Turns storage problems reported by the layout and settings code into user alerts, each kind told
 * at most once per start. Every public method builds a title and text, then hands them to tell,
 * which checks that kind's flag and the ending, sets the flag, logs the title and leaves the
 * showing to presentNextTurn. presentNextTurn queues a zero-delay task on the injected scheduler,
 * and that task calls the injected present only if this object still exists, the process is not
 * ending and present is set. Interrupted writes are tracked per saved path in a set rather than by
 * one flag, so a later batch tells only what is new.
 */
#include "App/StorageProblemAlerts.h"

#include "Support/LogText.h"
#include "Support/SystemErrorText.h"
#include "Support/Logger.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace corvanta {

StorageProblemAlerts::StorageProblemAlerts(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

// Only the first failed save of a start is told; later failures, even into another folder, are
// dropped by m_toldLayout.
void StorageProblemAlerts::layoutNotSaved(const QString& folder, const QString& reason)
{
    tell(m_toldLayout, layoutTitle(),
         QStringLiteral("图标的排列无法保存到文件夹 ") + folder + QStringLiteral("：") + reason
             + QStringLiteral("。\n\n本次启动以来的更改只保留在内存中，之后每次更改都会再次尝试保存。请检查该文件夹的权限和磁盘空间。"));
}

// settingsNotKept and settingsFileRefused each own a flag, so the one alert of either kind never
// suppresses the other.
void StorageProblemAlerts::settingsNotKept(const QString& problem)
{
    tell(m_toldSettings, settingsTitle(), problem);
}

void StorageProblemAlerts::settingsFileRefused(const QString& problem)
{
    tell(m_toldSettingsFile, settingsFileTitle(), problem);
}

void StorageProblemAlerts::layoutNotRead(const QString& file, const QString& reason, const QString& copy, bool restorable)
{
    QString text = QStringLiteral("图标的排列文件 ") + file + QStringLiteral(" 无法读取（") + reason
        + QStringLiteral("），本次启动改用默认排列。\n\n");
    // The closing paragraph takes one of three cases: without a copy the file stays in place, a
    // restorable copy points to the restore action, and any other copy is named as not restorable.
    if (copy.isEmpty())
        text += QStringLiteral("原文件无法另存，它留在原处，新的排列不会覆盖它。");
    else if (restorable)
        text += QStringLiteral("原文件已另存为 ") + copy
            + QStringLiteral("。如果它是完整的，可以在设置的“高级”页点“恢复布局...”选择这个文件，找回原来的排列。");
    else
        text += QStringLiteral("原文件已原样另存为 ") + copy + QStringLiteral("，无法从它恢复排列。");
    tell(m_toldUnreadLayout, unreadLayoutTitle(), text);
}

namespace {

using InterruptedWrite = LayoutManager::InterruptedWrite;

// Which end left it: the one this start took over from, another display's copy, the last end
// (nothing was saved after it), or an earlier one. Among several, one no note speaks of (a write
// torn before it held a whole arrangement) may be any copy's.
QString endOf(const InterruptedWrite& write, qint64 tookOverFrom, bool amongSeveral)
{
    // Empty when the writer is unknown (zero or negative), so the texts below simply leave the
    // process number out.
    const QString process = write.writer > 0 ? QStringLiteral("（进程 ") + QString::number(write.writer) + QStringLiteral("）") : QString();
    // Among several writes, one with neither a writer nor a seat cannot be attributed; the same
    // write alone falls through to the later cases instead.
    if (amongSeveral && write.writer <= 0 && write.seat.isEmpty())
        return QStringLiteral("某个 Corvanta 退出时（无法确定是哪一个）");
    // Checked before otherSeat, so a taken-over writer is named as such even on another seat; a
    // tookOverFrom of 0 never matches, because writer must be positive.
    if (write.writer > 0 && write.writer == tookOverFrom)
        return QStringLiteral("本次启动时接替的 Corvanta") + process + QStringLiteral("退出时");
    if (write.otherSeat)
        return QStringLiteral("另一个显示器（") + write.seat + QStringLiteral("）上的 Corvanta") + process + QStringLiteral("退出时");
    // Unless the loaded layout file is the newer one, nothing was saved after this write, so its
    // end is named the last one; only Newer::loaded leads to an earlier end.
    if (write.newer != InterruptedWrite::Newer::loaded)
        return QStringLiteral("上次退出时");
    return QStringLiteral("较早的一次退出时") + (process.isEmpty() ? QString() : QStringLiteral("，Corvanta") + process);
}

// Where it went and what it holds, set against the layout file this start read.
QString whatIsKept(const InterruptedWrite& write)
{
    // Without a copy the write could not be set aside: keepError becomes text, and the path where
    // it was left is named.
    if (write.copy.isEmpty())
        return QStringLiteral("未写完的内容无法另存（") + systemErrorText(write.keepError) + QStringLiteral("），仍留在 ") + write.left
            + QStringLiteral("，下次启动时会再试。");
    // A copy that a restore cannot read gets no detail on what it holds.
    if (!write.restorable)
        return QStringLiteral("未写完的内容已原样另存为 ") + write.copy + QStringLiteral("，它不完整，无法从它恢复排列。");
    QString text = QStringLiteral("未写完的内容已另存为 ") + write.copy + QStringLiteral("。它是完整的，");
    // Two switches build the text: first what the write holds, then how it compares with the
    // loaded layout file. For example, Holds::earlierState with Newer::kept describes an
    // arrangement from before the last change that is still newer than the loaded file.
    switch (write.holds) {
    case InterruptedWrite::Holds::lastChange:
        text += QStringLiteral("包含退出前最后的更改，");
        break;
    case InterruptedWrite::Holds::earlierState:
        text += QStringLiteral("但只是退出前较早时的排列，不包含之后的更改，");
        break;
    case InterruptedWrite::Holds::unknown:
        text += QStringLiteral("但无法确定它是否包含退出前最后的更改，");
        break;
    }
    switch (write.newer) {
    case InterruptedWrite::Newer::kept:
        return text + QStringLiteral("比本次启动时读入的排列文件新。");
    case InterruptedWrite::Newer::loaded:
        return text + QStringLiteral("比本次启动时读入的排列文件旧（排列文件在它之后又保存过）。");
    case InterruptedWrite::Newer::same:
        return text + QStringLiteral("与本次启动时读入的排列文件相同，没有丢失什么。");
    }
    // Falls back to the text without a comparison if newer holds none of the three listed values.
    return text;
}

// A write counts toward the restore hint only when a restore can read it and it differs from the
// loaded file; with Newer::same nothing was lost.
bool worthRestoring(const InterruptedWrite& write)
{
    return write.restorable && write.newer != InterruptedWrite::Newer::same;
}

} // namespace

void StorageProblemAlerts::layoutWriteInterrupted(const QList<InterruptedWrite>& writes, qint64 tookOverFrom)
{
    // Each write is keyed by its copy path, or by where it was left when it has no copy, so a
    // write already told earlier in this start is skipped.
    QList<InterruptedWrite> fresh;
    for (const InterruptedWrite& write : writes) {
        if (!m_toldInterrupted.contains(write.copy.isEmpty() ? write.left : write.copy))
            fresh << write;
    }
    // Returns before marking anything, so writes that arrive during the ending are not recorded as
    // told.
    if (fresh.isEmpty() || isTerminating())
        return;
    QStringList named;
    for (const InterruptedWrite& write : std::as_const(fresh)) {
        // Marked here, when the alert is queued rather than when it is shown; named gathers the
        // same keys for the log line.
        m_toldInterrupted.insert(write.copy.isEmpty() ? write.left : write.copy);
        named << (write.copy.isEmpty() ? write.left : write.copy);
    }
    const qsizetype restorable = std::count_if(fresh.cbegin(), fresh.cend(), worthRestoring);
    QString text;
    // One write gets a single sentence; several get a count followed by a bullet per write, each
    // attributed with amongSeveral set.
    if (fresh.size() == 1) {
        const InterruptedWrite& write = fresh.first();
        text = endOf(write, tookOverFrom, false) + QStringLiteral("，图标的排列正在保存，保存没有完成，正在保存的排列没有写入排列文件。\n\n")
            + whatIsKept(write);
    } else {
        text = QStringLiteral("有 ") + QString::number(fresh.size())
            + QStringLiteral(" 次保存没有完成（Corvanta 退出时正在进行），正在保存的排列没有写入排列文件：");
        for (const InterruptedWrite& write : std::as_const(fresh))
            text += QStringLiteral("\n\n• ") + endOf(write, tookOverFrom, true) + QStringLiteral("：") + whatIsKept(write);
    }
    if (restorable > 0) {
        // The strongest wording is kept for a single write that holds the last change and is newer
        // than the loaded file; two writes, or one with Newer::same, get the general wording.
        const bool lastChange = fresh.size() == 1 && fresh.first().holds == InterruptedWrite::Holds::lastChange
            && fresh.first().newer == InterruptedWrite::Newer::kept;
        text += QStringLiteral("\n\n可以在设置的“高级”页点“恢复布局...”选择") + (restorable == 1 ? QStringLiteral("这个文件") : QStringLiteral("其中一个文件"))
            + (lastChange ? QStringLiteral("，找回最后的更改。") : QStringLiteral("，找回其中的排列。"));
    }
    // A fresh local flag: the per-write set already stops repeats, so tell's flag check always
    // passes here and only the ending can stop the alert.
    bool once = false;
    tell(once, interruptedTitle(), text, {}, named.join(QStringLiteral("、")));
}

void StorageProblemAlerts::layoutKeptAside(const QString& file, const QString& copy, bool lockHeld)
{
    // lockHeld picks the reason: a lock on the file's writes that stayed held, or a file updated
    // by another running copy since this start.
    const QString why = lockHeld ? QStringLiteral("图标的排列文件 ") + file
            + QStringLiteral(" 的写入锁一直被另一个进程（例如另一个显示器上停止响应的 Corvanta）占用。为了不覆盖它可能写入的内容，这里的排列已另存为 ")
                                 : QStringLiteral("图标的排列文件 ") + file
            + QStringLiteral(" 在本次启动后被另一个同时运行的 Corvanta（例如另一个显示器上的）更新了。为了不覆盖它，这里的排列已另存为 ");
    // toldOf makes the keptArrangementTold mark for copy go only when the alert actually shows,
    // not when it is queued.
    tell(m_toldKeptAside, keptAsideTitle(),
         why + copy
             + QStringLiteral("，本次运行之后的更改也保存到那里。\n\n下次启动时使用排列文件中的排列；如果想要这里的排列，可以在设置的“高级”页点“恢复布局...”选择这个文件。"),
         toldOf({copy}), copy);
}

void StorageProblemAlerts::earlierArrangementsKeptAside(const QString& file, const QStringList& copies)
{
    // An empty list tells nothing and leaves m_toldEarlierKeptAside unset, so a later call can
    // still tell.
    if (copies.isEmpty())
        return;
    // A long list would push the alert's button off the screen: the folder holds them all.
    constexpr qsizetype kListed = 5;
    QString text = QStringLiteral("上次运行时，为了不覆盖另一个同时运行的 Corvanta（例如另一个显示器上的）保存的排列文件 ") + file;
    if (copies.size() == 1) {
        text += QStringLiteral("，一份排列另存为 ") + copies.first()
            + QStringLiteral("，当时没有来得及告知。\n\n排列文件中的排列照常使用；如果想要另存的那份，可以在设置的“高级”页点“恢复布局...”选择这个文件。");
    } else {
        // At most kListed names are listed; with eight copies, five are listed and a line adds the
        // remaining three.
        text += QStringLiteral("，以下排列另存了，当时没有来得及告知：\n") + copies.first(std::min(kListed, copies.size())).join(u'\n');
        if (copies.size() > kListed)
            text += QStringLiteral("\n（另有 ") + QString::number(copies.size() - kListed) + QStringLiteral(" 个，在同一个文件夹中）");
        text += QStringLiteral("\n\n排列文件中的排列照常使用；如果想要另存的某一份，可以在设置的“高级”页点“恢复布局...”选择它。");
    }
    // The log line and the marks cover every copy, including those past the first five.
    tell(m_toldEarlierKeptAside, keptAsideTitle(), text, toldOf(copies), copies.join(QStringLiteral("、")));
}

void StorageProblemAlerts::layoutWritesUnguarded(const QString& file, const QString& problem)
{
    // The folder to check is derived from the file's absolute path.
    tell(m_toldUnguarded, unguardedTitle(),
         QStringLiteral("图标的排列文件 ") + file + QStringLiteral(" 的写入锁无法取得（") + problem
             + QStringLiteral("）。\n\n只运行一个 Corvanta 时不受影响。同时运行的另一个 Corvanta（例如另一个显示器上的）与这里几乎同时保存时，可能有一边的更改被另一边覆盖。请检查文件夹 ")
             + QFileInfo(file).absolutePath() + QStringLiteral(" 的权限。"));
}

std::function<void()> StorageProblemAlerts::toldOf(const QStringList& copies) const
{
    // Captures the callback by value when created, so the returned function does not refer to this
    // object; an unset callback makes it do nothing.
    return [told = m_deps.keptArrangementTold, copies] {
        if (told) {
            for (const QString& copy : copies)
                told(copy);
        }
    };
}

void StorageProblemAlerts::tell(bool& told, const QString& title, const QString& text, std::function<void()> shown, const QString& logged)
{
    // The flag is set before the alert is presented, so a presentation that is later dropped is
    // not tried again.
    if (told || isTerminating())
        return;
    told = true;
    // Only logged passes through logSafe; the title is logged as it is.
    CLOG_ERROR(QStringLiteral("告知用户：") + title + (logged.isEmpty() ? QString() : QStringLiteral(" — ") + logSafe(logged)));
    // Not inside the write that failed: it may run within a drag, or within the ending.
    presentNextTurn(title, text, std::move(shown));
}

void StorageProblemAlerts::presentNextTurn(const QString& title, const QString& text, std::function<void()> shown)
{
    // Lets the queued task find out whether this object was destroyed before it ran.
    QPointer<StorageProblemAlerts> self(this);
    // scheduler is dereferenced without a check, so it must be set. Delay 0 defers to a later
    // turn, and the ending and present are checked again when the task runs, because either may
    // change in between.
    m_deps.scheduler->schedule(0, [self, title, text, shown = std::move(shown)] {
        if (!self || self->isTerminating() || !self->m_deps.present)
            return;
        self->m_deps.present(title, text, shown);
    });
}

} // namespace corvanta
