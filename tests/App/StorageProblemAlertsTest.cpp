#include "App/StorageProblemAlerts.h"

#include "Support/VirtualScheduler.h"

#include <QStringList>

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
        {"cut short, whole", [&](StorageProblemAlerts& a) { a.layoutWriteInterrupted(copy, true, true); }, StorageProblemAlerts::interruptedTitle(), true},
        {"cut short, torn", [&](StorageProblemAlerts& a) { a.layoutWriteInterrupted(copy, false, false); }, StorageProblemAlerts::interruptedTitle(), false},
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

// A write cut short is told as what it holds: the last change only when it holds it; an earlier
// arrangement is offered for what it is, never as the last change.
TEST(StorageProblemAlerts, AWriteCutShortIsToldAsTheLastChangeOnlyWhenItHoldsIt)
{
    const QString copy = QStringLiteral("/home/u/.local/share/Corvanta/layout-interrupted-2026-12-12-101500.json");
    for (const bool lastChange : {true, false}) {
        SCOPED_TRACE(lastChange ? "the last change" : "an earlier arrangement");
        AlertsFixture f;
        f.alerts.layoutWriteInterrupted(copy, true, lastChange);
        f.scheduler.runPending();
        ASSERT_EQ(f.shown.size(), 1);
        EXPECT_TRUE(f.shown[0].contains(copy));
        EXPECT_EQ(f.shown[0].contains(QStringLiteral("包含退出前最后的更改")), lastChange);
        EXPECT_EQ(f.shown[0].contains(QStringLiteral("找回最后的更改")), lastChange);
        EXPECT_EQ(f.shown[0].contains(QStringLiteral("不一定包含最后的更改")), !lastChange);
    }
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
