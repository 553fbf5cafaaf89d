// An alert never strands what the user holds or watches in the grid: a save that fails in the
// middle of a reorder drag, a folder's morph or a page flip is told once that has ended, and one
// still waiting when the grid hides is told all the same.
#include "App/AlertGate.h"
#include "App/StorageProblemAlerts.h"
#include "Views/FolderOverlayHost.h"
#include "Views/FolderOverlayView.h"
#include "Views/RootViewTestKit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

class AlertsAfterGridMotion : public RootViewTest {
protected:
    AppItem a = app(QStringLiteral("A")), b = app(QStringLiteral("B"));
    AppGroup tools = folder(QStringLiteral("Tools"), {app(QStringLiteral("Saw")), app(QStringLiteral("Drill"))});
    QStringList shown;
    // Whether what the motion left was whole when the alert opened.
    QList<bool> settledWhenShown;
    std::function<bool()> settled;
    int saveFailures = 0;
    std::unique_ptr<AlertGate> gate;
    std::unique_ptr<StorageProblemAlerts> alerts;

    void SetUp() override
    {
        storeWithPages({page({PageEntry(a), PageEntry(b), PageEntry(tools)}), page({PageEntry(app(QStringLiteral("C")))})});
        makeView();
        show();
        scheduler.advance(0.5);

        AlertGate::Dependencies gateDeps;
        gateDeps.scheduler = &scheduler;
        gateDeps.isHeld = [this] { return view->isInMotion(); };
        gate = std::make_unique<AlertGate>(std::move(gateDeps));
        StorageProblemAlerts::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.present = [this](const QString& title, const QString&, std::function<void()>) {
            gate->post([this, title] {
                shown << title;
                settledWhenShown << (settled && settled());
            });
        };
        alerts = std::make_unique<StorageProblemAlerts>(std::move(deps));
        QObject::connect(store.get(), &LayoutManager::saveFailed, alerts.get(), &StorageProblemAlerts::layoutNotSaved);
        QObject::connect(store.get(), &LayoutManager::saveFailed, [this] { ++saveFailures; });

        // A file where the data folder was: no save gets through, root's included.
        const QString folder = support.path() + QStringLiteral("/Corvanta");
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    // Window points of the engine have their origin at the bottom left.
    QPointF windowPoint(const QPointF& topLeft) const { return {topLeft.x(), engine.contentSize.height() - topLeft.y()}; }
    QPointF iconCentre(const QUuid& id) const { return engine.gridIconFrames().value(id).center(); }
};

enum class Motion { reorderDrag, folderMorph, pageFlip };

class AlertsAfterEachMotion : public AlertsAfterGridMotion, public ::testing::WithParamInterface<Motion> {
protected:
    // Starts the motion; it still runs when the save fails 0.1 s later.
    void begin(Motion motion)
    {
        switch (motion) {
        case Motion::reorderDrag:
            engine.handleMouseDown(windowPoint(iconCentre(b.id)));
            engine.handleMouseDrag(windowPoint(iconCentre(b.id) + QPointF(20, 0)));
            ASSERT_TRUE(engine.isReorderDragging());
            return;
        case Motion::folderMorph:
            view->openFolder(tools.id, engine.gridIconFrames().value(tools.id));
            return;
        case Motion::pageFlip: {
            InputEvent wheel;
            wheel.kind = InputEvent::Kind::ScrollWheel;
            wheel.scrollingDeltaY = -1;
            wheel.window = InputEvent::Window::Overlay;
            wheel.timestamp = scheduler.now();
            ASSERT_TRUE(engine.handleScrollWheel(wheel));
            return;
        }
        }
    }
    // What the user sees once the motion has ended.
    bool hasLanded(Motion motion) const
    {
        switch (motion) {
        case Motion::reorderDrag:
            // The icon is back in its slot: the lifted copy is gone and the cell shows it again.
            return !engine.reorderDraggedEntryID() && !engine.isReorderDragging();
        case Motion::folderMorph: {
            const FolderOverlayView* panel = view->folderHost()->overlay();
            return panel && panel->progress() == 1;
        }
        case Motion::pageFlip:
            // The second page sits where it belongs, not between the two.
            return engine.pagerOffset().page() == 1 && engine.pagerOffset().x() == 0;
        }
        return false;
    }
};

} // namespace

TEST_P(AlertsAfterEachMotion, TheSaveThatFailsDuringItIsToldOnceItHasEnded)
{
    const Motion motion = GetParam();
    settled = [this, motion] { return hasLanded(motion); };
    store->save();
    scheduler.advance(LayoutManager::saveDelay - 0.1);
    begin(motion);
    scheduler.advance(0.1);
    ASSERT_EQ(saveFailures, 1);
    scheduler.advance(0.1);
    EXPECT_TRUE(shown.isEmpty());
    if (motion == Motion::reorderDrag) {
        // Held still for a while: the alert waits as long as the button is down, and for the
        // icon's flight back into its slot after the release.
        scheduler.advance(5);
        EXPECT_TRUE(shown.isEmpty());
        engine.handleMouseUp(windowPoint(iconCentre(b.id) + QPointF(20, 0)));
        scheduler.advance(0);
        EXPECT_TRUE(shown.isEmpty());
    }
    scheduler.advance(2);
    EXPECT_EQ(shown, QStringList{QStringLiteral("布局无法保存")});
    EXPECT_EQ(settledWhenShown, QList<bool>{true});
}

std::string motionName(const ::testing::TestParamInfo<Motion>& info)
{
    switch (info.param) {
    case Motion::reorderDrag:
        return "ReorderDrag";
    case Motion::folderMorph:
        return "FolderMorph";
    case Motion::pageFlip:
        return "PageFlip";
    }
    return {};
}

INSTANTIATE_TEST_SUITE_P(Grid, AlertsAfterEachMotion, ::testing::Values(Motion::reorderDrag, Motion::folderMorph, Motion::pageFlip),
                         motionName);

// The grid hides under a drag whose release it never got (a shortcut pressed mid-drag): the alert
// waiting for that drag is told, not kept for a release that will not come.
TEST_F(AlertsAfterGridMotion, AnAlertWaitingWhenTheGridHidesIsStillTold)
{
    const QPointF from = iconCentre(b.id);
    engine.handleMouseDown(windowPoint(from));
    engine.handleMouseDrag(windowPoint(from + QPointF(20, 0)));
    ASSERT_TRUE(engine.isReorderDragging());
    store->save();
    scheduler.advance(LayoutManager::saveDelay + 1);
    ASSERT_EQ(saveFailures, 1);
    EXPECT_TRUE(shown.isEmpty());
    hide();
    scheduler.advance(1);
    EXPECT_EQ(shown, QStringList{QStringLiteral("布局无法保存")});
}
