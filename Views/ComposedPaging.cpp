#include "Views/ComposedPaging.h"

#include "Support/Clock.h"
#include "Views/LayerHostWindow.h"
#include "Views/LayerItem.h"
#include "Views/TilehallGridView.h"

#include <QEvent>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// A page changing under the frames (its icons arriving) is drawn again at most this often.
constexpr double kPageRedrawInterval = 0.1;
// Pictures of pages kept in the server: the two a flip shows and those just left.
constexpr int kKeptPages = 4;
// Pictures of passing pages: a full page and the last one are all a jump usually needs.
constexpr int kKeptPassing = 2;

// Paints `item` and what it holds, in the stacking order the scene paints them, into `painter`
// set up for `root`'s coordinates.
void paintSubtree(QPainter& painter, QGraphicsItem* root, QGraphicsItem* item, double opacity)
{
    if (!item->isVisible())
        return;
    opacity *= item->opacity();
    if (opacity <= 0)
        return;
    const QList<QGraphicsItem*> children = item->childItems(); // in stacking order
    const QTransform base = painter.transform();
    const QTransform toRoot = item == root ? QTransform() : item->itemTransform(root);
    painter.save();
    painter.setTransform(toRoot * base);
    if (item->flags() & QGraphicsItem::ItemClipsChildrenToShape)
        painter.setClipPath(item->shape(), Qt::IntersectClip);
    painter.setTransform(base);
    const auto behind = [](const QGraphicsItem* child) { return (child->flags() & QGraphicsItem::ItemStacksBehindParent) || child->zValue() < 0; };
    for (QGraphicsItem* child : children) {
        if (behind(child))
            paintSubtree(painter, root, child, opacity);
    }
    if (!(item->flags() & QGraphicsItem::ItemHasNoContents)) {
        painter.save();
        painter.setTransform(toRoot * base);
        if (item->flags() & QGraphicsItem::ItemClipsToShape)
            painter.setClipPath(item->shape(), Qt::IntersectClip);
        painter.setOpacity(opacity);
        QStyleOptionGraphicsItem option;
        option.exposedRect = item->boundingRect();
        option.rect = option.exposedRect.toAlignedRect();
        item->paint(&painter, &option, nullptr);
        painter.restore();
    }
    for (QGraphicsItem* child : children) {
        if (!behind(child))
            paintSubtree(painter, root, child, opacity);
    }
    painter.restore();
}

quint64 pageKey(QGraphicsItem* page)
{
    quint64 key = quint64(page->childItems().size());
    for (QGraphicsItem* child : page->childItems()) {
        if (auto* grid = qobject_cast<TilehallGridView*>(child->toGraphicsObject()))
            key = qHashMulti(key, grid->drawnKey(), grid->isVisible());
    }
    return key;
}

} // namespace

ComposedPaging::ComposedPaging(QGraphicsObject& box, QGraphicsObject& strip, QGraphicsObject& stripMover, Scheduler& scheduler)
    : m_box(box), m_strip(strip), m_stripMover(stripMover), m_scheduler(scheduler)
{
}

ComposedPaging::~ComposedPaging()
{
    closeSurface();
}

void ComposedPaging::setComposition(ServerComposition* composition)
{
    if (composition == m_composition)
        return;
    closeSurface();
    m_composition = composition;
}

double ComposedPaging::pageWidth() const
{
    return m_box.boundingRect().width();
}

LayerHostWindow* ComposedPaging::hostView() const
{
    QGraphicsScene* scene = m_box.scene();
    if (!scene)
        return nullptr;
    for (QGraphicsView* view : scene->views()) {
        if (auto* host = qobject_cast<LayerHostWindow*>(view))
            return host;
    }
    return nullptr;
}

QRect ComposedPaging::areaInWindow(LayerHostWindow& view) const
{
    const QRectF inScene = m_box.mapRectToScene(m_box.boundingRect());
    const QRectF inView = view.mapFromScene(inScene).boundingRect();
    const QPointF inWindow = view.viewport()->mapTo(view.window(), QPoint(0, 0));
    // Whole pixels by rounding each edge, as the view's own drawing lands on them.
    const QRectF device((inView.topLeft() + inWindow) * m_dpr, inView.size() * m_dpr);
    const QPoint topLeft(qRound(device.left()), qRound(device.top()));
    const QPoint bottomRight(qRound(device.right()), qRound(device.bottom()));
    return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}

QRect ComposedPaging::areaInView() const
{
    return QRectF(QPointF(m_area.topLeft()) / m_dpr, QSizeF(m_area.size()) / m_dpr).toAlignedRect();
}

