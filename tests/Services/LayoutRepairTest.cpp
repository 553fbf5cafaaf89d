/*
 * Checks the repairs done when a layout is loaded. Repeats of an application within one scene are
 * dropped, and the first place it appears is kept. A page holding more entries than rows × columns
 * continues onto new pages placed right after it. Each kind of repair logs one summary line,
 * however many fixes it made, and the repaired layout is scheduled to be written back. A layout
 * needing neither repair loads unchanged, with no warning and no pending save.
 */
#include "LayoutTestSupport.h"

#include "common/LogCapture.h"

using namespace corvanta;
using namespace corvanta::test;

namespace {

using Pages = QList<QStringList>;

// Adds to the layout harness a way to make repeats under fresh ids and to pick out repair
// warnings.
class LayoutRepairLoad : public LayoutHarness {
protected:
    // The same application as another entry: its own id, as a hand edit or a damaged file gives it.
    static AppItem again(AppItem app)
    {
        // A fresh id means the entry is not the same entry, so repeats are recognised by what the
        // application is, not by entry id.
        app.id = QUuid::createUuid();
        return app;
    }
    // Filters captured messages by substring, so a single line can stand for a whole kind of
    // repair.
    QStringList warnings(const LogCapture& log, const QString& start) const
    {
        return log.messages().filter(start);
    }
};

} // namespace

// Four repeats go: the second Maps on page 0, Maps at another path on page 1, the second Books
// inside G, and the second Loose. Notes in F, Books in G and Maps in G each stay, since being on a
// page and in a folder, or in two folders, is not a repeat.
TEST_F(LayoutRepairLoad, RepeatedApplicationKeepsItsFirstPlaceAndTheRestAreDroppedWithOneLine)
{
    const AppItem maps = app(QStringLiteral("Maps")), notes = app(QStringLiteral("Notes")), books = app(QStringLiteral("Books"));
    const AppItem loose = makeApp(QStringLiteral("Loose"), {}, QStringLiteral("/Applications/Loose.app"));
    const AppItem otherLoose = makeApp(QStringLiteral("Other"), {}, QStringLiteral("/Applications/Other.app"));
    // Same identifier at another path: still the same application.
    AppItem mapsElsewhere = again(maps);
    mapsElsewhere.url = QUrl::fromLocalFile(QStringLiteral("/Users/me/Applications/Maps.app"));
    LogCapture log;
    LayoutManager& s = storeWithPages(
        {page({maps, notes, again(maps), folder(QStringLiteral("F"), {again(notes), books}), loose}),
         page({mapsElsewhere, folder(QStringLiteral("G"), {again(books), again(books), again(maps)}), again(loose), otherLoose})});

    // On a page and in a folder, or in two folders, an application stays in each.
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Maps", "Notes", "F: Notes, Books", "Loose"}, {"G: Books, Maps", "Other"}}));
    // The surviving Maps keeps the original entry's id.
    EXPECT_EQ(s.layout().pages[0].entries[0].id(), maps.id);
    EXPECT_EQ(warnings(log, QStringLiteral("布局中有重复的应用")),
              QStringList{QStringLiteral("布局中有重复的应用：已去除 4 处重复，每个应用留在它第一次出现的位置")});

    // Written back as repaired, so the next start reads it clean.
    scheduler.advance(1);
    // Advancing the scheduler by 1 was enough for the repaired layout to reach the file.
    const std::optional<SceneStore> stored = storedScenes();
    ASSERT_TRUE(stored);
    EXPECT_EQ(pageNames(stored->currentScene().layout), pageNames(s.layout()));
}

