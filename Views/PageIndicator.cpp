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
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const PageDot& dot : std::as_const(m_dots)) {
        painter->setBrush(QColor(255, 255, 255, int(std::lround(255 * dotOpacity(dot.page)))));
        painter->drawEllipse(dot.rect);
    }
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
