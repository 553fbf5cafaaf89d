// While the program runs, no page holds more than the grid shows: a page that a smaller grid or an
// edit fills past rows × columns continues on new pages right after it, and the change is written
// once, with the debounced save.
#include "LayoutTestSupport.h"

#include "common/LogCapture.h"

#include <limits>

using namespace corvanta;
using namespace corvanta::test;

namespace {

using Pages = QList<QStringList>;

QList<PageEntry> appsNamed(int first, int last)
{
    QList<PageEntry> entries;
    for (int n = first; n <= last; ++n)
        entries.append(app(QString::number(n)));
    return entries;
}

QStringList numbers(int first, int last)
{
    QStringList names;
    for (int n = first; n <= last; ++n)
        names << QString::number(n);
    return names;
}

class PageCapacity : public LayoutHarness {
protected:
    // The settings window's way: the record, then the save.
    void setGrid(int rows, int columns)
    {
        LayoutConfig config = store->config();
        config.rows = rows;
        config.columns = columns;
        store->setConfig(config);
        store->save();
    }
    // What the layout file holds for the current scene.
    Pages storedPages() const
    {
        const std::optional<SceneStore> stored = storedScenes();
        return stored ? pageNames(stored->currentScene().layout) : Pages{};
    }
};

} // namespace

TEST_F(PageCapacity, SmallerGridContinuesEveryOverFullPageRightAfterItInEveryScene)
{
    // 40 applications on a 5 × 7 grid, another scene of 20 on one page.
    const TilehallPage first = page(appsNamed(1, 35));
    const TilehallPage second = page(appsNamed(36, 40));
    const TilehallScene current{QUuid::createUuid(), QStringLiteral("A"), TilehallLayout{{first, second}, {}}};
    const TilehallScene other{QUuid::createUuid(), QStringLiteral("B"), TilehallLayout{{page(appsNamed(101, 120))}, {}}};
    writeLayoutFile(encodeSceneStore(SceneStore{current.id, {current, other}}));
    defaults.setData(QString::fromLatin1(LayoutManager::settingsKey), encodeLayoutConfig(grid(5, 7)));
    makeStore();
    const Pages before = storedPages();
    int announced = 0;
    QObject::connect(store.get(), &LayoutManager::configChanged, [&] {
        ++announced;
        // Whoever follows the settings finds the pages fitted already.
        for (const TilehallPage& p : store->layout().pages)
            EXPECT_LE(p.entries.size(), 12);
    });
    LogCapture log;

    setGrid(3, 4);

    const Pages expected{numbers(1, 12), numbers(13, 24), numbers(25, 35), numbers(36, 40)};
    EXPECT_EQ(pageNames(store->layout()), expected);
    EXPECT_EQ(announced, 1);
    // The page keeps its id; what follows it is new; the next page is the one it was.
    EXPECT_EQ(store->layout().pages[0].id, first.id);
    EXPECT_EQ(store->layout().pages[3].id, second.id);
    EXPECT_TRUE(log.contains(QStringLiteral("页面超出网格容量（每页 12 个）：23 个条目已移到其后的新页")));

    // Saved once, by the debounced write, with every scene fitted.
    EXPECT_EQ(storedPages(), before);
    scheduler.advance(LayoutManager::saveDelay);
    EXPECT_FALSE(store->hasPendingSave());
    EXPECT_EQ(storedPages(), expected);
    const std::optional<SceneStore> stored = storedScenes();
    ASSERT_TRUE(stored);
    EXPECT_EQ(pageNames(stored->scenes[1].layout), (Pages{numbers(101, 112), numbers(113, 120)}));

    // The other scene comes back fitted.
    store->switchScene(other.id);
    EXPECT_EQ(pageNames(store->layout()), (Pages{numbers(101, 112), numbers(113, 120)}));

    // A larger grid moves nothing: pages are compacted only on request.
    setGrid(10, 12);
    EXPECT_EQ(pageNames(store->layout()), (Pages{numbers(101, 112), numbers(113, 120)}));
}

TEST_F(PageCapacity, EditsThatFillAPagePastTheGridContinueItOnANewPageRightAfterIt)
{
    // A 2 × 2 grid: four entries a page.
    const AppItem a = app(QStringLiteral("A")), b = app(QStringLiteral("B")), c = app(QStringLiteral("C")),
                  d = app(QStringLiteral("D")), e = app(QStringLiteral("E")), f = app(QStringLiteral("F"));
    const AppGroup pair = folder(QStringLiteral("Pair"), {b, c});
    const AppGroup trio = folder(QStringLiteral("Trio"), {d, e, f});
    constexpr qsizetype kEnd = std::numeric_limits<qsizetype>::max();
    struct Case {
        const char* name;
        QList<TilehallPage> pages;
        std::function<void(LayoutManager&)> edit;
        Pages expected;
    };
    const QList<Case> cases = {
        {"a drop among the entries of a full page pushes its last entry on",
         {page({a, b, c, d}), page({e, f})},
         [&](LayoutManager& s) { s.moveEntry({1, 0}, {0, 1}); },
         {{"A", "E", "B", "C"}, {"D"}, {"F"}}},
        {"a drop past the last slot of a full page keeps the dropped entry on that page",
         {page({a, b, c, d}), page({e, f})},
         [&](LayoutManager& s) { s.moveEntry({1, 0}, {0, kEnd}); },
         {{"A", "B", "C", "E"}, {"D"}, {"F"}}},
        {"a drag out of a folder on a full page",
         {page({a, pair, d, e}), page({f})},
         [&](LayoutManager& s) { s.extractFromGroup(b.id, pair.id); },
         {{"A", "C", "B", "D"}, {"E"}, {"F"}}},
        {"a drag out of a folder in the last slot keeps the dragged application on the page",
         {page({a, b, c, trio})},
         [&](LayoutManager& s) { s.extractFromGroup(d.id, trio.id); },
         {{"A", "B", "C", "D"}, {"Trio: E, F"}}},
        {"a restored backup whose page holds more than the grid",
         {page({a})},
         [&](LayoutManager& s) {
             const TilehallScene scene{QUuid::createUuid(), QStringLiteral("Backup"), TilehallLayout{{page({b, c, d, e, f})}, {}}};
             const QString backup = support.filePath(QStringLiteral("backup.json"));
             QFile file(backup);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(encodeSceneStore(SceneStore{scene.id, {scene}}));
             file.close();
             EXPECT_FALSE(s.restoreLayout(backup));
         },
         {{"B", "C", "D", "E"}, {"F"}}},
        {"a rescan adds after a full last page",
         {page({a, b, c, d})},
         [&](LayoutManager& s) { s.updateScannedApps({a, b, c, d, e}, [](const QString&) { return true; }); },
         {{"A", "B", "C", "D"}, {"E"}}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        LayoutManager& s = storeWithPages(t.pages, grid(2, 2));
        t.edit(s);
        EXPECT_EQ(pageNames(s.layout()), t.expected);
        scheduler.advance(LayoutManager::saveDelay);
        EXPECT_EQ(storedPages(), t.expected);
    }
}
