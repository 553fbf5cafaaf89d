/*
 * Tests for the page grid view and the reorder ghost, built on the GridCellTest fixture's scene,
 * virtual scheduler, frame recorder, icon cache and metrics100() grid. A page of entries becomes
 * one cell per entry at slotOrigin(index). setPage rebuilds the cells keyed by entry ID, and
 * setState drives each cell's inputs, the drag placeholder and hiding. Motion only advances
 * through scheduler.advance, and icon frames are read in scene coordinates after frames.flush().
 * The ghost tests follow ReorderGhostView from tracking the cursor to springing onto a drop slot,
 * and ReorderGhostHost creating and removing it as the engine's drag begins and resets.
 */
#include "GridCellTestKit.h"

#include "Platform/Bundle.h"
#include "Support/InteractionTestKit.h"
#include "Views/ReorderGhostHost.h"
#include "Services/AppScanner.h"
#include "Views/AppIconView.h"
#include "Views/GroupIconView.h"
#include "Views/ReorderGhostView.h"
#include "Views/ReorderPlaceholderView.h"
#include "Views/TilehallGridView.h"

#include <QDir>

#include <cmath>

using namespace corvanta;
using namespace corvanta::test;

namespace {

// Each call makes a new random page ID, so separate pages built here never share an identity.
TilehallPage pageOf(const QList<PageEntry>& entries)
{
    TilehallPage p;
    p.id = QUuid::createUuid();
    p.entries = entries;
    return p;
}

// Where a spring of `p` started at rest `distance` short of its target has got to after `t`.
double springAt(const InterpolatingSpring::Parameters& p, double distance, double t)
{
    // Undamped angular frequency, sqrt(k/m).
    const double w0 = std::sqrt(p.stiffness / p.mass);
    // Damping ratio. The formula below needs it under 1; at 1 or above, wd becomes zero or NaN.
    const double zeta = p.damping / (2 * std::sqrt(p.stiffness * p.mass));
    // Damped angular frequency of the underdamped oscillation.
    const double wd = w0 * std::sqrt(1 - zeta * zeta);
    // Displacement still left at t. The sine term makes the velocity zero at t = 0, and at t = 0
    // the whole expression equals distance.
    return distance * std::exp(-zeta * w0 * t) * (std::cos(wd * t) + zeta * w0 / wd * std::sin(wd * t));
}

} // namespace

// Adds helpers that make numbered apps and place a grid view with metrics100() in the fixture's
// scene.
class GridPageTest : public GridCellTest {
protected:
    // Names run App0, App1 and so on, so every entry is a distinct application.
    QList<PageEntry> apps(int count)
    {
        QList<PageEntry> out;
        for (int i = 0; i < count; ++i)
            out.append(PageEntry(app(QStringLiteral("App%1").arg(i))));
        return out;
    }
    // The view is positioned before it joins the scene, so the first frames it reports already
    // include the offset.
    TilehallGridView* makePage(const TilehallPage& page, QPointF at = {0, 0})
    {
        auto* view = new TilehallGridView(services(), page, metrics100());
        view->setPos(at);
        scene.addItem(view);
        return view;
    }
};

TEST_F(GridPageTest, PlacesIndexNByColumnAndRow)
{
    const GridMetrics m = metrics100();
    struct Case {
        qsizetype index;
        QPointF origin;
    };
    // With 4 columns of 170 and rows of 150, index 5 is column 1, row 1, at (170, 150), and index
    // 12 is row 3. A negative index falls back to the origin.
    const Case cases[] = {{0, {0, 0}}, {3, {510, 0}}, {5, {170, 150}}, {12, {0, 450}}, {-1, {0, 0}}};
    for (const Case& c : cases)
        EXPECT_EQ(TilehallGridView::slotOrigin(c.index, m), c.origin) << c.index;

    const TilehallPage page = pageOf(apps(14)); // more than 3 × 4: further rows, nothing dropped
    TilehallGridView* view = makePage(page, {125, 92});
    // The bounds stay at 4 × 170 by 3 × 150 even though entries 12 and 13 spill into a fourth row.
    EXPECT_EQ(view->boundingRect(), QRectF(0, 0, 680, 450));
    EXPECT_EQ(view->appCell(page.entries[5].id())->pos(), QPointF(170, 150));
    EXPECT_EQ(view->appCell(page.entries[13].id())->pos(), QPointF(170, 450));
    frames.flush();
    // The scene frame is the view's offset (125, 92), plus the slot (170, 150), plus the icon
    // inset (35, 9). The 35 is (170 − 100) / 2, which centres the 100-point icon in its column.
    EXPECT_EQ(frames.iconFrames().value(page.entries[5].id()), QRectF(125 + 170 + 35, 92 + 150 + 9, 100, 100));
    EXPECT_EQ(frames.iconFrames().size(), 14);

    // An empty page keeps the full grid bounds but creates no child items.
    TilehallGridView* empty = makePage(pageOf({}));
    EXPECT_EQ(empty->boundingRect(), QRectF(0, 0, 680, 450));
    EXPECT_TRUE(empty->childItems().isEmpty());
}