bool ComposedPaging::ensureSurface(LayerHostWindow& view)
{
    const double dpr = view.backingScaleFactor();
    if (m_view != &view || dpr != m_dpr) {
        closeSurface();
        m_dpr = dpr;
    }
    const QRect area = areaInWindow(view);
    if (m_surface && area != m_area)
        closeSurface();
    if (m_surface)
        return true;
    if (area.isEmpty() || !view.windowHandle())
        return false;
    m_surface = m_composition->open(view.winId(), area);
    if (!m_surface)
        return false;
    m_view = &view;
    m_area = area;
    view.installEventFilter(this);
    return true;
}

void ComposedPaging::closeSurface()
{
    if (m_view) {
        m_view->removeEventFilter(this);
        m_view->setComposedArea({});
        // The view drew nothing under the frames: once they go, it draws the area afresh.
        if (m_presenting)
            m_view->viewport()->update(areaInView());
    }
    m_pages.clear();
    m_passingLayers.clear();
    m_still = 0;
    m_surface.reset(); // its pictures go with it
    m_presenting = false;
    m_view = nullptr;
}

bool ComposedPaging::eventFilter(QObject* watched, QEvent* event)
{
    // Hidden, the window will show a new still at its next show, and nothing of this one (a show
    // that comes without a hide before it closes it too, before the window is mapped).
    const QEvent::Type type = event->type();
    if (watched == m_view && (type == QEvent::Hide || type == QEvent::Close || type == QEvent::Show))
        closeSurface();
    return false;
}

void ComposedPaging::drawStill(LayerHostWindow& view)
{
    // What the box shows without the strip: the view's backdrop and the content beneath. The whole
    // window is drawn, so that the backdrop lands where it does on screen, into the scratch picture
    // (its memory mapped already) with the area's top left at its origin: the rest is clipped away.
    const double opacity = m_stripMover.opacity();
    m_stripMover.setOpacity(0);
    m_still = upload([this, &view](QPainter& painter) {
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(m_area.size()) / m_dpr), Qt::black);
        painter.translate(-QPointF(m_area.topLeft()) / m_dpr);
        view.render(&painter, QRectF(QPointF(0, 0), QSizeF(view.size())), QRect(QPoint(0, 0), view.viewport()->size()));
    });
    m_stripMover.setOpacity(opacity);
}

ComposedSurface::Layer ComposedPaging::pageLayer(QGraphicsItem* page, bool mayDraw)
{
    const double now = m_scheduler.now();
    Page& entry = m_pages[page];
    entry.usedAt = now;
    if (entry.layer && now - entry.checkedAt < kPageRedrawInterval)
        return entry.layer;
    if (entry.layer && pageKey(page) == entry.key) {
        entry.checkedAt = now;
        return entry.layer;
    }
    if (!mayDraw) {
        if (entry.layer)
            return entry.layer; // checked again next frame
        if (const ComposedSurface::Layer placeholders = passing ? passingLayer(page) : 0)
            return placeholders;
    }
    // Painting may make a cell's art or queue it: the key is read after.
    const ComposedSurface::Layer layer = upload([page](QPainter& painter) { paintSubtree(painter, page, page, 1); });
    entry.key = pageKey(page);
    entry.drawnAt = entry.checkedAt = now;
    ++m_pagesDrawn;
    if (entry.layer)
        m_surface->release(entry.layer);
    entry.layer = layer;
    return layer;
}

ComposedSurface::Layer ComposedPaging::passingLayer(const QGraphicsItem* page)
{
    const quint64 key = passing.key(page);
    if (key == 0)
        return 0;
    if (const auto it = m_passingLayers.find(key); it != m_passingLayers.end()) {
        it->frame = m_frame;
        return it->layer;
    }
    if (m_passingLayers.size() >= kKeptPassing) {
        // Not one this frame shows already: its picture could be filled with the next.
        for (auto it = m_passingLayers.begin(); it != m_passingLayers.end();) {
            if (it->frame != m_frame) {
                m_surface->release(it->layer);
                it = m_passingLayers.erase(it);
            } else {
                ++it;
            }
        }
    }
    const ComposedSurface::Layer layer = upload([this, page](QPainter& painter) { passing.paint(painter, page); });
    if (layer)
        m_passingLayers.insert(key, {layer, m_frame});
    return layer;
}

ComposedSurface::Layer ComposedPaging::upload(const std::function<void(QPainter&)>& paint)
{
    if (m_scratch.size() != m_area.size())
        m_scratch = QImage(m_area.size(), QImage::Format_ARGB32_Premultiplied);
    m_scratch.setDevicePixelRatio(m_dpr);
    m_scratch.fill(Qt::transparent);
    {
        QPainter painter(&m_scratch);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
    }
    return m_surface->upload(m_scratch);
}

void ComposedPaging::keepFewPages()
{
    if (m_pages.size() <= kKeptPages)
        return;
    QList<QPair<double, QGraphicsItem*>> byUse;
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        byUse.append({it->usedAt, it.key()});
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = kKeptPages; i < byUse.size(); ++i) {
        m_surface->release(m_pages.value(byUse[i].second).layer);
        m_pages.remove(byUse[i].second);
    }
}

