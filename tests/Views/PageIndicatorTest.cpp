#include "Support/Geometry.h"
#include "Support/VirtualScheduler.h"
#include "Views/PageIndicator.h"

#include <QPainter>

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

// The dots are drawn from copies made once per size and place within a pixel: at any ratio and
// wherever the row falls within a pixel, each must look as the dot drawn as a shape does, white
// for the current page and at 0.35 for the others, fading ones between.
TEST(PageIndicator, DotsLookAsShapesDrawnAtTheirFillAtAnyRatioAndOffset)
{
    VirtualScheduler scheduler;
    PageIndicator dots(scheduler, nullptr, nullptr);
    dots.setWidth(1440);
    dots.setPageCount(84); // a window of dots, its end dots shrunk
    dots.setCurrentPage(40);
    scheduler.advance(PageIndicator::kFillDuration / 3); // two dots fading
    const QRectF row = dots.boundingRect();
    for (const double ratio : {1.0, 1.5, 2.0}) {
        for (const QPointF offset : {QPointF(0, 0), QPointF(0.5, 0.25), QPointF(0.3, 0.7)}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " offset " << offset.x() << ", " << offset.y());
            const QSize pixels = (row.size() * ratio).toSize() + QSize(4, 4);
            QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied), shapes(pixels, QImage::Format_ARGB32_Premultiplied);
            for (QImage* image : {&drawn, &shapes}) {
                image->setDevicePixelRatio(ratio);
                image->fill(Qt::black);
            }
            const QPointF shift = -row.topLeft() + offset;
            {
                QPainter p(&drawn);
                p.translate(shift);
                dots.paint(&p, nullptr, nullptr);
            }
            {
                QPainter p(&shapes);
                p.translate(shift);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                for (const int page : dots.shownPages()) {
                    p.setBrush(QColor(255, 255, 255, int(std::lround(255 * dots.dotOpacity(page)))));
                    p.drawEllipse(dots.dotRect(page));
                }
            }
            int largest = 0;
            qint64 inkDrawn = 0, inkShapes = 0;
            for (int y = 0; y < pixels.height(); ++y) {
                for (int x = 0; x < pixels.width(); ++x) {
                    const int a = qRed(drawn.pixel(x, y)), b = qRed(shapes.pixel(x, y));
                    largest = std::max(largest, std::abs(a - b));
                    inkDrawn += a;
                    inkShapes += b;
                }
            }
            EXPECT_LE(largest, 40); // an edge pixel, the shape placed within an eighth of a pixel
            EXPECT_NEAR(double(inkDrawn) / double(inkShapes), 1.0, 0.02);
            // The current page's dot is white at its middle, another's at 0.35.
            const auto middle = [&](int page) {
                return qRed(drawn.pixel(((dots.dotRect(page).center() + shift) * ratio).toPoint()));
            };
            EXPECT_NEAR(middle(dots.shownPages().constLast()), 0.35 * 255, 2);
        }
    }
    scheduler.advance(1);
    QImage settled(QSize(1450, 40), QImage::Format_ARGB32_Premultiplied);
    settled.fill(Qt::black);
    {
        QPainter p(&settled);
        p.translate(-row.topLeft());
        dots.paint(&p, nullptr, nullptr);
    }
    EXPECT_EQ(qRed(settled.pixel((dots.dotRect(40).center() - row.topLeft()).toPoint())), 255);
}