TEST_F(GridPageTest, RebuildKeepsCellsByEntryID)
{
    TilehallPage page = pageOf(apps(3));
    AppGroup folder;
    folder.id = QUuid::createUuid();
    folder.name = QStringLiteral("Utilities");
    folder.apps = {app(QStringLiteral("Terminal"))};
    page.entries.append(PageEntry(folder));
    TilehallGridView* view = makePage(page);
    AppIconView* first = view->appCell(page.entries[0].id());
    GroupIconView* folderCell = view->groupCell(folder.id);
    QImage icon(8, 8, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::blue);
    first->setIcon(icon);

    // The rename and the removal both happen in one rebuild, so the test checks that cells are
    // kept by ID and not by position.
    TilehallPage rebuilt = page;
    rebuilt.entries[0].asApp()->name = QStringLiteral("Renamed");
    rebuilt.entries.removeAt(1);
    view->setPage(rebuilt, false);
    // The same cell object survives the rebuild and picks up the new name, and the icon it already
    // had is kept.
    EXPECT_EQ(view->appCell(page.entries[0].id()), first);
    EXPECT_EQ(first->app().name, QStringLiteral("Renamed"));
    EXPECT_EQ(first->icon(), icon);
    EXPECT_EQ(view->groupCell(folder.id), folderCell);
    // The folder moves from index 3 to index 2, which is slot (340, 0).
    EXPECT_EQ(folderCell->pos(), QPointF(340, 0)); // not animated: jumps
    EXPECT_FALSE(view->appCell(page.entries[1].id()));
    frames.flush();
    EXPECT_FALSE(frames.iconFrames().contains(page.entries[1].id()));
}

TEST_F(GridPageTest, ReorderGlidesOnTheSpringAndTheDraggedEntryJumps)
{
    TilehallPage page = pageOf(apps(5));
    TilehallGridView* view = makePage(page);
    const QUuid moved = page.entries[0].id();
    const QUuid shifted = page.entries[1].id();

    // Naming a dragged entry puts a placeholder in its slot and hides its real cell.
    TilehallGridView::State state;
    state.reorderDraggedEntryID = moved;
    view->setState(state);
    ASSERT_TRUE(view->placeholder());
    EXPECT_FALSE(view->appCell(moved)->isVisible());

    TilehallPage after = page;
    // Entry 0 moves to index 3. Entries 1 to 3 each shift one slot left.
    after.entries.move(0, 3);
    view->setPage(after, true);
    // Only the dragged cell and its placeholder jump, because the dragged cell is hidden under the
    // ghost.
    EXPECT_EQ(view->appCell(moved)->pos(), QPointF(510, 0)); // the dragged one, without animation
    EXPECT_EQ(view->placeholder()->pos(), QPointF(510, 0));
    EXPECT_EQ(view->appCell(shifted)->pos(), QPointF(170, 0)); // still where it was
    EXPECT_TRUE(view->isSettling());

    // 0.05 s into the glide, the old slot-1 cell should sit at its target x = 0 plus whatever is
    // left of the 170-point spring distance. The 3-point tolerance allows for the scheduler's
    // frame steps.
    scheduler.advance(0.05);
    const double x = view->appCell(shifted)->pos().x();
    EXPECT_NEAR(x, 0 + springAt(TilehallGridView::reorderSpring(), 170, 0.05), 3.0);
    // Its frame is already the new slot's.
    frames.flush();
    // Frames report the target slot (0, 0) plus the (35, 9) inset, not the cell's current position
    // mid-glide.
    EXPECT_EQ(frames.iconFrames().value(shifted), QRectF(35, 9, 100, 100));
    // One second is well past the spring's settling, so the cell is exactly at its slot.
    scheduler.advance(1.0);
    EXPECT_EQ(view->appCell(shifted)->pos(), QPointF(0, 0));
    EXPECT_FALSE(view->isSettling());

    // Clearing the state removes the placeholder. The dragged cell shows again in the slot it
    // already jumped to.
    view->setState({}); // dropped: the cell is back in its new slot
    EXPECT_FALSE(view->placeholder());
    EXPECT_TRUE(view->appCell(moved)->isVisible());
    EXPECT_EQ(view->appCell(moved)->pos(), QPointF(510, 0));
}

