#include "Views/CellDrawing.h"

#include "Platform/ImageScaling.h"
#include "Platform/VectorUnit.h"
#include "Services/GaussianBoxBlur.h"
#include "Services/IconCache.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvanta {

namespace CellDrawing {

QPainterPath continuousRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    // The curve starts 1.528 radii from the corner and its handles sit close to the corner, so
    // the apex lies where a circular arc of `radius` would put it while the ends meet the sides
    // almost without a change of curvature.
    const double half = std::min(rect.width(), rect.height()) / 2;
    const double p = std::clamp(radius * 1.528, 0.0, half);
    const double k = 0.178 * p;
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + p, t);
    path.lineTo(r - p, t);
    path.cubicTo(r - k, t, r, t + k, r, t + p);
    path.lineTo(r, b - p);
    path.cubicTo(r, b - k, r - k, b, r - p, b);
    path.lineTo(l + p, b);
    path.cubicTo(l + k, b, l, b - k, l, b - p);
    path.lineTo(l, t + p);
    path.cubicTo(l, t + k, l + k, t, l + p, t);
    path.closeSubpath();
    return path;
}

void fillMaterial(QPainter& painter, const QPainterPath& shape)
{
    painter.fillPath(shape, QColor(255, 255, 255, 46));
    painter.fillPath(shape, QColor(40, 40, 48, 40));
}

namespace {

// Clears a new bitmap. QImage::fill leaves the vector unit in a state that slows the SSE code run
// after it (Qt's smooth scale ran four times slower after one); memset does not.
void zeroFill(QImage& image)
{
    std::memset(image.bits(), 0, size_t(image.sizeInBytes()));
}

// A clear bitmap of `size` points at ratio `dpr`; null when it cannot be made.
QImage clearImage(const QSizeF& size, double dpr)
{
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(dpr);
    zeroFill(image);
    return image;
}

QImage shadowImage(const QSizeF& size, double radius, double blurRadius)
{
    const int pad = int(std::ceil(blurRadius * 2));
    QImage image(int(std::ceil(size.width())) + 2 * pad, int(std::ceil(size.height())) + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(QPointF(pad, pad), size), radius), Qt::black);
    }
    if (blurRadius > 0)
        GaussianBoxBlur::apply(image, blurRadius / 2, 1);
    return image;
}

} // namespace

void drawSoftShadow(QPainter& painter, const QRectF& rect, double radius, double blurRadius, const QPointF& offset, double opacity)
{
    if (rect.isEmpty() || opacity <= 0)
        return;
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1:%2:%3:%4").arg(rect.width()).arg(rect.height()).arg(radius).arg(blurRadius);
    QImage* image = cache.object(key);
    if (!image) {
        image = new QImage(shadowImage(rect.size(), radius, blurRadius));
        cache.insert(key, image);
    }
    const double pad = std::ceil(blurRadius * 2);
    const double old = painter.opacity();
    painter.setOpacity(old * opacity);
    painter.drawImage(rect.topLeft() + offset - QPointF(pad, pad), *image);
    painter.setOpacity(old);
}

QImage iconShadow(const QImage& icon, const QRectF& square, double radius, double blurRadius, double dpr)
{
    const double pad = std::ceil(blurRadius * 2);
    QImage image = clearImage(square.size() + QSizeF(2 * pad, 2 * pad), dpr);
    if (image.isNull())
        return {};
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF local(QPointF(pad, pad), square.size());
        p.setClipPath(continuousRoundedRect(local, radius));
        drawFitted(p, icon, local);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), Qt::black);
    }
    if (blurRadius > 0)
        GaussianBoxBlur::apply(image, blurRadius / 2 * dpr, 1);
    return image;
}

void drawIconShadow(QPainter& painter, const QImage& shadow, const QRectF& square, double blurRadius, const QPointF& offset, double opacity)
{
    if (shadow.isNull() || opacity <= 0)
        return;
    const double pad = std::ceil(blurRadius * 2);
    const double old = painter.opacity();
    painter.setOpacity(old * opacity);
    painter.drawImage(square.topLeft() + offset - QPointF(pad, pad), shadow);
    painter.setOpacity(old);
}

