#include "GridCellTestKit.h"

#include "Platform/TerminationSignals.h"
#include "Views/AppIconView.h"
#include "Views/TilehallGridView.h"
#include "common/ChildExit.h"

#include <csignal>

using namespace corvanta;
using namespace corvanta::test;

namespace {

class GridEndAsked : public GridCellTest {
protected:
    // A hidden page on a scene is handed twelve new applications, as a merge publishes them; a
    // termination signal arrives while the third cell draws itself ahead. The event loop, which
    // would carry the end out, does not run meanwhile.
    void run()
    {
        if (!TerminationSignals::installHandlers())
            test::finishChild(2, "no handlers");
        int drawnAhead = 0;
        GridCellServices s = services();
        s.drawsAhead = [&drawnAhead] {
            if (++drawnAhead == 3)
                std::raise(SIGTERM);
            return true;
        };
        TilehallPage page;
        page.id = QUuid::createUuid();
        auto* view = new TilehallGridView(s, page, metrics100());
        scene.addItem(view);
        for (int i = 0; i < 12; ++i)
            page.entries.append(PageEntry(app(QStringLiteral("App%1").arg(i))));
        view->setPage(page, false);

        for (int i = 0; i < 3; ++i)
            if (!view->appCell(page.entries[i].id()))
                test::finishChild(3, "a cell made before the end was asked for is missing");
        for (int i = 3; i < 12; ++i)
            if (view->appCell(page.entries[i].id()))
                test::finishChild(4, "cells went on being made after the end was asked for");

        // Icons that arrive afterwards are kept, not drawn ahead.
        loadIcons();
        if (view->appCell(page.entries[0].id())->isReadyToDraw())
            test::finishChild(5, "an icon that arrived after the end was asked for was drawn ahead");
        test::finishChild(0, "the page stopped making cells");
    }
};

} // namespace

// The mark of an end is for the whole process and never taken back: the case runs in a child.
TEST_F(GridEndAsked, AnEndAskedForWhileAPageMakesItsCellsStopsItAtTheNextCellAndLaterIconsAreNotDrawnAhead)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "the page stopped making cells");
}
