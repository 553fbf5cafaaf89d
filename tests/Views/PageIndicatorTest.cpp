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
