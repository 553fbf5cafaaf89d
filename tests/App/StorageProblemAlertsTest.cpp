#include "App/StorageProblemAlerts.h"

#include "Support/VirtualScheduler.h"

#include <QStringList>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

struct AlertsFixture {
    VirtualScheduler scheduler{0};
    QStringList shown;
    // What each alert runs as it shows, and the kept arrangements that counted as told by it.
    QList<std::function<void()>> showing;
    QStringList told;
    bool terminating = false;
    StorageProblemAlerts alerts{dependencies()};

    StorageProblemAlerts::Dependencies dependencies()
    {
        StorageProblemAlerts::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.isTerminating = [this] { return terminating; };
        deps.present = [this](const QString& title, const QString& text, std::function<void()> onShown) {
            shown << title + u'|' + text;
            showing << onShown;
        };
        deps.keptArrangementTold = [this](const QString& copy) { told << copy; };
        return deps;
    }
};

using InterruptedWrite = LayoutManager::InterruptedWrite;

InterruptedWrite cutShort(const QString& copy, bool restorable)
{
    InterruptedWrite write;
    write.copy = copy;
    write.restorable = restorable;
    return write;
}

} // namespace

// Every failed save reports itself; the user is told once per start, after the write that failed,
// naming the folder and the reason, and once about the settings.
TEST(StorageProblemAlerts, EachProblemIsToldOncePerStartOutsideTheWriteThatFoundIt)
{
    AlertsFixture f;
    f.alerts.layoutNotSaved(QStringLiteral("/home/u/.local/share/Corvanta"), QStringLiteral("权限不足"));
    EXPECT_TRUE(f.shown.isEmpty());
    f.scheduler.runPending();
    ASSERT_EQ(f.shown.size(), 1);
    EXPECT_TRUE(f.shown[0].startsWith(QStringLiteral("布局无法保存|"))) << f.shown[0].toStdString();
    EXPECT_TRUE(f.shown[0].contains(QStringLiteral("/home/u/.local/share/Corvanta：权限不足"))) << f.shown[0].toStdString();

    f.alerts.layoutNotSaved(QStringLiteral("/home/u/.local/share/Corvanta"), QStringLiteral("权限不足"));
    f.alerts.settingsNotKept(QStringLiteral("设置无法写入"));
    f.alerts.settingsNotKept(QStringLiteral("设置无法写入"));
    f.scheduler.advance(10);
    EXPECT_EQ(f.shown, (QStringList{f.shown[0], QStringLiteral("设置无法保存|设置无法写入")}));
}

// A problem found while the process ends is not told: the alert would wait for a turn of the
// loop that the ending no longer gives it.
TEST(StorageProblemAlerts, NothingIsToldOnceTheProcessIsEnding)
{
    AlertsFixture f;
    f.alerts.layoutNotSaved(QStringLiteral("/d"), QStringLiteral("只读文件系统"));
    f.terminating = true;
    f.alerts.settingsNotKept(QStringLiteral("设置无法写入"));
    f.scheduler.advance(5);
    EXPECT_TRUE(f.shown.isEmpty());
}

