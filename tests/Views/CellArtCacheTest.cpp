#include "Views/CellArtCache.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

QImage iconOf(QRgb colour)
{
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.fill(colour);
    return icon;
}

// Counts the makes asked of it and makes art of the icon's size.
struct Maker {
    int made = 0;
    CellArtCache::IconArt operator()()
    {
        ++made;
        QPixmap tile(96, 100);
        tile.fill(Qt::red);
        return {tile, QPointF(-4, -3)};
    }
};

} // namespace

// A page's cell and a search result showing the same icon at the same size share one art; a
// change of icon, size or ratio makes another.
TEST(CellArtCache, TheSameIconAtTheSameSizeIsMadeOnce)
{
    CellArtCache cache;
    const QImage mail = iconOf(qRgb(0, 0, 255)), maps = iconOf(qRgb(0, 255, 0));
    Maker maker;
    const auto art = [&](const QImage& icon, double side, double dpr) { return cache.iconArt(icon, side, dpr, std::ref(maker)); };

    const CellArtCache::IconArt first = art(mail, 60, 1);
    const CellArtCache::IconArt again = art(QImage(mail), 60, 1); // a copy of the same image
    EXPECT_EQ(maker.made, 1);
    EXPECT_EQ(again.tile.cacheKey(), first.tile.cacheKey());

    art(maps, 60, 1);
    art(mail, 72, 1);
    art(mail, 60, 2);
    EXPECT_EQ(maker.made, 4);
    art(mail, 60, 2);
    EXPECT_EQ(maker.made, 4);

    // A placeholder: one for each size and ratio, whatever the icon.
    const auto placeholder = [&](double side, double dpr) { return cache.placeholder(side, dpr, std::ref(maker)); };
    const CellArtCache::IconArt blank = placeholder(60, 1);
    EXPECT_EQ(placeholder(60, 1).tile.cacheKey(), blank.tile.cacheKey());
    EXPECT_EQ(maker.made, 5);
    placeholder(72, 1);
    placeholder(60, 2);
    EXPECT_EQ(maker.made, 7);

    int labels = 0;
    const auto label = [&](const QString& name) {
        return cache.label(name, 12, 80, 30, 1, [&labels] { ++labels; return QPixmap(80, 30); });
    };
    label(QStringLiteral("Mail"));
    label(QStringLiteral("Mail"));
    label(QStringLiteral("Maps"));
    EXPECT_EQ(labels, 2);
}

// It keeps what fits its bound and lets the oldest go.
TEST(CellArtCache, KeepsWithinItsBound)
{
    CellArtCache cache(128); // kilobytes: room for three tiles of 38 KB, not four
    Maker maker;
    QList<QImage> icons;
    for (int i = 0; i < 4; ++i)
        icons.append(iconOf(qRgb(i, 0, 0)));
    for (const QImage& icon : icons)
        cache.iconArt(icon, 60, 1, std::ref(maker));
    EXPECT_EQ(maker.made, 4);
    cache.iconArt(icons.last(), 60, 1, std::ref(maker));
    EXPECT_EQ(maker.made, 4);
    cache.iconArt(icons.first(), 60, 1, std::ref(maker));
    EXPECT_EQ(maker.made, 5);
}
