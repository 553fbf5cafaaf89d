// The delete badge's flow over a root view: tickets, the sheet's states, the result alerts.
#include "Views/DeleteRequestFlow.h"
#include "Views/GridHosts.h"
#include "Views/TilehallGridView.h"
#include "Views/RootViewTestKit.h"
#include "Views/UninstallConfirmationSheet.h"
#include "Views/UninstallReasonText.h"
#include "common/LogCapture.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace corvanta::test {
namespace {

using Uninstall::ItemOutcome;
using Uninstall::UninstallOutcome;
using Uninstall::UninstallPlan;

class DeleteRequestFlowTest : public RootViewTest {
protected:
    AppItem inkpad = app(QStringLiteral("Inkpad"));
    AppItem quill = app(QStringLiteral("Quill"));
    UninstallConfirmationSheet sheet{QStringLiteral("/fx/home")};
    std::unique_ptr<DeleteRequestFlow> flow;
    quint64 nextTicket = 0;
    QList<std::pair<quint64, std::function<void(quint64, UninstallPlan)>>> scans;
    QList<quint64> cancelled;
    QList<std::pair<UninstallPlan, bool>> uninstalls;
    std::function<void(UninstallOutcome)> finishUninstall;
    QList<UninstallAlert> alerts;
    int sheetShows = 0, sheetHides = 0;

    void SetUp() override
    {
        storeWithPages({page({PageEntry::app(inkpad), PageEntry::app(quill)})});
        makeView();
        DeleteRequestFlow::Dependencies deps;
        deps.root = view;
        deps.engine = &engine;
        deps.sheet = &sheet;
        deps.home = QStringLiteral("/fx/home");
        deps.isProtected = [](const AppItem& a) { return a.bundleIdentifier.startsWith(QStringLiteral("com.apple.")); };
        deps.makePlan = [this](const AppItem&, std::function<void(quint64, UninstallPlan)> done) {
            scans.append({++nextTicket, std::move(done)});
            return nextTicket;
        };
        deps.cancelPlan = [this](quint64 ticket) { cancelled << ticket; };
        deps.uninstall = [this](const UninstallPlan& plan, bool includeApp, std::function<void(UninstallOutcome)> done) {
            uninstalls.append({plan, includeApp});
            finishUninstall = std::move(done);
        };
        deps.openSystemSettings = [](const QString&) {};
        deps.showSheet = [this](UninstallConfirmationSheet*, bool visible) { visible ? ++sheetShows : ++sheetHides; };
        deps.runAlert = [this](const UninstallAlert& alert) {
            // The grid is already updated when the alert comes up.
            alertSawInkpad = appInLayout(inkpad.id);
            alerts << alert;
        };
        deps.isEnding = [this] { return ending; };
        flow = std::make_unique<DeleteRequestFlow>(std::move(deps));
    }
    void TearDown() override { flow.reset(); }