namespace {

// The coverage of a rounded square of `side` pixels in a mask `pixels` wide: one for each size,
// kept without a lock, since only the views draw cells and they all draw on the main thread.
QImage roundedMask(int pixels, double side, double radiusInPixels)
{
    static QCache<QString, QImage> masks(16);
    const QString key = QString::number(pixels) + QLatin1Char(':') + QString::number(side) + QLatin1Char(':') + QString::number(radiusInPixels);
    if (const QImage* kept = masks.object(key))
        return *kept;
    QImage mask(pixels, pixels, QImage::Format_Alpha8);
    if (mask.isNull())
        return {};
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(0, 0, side, side), radiusInPixels), Qt::black);
    }
    masks.insert(key, new QImage(mask));
    return mask;
}

// A premultiplied pixel's four channels times `alpha` / 255.
inline QRgb scaledBy(QRgb pixel, uint alpha)
{
    uint rb = (pixel & 0xff00ff) * alpha;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint ag = ((pixel >> 8) & 0xff00ff) * alpha;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return ag | rb;
}

// The icon fitted into the square, then its pixels scaled by the rounded square's coverage: the
// same as drawing it through the rounded clip, without the antialiased spans that Qt hands to its
// thread pool (a sleep of this thread and wakes of four others for every icon).
QImage roundedIconImage(const QImage& icon, double size, double radius, double dpr)
{
    const int pixels = int(std::ceil(size * dpr));
    if (icon.isNull() || pixels <= 0 || icon.width() <= 0 || icon.height() <= 0)
        return {};
    const int whole = std::clamp(int(std::lround(size * dpr)), 1, pixels);
    const QSize fitted = icon.size().scaled(whole, whole, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Settled first: the last cell's label was painted just before.
    QImage scaled = ImageScaling::smooth(icon, fitted).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage mask = roundedMask(pixels, size * dpr, radius * dpr);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull() || mask.isNull() || image.isNull())
        return {};
    zeroFill(image);
    // The sizes are read once: QImage's accessors are calls the loops could not lift out.
    const int width = scaled.width(), height = scaled.height();
    const int left = (whole - width) / 2, top = (whole - height) / 2;
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        const uchar* cover = mask.constScanLine(top + y) + left;
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(top + y)) + left;
        for (int x = 0; x < width; ++x)
            to[x] = cover[x] == 255 ? from[x] : scaledBy(from[x], cover[x]);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace

QPixmap roundedIconPixmap(const QImage& icon, double size, double radius, double dpr)
{
    return QPixmap::fromImage(roundedIconImage(icon, size, radius, dpr));
}