TEST_F(GridPageTest, DraggedEntryKeepsReportingThroughItsPlaceholder)
{
    AppGroup folder;
    folder.id = QUuid::createUuid();
    folder.name = QStringLiteral("F");
    TilehallPage page = pageOf(apps(2));
    page.entries.append(PageEntry(folder));
    TilehallGridView* view = makePage(page);

    // A folder that is being dragged is also replaced by a placeholder, and the placeholder
    // carries its entry ID.
    TilehallGridView::State state;
    state.reorderDraggedEntryID = folder.id; // a folder, too, shows as a placeholder
    state.trackFrames = false;                // a folder is open: the cells report nothing...
    view->setState(state);
    ASSERT_TRUE(view->placeholder());
    EXPECT_EQ(view->placeholder()->entryID(), folder.id);
    EXPECT_FALSE(view->groupCell(folder.id)->isVisible());
    frames.flush();
    // With trackFrames off, the placeholder is the only source of frames, and it reports at the
    // folder's slot 2, that is 340 + 35.
    EXPECT_EQ(frames.iconFrames().size(), 1); // ...but the placeholder does
    EXPECT_EQ(frames.iconFrames().value(folder.id), QRectF(340 + 35, 9, 100, 100));
}

TEST_F(GridPageTest, CellInputsFollowTheState)
{
    const AppItem own = app(QStringLiteral("Corvanta"), QStringLiteral("com.corvanta.app"));
    const AppItem system = app(QStringLiteral("Calc"), QStringLiteral("org.example.calc"), QStringLiteral("/System/Applications/Calc.app"));
    const AppItem vendor = app(QStringLiteral("Safari"), QStringLiteral("com.apple.Safari"));
    const AppItem user = app(QStringLiteral("Editor"));
    AppGroup folder;
    folder.id = QUuid::createUuid();
    // Index 4, the folder, falls in the second row, because there are 4 columns.
    const TilehallPage page = pageOf({own, system, vendor, user, folder});
    TilehallGridView* view = makePage(page);
    for (const AppItem& a : {own, system, vendor, user})
        EXPECT_FALSE(view->appCell(a.id)->inputs().showDeleteBadge);

    TilehallGridView::State state;
    state.isJiggleMode = true;
    state.launchingAppID = user.id;
    state.mergeCandidateID = vendor.id;
    state.openedGroupID = folder.id;
    view->setState(state);
    // In jiggle mode, only the plain user application gets a delete badge. The app's own bundle,
    // the app under /System/Applications and the com.apple one do not.
    EXPECT_FALSE(view->appCell(own.id)->inputs().showDeleteBadge);
    EXPECT_FALSE(view->appCell(system.id)->inputs().showDeleteBadge);
    EXPECT_FALSE(view->appCell(vendor.id)->inputs().showDeleteBadge);
    EXPECT_TRUE(view->appCell(user.id)->inputs().showDeleteBadge);
    EXPECT_TRUE(view->appCell(user.id)->inputs().isLaunching);
    EXPECT_TRUE(view->appCell(vendor.id)->inputs().isMergeTarget);
    EXPECT_TRUE(view->appCell(own.id)->inputs().isJiggling);
    EXPECT_TRUE(view->groupCell(folder.id)->inputs().isOpened);
    EXPECT_TRUE(view->groupCell(folder.id)->isVisible()); // kept in the page, only transparent

    std::optional<AppItem> launched, deleted;
    std::optional<QUuid> opened;
    view->onLaunch = [&](const AppItem& a) { launched = a; };
    view->onDelete = [&](const AppItem& a) { deleted = a; };
    view->onGroupOpen = [&](const QUuid& id) { opened = id; };
    view->appCell(user.id)->onTap();
    view->appCell(user.id)->onDelete();
    EXPECT_EQ(launched->id, user.id);
    EXPECT_EQ(deleted->id, user.id);
    // (85, 209) is the icon centre of slot 4: half of 170 across, and 150 + 9 + 50 down.
    click(QPointF(85, 150 + 59)); // index 4 is on the second row; open, so untouchable
    EXPECT_FALSE(opened);
    // After openedGroupID is reset, the same click reaches the folder and opens it.
    state.openedGroupID.reset();
    view->setState(state);
    click(QPointF(85, 150 + 59));
    EXPECT_EQ(opened, folder.id);

    // A bundle read without an identifier: the uninstaller would refuse it, so no badge. Where the
    // uninstaller is asked, its answer decides (a remembered remnant has no identifier).
    AppItem nameless = app(QStringLiteral("Nameless"));
    // An empty bundle identifier alone removes the badge when no uninstallable judge is set.
    nameless.bundleIdentifier.clear();
    TilehallGridView* second = makePage(pageOf({nameless, user}), QPointF(0, 4000));
    second->setState(state);
    EXPECT_FALSE(second->appCell(nameless.id)->inputs().showDeleteBadge);
    EXPECT_TRUE(second->appCell(user.id)->inputs().showDeleteBadge);
    GridCellServices judged = services();
    // With a judge supplied, its answer alone decides, in both directions. Here the nameless app
    // gets a badge and the user app loses it.
    judged.uninstallable = [&](const AppItem& a) { return a.id == nameless.id; };
    auto* third = new TilehallGridView(judged, pageOf({nameless, user}), metrics100());
    third->setPos(0, 8000);
    scene.addItem(third);
    third->setState(state);
    EXPECT_TRUE(third->appCell(nameless.id)->inputs().showDeleteBadge);
    EXPECT_FALSE(third->appCell(user.id)->inputs().showDeleteBadge);
}