    bool alertSawInkpad = true;
    bool ending = false;
    bool appInLayout(const QUuid& id) const
    {
        for (const auto& p : store->layout().pages) {
            for (const auto& entry : p.entries) {
                if (entry.isApp() && entry.asApp()->id == id)
                    return true;
            }
        }
        return false;
    }
    // The sheet for `a` answered with its plan (the scan at `scan`) and confirmed, the bundle with it.
    void confirmUninstallOf(const AppItem& a, qsizetype scan)
    {
        flow->requestDelete(a);
        scans[scan].second(scans[scan].first, planFor(a));
        sheet.onConfirm(sheet.plan().value(), true);
        QCoreApplication::processEvents();
    }
    UninstallPlan planFor(const AppItem& a) const
    {
        UninstallPlan plan;
        plan.app = a;
        plan.appSize = 1000;
        Uninstall::ResidualItem cache;
        cache.url = QUrl::fromLocalFile(QStringLiteral("/fx/home/Library/Caches/") + a.bundleIdentifier);
        cache.kind = Uninstall::ResidualKind::cache;
        cache.evidence = Uninstall::MatchEvidence::bundleIdentifier;
        plan.residuals = {cache};
        return plan;
    }
};

TEST_F(DeleteRequestFlowTest, PlansOfEarlierOrCancelledRequestsAreDroppedWithALogLine)
{
    LogCapture log;
    flow->requestDelete(inkpad);
    EXPECT_TRUE(log.contains(QStringLiteral("Delete requested: Inkpad (com.example.inkpad) — building plan")));
    EXPECT_EQ(view->uninstallScanningApp(), inkpad);
    EXPECT_TRUE(engine.suppressScrollPaging);
    EXPECT_DOUBLE_EQ(engine.modalScrimOpacity(), 0.35);
    EXPECT_EQ(sheet.scanningApp(), inkpad);

    // A second request replaces the first: its scan is cancelled and its late plan never shows.
    flow->requestDelete(quill);
    EXPECT_EQ(cancelled, QList<quint64>{1});
    scans[0].second(scans[0].first, planFor(inkpad));
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstall plan dropped — request replaced or cancelled: Inkpad")));
    EXPECT_EQ(sheet.scanningApp(), quill);
    EXPECT_FALSE(sheet.plan().has_value());

    scans[1].second(scans[1].first, planFor(quill));
    EXPECT_FALSE(view->uninstallScanningApp().has_value());
    EXPECT_TRUE(view->hasUninstallPlan());
    ASSERT_TRUE(sheet.plan().has_value());
    EXPECT_EQ(sheet.plan()->app, quill);
    EXPECT_EQ(sheetHides, 0); // the sheet stayed up from the first request to the plan

    // Cancelled during the scan (the root view's Esc): the plan that still comes is dropped, the
    // sheet stays away and the overlay's paging and scrim come back.
    flow->requestDelete(inkpad);
    EXPECT_TRUE(view->handleEscape());
    EXPECT_EQ(cancelled.last(), scans[2].first);
    EXPECT_FALSE(view->showsUninstallSheet());
    EXPECT_FALSE(engine.suppressScrollPaging);
    EXPECT_DOUBLE_EQ(engine.modalScrimOpacity(), 0);
    EXPECT_EQ(sheetHides, 1);
    scans[2].second(scans[2].first, planFor(inkpad));
    EXPECT_FALSE(view->showsUninstallSheet());
    EXPECT_FALSE(sheet.plan().has_value() && sheet.plan()->app == inkpad);
}

TEST_F(DeleteRequestFlowTest, ProtectedApplicationsGetNoSheet)
{
    LogCapture log;
    const AppItem system = makeApp(QStringLiteral("Notes"), QStringLiteral("com.apple.Notes"), QStringLiteral("/Applications/Notes.app"));
    flow->requestDelete(system);
    EXPECT_TRUE(log.contains(QStringLiteral("Delete rejected (protected app): Notes")));
    EXPECT_TRUE(scans.isEmpty());
    EXPECT_FALSE(view->showsUninstallSheet());
    EXPECT_EQ(sheetShows, 0);
}

TEST_F(DeleteRequestFlowTest, ConfirmedUninstallRemovesTheApplicationBeforeTheAlert)
{
    LogCapture log;
    flow->requestDelete(inkpad);
    scans[0].second(scans[0].first, planFor(inkpad));
    sheet.onConfirm(sheet.plan().value(), true);
    EXPECT_FALSE(view->showsUninstallSheet());
    QCoreApplication::processEvents();
    ASSERT_EQ(uninstalls.size(), 1);

    UninstallOutcome outcome;
    outcome.result.appDeleted = true;
    outcome.result.failedURLs = {uninstalls[0].first.residuals[0].url};
    outcome.result.residualOutcomes = {{uninstalls[0].first.residuals[0].url, ItemOutcome::Status::failed,
                                        QString::fromLocal8Bit(std::strerror(EACCES)), 0, EACCES}};
    finishUninstall(outcome);
    EXPECT_FALSE(appInLayout(inkpad.id));
    EXPECT_FALSE(alertSawInkpad);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, QStringLiteral("「Inkpad」已删除"));
    EXPECT_EQ(alerts[0].informativeText, QStringLiteral("但有 1 项残留清理失败（可能权限不足），可稍后手动清理。\n"
                                                         "• ~/Library/Caches/com.example.inkpad：权限不足"));
    EXPECT_TRUE(log.contains(QStringLiteral("Delete completed: Inkpad — residuals 0 deleted / 1 failed")));
}

// The uninstalled application leaves on the reorder spring: the cell after it glides into the freed
// slot instead of jumping there.
TEST_F(DeleteRequestFlowTest, TheCellsAfterAnUninstalledApplicationGlideIntoItsSlot)
{
    show();
    scheduler.advance(1.0);
    TilehallGridView* grid = view->hosts()->pageView(0);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->appCell(quill.id), nullptr);
    const QPointF first = grid->appCell(inkpad.id)->pos();
    const QPointF second = grid->appCell(quill.id)->pos();
    ASSERT_NE(first, second);

    flow->requestDelete(inkpad);
    scans[0].second(scans[0].first, planFor(inkpad));
    sheet.onConfirm(sheet.plan().value(), true);
    QCoreApplication::processEvents();
    ASSERT_EQ(uninstalls.size(), 1);
    UninstallOutcome outcome;
    outcome.result.appDeleted = true;
    outcome.result.deletedCount = 1;
    finishUninstall(outcome);

    grid = view->hosts()->pageView(0);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->appCell(inkpad.id), nullptr);
    ASSERT_NE(grid->appCell(quill.id), nullptr);
    EXPECT_EQ(grid->appCell(quill.id)->pos(), second); // still where it was
    EXPECT_TRUE(grid->isSettling());
    scheduler.advance(0.05);
    const double x = grid->appCell(quill.id)->pos().x();
    EXPECT_LT(x, second.x());
    EXPECT_GT(x, first.x()); // on its way, not there yet
    scheduler.advance(1.0);
    EXPECT_EQ(grid->appCell(quill.id)->pos(), first);
    EXPECT_FALSE(grid->isSettling());
}