IconTile iconTile(const QImage& icon, double side, double radius, double blurRadius, const QPointF& shadowOffset,
                  double shadowOpacity, double dpr)
{
    const QImage art = roundedIconImage(icon, side, radius, dpr);
    if (art.isNull())
        return {};
    // The shadow is the art's own outline blurred: the icon is drawn into its rounded square once.
    // Black, it is all in its alpha, so only that is blurred (a quarter of the bytes).
    const double pad = std::ceil(blurRadius * 2);
    QImage outline(((QSizeF(side, side) + QSizeF(2 * pad, 2 * pad)) * dpr).toSize(), QImage::Format_Alpha8);
    if (outline.isNull())
        return {};
    zeroFill(outline);
    const int artWidth = art.width(), artHeight = art.height();
    const int outlineWidth = outline.width(), outlineHeight = outline.height();
    const int inset = int(std::lround(pad * dpr));
    for (int y = 0; y < artHeight && inset + y < outlineHeight; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(art.constScanLine(y));
        uchar* to = outline.scanLine(inset + y) + inset;
        for (int x = 0; x < artWidth && inset + x < outlineWidth; ++x)
            to[x] = uchar(qAlpha(from[x]));
    }
    if (blurRadius > 0)
        GaussianBoxBlur::apply(outline, blurRadius / 2 * dpr, 1);

    const QRectF shadowRect(shadowOffset - QPointF(pad, pad), QSizeF(outlineWidth, outlineHeight) / dpr);
    // Whole pixels from the square's corner, so the art lands in the tile as it would on its own.
    const QRectF bounds = shadowRect.united(QRectF(QPointF(0, 0), art.deviceIndependentSize()));
    const QPointF origin(std::floor(bounds.left() * dpr) / dpr, std::floor(bounds.top() * dpr) / dpr);
    QImage tile(QSize(int(std::ceil((bounds.right() - origin.x()) * dpr)), int(std::ceil((bounds.bottom() - origin.y()) * dpr))),
                QImage::Format_ARGB32_Premultiplied);
    if (tile.isNull())
        return {};
    zeroFill(tile);
    // Composed by hand, as a painter would at this opacity: the black shadow is only its alpha,
    // then the art over it. A painter's set-up, a conversion of the shadow to 32 bits and two
    // draws cost more than the pixels themselves at a cell's size.
    const QPoint shadowAt = ((shadowRect.topLeft() - origin) * dpr).toPoint();
    const QPoint artAt = (-origin * dpr).toPoint();
    const int tileWidth = tile.width(), tileHeight = tile.height();
    const uint opacity = uint(std::lround(std::clamp(shadowOpacity, 0.0, 1.0) * 255));
    for (int y = std::max(0, shadowAt.y()); y < std::min(tileHeight, shadowAt.y() + outlineHeight); ++y) {
        const uchar* from = outline.constScanLine(y - shadowAt.y());
        auto* to = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = std::max(0, shadowAt.x()); x < std::min(tileWidth, shadowAt.x() + outlineWidth); ++x)
            to[x] = QRgb((from[x - shadowAt.x()] * opacity + 127) / 255) << 24;
    }
    for (int y = std::max(0, artAt.y()); y < std::min(tileHeight, artAt.y() + artHeight); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(art.constScanLine(y - artAt.y()));
        auto* to = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = std::max(0, artAt.x()); x < std::min(tileWidth, artAt.x() + artWidth); ++x) {
            const QRgb over = from[x - artAt.x()];
            const uint alpha = qAlpha(over);
            to[x] = alpha == 255 ? over : over + scaledBy(to[x], 255 - alpha);
        }
    }
    tile.setDevicePixelRatio(dpr);
    return {QPixmap::fromImage(std::move(tile)), origin};
}

IconTile placeholderTile(double side, double dpr)
{
    if (!(side > 0) || !(dpr > 0))
        return {};
    // Room for the shadow (a blur of 2 reaching 4 points out, moved 1 down), in whole pixels.
    const double margin = std::ceil(6 * dpr) / dpr;
    QImage tile = clearImage(QSizeF(side + 2 * margin, side + 2 * margin), dpr);
    if (tile.isNull())
        return {};
    {
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        drawPlaceholder(p, QRectF(margin, margin, side, side));
    }
    return {QPixmap::fromImage(std::move(tile)), QPointF(-margin, -margin)};
}

void drawPlaceholder(QPainter& painter, const QRectF& square, const std::function<void(QPainter&, const QPainterPath&)>& material)
{
    const double side = square.width();
    drawSoftShadow(painter, square, 0.2 * side, 2, QPointF(0, 1), 0.18);
    const QPainterPath shape = continuousRoundedRect(square, 0.2 * side);
    if (material)
        material(painter, shape);
    else
        fillMaterial(painter, shape);
    const double symbol = 0.4 * side;
    QPen pen(QColor(255, 255, 255, 128), symbolStrokeWidth(symbol));
    pen.setCapStyle(Qt::RoundCap);
    painter.strokePath(dashedAppSymbol(square.center(), symbol), pen);
}

