#pragma once

#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <functional>

namespace corvanta {

// The pieces of a cell's drawing that depend only on its icon and size, or on its name: the
// icon's rounded art over its shadow, and the label. A page's cell and a search result showing the
// same application share them, and they outlast the cells a while, so a search typed again does
// not blur and round the same icons once more (about 0.6 ms a cell). Main thread only.
class CellArtCache {
public:
    struct IconArt {
        QPixmap tile; // the rounded icon over its shadow
        QPointF origin; // the tile's top left from the icon square's
    };

    explicit CellArtCache(qsizetype kilobytes = kDefaultKilobytes);
    static CellArtCache& shared();

    // The art of `icon` drawn at `side` points and ratio `dpr`, made by `make` when not kept.
    IconArt iconArt(const QImage& icon, double side, double dpr, const std::function<IconArt()>& make);
    // What a cell of `side` points shows while its icon loads, made by `make` when not kept.
    IconArt placeholder(double side, double dpr, const std::function<IconArt()>& make);
    // The label of `name` in a box of `width` × `height` points, made by `make` when not kept.
    QPixmap label(const QString& name, double fontSize, double width, double height, double dpr, const std::function<QPixmap()>& make);

    static constexpr qsizetype kDefaultKilobytes = 16 * 1024;

private:
    QCache<QString, IconArt> m_icons;
    QCache<QString, QPixmap> m_labels;
};

} // namespace corvanta