TEST_F(DeleteRequestFlowTest, BundleRemovedPartWayLosesItsTileAndTheAlertSaysWhatRemains)
{
    LogCapture log;
    confirmUninstallOf(inkpad, 0);
    ASSERT_EQ(uninstalls.size(), 1);

    UninstallOutcome outcome;
    outcome.error = Uninstall::UninstallError::appDeleteFailed(QStringLiteral("Permission denied"), EACCES);
    outcome.result.appPartlyRemoved = true;
    outcome.result.appRemainingPath = QStringLiteral("/fx/home/Applications/Inkpad.app");
    finishUninstall(outcome);
    EXPECT_FALSE(appInLayout(inkpad.id));
    EXPECT_FALSE(alertSawInkpad);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, QStringLiteral("「Inkpad」未能完全删除"));
    EXPECT_EQ(alerts[0].informativeText,
              QStringLiteral("应用已被部分删除，无法再启动；剩余部分仍在 ~/Applications/Inkpad.app（可能权限不足），可稍后手动删除。\n"
                             "应用删除失败：权限不足\n"
                             "应用本体未能完全删除，以下勾选的 1 项残留已保留：\n"
                             "• ~/Library/Caches/com.example.inkpad"));
    EXPECT_TRUE(alerts[0].critical);
    EXPECT_TRUE(log.contains(QStringLiteral("Delete failed: Inkpad — 应用删除失败：Permission denied")));

    // A failure that left the bundle whole keeps the tile.
    confirmUninstallOf(quill, 1);
    UninstallOutcome whole;
    whole.error = Uninstall::UninstallError::appDeleteFailed(QStringLiteral("Permission denied"), EACCES);
    finishUninstall(whole);
    EXPECT_TRUE(appInLayout(quill.id));
    EXPECT_EQ(alerts.last().message, QStringLiteral("删除「Quill」失败"));
    EXPECT_EQ(alerts.last().informativeText, QStringLiteral("应用删除失败：权限不足\n"
                                                            "应用本体未删除，以下勾选的 1 项残留已保留：\n"
                                                            "• ~/Library/Caches/com.example.quill"));
}

// A bundle taken out of its place whole but not emptied (a program kept writing into it) is no
// longer where it was: its tile goes, and the alert says where the rest lies (under a hidden name,
// in the application folder it was in), what stood in the way, and who may remove it: this user,
// at a later uninstall or start or by hand; only an administrator; or nobody before a mark is
// cleared.
TEST_F(DeleteRequestFlowTest, ABundleSetAsideLosesItsTileAndTheAlertSaysWhereTheRestLiesAndWhoMayRemoveIt)
{
    confirmUninstallOf(inkpad, 0);
    ASSERT_EQ(uninstalls.size(), 1);

    const QString aside = QStringLiteral("/fx/home/Applications/.corvanta-removing-1f2e");
    UninstallOutcome outcome;
    outcome.error = Uninstall::UninstallError::appDeleteFailed(QString::fromLocal8Bit(std::strerror(ENOTEMPTY)), ENOTEMPTY);
    outcome.error->blockedAt = aside + QStringLiteral("/Contents/Data");
    outcome.result.appSetAsidePath = aside;
    outcome.result.deletedCount = 1;
    outcome.result.residualOutcomes = {ItemOutcome{planFor(inkpad).residuals[0].url, ItemOutcome::Status::deleted, {}, 3, 0}};
    finishUninstall(outcome);
    EXPECT_FALSE(appInLayout(inkpad.id));
    EXPECT_FALSE(alertSawInkpad);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, QStringLiteral("「Inkpad」未能完全删除"));
    EXPECT_EQ(alerts[0].informativeText,
              QStringLiteral("应用已从网格中移除；未能删除的部分已改为隐藏名称，仍在原应用程序文件夹中：\n"
                             "/fx/home/Applications/.corvanta-removing-1f2e\n"
                             "应用删除失败：文件夹不为空\n"
                             "受阻于：~/Applications/.corvanta-removing-1f2e/Contents/Data\n"
                             "可能仍有程序在向其中写入文件。\n"
                             "下次卸载或启动 Corvanta 时会再次尝试删除它，也可手动删除。\n"
                             "已清理 1 项残留。"));
    EXPECT_TRUE(alerts[0].critical);

    // What only an administrator may remove, or nobody before a mark is cleared, is said so, with
    // the exact path; no later attempt of Corvanta's is promised, nor a removal by hand.
    const struct {
        const char* name;
        QString keptBy;
        bool administrator;
        QString said;
    } kept[] = {
        {"root's folder inside", aside + QStringLiteral("/Contents/Journal"), true,
         aside + QStringLiteral("/Contents/Journal，只有管理员才能删除它。")},
        {"a mark inside", aside + QStringLiteral("/Contents/log 带有不可更改标记，请先清除该标记"), false,
         aside + QStringLiteral("/Contents/log 带有不可更改标记，请先清除该标记。")},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.name);
        UninstallOutcome root = outcome;
        root.result.appSetAsideKeptBy = c.keptBy;
        root.result.appSetAsideNeedsAdministrator = c.administrator;
        const auto alert = uninstallResultAlert(planFor(inkpad), true, root, QStringLiteral("/fx/home"));
        ASSERT_TRUE(alert.has_value());
        const QStringList lines = alert->informativeText.split(u'\n');
        EXPECT_EQ(lines.value(1), aside); // whole, for an administrator to type
        EXPECT_TRUE(lines.contains(c.said)) << alert->informativeText.toStdString();
        EXPECT_FALSE(alert->informativeText.contains(QStringLiteral("再次尝试删除"))) << alert->informativeText.toStdString();
        EXPECT_FALSE(alert->informativeText.contains(QStringLiteral("手动删除"))) << alert->informativeText.toStdString();
    }

    // Cut short by the end once it had left its place: the tile goes, and nobody is told.
    LogCapture log;
    confirmUninstallOf(quill, 1);
    UninstallOutcome cut;
    cut.result.stopped = true;
    cut.result.appSetAsidePath = QStringLiteral("/fx/home/Applications/.corvanta-removing-2a");
    finishUninstall(cut);
    EXPECT_FALSE(appInLayout(quill.id));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Delete cut short: Quill — 程序正在退出，应用已改为隐藏名称 "
                                            "/fx/home/Applications/.corvanta-removing-2a，剩余部分将在下次启动时再次尝试删除")));
}