void drawFitted(QPainter& painter, const QImage& image, const QRectF& rect)
{
    if (image.isNull() || rect.isEmpty())
        return;
    QSizeF fitted = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(rect.center());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

QPainterPath dashedAppSymbol(const QPointF& centre, double size)
{
    // A rounded square outline broken into dashes, with a short stroke in each corner.
    QPainterPath path;
    const double side = size * 0.8;
    QRectF square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    const QPainterPath outline = continuousRoundedRect(square, side * 0.22);
    const double length = outline.length();
    const int dashes = 12;
    for (int i = 0; i < dashes; ++i) {
        const double from = length * (double(i) + 0.2) / dashes;
        const double to = length * (double(i) + 0.8) / dashes;
        QPointF start = outline.pointAtPercent(outline.percentAtLength(from));
        path.moveTo(start);
        for (double d = from; d <= to; d += std::max(1.0, (to - from) / 6))
            path.lineTo(outline.pointAtPercent(outline.percentAtLength(std::min(d, length))));
        path.lineTo(outline.pointAtPercent(outline.percentAtLength(to)));
    }
    return path;
}

QPainterPath crossPath(const QPointF& centre, double halfExtent)
{
    const double h = halfExtent;
    QPainterPath path;
    path.moveTo(centre + QPointF(-h, -h));
    path.lineTo(centre + QPointF(h, h));
    path.moveTo(centre + QPointF(h, -h));
    path.lineTo(centre + QPointF(-h, h));
    return path;
}

QPainterPath xmarkSymbol(const QPointF& centre, double size) { return crossPath(centre, size * 0.32); }

QPainterPath folderSymbol(const QPointF& centre, double size)
{
    const double w = size, h = size * 0.74;
    const QRectF body(centre.x() - w / 2, centre.y() - h / 2 + size * 0.06, w, h);
    QPainterPath path = continuousRoundedRect(body, size * 0.1);
    const QRectF tab(body.left(), body.top() - size * 0.1, w * 0.42, size * 0.22);
    path = path.united(continuousRoundedRect(tab, size * 0.07));
    return path;
}

double symbolStrokeWidth(double size) { return std::max(1.0, size * 0.085); }

QFont labelFont(double fontSize)
{
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(fontSize))));
    font.setWeight(QFont::Medium);
    return font;
}

double labelLineHeight(double fontSize)
{
    const QFontMetricsF metrics(labelFont(fontSize));
    return metrics.ascent() + metrics.descent();
}

QString elidedMiddle(const QString& text, const QFontMetricsF& metrics, double width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    if (metrics.horizontalAdvance(ellipsis) > width)
        return {};
    // Whole characters only: an accent or a surrogate pair is never split from its base.
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        bounds.append(at);
    const qsizetype count = bounds.size() - 1;
    const auto shown = [&](qsizetype head, qsizetype tail) { return text.left(bounds[head]) + ellipsis + text.mid(bounds[count - tail]); };
    const auto fits = [&](qsizetype head, qsizetype tail) { return head + tail < count && metrics.horizontalAdvance(shown(head, tail)) <= width; };
    qsizetype head = 0, tail = 0;
    for (;;) {
        // The shorter side grows first (the head on a tie); when it cannot, the other one may.
        const bool headFirst = head <= tail;
        if (fits(head + (headFirst ? 1 : 0), tail + (headFirst ? 0 : 1)))
            headFirst ? ++head : ++tail;
        else if (fits(head + (headFirst ? 0 : 1), tail + (headFirst ? 1 : 0)))
            headFirst ? ++tail : ++head;
        else
            break;
    }
    return shown(head, tail);
}

