#pragma once

#include <QGraphicsItem>
#include <QHash>
#include <QPixmap>

#include <functional>

class QPainter;

namespace corvanta {

// What a page of the strip shows while a long jump passes over it (a click on a far page's dot):
// such a page is hidden and makes no cells for the frame or two it is on screen, and left out,
// the frames between the jump's two ends would show the bare backdrop, the same for a tenth of a
// second and more. It shows a placeholder in each slot its entries fill instead.
struct PassingPages {
    // What the page's placeholders look like: pages of equal keys look alike; 0: nothing to show.
    std::function<quint64(const QGraphicsItem* page)> key;
    // Draws them, in the page's coordinates.
    std::function<void(QPainter& painter, const QGraphicsItem* page)> paint;

    explicit operator bool() const { return key && paint; }
};

// Draws the passing pages where the view draws the strip itself: behind the strip, in the strip's
// coordinates, each hidden page in the exposed area from one picture per look.
class PassingPagesItem : public QGraphicsItem {
public:
    PassingPagesItem(const QGraphicsItem& strip, QGraphicsItem* parent);

    void setPassingPages(PassingPages pages);
    void setSize(const QSizeF& size);

    QRectF boundingRect() const override { return {QPointF(0, 0), m_size}; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override;

private:
    QPixmap picture(const QGraphicsItem* page, quint64 key, double dpr);

    const QGraphicsItem& m_strip;
    PassingPages m_pages;
    QSizeF m_size;
    QHash<quint64, QPixmap> m_pictures; // a full page's look and the last page's, usually
};

} // namespace corvanta