// An emptying in place (an overlay's lower layer) that stopped before the Info.plist and the
// executable leaves an application that still starts: it keeps its tile, and the alert says what
// is left, never that it cannot start. One whose executable went loses its tile as before.
TEST_F(DeleteRequestFlowTest, ABundleThatStillStartsKeepsItsTile)
{
    confirmUninstallOf(inkpad, 0);
    UninstallOutcome outcome;
    outcome.error = Uninstall::UninstallError::appDeleteFailed(QString::fromLocal8Bit(std::strerror(ENOTEMPTY)), ENOTEMPTY);
    outcome.error->blockedAt = QStringLiteral("/fx/home/Applications/Inkpad.app/Contents/Resources");
    outcome.result.appPartlyRemoved = true;
    outcome.result.appStillStarts = true;
    outcome.result.appRemainingPath = QStringLiteral("/fx/home/Applications/Inkpad.app");
    finishUninstall(outcome);
    EXPECT_TRUE(appInLayout(inkpad.id));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, QStringLiteral("「Inkpad」未能完全删除"));
    EXPECT_EQ(alerts[0].informativeText,
              QStringLiteral("应用只删除了一部分：Info.plist 和可执行文件仍在，应用仍可启动，因此仍保留在网格中；"
                             "其余部分仍在 ~/Applications/Inkpad.app，可再次卸载以删除。\n"
                             "应用删除失败：文件夹不为空\n"
                             "受阻于：~/Applications/Inkpad.app/Contents/Resources\n"
                             "应用本体未能完全删除，以下勾选的 1 项残留已保留：\n"
                             "• ~/Library/Caches/com.example.inkpad"));
    EXPECT_FALSE(alerts[0].informativeText.contains(QStringLiteral("无法再启动")));

    confirmUninstallOf(quill, 1);
    outcome.result.appStillStarts = false;
    finishUninstall(outcome);
    EXPECT_FALSE(appInLayout(quill.id));
}

// The bundle went, but a program made a folder at its path again meanwhile: the alert says so
// (the application went; what is there now is still listed and can be uninstalled in turn), and
// the tile stays, as the grid lists that folder.
TEST_F(DeleteRequestFlowTest, AFolderMadeAtTheBundlesPathAgainKeepsTheTileAndIsTold)
{
    confirmUninstallOf(inkpad, 0);
    UninstallOutcome outcome;
    outcome.result.appDeleted = true;
    outcome.result.appRemadeAt = QStringLiteral("/fx/home/Applications/Inkpad.app");
    outcome.result.deletedCount = 1;
    finishUninstall(outcome);
    EXPECT_TRUE(appInLayout(inkpad.id));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, QStringLiteral("「Inkpad」已删除"));
    EXPECT_EQ(alerts[0].informativeText,
              QStringLiteral("但删除期间有程序在原位置重新建立了文件夹 ~/Applications/Inkpad.app，它仍显示在网格中，可再次卸载以删除它。"));
    EXPECT_FALSE(alerts[0].critical);

    // With leftovers that failed as well, both are told.
    const QUrl cache = planFor(inkpad).residuals[0].url;
    outcome.result.deletedCount = 0;
    outcome.result.failedURLs = {cache};
    outcome.result.residualOutcomes = {{cache, ItemOutcome::Status::failed, {}, 0, EACCES}};
    const auto both = uninstallResultAlert(planFor(inkpad), true, outcome, QStringLiteral("/fx/home"));
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->informativeText,
              QStringLiteral("但删除期间有程序在原位置重新建立了文件夹 ~/Applications/Inkpad.app，它仍显示在网格中，可再次卸载以删除它。\n"
                             "另有 1 项残留清理失败（可能权限不足），可稍后手动清理。\n"
                             "• ~/Library/Caches/com.example.inkpad：权限不足"));
}

