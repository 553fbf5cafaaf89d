/*
 * Tests that FrameReport objects hand frames to a FrameRegistry, which merges them per kind and
 * applies the result only when a scheduler turn ends or flush is called. Once connectOuterFrames
 * has run, the merged icon table and the chrome, title and folder panel frames are written into
 * the InteractionManager. Icon frames also go through the onIconFrames callback. Separate tests
 * cover the pager capture helpers, which store frames unshifted and translate them by x, and
 * layoutFrame, which maps an item's local rect into an ancestor's coordinates.
 */
#include "Views/FrameRegistry.h"

#include "Support/InteractionTestKit.h"

#include <QGraphicsRectItem>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

struct FrameRegistryTest : ::testing::Test {
    // Starts at time 0; advance(0) is what ends a turn in these tests without moving the clock.
    VirtualScheduler scheduler{0};
    FakeInteractionPlatform platform;
    InteractionManager engine{scheduler, platform, PagerVariants{}};
    // Shares the scheduler, so merged frames are applied only when that scheduler runs a turn.
    FrameRegistry registry{scheduler};
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();

    FrameRegistryTest() { engine.contentSize = QSizeF(1000, 800); }
};

} // namespace

TEST_F(FrameRegistryTest, CombinesReportsAndWritesTheEngineOncePerTurn)
{
    registry.connectOuterFrames(engine);
    int iconDeliveries = 0;
    // Keeps the engine write that connectOuterFrames installed, so the wrapper can count
    // deliveries and still update the engine.
    const auto engineWrite = registry.onIconFrames;
    registry.onIconFrames = [&](const FrameRegistry::IconFrames& frames) {
        ++iconDeliveries;
        engineWrite(frames);
    };

    FrameReport cell(registry, FrameKind::icon);
    FrameReport placeholder(registry, FrameKind::icon);
    FrameReport other(registry, FrameKind::icon);
    FrameReport searchBar(registry, FrameKind::chrome);
    FrameReport dot(registry, FrameKind::chrome);
    cell.reportIcon(a, {10, 10, 50, 50});
    placeholder.reportIcon(a, {300, 10, 50, 50}); // the same entry, reported later: wins
    other.reportIcon(b, {100, 100, 50, 50});
    dot.report({500, 700, 8, 8});
    searchBar.report({372, 56, 255, 36});
    EXPECT_TRUE(engine.outerIconFrames().isEmpty()); // not before the turn ends

    scheduler.advance(0);
    EXPECT_EQ(iconDeliveries, 1);
    EXPECT_EQ(engine.outerIconFrames().value(a), QRectF(300, 10, 50, 50));
    EXPECT_EQ(engine.outerIconFrames().size(), 2);
    // Lists keep the order the reporters were made in, not the order of the reports.
    EXPECT_EQ(engine.outerChromeFrames(), (QList<QRectF>{{372, 56, 255, 36}, {500, 700, 8, 8}}));
    // y is 800 - 30, which is 30 from the top of the 800-high content. With x 320, that lands
    // inside a's merged frame, 300..350 by 10..60.
    EXPECT_EQ(engine.appID({320, 800 - 30}), a); // the engine hit-tests what it was given

    // The same values again change nothing; a cell that stops reporting drops out.
    cell.reportIcon(a, {10, 10, 50, 50});
    scheduler.advance(0);
    // Reporting a frame the cell already had gives the same merged table, so no second delivery
    // follows.
    EXPECT_EQ(iconDeliveries, 1);
    placeholder.clear();
    scheduler.advance(0);
    // With placeholder cleared, a falls back to the only reporter still naming it.
    EXPECT_EQ(engine.outerIconFrames().value(a), QRectF(10, 10, 50, 50));
    {
        // Destroying the moved-to report removes b, since that is the one reporter for it.
        FrameReport gone = std::move(other);
    }
    // flush applies pending changes at once, with no scheduler turn.
    registry.flush();
    EXPECT_FALSE(engine.outerIconFrames().contains(b));
    // Deliveries so far are the first turn, the clear and the destruction.
    EXPECT_EQ(iconDeliveries, 3);
}

// Cells are reused for other entries, moved, cleared and destroyed in any order while a page
// flips; after every turn the engine's table is what the reports say: per id, the frame of the
// reporter made last among those reporting it.
TEST_F(FrameRegistryTest, IconTableFollowsReportersThatMoveBetweenEntries)
{
    registry.connectOuterFrames(engine);
    const QList<QUuid> ids = {a, b, QUuid::createUuid(), QUuid::createUuid()};
    struct Reporter {
        std::unique_ptr<FrameReport> report;
        std::optional<std::pair<QUuid, QRectF>> icon;
    };
    // Vector order stands for creation order, since replacements are always appended.
    std::vector<Reporter> reporters(12); // in the order they were made
    for (Reporter& reporter : reporters)
        reporter.report = std::make_unique<FrameReport>(registry, FrameKind::icon);
    quint32 seed = 7;
    // Fixed-seed linear congruential generator, so every run makes the same sequence. The shift
    // drops the weakest low bits.
    const auto next = [&seed](quint32 below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int turn = 0; turn < 200; ++turn) {
        for (int step = 0; step < 4; ++step) {
            const size_t index = next(quint32(reporters.size()));
            Reporter& reporter = reporters[index];
            // Cases 0 and 1 report, so half the steps report, a quarter clear and a quarter
            // replace a cell.
            switch (next(4)) {
            case 0:
            case 1: {
                const QUuid id = ids[qsizetype(next(quint32(ids.size())))];
                const QRectF frame(next(5) * 100.0, next(3) * 100.0, 80, 80);
                reporter.report->reportIcon(id, frame);
                reporter.icon = std::make_pair(id, frame);
                break;
            }
            case 2:
                reporter.report->clear();
                reporter.icon.reset();
                break;
            default: {
                // Gone, and a new cell made in its place reports nothing yet: it comes last.
                Reporter made{std::make_unique<FrameReport>(registry, FrameKind::icon), std::nullopt};
                // Erasing destroys the FrameReport, which must withdraw whatever it reported.
                reporters.erase(reporters.begin() + qsizetype(index));
                reporters.push_back(std::move(made));
                break;
            }
            }
        }
        scheduler.advance(0);
        QHash<QUuid, QRectF> expected;
        // Walking in creation order and inserting overwrites earlier entries, so the last-made
        // reporter wins for each id.
        for (const Reporter& reporter : reporters) {
            if (reporter.icon)
                expected.insert(reporter.icon->first, reporter.icon->second);
        }
        ASSERT_EQ(engine.outerIconFrames(), expected) << "turn " << turn;
        // The registry's own table has to match too, not just what reached the engine.
        ASSERT_EQ(registry.iconFrames(), expected) << "turn " << turn;
    }
}

