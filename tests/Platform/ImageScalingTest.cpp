// Every smooth scale in the program goes through one helper: it must give exactly what Qt's own
// smooth scale gives, copy nothing when the size is already right, and keep a sliver visible.
#include "Platform/ImageScaling.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

QImage picture(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 140, 220, 200));
    p.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1));
    p.setPen(Qt::white);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QStringLiteral("Ag"));
    return image;
}

TEST(ImageScaling, SmoothIsQtsSmoothScaleAndCopiesNothingAtTheSameSize)
{
    struct Case {
        QSize from, to;
    };
    const Case cases[] = {
        {{1024, 1024}, {146, 146}}, // an icon to the grid's size
        {{128, 128}, {73, 73}},
        {{40, 30}, {120, 90}}, // a small picture enlarged
        {{640, 360}, {211, 100}}, // the aspect ratio not kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.width() << "x" << c.from.height() << " to " << c.to.width() << "x" << c.to.height());
        const QImage source = picture(c.from);
        const QImage scaled = ImageScaling::smooth(source, c.to);
        EXPECT_EQ(scaled.size(), c.to);
        EXPECT_EQ(scaled, source.scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    const QImage source = picture({64, 48});
    EXPECT_EQ(ImageScaling::smooth(source, {64, 48}).constBits(), source.constBits());
    EXPECT_TRUE(ImageScaling::smooth(QImage(), {10, 10}).isNull());
    EXPECT_TRUE(ImageScaling::smooth(source, {0, 10}).isNull());
}

TEST(ImageScaling, WithinASquareKeepsTheAspectRatioAndAtLeastAPixel)
{
    struct Case {
        QSize from;
        int side;
        QSize expected;
    };
    const Case cases[] = {
        {{200, 100}, 50, {50, 25}},
        {{100, 200}, 50, {25, 50}},
        {{1000, 1}, 128, {128, 1}}, // a sliver keeps its row
        {{1, 1000}, 100, {1, 100}},
        {{64, 64}, 128, {128, 128}},
        {{96, 96}, 96, {96, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.width() << "x" << c.from.height() << " within " << c.side);
        const QImage source = picture(c.from);
        const QImage scaled = ImageScaling::smoothWithin(source, c.side);
        EXPECT_EQ(scaled.size(), c.expected);
        EXPECT_EQ(scaled, source.scaled(c.side, c.side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    EXPECT_TRUE(ImageScaling::smoothWithin(picture({20, 20}), 0).isNull());
    EXPECT_TRUE(ImageScaling::smoothWithin(QImage(), 20).isNull());
}

} // namespace
