#include "Support/Geometry.h"
#include "Support/VirtualScheduler.h"
#include "Views/PageIndicator.h"

#include <gtest/gtest.h>

using namespace corvanta;

// A page change fades two dots, the page left and the page reached, whatever the number of pages:
// each dot animating would keep a frame ticker going per page for the whole fade, hundreds of
// them at thousands of applications, on every flip.
TEST(PageIndicator, APageChangeRunsFramesOnlyForTheTwoDotsThatChange)
{
    for (const int pages : {3, 84, 333}) {
        SCOPED_TRACE(pages);
        VirtualScheduler scheduler;
        PageIndicator dots(scheduler, nullptr, nullptr);
        dots.setWidth(1440);
        dots.setPageCount(pages);
        scheduler.advance(1);
        ASSERT_EQ(scheduler.pendingCount(), 0u);

        dots.setCurrentPage(1);
        EXPECT_EQ(scheduler.pendingCount(), 2u);
        scheduler.advance(PageIndicator::kFillDuration / 2);
        // Before the fades end: dot 0 goes on fading out, dot 1 turns back, dot 2 starts.
        dots.setCurrentPage(2);
        EXPECT_EQ(scheduler.pendingCount(), 3u);
        scheduler.advance(1);
        EXPECT_EQ(scheduler.pendingCount(), 0u);
        EXPECT_EQ(dots.dotOpacity(0), PageIndicator::kInactiveOpacity);
        EXPECT_EQ(dots.dotOpacity(1), PageIndicator::kInactiveOpacity);
        EXPECT_EQ(dots.dotOpacity(2), 1.0);
    }
}

// A click is a dot's tap exactly where the blank-click test finds that dot's frame (top and left
// edges in, bottom and right out): a click on a dot's edge used to jump to its page and close the
// grid as a blank click at once. Each row is checked at every quarter pixel, dots all shown (each
// takes its own 8 points) and in a window (each takes its whole slot).
TEST(PageIndicator, AClickIsATapExactlyWhereTheBlankClickTestSeesADot)
{
    for (const int pages : {9, 333}) {
        SCOPED_TRACE(pages);
        VirtualScheduler scheduler;
        PageIndicator dots(scheduler, nullptr, nullptr);
        dots.setWidth(1440);
        dots.setPageCount(pages);
        const QList<int> shown = dots.shownPages();
        const QRectF row = dots.boundingRect();
        int taps = 0;
        for (double y = row.top() - 1; y <= row.bottom() + 1; y += 0.25) {
            for (double x = row.left(); x <= row.right(); x += 0.25) {
                const QPointF point(x, y);
                int expected = -1;
                for (int page : shown) {
                    if (rectContains(dots.hitRect(page), point))
                        expected = page;
                }
                ASSERT_EQ(dots.dotAt(point), expected) << x << ", " << y;
                taps += expected >= 0;
            }
        }
        EXPECT_GT(taps, 0);
        // The bottom right corner of the first dot's frame is beside it.
        EXPECT_EQ(dots.dotAt(dots.hitRect(0).bottomRight()), -1);
    }
}