TEST_F(FrameRegistryTest, PanelFrameIsTheFirstReportedAndNilWithoutOne)
{
    engine.folderPanelFrame = QRectF(1, 2, 3, 4); // left over from before
    engine.titleFrames = {QRectF(1, 1, 1, 1)};
    // Connecting clears stale engine values even before any report exists.
    registry.connectOuterFrames(engine);
    EXPECT_FALSE(engine.folderPanelFrame.has_value());
    EXPECT_TRUE(engine.titleFrames.isEmpty());

    // Held by pointer so it can be destroyed while the second report stays alive.
    auto panel = std::make_unique<FrameReport>(registry, FrameKind::folderPanel);
    FrameReport second(registry, FrameKind::folderPanel);
    FrameReport title(registry, FrameKind::title);
    panel->report({200, 150, 600, 500});
    second.report({0, 0, 10, 10});
    title.report({400, 120, 200, 30});
    registry.flush();
    // For the folder panel the first-made reporter wins, unlike icons, where the last-made wins.
    EXPECT_EQ(engine.folderPanelFrame, QRectF(200, 150, 600, 500));
    EXPECT_EQ(engine.titleFrames, QList<QRectF>{QRectF(400, 120, 200, 30)});

    panel.reset();
    second.clear();
    registry.flush();
    // The first reporter is destroyed and the second is cleared, so no panel remains and the value
    // is empty.
    EXPECT_FALSE(engine.folderPanelFrame.has_value());
}

TEST_F(FrameRegistryTest, PagerCapturesReplaceTablesAndShiftThem)
{
    const QRectF icon(100, 100, 50, 50);
    const QRectF chrome(10, 10, 8, 8);
    // Captured frames are kept as given, and the grid view is them shifted by -1000 in x.
    applyCapturedIconFrames(engine, QHash<QUuid, QRectF>{{a, icon}}, -1000);
    applyCapturedChromeFrames(engine, QList<QRectF>{chrome}, -1000);
    EXPECT_EQ(engine.gridIconFrames().value(a), icon.translated(-1000, 0));
    EXPECT_EQ(engine.gridChromeFrames(), QList<QRectF>{chrome.translated(-1000, 0)});

    // No frames, new translation: the captured tables stay, only the shift changes.
    applyCapturedIconFrames(engine, std::nullopt, -400);
    applyCapturedChromeFrames(engine, std::nullopt, -400);
    EXPECT_EQ(engine.capturedGridIconFrames().value(a), icon);
    EXPECT_EQ(engine.gridIconFrames().value(a), icon.translated(-400, 0));
    EXPECT_EQ(engine.gridChromeFrames(), QList<QRectF>{chrome.translated(-400, 0)});

    // New frames at the same translation are used at once.
    applyCapturedIconFrames(engine, QHash<QUuid, QRectF>{{b, icon}}, -400);
    EXPECT_FALSE(engine.gridIconFrames().contains(a));
    EXPECT_EQ(engine.gridIconFrames().value(b), icon.translated(-400, 0));
    // A translation of 0 gives back the captured frame unchanged.
    applyCapturedIconFrames(engine, std::nullopt, 0);
    EXPECT_EQ(engine.gridIconFrames().value(b), icon);
}

TEST(LayoutFrame, FollowsPositionsAndIgnoresTransitionScale)
{
    QGraphicsRectItem root(0, 0, 1000, 800);
    auto* content = new QGraphicsRectItem(0, 0, 1000, 800, &root);
    content->setTransformOriginPoint(500, 400);
    content->setScale(1.1);
    auto* area = new QGraphicsRectItem(0, 0, 1000, 600, content);
    area->setPos(0, 92);
    auto* cell = new QGraphicsRectItem(0, 0, 170, 134, area);
    cell->setPos(340, 134);
    // The cell sits at 340,134 in area, and area sits at 0,92 in content. So 48,16 maps to
    // 388,242, and content's 1.1 scale is not applied.
    EXPECT_EQ(layoutFrame(cell, QRectF(48, 16, 72, 72), &root), QRectF(388, 242, 72, 72));
    // Relative to area, only the cell's own position is added.
    EXPECT_EQ(layoutFrame(cell, QRectF(0, 0, 10, 10), area), QRectF(340, 134, 10, 10));
}