// Where the programs using what is left of a bundle set aside are known, the alert names each by
// its name and process id (the first three, and how many in all) in place of saying only that a
// program may still be writing into it.
TEST_F(DeleteRequestFlowTest, TheAlertOfABundleSetAsideNamesTheProgramsUsingIt)
{
    const UninstallPlan plan = planFor(inkpad);
    UninstallOutcome outcome;
    outcome.error = Uninstall::UninstallError::appDeleteFailed(QString::fromLocal8Bit(std::strerror(ENOTEMPTY)), ENOTEMPTY);
    outcome.result.appSetAsidePath = QStringLiteral("/fx/home/Applications/.corvanta-removing-1f2e");
    outcome.result.appSetAsideUsers = {{4242, QStringLiteral("sh")}, {4243, QStringLiteral("tail")}};
    auto alert = uninstallResultAlert(plan, true, outcome, QStringLiteral("/fx/home"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->informativeText.contains(QStringLiteral("\n仍在使用其中文件的程序：sh（进程 4242）、tail（进程 4243）。\n")))
        << alert->informativeText.toStdString();
    EXPECT_FALSE(alert->informativeText.contains(QStringLiteral("可能仍有程序在向其中写入文件")));

    outcome.result.appSetAsideUsers = {{1, QStringLiteral("a")}, {2, QString()}, {3, QStringLiteral("c")}, {4, QStringLiteral("d")}};
    alert = uninstallResultAlert(plan, true, outcome, QStringLiteral("/fx/home"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->informativeText.contains(QStringLiteral("\n仍在使用其中文件的程序：a（进程 1）、进程 2、c（进程 3） 等 4 个。\n")))
        << alert->informativeText.toStdString();
}

// A leftover that left its place whole and could not be emptied: its line says where the rest lies
// and that a later sweep takes it, or, where this user may not remove it, that an administrator
// must, with the exact path.
TEST_F(DeleteRequestFlowTest, ALeftoverSetAsideIsToldWhereItsRestLiesAndWhoCanRemoveIt)
{
    const UninstallPlan plan = planFor(inkpad);
    ItemOutcome aside{plan.residuals[0].url, ItemOutcome::Status::failed, {}, 2, ENOTEMPTY};
    aside.blockedAt = QStringLiteral("/fx/home/Library/Caches/.corvanta-removing-3c");
    aside.setAsidePath = QStringLiteral("/fx/home/Library/Caches/.corvanta-removing-3c");
    UninstallOutcome outcome;
    outcome.result.appDeleted = true;
    outcome.result.failedURLs = {plan.residuals[0].url};
    outcome.result.residualOutcomes = {aside};
    const QString line = QStringLiteral("但有 1 项残留清理失败，可稍后手动清理。\n"
                                        "• ~/Library/Caches/com.example.inkpad：文件夹不为空（其中 2 项已删除）\n");
    auto alert = uninstallResultAlert(plan, true, outcome, QStringLiteral("/fx/home"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, QStringLiteral("「Inkpad」已删除"));
    EXPECT_EQ(alert->informativeText, line
                                          + QStringLiteral("  该残留已整体移出原处，未能删除的部分暂存于 ~/Library/Caches/.corvanta-removing-3c，"
                                                           "下次卸载或启动 Corvanta 时会再次尝试删除。"));

    outcome.result.residualOutcomes[0].setAsideNeedsAdministrator = true;
    alert = uninstallResultAlert(plan, true, outcome, QStringLiteral("/fx/home"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText, line
                                          + QStringLiteral("  该残留已整体移出原处，未能删除的部分在 /fx/home/Library/Caches/.corvanta-removing-3c，"
                                                           "当前用户无权删除，需要管理员删除。"));
}

// Once the end is asked for, a confirmation closes the sheet as 取消 would and starts nothing, also
// when the end comes between the confirmation and the start of the deletion.
TEST_F(DeleteRequestFlowTest, NoUninstallStartsOnceTheEndIsAsked)
{
    flow->requestDelete(inkpad);
    scans[0].second(scans[0].first, planFor(inkpad));
    ending = true;
    sheet.onConfirm(sheet.plan().value(), true);
    EXPECT_FALSE(view->showsUninstallSheet());
    EXPECT_EQ(sheetHides, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(uninstalls.isEmpty());

    ending = false;
    flow->requestDelete(quill);
    scans[1].second(scans[1].first, planFor(quill));
    sheet.onConfirm(sheet.plan().value(), true);
    ending = true;
    QCoreApplication::processEvents();
    EXPECT_TRUE(uninstalls.isEmpty());
    EXPECT_TRUE(appInLayout(inkpad.id) && appInLayout(quill.id));

    // The end comes while the deletion runs: the application stays in the grid, no alert, and the
    // deletion is not reported completed.
    ending = false;
    LogCapture log;
    flow->requestDelete(inkpad);
    scans[2].second(scans[2].first, planFor(inkpad));
    sheet.onConfirm(sheet.plan().value(), true);
    QCoreApplication::processEvents();
    ASSERT_EQ(uninstalls.size(), 1);
    UninstallOutcome stopped;
    stopped.result.stopped = true;
    stopped.result.appPartlyRemoved = true;
    finishUninstall(stopped);
    EXPECT_TRUE(appInLayout(inkpad.id));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("Delete completed")));
    EXPECT_TRUE(log.contains(QStringLiteral("Delete cut short: Inkpad")));
}

// The titles say what happened: "应用本体未删除" only where the bundle was chosen; leftovers that went
// before the bundle failed are counted, those that failed named; an uninstall cut short by the
// program's end raises nothing.
TEST(UninstallResultAlert, TitlesSayWhatHappenedToTheBundle)
{
    UninstallPlan plan;
    plan.app.name = QStringLiteral("Inkpad");
    Uninstall::ResidualItem cache;
    cache.url = QUrl::fromLocalFile(QStringLiteral("/h/Library/Caches/x"));
    plan.residuals = {cache};
    UninstallOutcome swapped;
    swapped.error = Uninstall::UninstallError::appDeleteFailed(QStringLiteral("应用标识不符：/h/Applications/Inkpad.app"));
    swapped.result.residualOutcomes = {{cache.url, ItemOutcome::Status::skipped, {}, 0}};
    const auto unchosen = uninstallResultAlert(plan, false, swapped, QStringLiteral("/h"));
    ASSERT_TRUE(unchosen.has_value());
    EXPECT_EQ(unchosen->message, QStringLiteral("未能清理「Inkpad」的残留"));
    EXPECT_FALSE(unchosen->informativeText.contains(QStringLiteral("应用本体未删除")));
    EXPECT_TRUE(unchosen->informativeText.contains(QStringLiteral("以下勾选的 1 项残留已保留")));
    const auto chosen = uninstallResultAlert(plan, true, swapped, QStringLiteral("/h"));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->message, QStringLiteral("删除「Inkpad」失败"));
    EXPECT_TRUE(chosen->informativeText.contains(QStringLiteral("应用本体未删除，以下勾选的 1 项残留已保留")));

    const QUrl logs = QUrl::fromLocalFile(QStringLiteral("/h/Library/Logs/y"));
    Uninstall::ResidualItem logItem;
    logItem.url = logs;
    plan.residuals << logItem;
    UninstallOutcome afterLeftovers;
    afterLeftovers.error = Uninstall::UninstallError::appDeleteFailed(QString(), EBUSY);
    afterLeftovers.result.deletedCount = 1;
    afterLeftovers.result.failedURLs = {logs};
    afterLeftovers.result.residualOutcomes = {{cache.url, ItemOutcome::Status::deleted, {}, 0},
                                              {logs, ItemOutcome::Status::failed, {}, 0, EACCES}};
    const auto alert = uninstallResultAlert(plan, true, afterLeftovers, QStringLiteral("/h"));
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->informativeText, QStringLiteral("应用删除失败：正在被使用\n已清理 1 项残留，有 1 项残留清理失败：\n"
                                                     "• ~/Library/Logs/y：权限不足"));

    UninstallOutcome stopped;
    stopped.result.stopped = true;
    stopped.result.failedURLs = {logs};
    EXPECT_FALSE(uninstallResultAlert(plan, true, stopped, QStringLiteral("/h")).has_value());
}

// Refusals are not put down to missing rights and name their path once; a failure part-way says
// what went already, and a tree too deep is not called a link loop.
TEST(UninstallResultAlert, RefusalsAndPartialFailuresAreToldAsTheyAre)
{
    UninstallPlan plan;
    plan.app.name = QStringLiteral("Inkpad");
    const QUrl mount = QUrl::fromLocalFile(QStringLiteral("/h/Library/Caches/x"));
    const QUrl linked = QUrl::fromLocalFile(QStringLiteral("/h/Library/Logs/y"));
    const QUrl deep = QUrl::fromLocalFile(QStringLiteral("/h/Library/Application Support/Deep"));
    UninstallOutcome outcome;
    outcome.result.appDeleted = true;
    outcome.result.failedURLs = {mount, linked, deep};
    outcome.result.residualOutcomes = {
        {mount, ItemOutcome::Status::refused, QStringLiteral("拒绝删除挂载点：/h/Library/Caches/x"), 0},
        {linked, ItemOutcome::Status::refused, QStringLiteral("拒绝删除经由链接到达的路径：/h/Library/Logs/y"), 0},
        {deep, ItemOutcome::Status::failed, QStringLiteral("the folder is nested too deeply"), 300},
    };
    const auto alert = uninstallResultAlert(plan, true, outcome, QStringLiteral("/h"));
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->informativeText, QStringLiteral("但有 3 项残留清理失败，可稍后手动清理。\n"
                                                     "• ~/Library/Caches/x：拒绝删除挂载点\n"
                                                     "• ~/Library/Logs/y：拒绝删除经由链接到达的路径\n"
                                                     "• ~/Library/Application Support/Deep：文件夹层级超过 256 层，过深的部分未删除（其中 300 项已删除）"));

    // A bundle refused for a mount inside it: no word of rights either.
    UninstallOutcome refused;
    refused.error = Uninstall::UninstallError::appDeleteFailed(QStringLiteral("a mount point lies inside"));
    refused.result.appPartlyRemoved = true;
    refused.result.appRemainingPath = QStringLiteral("/h/Applications/Inkpad.app");
    const auto partial = uninstallResultAlert(plan, true, refused, QStringLiteral("/h"));
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->informativeText, QStringLiteral("应用已被部分删除，无法再启动；剩余部分仍在 ~/Applications/Inkpad.app，可稍后手动删除。\n"
                                                       "应用删除失败：其中有挂载点，已拒绝删除"));
}

