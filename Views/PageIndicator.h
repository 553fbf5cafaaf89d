#pragma once

#include "Support/Clock.h"
#include "Views/FrameRegistry.h"
#include "Views/PageDotsLayout.h"
#include "Views/ValueAnimator.h"

#include <QGraphicsObject>
#include <QHash>
#include <QImage>

#include <functional>
#include <memory>
#include <vector>

namespace corvanta {

// The row of page dots under the grid, centred in its area. The current page's dot is white, the
// others white at 0.35, the fill easing over 0.2 s when the page changes. A click on a dot calls
// onTap with its page; each dot reports where it takes clicks as chrome so the engine never takes
// a click on a dot for a click on empty space. Where the dots do not fit, a window of them follows
// the current page (PageDotsLayout).
class PageIndicator : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr double kDotSize = PageDotsLayout::kDotSize;
    static constexpr double kSpacing = PageDotsLayout::kSpacing;
    static constexpr double kInactiveOpacity = 0.35;
    static constexpr double kFillDuration = 0.2;

    // `frames`/`frameSpace`: where the dots report their frames and the item whose coordinates
    // those frames are in (the overlay's root view); unset: no reports.
    PageIndicator(Scheduler& scheduler, FrameRegistry* frames, const QGraphicsItem* frameSpace, QGraphicsItem* parent = nullptr);
    ~PageIndicator() override;

    void setWidth(double width);
    void setPageCount(int count);
    void setCurrentPage(int page);
    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_currentPage; }

    std::function<void(int index)> onTap;

    // The dot of page `index`, in this item's coordinates; empty when the page has no dot shown.
    QRectF dotRect(int index) const;
    // Where a click goes to page `index`; empty when the page has no dot shown.
    QRectF hitRect(int index) const;
    // The page whose dot takes a click at `point` (this item's coordinates), or -1. A rectangle
    // holds its top and left edges, not its bottom and right ones, as in the blank-click test: a
    // click on a dot's edge is never a tap and a blank click at once.
    int dotAt(const QPointF& point) const;
    // The pages whose dots are shown, left to right.
    QList<int> shownPages() const;
    // Fill opacity of dot `index` shown now.
    double dotOpacity(int index) const;
    // Reports the dots' frames again (after the item or an ancestor moved).
    void reportFrames();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void rebuildDots();
    // Places the dots for the count, the page and the width; reports their frames when they moved.
    void placeDots();
    const PageDot* shownDot(int page) const;
    // A white dot of `pixels` device pixels whose top left lies `offset` into its first pixel.
    const QImage& dotArt(const QSizeF& pixels, const QPointF& offset, double scale);

    Scheduler& m_scheduler;
    FrameRegistry* m_registry;
    const QGraphicsItem* m_frameSpace;
    double m_width = 0;
    int m_pageCount = 0;
    int m_currentPage = 0;
    QList<PageDot> m_dots;
    std::vector<std::unique_ptr<ValueAnimator>> m_fills;
    std::vector<FrameReport> m_reports;
    int m_pressedDot = -1;
    QHash<quint64, QImage> m_dotArt;
};

} // namespace corvanta