// A layout file that could not be read is told once, naming where it was set aside, whether the
// restore of the settings' Advanced tab can bring the arrangement back from there, or why not.
TEST(StorageProblemAlerts, AnUnreadLayoutIsToldOnceWithWhereItWasSetAside)
{
    const QString file = QStringLiteral("/home/u/.local/share/Corvanta/layout.json");
    const QString copy = QStringLiteral("/home/u/.local/share/Corvanta/layout-rejected-2026-12-12-101500.json");
    const QString intro = QStringLiteral("布局无法读取|图标的排列文件 /home/u/.local/share/Corvanta/layout.json 无法读取（");
    struct Case {
        const char* name;
        QString reason;
        QString copy;
        bool restorable;
        QString expected;
    };
    const Case cases[] = {
        {"cut short", QStringLiteral("内容不完整或不是布局文件"), copy, true,
         intro + QStringLiteral("内容不完整或不是布局文件），本次启动改用默认排列。\n\n原文件已另存为 ") + copy
             + QStringLiteral("。如果它是完整的，可以在设置的“高级”页点“恢复布局...”选择这个文件，找回原来的排列。")},
        {"a pipe", QStringLiteral("它不是普通文件"), copy, false,
         intro + QStringLiteral("它不是普通文件），本次启动改用默认排列。\n\n原文件已原样另存为 ") + copy + QStringLiteral("，无法从它恢复排列。")},
        {"not set aside", QStringLiteral("权限不足"), QString(), true,
         intro + QStringLiteral("权限不足），本次启动改用默认排列。\n\n原文件无法另存，它留在原处，新的排列不会覆盖它。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertsFixture f;
        f.alerts.layoutNotRead(file, c.reason, c.copy, c.restorable);
        f.alerts.layoutNotRead(file, c.reason, c.copy, c.restorable);
        f.scheduler.runPending();
        EXPECT_EQ(f.shown, QStringList{c.expected});
    }
}

// Each kind of problem is told on its own: an arrangement that could not be read does not silence
// a later failed save, nor a settings file found unusable (and set aside, the settings still kept)
// a later failure to keep them, whichever comes first.
TEST(StorageProblemAlerts, EachKindOfProblemIsToldWhateverWasToldBefore)
{
    const QString file = QStringLiteral("/home/u/.local/share/Corvanta/layout.json");
    const auto notRead = [&](StorageProblemAlerts& a) { a.layoutNotRead(file, QStringLiteral("权限不足"), QString(), false); };
    const auto notSaved = [](StorageProblemAlerts& a) { a.layoutNotSaved(QStringLiteral("/d"), QStringLiteral("只读文件系统")); };
    const auto fileRefused = [](StorageProblemAlerts& a) { a.settingsFileRefused(QStringLiteral("锁不是普通文件")); };
    const auto notKept = [](StorageProblemAlerts& a) { a.settingsNotKept(QStringLiteral("设置无法写入")); };
    using Tell = std::function<void(StorageProblemAlerts&)>;
    const struct {
        const char* name;
        Tell first;
        Tell second;
        QStringList titles;
    } cases[] = {
        {"unread layout, then a failed save", notRead, notSaved, {QStringLiteral("布局无法读取"), QStringLiteral("布局无法保存")}},
        {"a failed save, then an unread layout", notSaved, notRead, {QStringLiteral("布局无法保存"), QStringLiteral("布局无法读取")}},
        {"settings file set aside, then not kept", fileRefused, notKept, {QStringLiteral("设置文件异常"), QStringLiteral("设置无法保存")}},
        {"settings not kept, then a file set aside", notKept, fileRefused, {QStringLiteral("设置无法保存"), QStringLiteral("设置文件异常")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertsFixture f;
        c.first(f.alerts);
        f.scheduler.runPending();
        c.second(f.alerts);
        c.first(f.alerts);
        c.second(f.alerts);
        f.scheduler.runPending();
        QStringList titles;
        for (const QString& shown : f.shown)
            titles << shown.section(u'|', 0, 0);
        EXPECT_EQ(titles, c.titles);
    }
}

// A write cut short at the last end, and an arrangement kept beside another copy's newer file: each
// is told once, naming the file that holds the arrangement, and the restore of the Advanced tab is
// offered only for a file it can read.
TEST(StorageProblemAlerts, AnInterruptedWriteAndAnArrangementKeptAsideNameTheFileThatHoldsIt)
{
    const QString file = QStringLiteral("/home/u/.local/share/Corvanta/layout.json");
    const QString copy = QStringLiteral("/home/u/.local/share/Corvanta/layout-interrupted-2026-12-12-101500.json");
    const QString restore = QStringLiteral("“恢复布局...”");
    struct Case {
        const char* what;
        std::function<void(StorageProblemAlerts&)> tell;
        QString title;
        bool offersRestore;
    };
    const Case cases[] = {
        {"cut short, whole", [&](StorageProblemAlerts& a) { a.layoutWriteInterrupted({cutShort(copy, true)}); }, StorageProblemAlerts::interruptedTitle(), true},
        {"cut short, torn", [&](StorageProblemAlerts& a) { a.layoutWriteInterrupted({cutShort(copy, false)}); }, StorageProblemAlerts::interruptedTitle(), false},
        {"kept aside", [&](StorageProblemAlerts& a) { a.layoutKeptAside(file, copy, false); }, StorageProblemAlerts::keptAsideTitle(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlertsFixture f;
        c.tell(f.alerts);
        c.tell(f.alerts);
        f.scheduler.runPending();
        ASSERT_EQ(f.shown.size(), 1);
        EXPECT_TRUE(f.shown[0].startsWith(c.title + u'|'));
        EXPECT_TRUE(f.shown[0].contains(copy));
        EXPECT_EQ(f.shown[0].contains(restore), c.offersRestore);
    }
}

// A write cut short is told as what is true of it: which end left it (the last one, an earlier one,
// the one of the copy this start took over from while it hung, another display's), what it holds
// (that end's last change, or an earlier state) and whether it is newer than the file this start
// read. It is offered to bring back only where it holds something the file does not.
TEST(StorageProblemAlerts, AWriteCutShortIsToldAsWhatItHoldsAndWhoseEndLeftIt)
{
    using Holds = InterruptedWrite::Holds;
    using Newer = InterruptedWrite::Newer;
    const QString copy = QStringLiteral("/home/u/.local/share/Corvanta/layout-interrupted-2026-12-12-101500.json");
    const QString lastEnd = QStringLiteral("上次退出时");
    const QString lastChange = QStringLiteral("包含退出前最后的更改");
    const QString earlier = QStringLiteral("较早时的排列");
    const QString newer = QStringLiteral("比本次启动时读入的排列文件新");
    const QString older = QStringLiteral("比本次启动时读入的排列文件旧");
    const QString restore = QStringLiteral("“恢复布局...”");
    struct Case {
        const char* what;
        Holds holds;
        Newer newerOne;
        bool otherSeat;
        qint64 tookOverFrom;
        QStringList says;
        QStringList never;
        bool offersRestore;
    };
    const Case cases[] = {
        {"killed while a save was written", Holds::lastChange, Newer::kept, false, 0,
         {lastEnd, lastChange, newer, QStringLiteral("找回最后的更改")}, {earlier, QStringLiteral("不一定包含")}, true},
        {"a change came after the save began", Holds::earlierState, Newer::kept, false, 0, {lastEnd, earlier, newer},
         {lastChange, QStringLiteral("找回最后的更改")}, true},
        {"no note says", Holds::unknown, Newer::kept, false, 0, {lastEnd, QStringLiteral("无法确定它是否包含退出前最后的更改"), newer},
         {QStringLiteral("找回最后的更改")}, true},
        {"told by the start that took over from it", Holds::lastChange, Newer::kept, false, 977,
         {QStringLiteral("本次启动时接替的 Corvanta（进程 977）退出时"), lastChange, newer}, {lastEnd}, true},
        {"found by the start after the one that took over", Holds::lastChange, Newer::loaded, false, 0,
         {QStringLiteral("较早的一次退出时，Corvanta（进程 977）"), lastChange, older}, {lastEnd, newer, QStringLiteral("找回最后的更改")}, true},
        {"another display's copy", Holds::lastChange, Newer::kept, true, 0,
         {QStringLiteral("另一个显示器（:1）上的 Corvanta（进程 977）退出时"), lastChange, newer}, {lastEnd}, true},
        {"the same as the file read", Holds::lastChange, Newer::same, false, 0, {lastEnd, QStringLiteral("与本次启动时读入的排列文件相同")},
         {newer, older}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InterruptedWrite write = cutShort(copy, true);
        write.holds = c.holds;
        write.newer = c.newerOne;
        write.writer = 977;
        write.seat = c.otherSeat ? QStringLiteral(":1") : QStringLiteral(":0");
        write.otherSeat = c.otherSeat;
        AlertsFixture f;
        f.alerts.layoutWriteInterrupted({write}, c.tookOverFrom);
        f.scheduler.runPending();
        ASSERT_EQ(f.shown.size(), 1);
        const QString& text = f.shown[0];
        EXPECT_TRUE(text.contains(copy));
        for (const QString& phrase : c.says)
            EXPECT_TRUE(text.contains(phrase)) << phrase.toStdString() << "\n" << text.toStdString();
        for (const QString& phrase : c.never)
            EXPECT_FALSE(text.contains(phrase)) << phrase.toStdString() << "\n" << text.toStdString();
        EXPECT_EQ(text.contains(restore), c.offersRestore);
    }
}

// Writes cut short by several ends (two seats) are told together, each with its end and what it
// holds (one no note speaks of is any copy's); a write that could not be kept is named where it
// stays. Each is told once: a start that
// finds more later (the copy it took over from has gone) tells only those.
TEST(StorageProblemAlerts, SeveralWritesCutShortAreEachToldOnce)
{
    InterruptedWrite here = cutShort(QStringLiteral("/d/layout-interrupted-2026-12-12-101500.json"), true);
    here.holds = InterruptedWrite::Holds::lastChange;
    here.writer = 4320;
    here.seat = QStringLiteral(":0");
    InterruptedWrite there = cutShort(QStringLiteral("/d/layout-interrupted-2026-12-12-101500-2.json"), true);
    there.holds = InterruptedWrite::Holds::lastChange;
    there.writer = 4321;
    there.seat = QStringLiteral(":1");
    there.otherSeat = true;
    InterruptedWrite stuck;
    stuck.left = QStringLiteral("/d/.layout.json.k2x9w8e3.tmp");
    stuck.keepError = ENOSPC;

    AlertsFixture f;
    f.alerts.layoutWriteInterrupted({here, there, stuck});
    f.alerts.layoutWriteInterrupted({here, there, stuck});
    f.scheduler.runPending();
    ASSERT_EQ(f.shown.size(), 1);
    const QString& text = f.shown[0];
    EXPECT_TRUE(text.startsWith(StorageProblemAlerts::interruptedTitle() + u'|'));
    for (const QString& phrase : {here.copy, there.copy, stuck.left, QStringLiteral("上次退出时"),
                                  QStringLiteral("另一个显示器（:1）上的 Corvanta（进程 4321）退出时"), QStringLiteral("无法另存"),
                                  QStringLiteral("某个 Corvanta 退出时（无法确定是哪一个）")})
        EXPECT_TRUE(text.contains(phrase)) << phrase.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("包含退出前最后的更改")), 2);

    InterruptedWrite later = cutShort(QStringLiteral("/d/layout-interrupted-2026-12-12-101530.json"), true);
    later.writer = 977;
    f.alerts.layoutWriteInterrupted({here, later}, 977);
    f.scheduler.runPending();
    ASSERT_EQ(f.shown.size(), 2);
    EXPECT_TRUE(f.shown[1].contains(later.copy));
    EXPECT_TRUE(f.shown[1].contains(QStringLiteral("本次启动时接替的 Corvanta（进程 977）退出时")));
    EXPECT_FALSE(f.shown[1].contains(here.copy));
}

// An arrangement kept beside another copy's newer file counts as told once its alert shows, and
// not before: not while it waits for the screen, and not at all when the process ends first (the
// next start tells it then). Those a copy left untold are told at a start in one alert naming each.
TEST(StorageProblemAlerts, AnArrangementKeptAsideCountsAsToldOnlyOnceItsAlertShows)
{
    const QString file = QStringLiteral("/home/u/.local/share/Corvanta/layout.json");
    const QString copy = QStringLiteral("/home/u/.local/share/Corvanta/layout-kept-2026-12-12-101500.json");
    const QString other = QStringLiteral("/home/u/.local/share/Corvanta/layout-kept-2026-12-12-101502.json");
    struct Case {
        const char* what;
        std::function<void(StorageProblemAlerts&)> tell;
        QStringList copies;
        bool endFirst;
    };
    const Case cases[] = {
        {"kept while running", [&](StorageProblemAlerts& a) { a.layoutKeptAside(file, copy, false); }, {copy}, false},
        {"kept while running, the end before its turn", [&](StorageProblemAlerts& a) { a.layoutKeptAside(file, copy, false); }, {copy}, true},
        {"kept by copies that ended before telling", [&](StorageProblemAlerts& a) { a.earlierArrangementsKeptAside(file, {copy, other}); },
         {copy, other}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlertsFixture f;
        c.tell(f.alerts);
        f.terminating = c.endFirst;
        f.scheduler.runPending();
        EXPECT_TRUE(f.told.isEmpty());
        if (c.endFirst) {
            EXPECT_TRUE(f.shown.isEmpty());
            continue;
        }
        ASSERT_EQ(f.shown.size(), 1);
        EXPECT_TRUE(f.shown[0].startsWith(StorageProblemAlerts::keptAsideTitle() + u'|'));
        for (const QString& kept : c.copies)
            EXPECT_TRUE(f.shown[0].contains(kept)) << kept.toStdString();
        ASSERT_TRUE(f.showing[0]);
        f.showing[0]();
        EXPECT_EQ(f.told, c.copies);
    }
}

// Where no lock of the layout's writes can be had, the user is told once, with the file, why, and
// the folder to look at.
TEST(StorageProblemAlerts, WritesNoLockGuardsAreToldOnceWithTheFileAndWhy)
{
    AlertsFixture f;
    const QString file = QStringLiteral("/home/u/.local/share/Corvanta/layout.json");
    const QString problem = QStringLiteral("写入锁文件无法打开：权限不够；文件夹的写入锁无法取得：权限不够");
    f.alerts.layoutWritesUnguarded(file, problem);
    f.alerts.layoutWritesUnguarded(file, problem);
    f.scheduler.runPending();
    ASSERT_EQ(f.shown.size(), 1);
    EXPECT_TRUE(f.shown[0].startsWith(StorageProblemAlerts::unguardedTitle() + u'|'));
    EXPECT_TRUE(f.shown[0].contains(file + QStringLiteral(" 的写入锁无法取得（") + problem + QStringLiteral("）"))) << f.shown[0].toStdString();
    EXPECT_TRUE(f.shown[0].contains(QStringLiteral("/home/u/.local/share/Corvanta 的权限"))) << f.shown[0].toStdString();
}
