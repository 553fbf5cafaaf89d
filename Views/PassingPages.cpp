/*
 * Paints placeholders for strip pages that are hidden while a long jump passes over them, behind
 * the strip and in the strip's coordinates. paint walks the strip's child pages, skips visible
 * ones and those outside the exposed rectangle, and asks the PassingPages key for each remaining
 * page. picture renders one pixmap per key at the painter's pixel ratio and caches it, so pages
 * that look alike share one drawing. setPassingPages empties the cache, because pictures drawn by
 * the old paint function no longer match the new keys.
 */
#include "Views/PassingPages.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>

namespace corvanta {

namespace {

// When a third key arrives, picture empties the whole cache rather than evicting one picture: with
// A and B cached, C leaves only C.
constexpr int kKeptPictures = 2;

} // namespace

PassingPagesItem::PassingPagesItem(const QGraphicsItem& strip, QGraphicsItem* parent) : QGraphicsItem(parent), m_strip(strip)
{
    setAcceptedMouseButtons(Qt::NoButton);
    // The exposed area alone: the strip is thousands of pages wide.
    setFlag(ItemUsesExtendedStyleOption);
    setZValue(-1); // behind the strip
}

void PassingPagesItem::setPassingPages(PassingPages pages)
{
    m_pages = std::move(pages);
    // These pictures were drawn by the old paint function, so they go too.
    m_pictures.clear();
    update();
}

void PassingPagesItem::setSize(const QSizeF& size)
{
    if (size == m_size)
        return;
    prepareGeometryChange();
    m_size = size;
}

QPixmap PassingPagesItem::picture(const QGraphicsItem* page, quint64 key, double dpr)
{
    const auto it = m_pictures.constFind(key);
    // A cached picture is reused only at the same pixel ratio; a picture for another ratio is
    // redrawn and replaces it under the same key.
    if (it != m_pictures.cend() && it->devicePixelRatio() == dpr)
        return *it;
    if (m_pictures.size() >= kKeptPictures)
        m_pictures.clear();
    const QSizeF size = page->boundingRect().size();
    QPixmap pixmap((size * dpr).toSize());
    // A page of zero size gives a null pixmap: nothing is cached, and paint draws nothing for it.
    if (pixmap.isNull())
        return {};
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        // The painter is scoped so it has finished with the pixmap before the pixmap is copied
        // into the cache.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        m_pages.paint(painter, page);
    }
    m_pictures.insert(key, pixmap);
    return pixmap;
}

void PassingPagesItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (!m_pages)
        return;
    const QRectF exposed = option ? option->exposedRect : boundingRect();
    // The ratio is never below 1; with no device, pictures are drawn at 1.
    const double dpr = painter->device() ? std::max(1.0, painter->device()->devicePixelRatioF()) : 1.0;
    for (const QGraphicsItem* page : m_strip.childItems()) {
        if (page->isVisible())
            continue; // the page draws itself
        const QRectF area(page->pos(), page->boundingRect().size());
        if (!area.intersects(exposed))
            continue;
        const quint64 key = m_pages.key(page);
        // Key 0 means the page has nothing to show, so no picture is made or cached.
        if (key == 0)
            continue;
        const QPixmap pixmap = picture(page, key, dpr);
        if (!pixmap.isNull())
            painter->drawPixmap(area.topLeft(), pixmap);
    }
}

} // namespace corvanta
