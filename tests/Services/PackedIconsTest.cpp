#include "Services/PackedIcons.h"

#include "common/QtPrinters.h"

#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// An icon as the grid draws them: a rounded, shaded shape on transparency, anti-aliased edges.
QImage shadedIcon(QSize size, QImage::Format format = QImage::Format_ARGB32_Premultiplied, int seed = 0)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(size.width() * 0.3, size.height() * 0.3, std::max(size.width(), size.height()));
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 200, 250));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 255, 90, 200));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(QPointF(1, 1), QSizeF(size) - QSizeF(2, 2)), size.width() / 5.0, size.height() / 5.0);
    return image;
}

} // namespace

// Whatever the shape or pixel format of an icon, it comes back with the very same pixels.
TEST(PackedIcons, IconsComeBackWithTheirExactPixels)
{
    QImage opaque(75, 75, QImage::Format_RGB32);
    opaque.fill(QColor(10, 200, 30));
    QImage noise(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qPremultiply(qRgba((x * 97 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255, (x * 7 + y) & 255)));
    QImage indexed = shadedIcon({40, 40}).convertToFormat(QImage::Format_Indexed8);
    QImage scaled = shadedIcon({72, 72});
    scaled.setDevicePixelRatio(2);

    const struct {
        const char* what;
        QImage image;
        QImage::Format expectedFormat;
    } cases[] = {
        {"a shaded icon", shadedIcon({72, 72}), QImage::Format_ARGB32_Premultiplied},
        {"an odd, wide shape", shadedIcon({75, 37}, QImage::Format_ARGB32_Premultiplied, 3), QImage::Format_ARGB32_Premultiplied},
        {"straight alpha", shadedIcon({48, 48}, QImage::Format_ARGB32, 5), QImage::Format_ARGB32},
        {"no alpha", opaque, QImage::Format_RGB32},
        {"noise", noise, QImage::Format_ARGB32_Premultiplied},
        {"a single pixel", shadedIcon({1, 1}), QImage::Format_ARGB32_Premultiplied},
        {"the largest kept", shadedIcon({256, 256}), QImage::Format_ARGB32_Premultiplied},
        {"a palette, kept as 32 bits", indexed, QImage::Format_ARGB32_Premultiplied},
        {"drawn at twice the pixels", scaled, QImage::Format_ARGB32_Premultiplied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackedIcons icons;
        icons.put("key", c.image);
        const std::optional<QImage> back = icons.get("key");
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->format(), c.expectedFormat);
        EXPECT_EQ(*back, c.image.convertToFormat(c.expectedFormat));
        EXPECT_EQ(back->devicePixelRatio(), c.image.devicePixelRatio());
        // Asked again, the same.
        EXPECT_EQ(*icons.get("key"), *back);
    }
}

// Drawn icons pack to well under half their pixels' bytes: what lets memory keep thousands.
TEST(PackedIcons, ShadedIconsPackToUnderHalfTheirBytes)
{
    PackedIcons icons;
    qint64 raw = 0;
    for (int i = 0; i < 20; ++i) {
        const QImage icon = shadedIcon({72, 72}, QImage::Format_ARGB32_Premultiplied, i);
        raw += icon.sizeInBytes();
        icons.put(QString::number(i), icon);
    }
    EXPECT_LT(icons.bytes(), raw / 2);
}

// Past its capacity the oldest go first, whatever was looked up since; the bytes kept never pass
// it, lap after lap. Nothing larger than the views draw is kept.
TEST(PackedIcons, KeepsTheNewestWithinItsCapacity)
{
    QList<QImage> images;
    QList<qint64> lengths;
    for (int i = 0; i < 40; ++i) {
        images.append(shadedIcon({72, 72}, QImage::Format_ARGB32_Premultiplied, i));
        lengths.append(PackedIcons::pack(images.last()).size());
    }
    const qint64 capacity = lengths[0] * 7 + lengths[0] / 2;
    PackedIcons icons(capacity);
    for (int i = 0; i < 40; ++i) {
        icons.put(QString::number(i), images[i]);
        EXPECT_LE(icons.bytes(), capacity);
        // The newest is always there.
        EXPECT_EQ(*icons.get(QString::number(i)), images[i]);
    }
    // Whatever is kept is the newest run, each with its own pixels.
    int kept = 0;
    for (int i = 39; i >= 0 && icons.contains(QString::number(i)); --i, ++kept)
        EXPECT_EQ(*icons.get(QString::number(i)), images[i]);
    EXPECT_GE(kept, 4);
    for (int i = 0; i < 40 - kept; ++i)
        EXPECT_FALSE(icons.contains(QString::number(i))) << i;

    icons.put("large", shadedIcon({257, 100}));
    EXPECT_FALSE(icons.contains("large"));
    icons.put("null", QImage());
    EXPECT_FALSE(icons.contains("null"));
    icons.clear();
    EXPECT_EQ(icons.bytes(), 0);
    EXPECT_FALSE(icons.get("39"));
    icons.put("again", images[3]);
    EXPECT_EQ(*icons.get("again"), images[3]);
}

// Bytes that do not unpack to exactly the size asked give no image rather than a wrong one.
// An icon made at the old draw size may arrive after the clear a new size brings: it is dropped.
TEST(PackedIcons, APutMadeBeforeAClearIsDropped)
{
    PackedIcons icons;
    const quint64 before = icons.generation();
    icons.put("early", shadedIcon({72, 72}), before);
    icons.clear();
    icons.put("late", shadedIcon({72, 72}), before);
    EXPECT_FALSE(icons.contains("early"));
    EXPECT_FALSE(icons.contains("late"));
    icons.put("now", shadedIcon({96, 96}), icons.generation());
    icons.put("any", shadedIcon({96, 96}));
    EXPECT_TRUE(icons.contains("now"));
    EXPECT_TRUE(icons.contains("any"));
}

TEST(PackedIcons, BytesThatDoNotFitGiveNoImage)
{
    const QImage icon = shadedIcon({72, 72});
    const QByteArray packed = PackedIcons::pack(icon);
    const QImage::Format format = icon.format();
    const auto unpack = [format](const QByteArray& bytes, QSize size) { return PackedIcons::unpack(bytes.constData(), bytes.size(), size, format); };
    EXPECT_EQ(unpack(packed, {72, 72}), icon);

    QByteArray truncated = packed.left(packed.size() / 2);
    QByteArray flipped = packed;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5a);
    const struct {
        const char* what;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        {"nothing", QByteArray(), {72, 72}},
        {"another size", packed, {72, 71}},
        {"an empty size", packed, {0, 72}},
        {"over the largest side", PackedIcons::pack(shadedIcon({72, 72})), {300, 300}},
        {"cut short", truncated, {72, 72}},
        {"not packed at all", QByteArray(4096, 'x'), {32, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(unpack(c.bytes, c.size).isNull());
    }
    // A changed byte may still unpack, but never to another size or past its buffer.
    const QImage changed = unpack(flipped, {72, 72});
    EXPECT_TRUE(changed.isNull() || changed.size() == QSize(72, 72));
}