// A deletion that failed part-way (something changed after the check) names what stood in the way
// inside the bundle or leftover, not only the bundle; a mark is told as what it is, never as
// missing rights.
TEST(UninstallResultAlert, NamesWhatStoodInTheWay)
{
    UninstallPlan plan;
    plan.app.name = QStringLiteral("Inkpad");
    UninstallOutcome denied;
    denied.error = Uninstall::UninstallError::appDeleteFailed(QString::fromLocal8Bit(std::strerror(EACCES)), EACCES);
    denied.error->blockedAt = QStringLiteral("/h/Applications/Inkpad.app/Contents/Resources/locked/data");
    denied.result.appPartlyRemoved = true;
    denied.result.appRemainingPath = QStringLiteral("/h/Applications/Inkpad.app");
    const auto partial = uninstallResultAlert(plan, true, denied, QStringLiteral("/h"));
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->informativeText,
              QStringLiteral("应用已被部分删除，无法再启动；剩余部分仍在 ~/Applications/Inkpad.app（可能权限不足），可稍后手动删除。\n"
                             "应用删除失败：权限不足\n受阻于：~/Applications/Inkpad.app/Contents/Resources/locked/data"));

    UninstallOutcome marked;
    marked.error = Uninstall::UninstallError::appDeleteFailed(QStringLiteral("the item is marked immutable or append-only"));
    marked.error->blockedAt = QStringLiteral("/h/Applications/Inkpad.app/Contents/Resources/Inkpad.icns");
    marked.result.appPartlyRemoved = true;
    marked.result.appRemainingPath = QStringLiteral("/h/Applications/Inkpad.app");
    const auto mark = uninstallResultAlert(plan, true, marked, QStringLiteral("/h"));
    ASSERT_TRUE(mark.has_value());
    EXPECT_TRUE(mark->informativeText.contains(QStringLiteral("不可更改标记"))) << mark->informativeText.toStdString();
    EXPECT_TRUE(mark->informativeText.contains(QStringLiteral("受阻于：~/Applications/Inkpad.app/Contents/Resources/Inkpad.icns")));
    EXPECT_FALSE(mark->informativeText.contains(QStringLiteral("权限不足"))) << mark->informativeText.toStdString();

    // The name the bundle is set aside under taken: the entry holding it is what stood in the way.
    UninstallOutcome taken;
    taken.error = Uninstall::UninstallError::appDeleteFailed(QStringLiteral("a file holds the name it is set aside under"), EEXIST);
    taken.error->blockedAt = QStringLiteral("/h/Applications/.corvanta-removing-1a");
    const auto named = uninstallResultAlert(plan, true, taken, QStringLiteral("/h"));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->message, QStringLiteral("删除「Inkpad」失败"));
    EXPECT_EQ(named->informativeText, QStringLiteral("应用删除失败：删除前须先改用的隐藏名称已被一个文件占用，请先移走该文件\n"
                                                     "受阻于：~/Applications/.corvanta-removing-1a"));

    // A leftover: its line names the file inside it; a mark there is not put down to rights.
    const QUrl cache = QUrl::fromLocalFile(QStringLiteral("/h/Library/Caches/x"));
    UninstallOutcome leftover;
    leftover.result.appDeleted = true;
    leftover.result.failedURLs = {cache};
    ItemOutcome stuck{cache, ItemOutcome::Status::failed, QStringLiteral("the item is marked immutable or append-only"), 2, EPERM};
    stuck.blockedAt = QStringLiteral("/h/Library/Caches/x/journal");
    stuck.fixedMark = true;
    leftover.result.residualOutcomes = {stuck};
    const auto line = uninstallResultAlert(plan, true, leftover, QStringLiteral("/h"));
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->informativeText.startsWith(QStringLiteral("但有 1 项残留清理失败，可稍后手动清理。"))) << line->informativeText.toStdString();
    EXPECT_TRUE(line->informativeText.contains(QStringLiteral("（受阻于 ~/Library/Caches/x/journal）")));
}

