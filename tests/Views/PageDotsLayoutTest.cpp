// The page dots under the grid at any number of pages: a full row where it fits, else a window that
// follows the current page with the first and last page at its ends.
#include "Views/PageDotsLayout.h"

#include <QHash>

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvanta;

namespace {

constexpr double kWidth = 1440;

QList<int> pagesOf(const QList<PageDot>& dots)
{
    QList<int> pages;
    for (const PageDot& dot : dots)
        pages << dot.page;
    return pages;
}

// The first page, pages `first` to `last`, the last page.
QList<int> window(int first, int last, int pageCount)
{
    QList<int> pages{0};
    for (int p = first; p <= last; ++p)
        pages << p;
    pages << pageCount - 1;
    return pages;
}

} // namespace

TEST(PageDotsLayout, RowThatFitsIsTheUsualRowOfDots)
{
    // Five 8-point dots 8 points apart, centred: 72 points from x = 684; a click must hit the dot.
    for (int current : {0, 2, 4}) {
        SCOPED_TRACE(current);
        const QList<PageDot> dots = PageDotsLayout::dots(5, current, kWidth);
        ASSERT_EQ(pagesOf(dots), (QList<int>{0, 1, 2, 3, 4}));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(dots[i].rect, QRectF(684 + 16 * i, 0, 8, 8)) << i;
            EXPECT_EQ(dots[i].hit, dots[i].rect) << i;
        }
    }
    EXPECT_TRUE(PageDotsLayout::dots(0, 0, kWidth).isEmpty());
}

TEST(PageDotsLayout, ManyPagesShowAWindowThatFollowsThePageBetweenTheFirstAndTheLast)
{
    // At 1,440 points half the width holds 45 slots: the first page, 43 around the current page,
    // the last page.
    struct Case {
        int pageCount;
        int current;
        QList<int> shown;
        QList<int> smallerBefore; // the run's first dots, outermost first, where pages lie before it
        QList<int> smallerAfter;  // its last dots, outermost first, where pages lie after it
    };
    const QList<Case> cases = {
        {86, 0, window(1, 43, 86), {}, {43, 42}},
        {86, 43, window(22, 64, 86), {22, 23}, {64, 63}},
        {86, 85, window(42, 84, 86), {42, 43}, {}},
        {772, 0, window(1, 43, 772), {}, {43, 42}},
        {772, 386, window(365, 407, 772), {365, 366}, {407, 406}},
        {772, 771, window(728, 770, 772), {728, 729}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageCount << " pages, on page " << c.current);
        const QList<PageDot> dots = PageDotsLayout::dots(c.pageCount, c.current, kWidth);
        ASSERT_EQ(pagesOf(dots), c.shown);

        // The row stays within half the width, centred, and its ends never move while paging.
        const double left = dots.first().hit.left(), right = dots.last().hit.right();
        EXPECT_LE(right - left, kWidth / 2);
        EXPECT_DOUBLE_EQ(left + right, kWidth);
        EXPECT_EQ(dots.first().rect, QRectF(364, 0, 8, 8));
        EXPECT_EQ(dots.last().rect, QRectF(1068, 0, 8, 8));

        QHash<int, double> sizes;
        for (const PageDot& dot : dots)
            sizes.insert(dot.page, dot.rect.width());
        EXPECT_EQ(sizes.value(c.current), 8);
        const double edge[] = {4, 6};
        for (int i = 0; i < c.smallerBefore.size(); ++i)
            EXPECT_EQ(sizes.value(c.smallerBefore[i]), edge[i]) << c.smallerBefore[i];
        for (int i = 0; i < c.smallerAfter.size(); ++i)
            EXPECT_EQ(sizes.value(c.smallerAfter[i]), edge[i]) << c.smallerAfter[i];
        const qsizetype full = std::count_if(dots.cbegin(), dots.cend(), [](const PageDot& d) { return d.rect.width() == 8; });
        EXPECT_EQ(full, dots.size() - c.smallerBefore.size() - c.smallerAfter.size());

        // Every dot, however small, takes clicks over a 16-point square around it, side by side.
        for (qsizetype i = 0; i < dots.size(); ++i) {
            EXPECT_GE(dots[i].hit.width(), 16) << i;
            EXPECT_GE(dots[i].hit.height(), 16) << i;
            EXPECT_TRUE(dots[i].hit.contains(dots[i].rect)) << i;
            if (i > 0) {
                EXPECT_LE(dots[i - 1].hit.right(), dots[i].hit.left()) << i;
            }
        }
    }
}

TEST(PageDotsLayout, WindowKeepsTheCurrentPageInItsMiddleSlotAtAnyWidth)
{
    // At 1,920 points half the width would hold 60 dots: the window takes 59, so that the page sits
    // in the middle, 28 slots from either end, wherever the ends leave it room.
    constexpr double kWide = 1920;
    EXPECT_EQ(PageDotsLayout::maxSlots(kWide), 59);
    for (int current : {29, 100, 170}) {
        SCOPED_TRACE(current);
        const QList<PageDot> dots = PageDotsLayout::dots(200, current, kWide);
        ASSERT_EQ(pagesOf(dots), window(current - 28, current + 28, 200));
        EXPECT_EQ(dots[29].page, current);
        EXPECT_DOUBLE_EQ(dots[29].rect.center().x(), kWide / 2);
    }
}