TEST_F(GridPageTest, CachedIconsShowAtOnceOthersLoad)
{
    const AppItem cached = app(QStringLiteral("Cached"));
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::yellow);
    // The system icon is primed and loaded into the cache before the view exists, so the cell can
    // find it on creation.
    systemIcons.set(cached.path(), image);
    icons.loadImage(IconCache::cacheKey(cached), cached.path());
    const AppItem cold = app(QStringLiteral("Cold"));
    TilehallGridView* view = makePage(pageOf({cached, cold}));
    EXPECT_FALSE(view->appCell(cached.id)->icon().isNull());
    // The uncached app starts with a null icon and gets one only after the fixture's loadIcons()
    // runs the pending loads.
    EXPECT_TRUE(view->appCell(cold.id)->icon().isNull());
    loadIcons();
    EXPECT_FALSE(view->appCell(cold.id)->icon().isNull());
}

class GhostTest : public GridCellTest {};

TEST_F(GhostTest, FollowsTheCursorThenSpringsOntoTheSlot)
{
    const AppItem a = app(QStringLiteral("Notes"));
    auto* ghost = new ReorderGhostView(services(), PageEntry(a), metrics100());
    scene.addItem(ghost);
    EXPECT_EQ(ghost->ghostScale(), 1.12);
    // The ghost is scaled 1.12 while lifted, and its bounds add 40 points of shadow room to the
    // 100-point icon: 140 × 1.12 = 156.8.
    EXPECT_EQ(ghost->sceneBoundingRect().width(), (100 + 40) * 1.12); // 112 for the icon, plus shadow room
    ghost->setCursor({300, 200});
    EXPECT_EQ(ghost->pos(), QPointF(300, 200));
    ghost->setCursor({320, 210});
    EXPECT_EQ(ghost->pos(), QPointF(320, 210));

    // Once a drop target is set, the ghost heads for the target's centre and ignores later cursor
    // moves.
    ghost->setDropTarget(QRectF(500, 300, 100, 100)); // centre (550, 350)
    ghost->setCursor({0, 0});                         // ignored from now on
    scheduler.advance(0.1);
    const auto spring = ReorderGhostView::ghostSpring();
    // It starts from the last cursor (320, 210), so the spring has 550 − 320 = 230 to cover in x
    // and 350 − 210 = 140 in y.
    EXPECT_NEAR(ghost->position().x(), 550 - springAt(spring, 230, 0.1), 1.0);
    EXPECT_NEAR(ghost->position().y(), 350 - springAt(spring, 140, 0.1), 1.0);
    // The scale springs back from 1.12 to 1 on the same spring, a distance of 0.12.
    EXPECT_NEAR(ghost->ghostScale(), 1 + springAt(spring, 0.12, 0.1), 0.01);
    scheduler.advance(2);
    EXPECT_EQ(ghost->position(), QPointF(550, 350));
    EXPECT_EQ(ghost->ghostScale(), 1);
    EXPECT_FALSE(ghost->isFlying());
    // A landed ghost takes no mouse buttons, so clicks pass through it.
    EXPECT_EQ(ghost->acceptedMouseButtons(), Qt::NoButton);
}

TEST_F(GhostTest, ApplicationGhostLoadsItsIcon)
{
    const AppItem a = app(QStringLiteral("Notes"));
    auto* ghost = new ReorderGhostView(services(), PageEntry(a), metrics100());
    scene.addItem(ghost);
    EXPECT_TRUE(ghost->icon().isNull());
    loadIcons();
    EXPECT_FALSE(ghost->icon().isNull());

    AppGroup folder;
    folder.id = QUuid::createUuid();
    auto* folderGhost = new ReorderGhostView(services(), PageEntry(folder), metrics100());
    scene.addItem(folderGhost);
    EXPECT_TRUE(folderGhost->icon().isNull());
}