TEST(UninstallResultAlert, SaysWhatReallyHappened)
{
    UninstallPlan plan;
    plan.app.name = QStringLiteral("Inkpad");
    const QUrl failed = QUrl::fromLocalFile(QStringLiteral("/sys/Library/LaunchDaemons/x.plist"));

    UninstallOutcome clean;
    clean.result.appDeleted = true;
    clean.result.deletedCount = 3;
    EXPECT_FALSE(uninstallResultAlert(plan, true, clean, QStringLiteral("/h")).has_value());

    // The bundle was unchecked: the alert must not say it was deleted.
    UninstallOutcome kept;
    kept.result.deletedCount = 2;
    kept.result.failedURLs = {failed};
    kept.result.residualOutcomes = {{failed, ItemOutcome::Status::refused, QStringLiteral("拒绝删除"), 0}};
    const auto keptAlert = uninstallResultAlert(plan, false, kept, QStringLiteral("/h"));
    ASSERT_TRUE(keptAlert.has_value());
    EXPECT_EQ(keptAlert->message, QStringLiteral("「Inkpad」已保留"));
    EXPECT_TRUE(keptAlert->informativeText.startsWith(QStringLiteral("已清理 2 项残留，但有 1 项残留清理失败")));
    EXPECT_TRUE(keptAlert->informativeText.contains(QStringLiteral("• /sys/Library/LaunchDaemons/x.plist：拒绝删除")));
    EXPECT_FALSE(keptAlert->critical);

    UninstallOutcome error;
    error.error = Uninstall::UninstallError::appDeleteFailed(QString::fromLocal8Bit(std::strerror(EBUSY)), EBUSY);
    const auto errorAlert = uninstallResultAlert(plan, true, error, QStringLiteral("/h"));
    ASSERT_TRUE(errorAlert.has_value());
    EXPECT_EQ(errorAlert->message, QStringLiteral("删除「Inkpad」失败"));
    EXPECT_EQ(errorAlert->informativeText, QStringLiteral("应用删除失败：正在被使用"));
    EXPECT_TRUE(errorAlert->critical);
}