LayerHostWindow* ComposedPaging::composableView() const
{
    LayerHostWindow* view = m_composition ? hostView() : nullptr;
    const bool composable = view && view->isVisible() && view->contentLayer()
        && view->contentLayer()->presentationOpacity() >= 1 && view->contentLayer()->presentationScale() == 1 && m_box.isVisible()
        && (!allowed || allowed());
    return composable ? view : nullptr;
}

void ComposedPaging::prepareSoon(const QList<double>& delays)
{
    m_prepare.clear();
    const QPointer<ComposedPaging> self(this);
    for (const double delay : delays) {
        m_prepare.emplace_back(&m_scheduler, m_scheduler.schedule(delay, [self] {
            if (self)
                self->prepare();
        }));
    }
}

void ComposedPaging::prepare()
{
    LayerHostWindow* view = composableView();
    if (!view || m_presenting || !ensureSurface(*view))
        return;
    const quint64 key = stillKeyOf(*view);
    if (m_still && key == m_stillKey)
        return;
    if (m_still)
        m_surface->release(m_still);
    m_stillKey = key;
    drawStill(*view);
    m_surface->readyAhead();
}

quint64 ComposedPaging::stillKeyOf(LayerHostWindow& view) const
{
    return qHashMulti(0, stillKey ? stillKey() : 0, view.desktopBackdrop().cacheKey());
}

bool ComposedPaging::present(double t, double rest)
{
    LayerHostWindow* view = composableView();
    if (!view || !ensureSurface(*view)) {
        stop();
        return false;
    }
    ++m_stopGeneration; // a hide waiting for the view's drawing is no longer wanted
    ++m_frame;
    const quint64 key = stillKeyOf(*view);
    if (m_still && key != m_stillKey) {
        m_surface->release(m_still);
        m_still = 0;
    }
    if (!m_still) {
        drawStill(*view);
        m_stillKey = key;
    }
    // Pages that went away (a rebuilt strip) leave their pictures.
    const QList<QGraphicsItem*> pages = m_strip.childItems();
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (!pages.contains(it.key())) {
            m_surface->release(it->layer);
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    const double width = pageWidth();
    QList<QGraphicsItem*> onScreen; // in the strip's order
    for (QGraphicsItem* page : pages) {
        const double left = page->pos().x() + t;
        // A page the view would not draw (far from both ends of a jump) shows its placeholders.
        if (left < width && left + width > 0 && (page->isVisible() || passing))
            onScreen.append(page);
    }
    // One page is drawn a frame: handing the server a page's picture costs about a frame of its
    // time where its memory is new to it, as at the end of a jump, where the page it comes to rest
    // on and its neighbour come in together. The page nearest its place at rest goes first.
    QList<QGraphicsItem*> byRest = onScreen;
    std::stable_sort(byRest.begin(), byRest.end(), [rest](const QGraphicsItem* a, const QGraphicsItem* b) {
        return std::abs(a->pos().x() + rest) < std::abs(b->pos().x() + rest);
    });
    QHash<const QGraphicsItem*, ComposedSurface::Layer> layers;
    const int drawnBefore = m_pagesDrawn;
    for (QGraphicsItem* page : std::as_const(byRest))
        layers.insert(page, page->isVisible() ? pageLayer(page, m_pagesDrawn == drawnBefore) : passingLayer(page));
    std::vector<ComposedSurface::Placement> placements;
    for (QGraphicsItem* page : std::as_const(onScreen)) {
        if (const ComposedSurface::Layer layer = layers.value(page)) {
            const double left = page->pos().x() + t;
            placements.push_back({layer, QPoint(int(std::lround(left * m_dpr)), int(std::lround(page->pos().y() * m_dpr)))});
        }
    }
    keepFewPages();
    if (!m_still || !m_surface->present(m_still, placements)) {
        closeSurface();
        return false;
    }
    m_presenting = true;
    view->setComposedArea(areaInView());
    view->noteComposedFrame();
    return true;
}

void ComposedPaging::stop()
{
    if (!m_presenting)
        return;
    m_presenting = false;
    LayerHostWindow* view = m_view;
    if (!view || !m_surface)
        return;
    view->setComposedArea({});
    // The server's last frame stays until the view has drawn the strip where it now is: hidden
    // earlier, the screen would show what the view drew before the strip moved.
    const int generation = ++m_stopGeneration;
    const QPointer<ComposedPaging> self(this);
    view->afterNextPaint([self, generation] {
        if (self && self->m_stopGeneration == generation && !self->m_presenting && self->m_surface)
            self->m_surface->hide();
    });
    view->viewport()->update(areaInView());
}

} // namespace corvanta