TEST_F(GhostTest, HostShowsTheGhostForTheEngineDrag)
{
    FakeInteractionPlatform platform;
    InteractionManager engine(scheduler, platform, PagerVariants{});
    const AppItem a = app(QStringLiteral("Notes"));
    QGraphicsRectItem layer;
    scene.addItem(&layer);
    // The lookup returns a PageEntry only for the known app. The metrics callback gives the host
    // the grid size to build ghosts with.
    ReorderGhostHost host(services(), engine, &layer,
        [&](const QUuid& id) { return id == a.id ? std::optional<PageEntry>(PageEntry(a)) : std::nullopt; },
        [] { return metrics100(); });
    EXPECT_FALSE(host.ghost());

    // A drag on an ID the lookup does not know produces no ghost.
    engine.beginReorderDrag(QUuid::createUuid(), {10, 10}); // an entry nobody knows: no ghost
    EXPECT_FALSE(host.ghost());
    // Resetting clears the engine's drag before the next one begins.
    engine.resetDragState();
    engine.beginReorderDrag(a.id, {300, 200});
    ASSERT_TRUE(host.ghost());
    EXPECT_EQ(host.ghost()->parentItem(), &layer);
    // The ghost starts at the engine's reorder cursor, under the layer passed in.
    EXPECT_EQ(host.ghost()->position(), engine.reorderCursor());
    engine.resetDragState();
    EXPECT_FALSE(host.ghost());
    scene.removeItem(&layer);
}

TEST_F(GridPageTest, RendersTheSampleApplicationsFirstPage)
{
    const QString samples = QStringLiteral(CORVANTA_SAMPLE_APPS);
    // The two sample folders are scanned with a zh-Hans display language and a China locale.
    const AppScanner scanner({samples, samples + QStringLiteral("/Utilities")},
        {std::make_shared<FileBundleReader>(), std::make_shared<NoDisplayNameSource>(), {QStringLiteral("zh-Hans")},
            QLocale(QLocale::Chinese, QLocale::China)});
    const QList<AppItem> found = scanner.scanAll();
    ASSERT_GE(found.size(), 6);
    BundleIconProvider bundleIcons;
    IconCache realIcons(iconDisk, bundleIcons, iconTasks.runner());
    GridCellServices s = services();
    s.icons = &realIcons;

    const GridMetrics m(QSizeF(1440, 900), 5, 7, 1.0);
    QList<PageEntry> entries;
    // mid takes at most 33 apps. With the folder inserted at index 1, that is at most 34 of the 35
    // slots of a 5 × 7 grid.
    for (const AppItem& a : found.mid(0, 33))
        entries.append(PageEntry(a));
    AppGroup folder;
    folder.id = QUuid::createUuid();
    folder.name = QStringLiteral("实用工具");
    folder.apps = found.mid(0, 5);
    entries.insert(1, PageEntry(folder));
    auto* view = new TilehallGridView(s, pageOf(entries), m);
    // The view sits where the window's layout would put it: after the side margin, and below the
    // search bar and its padding.
    view->setPos(m.marginX, m.searchTopPadding + m.searchBarHeight);
    scene.addItem(view);
    loadIcons();

    TilehallGridView::State jiggle;
    jiggle.isJiggleMode = true;
    view->setState(jiggle);
    // 0.3 s lets the jiggle and the icon loads reach a drawn state before the frame is captured.
    scheduler.advance(0.3);
    const QImage frame = render(QRectF(0, 0, 1440, 900));
    // The screenshot is saved only when CORVANTA_SCREENSHOT_DIR is set. Either way, the checks
    // below run on the frame in memory.
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        frame.save(dir + QStringLiteral("/grid-page.png"));

    // Every icon square is drawn over the backdrop, and the labels put light pixels below it.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Each cell's rectangle is rebuilt from the same slotOrigin and CellGeometry::iconSquare
        // the view uses, and then shifted by the view's position.
        const QRectF cell(view->pos() + TilehallGridView::slotOrigin(i, m), QSizeF(m.columnPitch, m.rowPitch));
        const QRectF icon = CellGeometry::iconSquare(cell, m);
        // The icon square's centre pixel must differ from the colour (30, 60, 110). The entry
        // index is printed if it does not.
        EXPECT_NE(frame.pixelColor(icon.center().toPoint()), QColor(30, 60, 110)) << i;
    }
}