// However many leftovers failed or stayed, an alert names the first three (the first is what stood
// in the way first) and then how many there are in all, as the sheet does: tens of thousands of
// lines would hold the program while the alert is laid out.
TEST(UninstallResultAlert, NamesTheFirstFewThenHowManyInAll)
{
    const auto path = [](int i) { return QStringLiteral("/h/Library/Caches/f%1").arg(i); };
    const auto failedLine = [](int i) { return QStringLiteral("• ~/Library/Caches/f%1：权限不足").arg(i); };
    const auto keptLine = [](int i) { return QStringLiteral("• ~/Library/Caches/f%1").arg(i); };
    // How many leftovers, and the lines that follow the sentence counting them.
    const struct {
        int count;
        int named;
        QString more;
    } cases[] = {
        {1, 1, {}},
        {3, 3, {}},
        {4, 3, QStringLiteral("……等 4 项")},
        {60000, 3, QStringLiteral("……等 60000 项")},
    };
    for (const auto& c : cases) {
        UninstallPlan plan;
        plan.app.name = QStringLiteral("Inkpad");
        UninstallOutcome failed, untouched;
        failed.result.appDeleted = true;
        for (int i = 0; i < c.count; ++i) {
            Uninstall::ResidualItem item;
            item.url = QUrl::fromLocalFile(path(i));
            plan.residuals << item;
            failed.result.failedURLs << item.url;
            failed.result.residualOutcomes << ItemOutcome{item.url, ItemOutcome::Status::failed, {}, 0, EACCES};
            untouched.result.residualOutcomes << ItemOutcome{item.url, ItemOutcome::Status::skipped, {}, 0, 0};
        }
        // Leftovers failed beside a bundle that did not go, or stayed as the bundle failed first.
        UninstallOutcome beside = failed;
        beside.result.appDeleted = false;
        beside.error = Uninstall::UninstallError::appDeleteFailed(QString(), EBUSY);
        untouched.error = beside.error;
        const QString count = QString::number(c.count);
        const struct {
            const char* name;
            const UninstallOutcome& outcome;
            QString sentence;
            std::function<QString(int)> line;
        } shapes[] = {
            {"bundle deleted", failed,
             QStringLiteral("但有 ") + count + QStringLiteral(" 项残留清理失败（可能权限不足），可稍后手动清理。"), failedLine},
            {"leftovers kept", untouched, QStringLiteral("应用本体未删除，以下勾选的 ") + count + QStringLiteral(" 项残留已保留："),
             keptLine},
            {"leftovers failed", beside, QStringLiteral("已清理 0 项残留，有 ") + count + QStringLiteral(" 项残留清理失败："),
             failedLine},
        };
        for (const auto& shape : shapes) {
            const auto alert = uninstallResultAlert(plan, true, shape.outcome, QStringLiteral("/h"));
            ASSERT_TRUE(alert.has_value()) << shape.name;
            QStringList expected;
            for (int i = 0; i < c.named; ++i)
                expected << shape.line(i);
            if (!c.more.isEmpty())
                expected << c.more;
            const QStringList lines = alert->informativeText.split(u'\n');
            const qsizetype at = lines.indexOf(shape.sentence);
            ASSERT_GE(at, 0) << shape.name << " " << c.count << ": " << alert->informativeText.left(300).toStdString();
            // One line more than expected is read, so a line too many shows.
            EXPECT_EQ(lines.mid(at + 1, expected.size() + 1).join(u'\n').toStdString(), expected.join(u'\n').toStdString())
                << shape.name << " " << c.count;
        }
    }
}

// Every reason the deletion layers give reaches the user in Chinese: system error texts by their
// number, the file layer's and the administrator route's own kinds, and anything unforeseen.
TEST(UninstallResultAlert, ReasonsAreChineseWhateverTheLayerBelowSaid)
{
    // The system's own words are never compared: a text in another language or none at all reads
    // the same by its error number, and an English text without one is not guessed at.
    const struct {
        int error;
        QString reported;
        QString shown;
    } cases[] = {
        {EACCES, QString::fromLocal8Bit(std::strerror(EACCES)), QStringLiteral("权限不足")},
        {EACCES, QStringLiteral("Keine Berechtigung"), QStringLiteral("权限不足")},
        {EPERM, QString(), QStringLiteral("操作不被允许（权限不足）")},
        {EROFS, QString::fromLocal8Bit(std::strerror(EROFS)), QStringLiteral("位于只读文件系统上")},
        {ENOTEMPTY, QString::fromLocal8Bit(std::strerror(ENOTEMPTY)), QStringLiteral("文件夹不为空")},
        {ENOEXEC, QString::fromLocal8Bit(std::strerror(ENOEXEC)), QStringLiteral("系统错误（错误码 ") + QString::number(ENOEXEC) + QStringLiteral("）")},
        {0, QString::fromLocal8Bit(std::strerror(EACCES)), QStringLiteral("删除失败（原因未知）")},
        {0, QStringLiteral("no administrator helper"), QStringLiteral("没有可用的管理员授权方式")},
        {EACCES, QStringLiteral("not authorised"), QStringLiteral("未获得管理员授权")},
        {0, QStringLiteral("the helper failed (status 3)"), QStringLiteral("管理员授权删除失败（状态 3）")},
        {EXDEV, QStringLiteral("a mount point lies inside"), QStringLiteral("其中有挂载点，已拒绝删除")},
        {0, QStringLiteral("file remains"), QStringLiteral("删除后文件仍然存在")},
        {EEXIST, QStringLiteral("a file holds the name it is set aside under"),
         QStringLiteral("删除前须先改用的隐藏名称已被一个文件占用，请先移走该文件")},
        {EEXIST, QStringLiteral("a link holds the name it is set aside under"),
         QStringLiteral("删除前须先改用的隐藏名称已被一个链接占用，请先移走该链接")},
        {EEXIST, QStringLiteral("a folder holds the name it is set aside under"),
         QStringLiteral("删除前须先改用的隐藏名称已被另一个文件夹占用，请先移走该文件夹")},
        {0, QStringLiteral("拒绝删除挂载点：/x"), QStringLiteral("拒绝删除挂载点：/x")},
        {0, QStringLiteral("something nobody foresaw"), QStringLiteral("删除失败（原因未知）")},
        {0, QString(), QStringLiteral("删除失败")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UninstallText::failureReason(c.error, c.reported), c.shown) << c.reported.toStdString();

    UninstallPlan plan;
    plan.app.name = QStringLiteral("Inkpad");
    const QUrl failed = QUrl::fromLocalFile(QStringLiteral("/h/Library/Caches/x"));
    UninstallOutcome partial;
    partial.result.appDeleted = true;
    partial.result.failedURLs = {failed};
    partial.result.residualOutcomes = {{failed, ItemOutcome::Status::failed, QStringLiteral("no administrator helper"), 0}};
    const auto alert = uninstallResultAlert(plan, true, partial, QStringLiteral("/h"));
    ASSERT_TRUE(alert.has_value());
    EXPECT_TRUE(alert->informativeText.endsWith(QStringLiteral("• ~/Library/Caches/x：没有可用的管理员授权方式")))
        << alert->informativeText.toStdString();
}

} // namespace
} // namespace corvanta::test