QPixmap labelPixmap(const QString& text, double fontSize, double width, double height, double dpr)
{
    const double pad = 3;
    const QSize pixels(int(std::ceil((width + 2 * pad) * dpr)), int(std::ceil((height + 2 * pad) * dpr)));
    if (pixels.isEmpty())
        return {};
    const QFont font = labelFont(fontSize);
    const QRectF box(pad, pad, width, height);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip;

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(dpr);
    zeroFill(image);
    // Measured on the image it is drawn on: hinting at this pixel ratio decides the real width.
    const QString shown = elidedMiddle(text, QFontMetricsF(font, &image), width);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, flags, shown);
    }
    VectorUnit::settle(); // after text, before the loops below
    // The shadow is the text's own coverage, black at 140 of 255, a point lower and blurred: laid
    // out and drawn once, the text costs half of what drawing it again for the shadow did. Black,
    // the shadow is all in its alpha: only that is blurred (a quarter of the bytes).
    const int columns = image.width(), rows = image.height();
    const int drop = std::max(1, int(std::lround(dpr)));
    QImage shadow(pixels, QImage::Format_Alpha8);
    if (shadow.isNull())
        return {};
    zeroFill(shadow);
    for (int y = drop; y < rows; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(image.constScanLine(y - drop));
        uchar* to = shadow.scanLine(y);
        for (int x = 0; x < columns; ++x)
            to[x] = uchar((qAlpha(from[x]) * 140u + 127) / 255);
    }
    GaussianBoxBlur::apply(shadow, dpr, 1);
    for (int y = 0; y < rows; ++y) {
        const uchar* under = shadow.constScanLine(y);
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < columns; ++x) {
            const uint alpha = qAlpha(to[x]);
            if (alpha != 255)
                to[x] += QRgb((under[x] * (255 - alpha) + 127) / 255) << 24;
        }
    }
    return QPixmap::fromImage(std::move(image));
}

} // namespace CellDrawing

QString iconCacheKey(const AppItem& app) { return IconCache::cacheKey(app); }

bool isRemovableApp(const AppItem& app)
{
    // A bundle read without an identifier (no readable Info.plist, none in it, or one of blanks)
    // is not one the uninstaller can tell is still the application it plans for.
    if (app.bundleIdentifier.trimmed().isEmpty())
        return false;
    if (app.bundleIdentifier == QLatin1String("com.corvanta.app"))
        return false;
    if (app.bundleIdentifier.startsWith(QLatin1String("com.apple.")))
        return false;
    return !app.path().startsWith(QLatin1String("/System"));
}

CellGeometry::CellGeometry(const GridMetrics& m) : cellSize(m.columnPitch, m.rowPitch)
{
    iconRect = iconSquare(QRectF(QPointF(), cellSize), m);
    const double line = std::max(m.labelHeight, CellDrawing::labelLineHeight(m.labelFontSize));
    const double middle = iconRect.bottom() + m.labelSpacing + m.labelHeight / 2;
    labelRect = QRectF((m.columnPitch - m.labelWidth) / 2, middle - line / 2, m.labelWidth, line);
}

QRectF CellGeometry::iconSquare(const QRectF& f, const GridMetrics& m)
{
    const double s = m.iconSize;
    return {f.center().x() - s / 2, f.center().y() - (s + m.labelSpacing + m.labelHeight) / 2, s, s};
}

QRectF CellGeometry::badgeRect(const QRectF& icon)
{
    const double s = icon.width();
    return {icon.left() - 0.1 * s, icon.top() - 0.1 * s, 0.32 * s, 0.32 * s};
}

QRectF CellGeometry::iconSquareOfReported(const QRectF& reported, double iconSize)
{
    // Only a frame of exactly the widened size (1.1 × the side) is taken for one; anything else
    // is left as it came.
    const double widened = 1.1 * iconSize;
    if (iconSize <= 0 || std::abs(reported.width() - widened) > 0.01 || std::abs(reported.height() - widened) > 0.01)
        return reported;
    return {reported.right() - iconSize, reported.bottom() - iconSize, iconSize, iconSize};
}

QRectF CellGeometry::withBadge(const QRectF& icon) { return icon.united(badgeRect(icon)); }

} // namespace corvanta
