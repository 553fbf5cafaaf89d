#include "Views/PageIndicator.h"

#include "Support/Geometry.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <algorithm>

namespace corvanta {

PageIndicator::PageIndicator(Scheduler& scheduler, FrameRegistry* frames, const QGraphicsItem* frameSpace, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_scheduler(scheduler), m_registry(frames), m_frameSpace(frameSpace)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

PageIndicator::~PageIndicator() = default;

void PageIndicator::setWidth(double width)
{
    if (width == m_width)
        return;
    prepareGeometryChange();
    m_width = width;
    placeDots();
}

void PageIndicator::setPageCount(int count)
{
    count = std::max(0, count);
    if (count == m_pageCount)
        return;
    prepareGeometryChange();
    m_pageCount = count;
    rebuildDots();
}

void PageIndicator::setCurrentPage(int page)
{
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    for (int i = 0; i < int(m_fills.size()); ++i)
        m_fills[size_t(i)]->animate(i == page ? 1.0 : kInactiveOpacity, kFillDuration, TimingCurve::easeInEaseOut());
    // A window of dots moves with the page.
    placeDots();
    update();
}

void PageIndicator::rebuildDots()
{
    m_fills.clear();
    for (int i = 0; i < m_pageCount; ++i)
        m_fills.push_back(std::make_unique<ValueAnimator>(m_scheduler, i == m_currentPage ? 1.0 : kInactiveOpacity, [this](double) { update(); }));
    placeDots();
    update();
}

void PageIndicator::placeDots()
{
    QList<PageDot> dots = PageDotsLayout::dots(m_pageCount, m_currentPage, m_width);
    const auto sameHits = [](const QList<PageDot>& a, const QList<PageDot>& b) {
        return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const PageDot& x, const PageDot& y) { return x.hit == y.hit; });
    };
    const bool moved = !sameHits(dots, m_dots);
    m_dots = std::move(dots);
    if (moved)
        reportFrames();
}

void PageIndicator::reportFrames()
{
    m_reports.clear();
    if (!m_registry || !m_frameSpace)
        return;
    for (const PageDot& dot : std::as_const(m_dots)) {
        FrameReport report(*m_registry, FrameKind::chrome);
        report.report(layoutFrame(this, dot.hit, m_frameSpace));
        m_reports.push_back(std::move(report));
    }
}

const PageDot* PageIndicator::shownDot(int page) const
{
    // Dots are in page order: a window holds the first page, a run, and the last.
    const auto it = std::lower_bound(m_dots.cbegin(), m_dots.cend(), page, [](const PageDot& dot, int p) { return dot.page < p; });
    return it != m_dots.cend() && it->page == page ? &*it : nullptr;
}

QRectF PageIndicator::dotRect(int index) const
{
    const PageDot* dot = shownDot(index);
    return dot ? dot->rect : QRectF();
}

QRectF PageIndicator::hitRect(int index) const
{
    const PageDot* dot = shownDot(index);
    return dot ? dot->hit : QRectF();
}

QList<int> PageIndicator::shownPages() const
{
    QList<int> pages;
    pages.reserve(m_dots.size());
    for (const PageDot& dot : m_dots)
        pages.append(dot.page);
    return pages;
}

double PageIndicator::dotOpacity(int index) const
{
    if (index < 0 || index >= int(m_fills.size()))
        return 0;
    return m_fills[size_t(index)]->value();
}

int PageIndicator::dotAt(const QPointF& point) const
{
    for (const PageDot& dot : m_dots) {
        if (rectContains(dot.hit, point))
            return dot.page;
    }
    return -1;
}

QRectF PageIndicator::boundingRect() const
{
    // A window's slots take clicks over their whole pitch, above and below the dots too.
    const double reach = (PageDotsLayout::kPitch - kDotSize) / 2;
    return {0, -reach, m_width, kDotSize + 2 * reach};
}

void PageIndicator::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QTransform device = painter->deviceTransform();
    if (device.type() > QTransform::TxScale || !(device.m11() > 0) || device.m11() != device.m22()) {
        // Turned or skewed: each dot as a shape.
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        for (const PageDot& dot : std::as_const(m_dots)) {
            painter->setBrush(QColor(255, 255, 255, int(std::lround(255 * dotOpacity(dot.page)))));
            painter->drawEllipse(dot.rect);
        }
        return;
    }
    // Each dot is a copy of its drawing, made once for its size and where it falls within a
    // pixel: drawn as a shape, every dot cost the rasterizer's set-up, most of a frame's paint
    // with dozens of dots, on every frame of a flip.
    const double scale = device.m11();
    const QTransform back = device.inverted();
    const double opacity = painter->opacity();
    for (const PageDot& dot : std::as_const(m_dots)) {
        const QRectF pixels = device.mapRect(dot.rect);
        const QPointF corner(std::floor(pixels.left()), std::floor(pixels.top()));
        const QImage& art = dotArt(pixels.size(), pixels.topLeft() - corner, scale);
        painter->setOpacity(opacity * dotOpacity(dot.page));
        painter->drawImage(back.map(corner), art);
    }
    painter->setOpacity(opacity);
}

const QImage& PageIndicator::dotArt(const QSizeF& pixels, const QPointF& offset, double scale)
{
    // An eighth of a pixel is finer than the eye sees on a dot's edge; a 64th of one for its size.
    const qint64 x = std::clamp(qint64(offset.x() * 8), qint64(0), qint64(7));
    const qint64 y = std::clamp(qint64(offset.y() * 8), qint64(0), qint64(7));
    const qint64 w = std::clamp(std::llround(pixels.width() * 64), qint64(1), qint64(1) << 16);
    const qint64 h = std::clamp(std::llround(pixels.height() * 64), qint64(1), qint64(1) << 16);
    const qint64 ratio = std::clamp(std::llround(scale * 64), qint64(1), (qint64(1) << 23) - 1);
    const quint64 key = quint64(x + 8 * y) | quint64(w) << 6 | quint64(h) << 23 | quint64(ratio) << 40;
    const auto kept = m_dotArt.constFind(key);
    if (kept != m_dotArt.cend())
        return *kept;
    // The sizes and scales in use are few; a row that changed them all starts again.
    if (m_dotArt.size() >= 512)
        m_dotArt.clear();
    const QRectF shape(x / 8.0, y / 8.0, w / 64.0, h / 64.0);
    QImage art(int(std::ceil(shape.right())) + 1, int(std::ceil(shape.bottom())) + 1, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(shape);
    }
    art.setDevicePixelRatio(scale);
    return *m_dotArt.insert(key, art);
}

void PageIndicator::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_pressedDot = dotAt(event->pos());
    if (m_pressedDot < 0)
        event->ignore();
}

void PageIndicator::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    const int dot = dotAt(event->pos());
    if (dot >= 0 && dot == m_pressedDot && onTap)
        onTap(dot);
    m_pressedDot = -1;
}

} // namespace corvanta