// Repeats are counted per scene: scene B keeps one Maps although scene A has one too. B's survivor
// is its own first entry, by id.
TEST_F(LayoutRepairLoad, EveryScenesRepeatsGoOnlyWithinThatScene)
{
    const AppItem maps = app(QStringLiteral("Maps"));
    const TilehallScene first{QUuid::createUuid(), QStringLiteral("A"), TilehallLayout{{page({maps, again(maps)})}, {}}};
    const TilehallScene second{QUuid::createUuid(), QStringLiteral("B"), TilehallLayout{{page({again(maps), again(maps)})}, {}}};
    writeLayoutFile(encodeSceneStore(SceneStore{first.id, {first, second}}));
    LayoutManager& s = makeStore();
    ASSERT_EQ(s.scenes().size(), 2);
    EXPECT_EQ(pageNames(s.scenes()[0].layout), (Pages{{"Maps"}}));
    EXPECT_EQ(pageNames(s.scenes()[1].layout), (Pages{{"Maps"}}));
    EXPECT_EQ(s.scenes()[1].layout.pages[0].entries[0].id(), second.layout.pages[0].entries[0].id());
}

// 20,000 entries for one application reduce to the first, with one warning counting 19,999
// removals.
TEST_F(LayoutRepairLoad, TwentyThousandRepeatsOnOnePageLeaveOneEntry)
{
    const AppItem maps = app(QStringLiteral("Maps"));
    QList<PageEntry> entries;
    for (int n = 0; n < 20000; ++n)
        entries.append(n == 0 ? maps : again(maps));
    LogCapture log;
    LayoutManager& s = storeWithPages({page(entries)});
    ASSERT_EQ(s.layout().pages.size(), 1);
    EXPECT_EQ(s.layout().pages[0].entries, QList<PageEntry>{maps});
    EXPECT_EQ(warnings(log, QStringLiteral("布局中有重复的应用")).size(), 1);
    EXPECT_TRUE(warnings(log, QStringLiteral("布局中有重复的应用")).value(0).contains(QStringLiteral("已去除 19999 处重复")));
}

// On a 2 × 2 grid, ten entries split into pages of 4, 4 and 2. The first page keeps its id, and
// the six moved entries go onto new pages ahead of the full page that followed. A page at exactly
// capacity is untouched.
TEST_F(LayoutRepairLoad, PageOverItsGridsCapacityContinuesOnNewPagesRightAfterIt)
{
    QList<PageEntry> crowded;
    for (int n = 1; n <= 10; ++n)
        crowded.append(app(QString::number(n)));
    const TilehallPage full = page({app(QStringLiteral("a")), app(QStringLiteral("b")), app(QStringLiteral("c")), app(QStringLiteral("d"))});
    const TilehallPage first = page(crowded);
    LogCapture log;
    LayoutManager& s = storeWithPages({first, full, page({app(QStringLiteral("X"))})}, grid(2, 2));

    EXPECT_EQ(pageNames(s.layout()),
              (Pages{{"1", "2", "3", "4"}, {"5", "6", "7", "8"}, {"9", "10"}, {"a", "b", "c", "d"}, {"X"}}));
    EXPECT_EQ(s.layout().pages[0].id, first.id);
    EXPECT_EQ(s.layout().pages[3].id, full.id);
    EXPECT_EQ(warnings(log, QStringLiteral("布局中有超出网格容量")),
              QStringList{QStringLiteral("布局中有超出网格容量（每页 4 个）的页面：6 个条目已移到其后的新页")});
    EXPECT_TRUE(s.hasPendingSave());
}

TEST_F(LayoutRepairLoad, LayoutWithoutRepeatsOrCrowdedPagesLoadsAsWritten)
{
    const QList<TilehallPage> pages = {page({app(QStringLiteral("A")), folder(QStringLiteral("F"), {app(QStringLiteral("B"))})}),
                                       page({}), page({app(QStringLiteral("C"))})};
    LogCapture log;
    // On a 1 × 2 grid every page here fits, with the folder counting as one entry. The empty page
    // is kept.
    LayoutManager& s = storeWithPages(pages, grid(1, 2));
    EXPECT_EQ(s.layout().pages, pages);
    EXPECT_FALSE(s.hasPendingSave());
    EXPECT_TRUE(warnings(log, QStringLiteral("布局中有")).isEmpty());
}
