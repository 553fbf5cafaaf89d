/*
 * Keeps made pixmaps in two size-bounded QCaches keyed by their inputs, icon art and placeholders
 * in one and labels in a quarter-size one; each lookup returns the kept copy, or runs the caller's
 * maker, stores a copy charged by its pixel cost and returns it.
 */
#include "Views/CellArtCache.h"

namespace corvanta {
namespace {

qsizetype kilobytesOf(const QPixmap& pixmap)
{
    // Cost is 4 bytes a pixel in whole kilobytes plus one, so no entry costs 0: 120×130 pixels
    // give 62400 bytes, so 60 + 1 = 61.
    return qsizetype(qint64(pixmap.width()) * pixmap.height() * 4 / 1024) + 1;
}

} // namespace

CellArtCache::CellArtCache(qsizetype kilobytes) : m_icons(kilobytes), m_labels(kilobytes / 4) {}

CellArtCache& CellArtCache::shared()
{
    // Never destroyed: its pixmaps must not outlive the application object in static destruction.
    static auto* cache = new CellArtCache;
    return *cache;
}

CellArtCache::IconArt CellArtCache::iconArt(const QImage& icon, double side, double dpr, const std::function<IconArt()>& make)
{
    // The icon's own identity: the icon cache hands every cell of an application the same image.
    const QString key = QString::number(icon.cacheKey()) + QLatin1Char(':') + QString::number(side) + QLatin1Char(':') + QString::number(dpr);
    if (const IconArt* kept = m_icons.object(key))
        return *kept;
    IconArt made = make();
    // QCache drops a tile that costs more than its whole budget at once, but the made art is still
    // returned.
    m_icons.insert(key, new IconArt(made), kilobytesOf(made.tile));
    return made;
}

CellArtCache::IconArt CellArtCache::placeholder(double side, double dpr, const std::function<IconArt()>& make)
{
    const QString key = QLatin1String("placeholder:") + QString::number(side) + QLatin1Char(':') + QString::number(dpr);
    if (const IconArt* kept = m_icons.object(key))
        return *kept;
    IconArt made = make();
    m_icons.insert(key, new IconArt(made), kilobytesOf(made.tile));
    return made;
}

QPixmap CellArtCache::label(const QString& name, double fontSize, double width, double height, double dpr, const std::function<QPixmap()>& make)
{
    // The name goes last: the numbers before it hold no colon, so a name with colons cannot
    // collide with another key.
    const QString key = QString::number(fontSize) + QLatin1Char(':') + QString::number(width) + QLatin1Char(':') + QString::number(height)
                        + QLatin1Char(':') + QString::number(dpr) + QLatin1Char(':') + name;
    if (const QPixmap* kept = m_labels.object(key))
        return *kept;
    QPixmap made = make();
    m_labels.insert(key, new QPixmap(made), kilobytesOf(made));
    return made;
}

} // namespace corvanta
