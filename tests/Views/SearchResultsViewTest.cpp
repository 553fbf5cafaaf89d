#include "Views/SearchResultsView.h"

#include "GridCellTestKit.h"

#include <QGraphicsSceneWheelEvent>

using namespace corvanta;
using namespace corvanta::test;

namespace {

// Results in a view 600 points high: with 150-point rows under the 10-point top padding, rows 0
// to 3 are on screen at the top, row 3 in part.
class SearchResultsViewTest : public GridCellTest {
protected:
    SearchResultsView* view = nullptr;
    QList<AppItem> results;

    void SetUp() override
    {
        view = new SearchResultsView(services());
        scene.addItem(view);
        view->setMetrics(metrics100());
        view->setSize({700, 600});
        for (int i = 0; i < 1000; ++i)
            results.append(app(QStringLiteral("App%1").arg(i)));
    }
    void scrollBy(double points)
    {
        QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
        wheel.setOrientation(Qt::Vertical);
        wheel.setDelta(int(-points * 2));
        scene.sendEvent(view, &wheel);
    }
    // The results whose cells exist, by index.
    QList<int> made() const
    {
        QList<int> out;
        for (int i = 0; i < results.size(); ++i) {
            if (view->cell(results.at(i).id))
                out.append(i);
        }
        return out;
    }
    static QList<int> range(int first, int end)
    {
        QList<int> out;
        for (int i = first; i < end; ++i)
            out.append(i);
        return out;
    }
};

} // namespace

// A thousand results: cells, and icon loads, for the rows on screen and two rows on either side
// only; scrolling makes the rows that come near and drops those that went far, keeping the cells
// that stay.
TEST_F(SearchResultsViewTest, MakesCellsOnlyForTheRowsOnScreenAndNearIt)
{
    view->setResults(results, QStringLiteral("App"));
    // Rows 0 to 3 on screen, 4 and 5 below; 4 columns.
    EXPECT_EQ(made(), range(0, 24));
    loadIcons();
    EXPECT_EQ(systemIcons.requests().size(), 24);

    AppIconView* kept = view->cell(results.at(20).id);
    scrollBy(600); // rows 3.9 to 7.9 on screen
    EXPECT_EQ(made(), range(4, 40));
    EXPECT_EQ(view->cell(results.at(20).id), kept);
    loadIcons();
    EXPECT_EQ(systemIcons.requests().size(), 40);

    // The last rows: 250 rows in all, the view scrolled to its end.
    scrollBy(1e6);
    EXPECT_EQ(view->scrollOffset(), 10 + 250 * 150 - 600);
    EXPECT_EQ(made(), range(1000 - 6 * 4, 1000)); // rows 244 to 249
    const AppIconView* last = view->cell(results.last().id);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->mapToScene(QPointF()).y(), 10 + 249 * 150 - view->scrollOffset());
}

// Typing again and again (a letter, then Backspace) keeps the same few cells, not one per result.
TEST_F(SearchResultsViewTest, RoundsOfTypingKeepTheCellCountFlat)
{
    const QList<AppItem> fewer = results.mid(0, 500);
    for (int round = 0; round < 10; ++round) {
        view->setResults(results, QStringLiteral("A"));
        EXPECT_EQ(view->cellCount(), 24);
        view->setResults(fewer, QStringLiteral("Ap"));
        EXPECT_EQ(view->cellCount(), 24);
    }
    view->setResults(results.mid(0, 5), QStringLiteral("App"));
    EXPECT_EQ(made(), range(0, 5));
    view->setResults({}, QStringLiteral("Zz"));
    EXPECT_EQ(view->cellCount(), 0);
}
