/*
 * Builds and draws one folder cell: a glass block holding up to nine mini icons in a 3 × 3 grid,
 * with the folder's name below it or a name editor in its place. GroupIconView owns a
 * FolderJiggleHost, and under it a Content item that paints the name and holds the Block; the
 * Block paints the glass and merge ring and takes taps, and the minis are its children. Block and
 * label geometry comes from the stored GridMetrics: setMetrics lays the cell out again and resyncs
 * the minis, setGroup resyncs them, and setInputs switches jiggle, merge animation, opacity and
 * the name field. Pixmaps for mini art and the name are made lazily in paint, and releaseDrawing
 * drops them until the next paint or show.
 */
#include "Views/GroupIconView.h"

#include "Services/IconCache.h"
#include "Support/TimingCurve.h"
#include "Views/FolderJiggleHost.h"
#include "Views/GroupNameField.h"
#include "Views/OffscreenPrerender.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvanta {

// ---- mini icon ----

GroupAppIconView::GroupAppIconView(const GridCellServices& services, const AppItem& app, std::optional<double> size, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_services(services), m_app(app), m_size(size)
{
    // The mini takes no clicks, so presses fall through to the Block it sits on.
    setAcceptedMouseButtons(Qt::NoButton);
    // A cached image is taken at once, so the mini can paint on its first frame without waiting
    // for a load.
    if (services.icons) {
        if (auto cached = services.icons->cachedImage(iconCacheKey(app)))
            m_icon = *cached;
    }
    loadIcon(); // made under a parent already on a scene: no scene change will come
}

void GroupAppIconView::setSize(std::optional<double> size)
{
    // boundingRect depends on m_size, so the scene must hear of the change; paint rebuilds m_art
    // because m_artSide then differs.
    prepareGeometryChange();
    m_size = size;
}

QRectF GroupAppIconView::boundingRect() const
{
    if (m_size)
        return {0, 0, *m_size, *m_size};
    // Unsized, the bounds follow the icon's pixel size and stay empty until an icon arrives.
    return m_icon.isNull() ? QRectF() : QRectF(QPointF(), QSizeF(m_icon.size()));
}

void GroupAppIconView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_icon.isNull() || offscreenDrawCancelled())
        return; // clear until the icon arrives
    const QRectF r = boundingRect();
    painter->save();
    if (m_size) {
        // The rounded mini is rendered once per icon, size and pixel ratio.
        const double dpr = painter->device() ? std::max(1.0, painter->device()->devicePixelRatioF()) : 1.0;
        // The art is rebuilt only when missing or when the pixel ratio or side changed. For
        // example, side 20 gives a corner radius of 4.
        if (m_art.isNull() || m_art.devicePixelRatio() != dpr || m_artSide != *m_size) {
            m_art = CellDrawing::roundedIconPixmap(m_icon, *m_size, 0.2 * *m_size, dpr);
            m_artSide = *m_size;
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixmap is made at device pixels, so it is drawn into the logical rectangle from its
        // full source rect.
        painter->drawPixmap(r, m_art, QRectF(m_art.rect()));
    } else {
        CellDrawing::drawFitted(*painter, m_icon, r);
    }
    painter->restore();
}

void GroupAppIconView::releaseDrawing(bool keepIcon)
{
    m_art = {};
    if (keepIcon)
        return;
    if (!m_size)
        prepareGeometryChange(); // unsized, the mini is as large as its icon
    m_icon = {};
    // Clearing the flag lets loadIcon ask again on the next scene or visibility change.
    m_loadRequested = false;
}

qint64 GroupAppIconView::heldBytes() const
{
    // Art bytes are width × height × depth / 8; a 64 × 64 pixmap at 32 bits counts 16384.
    return m_icon.sizeInBytes() + qint64(m_art.width()) * m_art.height() * m_art.depth() / 8;
}

void GroupAppIconView::loadIcon()
{
    // Minis of hidden cells (pages far from the one on screen) load nothing until shown.
    if (!m_icon.isNull() || m_loadRequested || !m_services.icons || !scene() || !isVisible())
        return;
    if (auto cached = m_services.icons->cachedImage(iconCacheKey(m_app))) {
        m_icon = *cached;
        update();
        return;
    }
    // Set before the request so that repeated scene or visibility changes do not ask again; once
    // the image is held, the null-icon check stops reloads as well.
    m_loadRequested = true;
    m_services.loadIcon(this, iconCacheKey(m_app), m_app.path(), [this](const QImage& image) {
        // Unsized bounds follow the image, hence the geometry change; the old art is dropped so
        // paint rounds the new icon.
        prepareGeometryChange();
        m_icon = image;
        m_art = QPixmap();
        update();
    });
}

QVariant GroupAppIconView::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Loads only on entering a scene or becoming visible, never on leaving.
    if ((change == ItemSceneHasChanged && value.value<QGraphicsScene*>()) || (change == ItemVisibleHasChanged && value.toBool()))
        loadIcon();
    return QGraphicsObject::itemChange(change, value);
}

// ---- block geometry ----

GroupIconView::BlockGeometry::BlockGeometry(double s)
    : side(0.8 * s), radius(0.26 * side), inset(0.12 * side), gap(std::min(0.05 * side, 8.0)), mini((side - 2 * inset - 2 * gap) / 3)
{
}

// Indices run row by row: index 4 is column 1, row 1. With iconSize 100 the block side is 80,
// inset 9.6, gap 4 and mini side (80 − 19.2 − 8) / 3 = 17.6.
QPointF GroupIconView::BlockGeometry::miniOrigin(qsizetype i) const
{
    return {inset + (mini + gap) * double(i % 3), inset + (mini + gap) * double(i / 3)};
}

// ---- the cell's content: the block (with the minis) and the name line ----

class GroupIconView::Content : public QGraphicsObject {
public:
    // The Block is created as this item's child, so it moves with the content under the jiggle
    // host.
    explicit Content(GroupIconView& cell, QGraphicsItem* parent) : QGraphicsObject(parent), m_cell(cell), m_block(new Block(cell, this))
    {
        setAcceptedMouseButtons(Qt::NoButton);
    }

    class Block : public QGraphicsObject {
    public:
        Block(GroupIconView& cell, QGraphicsItem* parent) : QGraphicsObject(parent), m_cell(cell) { setAcceptedMouseButtons(Qt::LeftButton); }
        void geometryWillChange() { prepareGeometryChange(); }
        QRectF boundingRect() const override
        {
            // Leaves 2 px around the block for strokes that straddle its edge, such as the merge
            // ring.
            const double b = BlockGeometry(m_cell.m_metrics.iconSize).side;
            return QRectF(0, 0, b, b).adjusted(-2, -2, 2, 2);
        }
        void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
        {
            const BlockGeometry g(m_cell.m_metrics.iconSize);
            // Nothing is drawn while the icon size leaves no block.
            if (g.side <= 0 || offscreenDrawCancelled())
                return;
            QPainter& p = *painter;
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF r(0, 0, g.side, g.side);
            const QPainterPath shape = CellDrawing::continuousRoundedRect(r, g.radius);
            m_cell.m_services.fillMaterial(p, shape, *this);
            p.fillPath(shape, QColor(255, 255, 255, 41));
            // Inner border: stroke inside the edge, lighter towards the bottom.
            QLinearGradient gradient(r.topLeft(), r.bottomLeft());
            gradient.setColorAt(0, QColor(255, 255, 255, 46));
            gradient.setColorAt(1, QColor(255, 255, 255, 133));
            // The path is inset by half a pixel so that the 1 px stroke lies wholly inside the
            // shape.
            p.strokePath(CellDrawing::continuousRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), g.radius - 0.5), QPen(QBrush(gradient), 1));
            const double merge = m_cell.m_merge.value();
            if (merge > 0) {
                // Ring opacity follows the merge animation: at 0.5 the alpha is round(0.9 × 255 ×
                // 0.5) = 115.
                QPen ring(QColor(255, 255, 255, int(std::lround(0.9 * 255 * merge))), std::max(0.028 * g.side, 2.0));
                p.strokePath(shape, ring);
            }
        }
        void mousePressEvent(QGraphicsSceneMouseEvent* event) override
        {
            // Scene coordinates keep the distance measured at release independent of the block's
            // lift scale.
            m_pressPos = event->scenePos();
            event->accept();
        }
        void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override
        {
            const QPointF moved = event->scenePos() - m_pressPos;
            // A tap needs at most 8 px of travel and a release inside the bounds; a drag of (6, 6)
            // travels 8.49 and is no tap.
            if (std::hypot(moved.x(), moved.y()) <= 8 && boundingRect().contains(event->pos()) && m_cell.onTap)
                m_cell.onTap();
        }

    private:
        GroupIconView& m_cell;
        QPointF m_pressPos;
    };

    Block* block() const { return m_block; }
    QRectF boundingRect() const override
    {
        const CellGeometry cell(m_cell.m_metrics);
        // The label rect is grown by the same 3 px that paint offsets the label pixmap.
        return QRectF(QPointF(), cell.cellSize).united(cell.labelRect.adjusted(-3, -3, 3, 3));
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const GroupIconView::Inputs& in = m_cell.m_inputs;
        // Where the name field is shown (editable outside jiggle mode), the painted name gives way
        // to it.
        if (!in.showsName || (in.isNameEditable && !in.isJiggleMode) || offscreenDrawCancelled())
            return;
        const QRectF label = CellGeometry(m_cell.m_metrics).labelRect;
        if (label.isEmpty())
            return;
        const double dpr = painter->device() ? std::max(1.0, painter->device()->devicePixelRatioF()) : 1.0;
        // The pixmap is rebuilt on a pixel-ratio or name change; relayout drops it when sizes
        // change.
        if (m_label.isNull() || m_label.devicePixelRatio() != dpr || m_labelText != m_cell.m_group.name) {
            m_labelText = m_cell.m_group.name;
            m_label = CellDrawing::labelPixmap(m_labelText, m_cell.m_metrics.labelFontSize, label.width(), label.height(), dpr);
        }
        painter->drawPixmap(label.topLeft() - QPointF(3, 3), m_label);
    }
    void dropLabel() { m_label = {}; }
    qint64 labelBytes() const { return qint64(m_label.width()) * m_label.height() * m_label.depth() / 8; }
    // Both the content's and the block's bounds derive from m_metrics, so both are notified.
    void geometryWillChange()
    {
        prepareGeometryChange();
        m_block->geometryWillChange();
    }

    GroupNameField* field = nullptr;

private:
    GroupIconView& m_cell;
    Block* m_block;
    QPixmap m_label;
    QString m_labelText;
};

// ---- cell ----

GroupIconView::GroupIconView(const GridCellServices& services, const AppGroup& group, const GridMetrics& metrics, QGraphicsItem* parent)
    : QGraphicsObject(parent),
      m_services(services),
      m_group(group),
      m_metrics(metrics),
      m_host(new FolderJiggleHost(services, this)),
      m_content(new Content(*this, m_host)),
      m_merge(*services.scheduler, 0, [this](double v) {
          // Full merge lifts the block to 1.08 times its size, about the centre set as its
          // transform origin in relayout.
          const double lift = 1 + 0.08 * v;
          m_content->block()->setScale(lift);
          m_content->block()->update();
      })
{
    // The cell itself paints nothing; its children draw everything.
    setFlag(ItemHasNoContents);
    setAcceptedMouseButtons(Qt::NoButton);
    if (services.frames)
        m_report = FrameReport(*services.frames, FrameKind::icon);
    // relayout positions the Block first, because syncMinis parents and places the minis inside
    // it.
    relayout();
    syncMinis();
}

GroupIconView::~GroupIconView() = default;

void GroupIconView::releaseDrawing(bool keepIcons)
{
    for (GroupAppIconView* mini : std::as_const(m_minis))
        mini->releaseDrawing(keepIcons);
    m_content->dropLabel();
}

qint64 GroupIconView::heldBytes() const
{
    qint64 bytes = m_content->labelBytes();
    for (const GroupAppIconView* mini : m_minis)
        bytes += mini->heldBytes();
    return bytes;
}

quint64 GroupIconView::artKey() const
{
    // Starting from the label's byte count makes the key change when the name pixmap is made or
    // dropped.
    quint64 key = quint64(m_content->labelBytes());
    for (const GroupAppIconView* mini : m_minis)
        key = qHashMulti(key, mini->artKey());
    return key;
}

QList<GroupAppIconView*> GroupIconView::minis() const
{
    QList<GroupAppIconView*> out;
    // The list follows the group's app order, not the hash's, capped at nine.
    const qsizetype n = std::min(m_group.apps.size(), kMiniCount);
    for (qsizetype i = 0; i < n; ++i)
        out.append(m_minis.value(m_group.apps[i].id));
    return out;
}

GroupNameField* GroupIconView::nameField() const { return m_content->field; }

QRectF GroupIconView::blockRect() const
{
    const double b = BlockGeometry(m_metrics.iconSize).side;
    QRectF r(0, 0, b, b);
    // The block is centred on the icon's centre within the cell, whatever its side.
    r.moveCenter(CellGeometry(m_metrics).iconCentre());
    return r;
}

void GroupIconView::setGroup(const AppGroup& group)
{
    m_group = group;
    m_content->dropLabel();
    m_content->update();
    syncMinis();
}

void GroupIconView::setMetrics(const GridMetrics& metrics)
{
    m_metrics = metrics;
    relayout();
    syncMinis();
}

void GroupIconView::relayout()
{
    const CellGeometry g(m_metrics);
    m_host->setCellSize(g.cellSize);
    // For rowPitch 120, spacing 12 and label height 16, the wobble pivots 74 px down, at the
    // middle of icon row plus name.
    m_host->setRotationAnchor({m_metrics.columnPitch / 2, (m_metrics.rowPitch + m_metrics.labelSpacing + m_metrics.labelHeight) / 2});
    m_content->geometryWillChange();
    m_content->dropLabel();
    auto* block = m_content->block();
    const QRectF r = blockRect();
    block->setPos(r.topLeft());
    // The merge lift scales about the block's centre rather than its top-left.
    block->setTransformOriginPoint(QPointF(r.width() / 2, r.height() / 2));
    // The field is deleted so that setInputs below recreates it at the new metrics and position.
    if (m_content->field) {
        delete m_content->field;
        m_content->field = nullptr;
    }
    // Reapplying unchanged inputs leaves mergeChanged false; the merge animates only if its target
    // differs.
    setInputs(m_inputs);
    updateReport();
}

void GroupIconView::syncMinis()
{
    const BlockGeometry g(m_metrics.iconSize);
    const qsizetype n = std::min(m_group.apps.size(), kMiniCount);
    // Minis are reused by app id; those not taken here belong to apps gone from the first nine and
    // are deleted below.
    QHash<QUuid, GroupAppIconView*> kept;
    for (qsizetype i = 0; i < n; ++i) {
        const AppItem& app = m_group.apps[i];
        GroupAppIconView* mini = m_minis.take(app.id);
        if (!mini)
            mini = new GroupAppIconView(m_services, app, g.mini, m_content->block());
        // Only the app data is replaced; the icon already held is kept.
        mini->setApp(app);
        mini->setSize(g.mini);
        mini->setPos(g.miniOrigin(i));
        kept.insert(app.id, mini);
    }
    qDeleteAll(m_minis);
    m_minis = kept;
}

void GroupIconView::setInputs(const Inputs& in)
{
    // Compared before m_inputs is overwritten.
    const bool mergeChanged = in.isMergeTarget != m_inputs.isMergeTarget || in.isJiggleMode != m_inputs.isJiggleMode;
    m_inputs = in;
    m_host->setJiggling(in.isJiggleMode && !in.isOpened);
    // A merge target is raised above its neighbours so that its ring and lift are not covered.
    setZValue(in.isMergeTarget ? 1 : 0);
    setOpacity(in.isOpened ? 0 : 1); // never animated
    m_content->block()->setAcceptedMouseButtons(in.isOpened ? Qt::NoButton : Qt::LeftButton);
    // The ring shows only outside jiggle mode, fading over 0.14 s.
    const double merge = in.isMergeTarget && !in.isJiggleMode ? 1 : 0;
    if (mergeChanged || merge != m_merge.target())
        m_merge.animate(merge, 0.14, TimingCurve::easeOut());

    const bool wantsField = in.showsName && in.isNameEditable && !in.isJiggleMode;
    if (wantsField && !m_content->field) {
        m_content->field = new GroupNameField(m_group.name, m_metrics, m_services.frames, m_content);
        // The forwarding closure reads onRename when called, so the handler may be set after the
        // field exists.
        m_content->field->onRename = [this](const QString& name) {
            if (onRename)
                onRename(name);
        };
        const QRectF label = CellGeometry(m_metrics).labelRect;
        // The field is centred vertically on the label's rect.
        m_content->field->setPos(label.left(), label.center().y() - m_content->field->boundingRect().height() / 2);
        if (m_cellFrame)
            m_content->field->setReportedFrame(m_content->field->boundingRect().translated(m_content->field->pos() + m_cellFrame->topLeft()));
    } else if (!wantsField && m_content->field) {
        delete m_content->field;
        m_content->field = nullptr;
    }
    m_content->update();
    updateReport();
}

void GroupIconView::setReportedCellFrame(const QRectF& cellFrame)
{
    m_cellFrame = cellFrame;
    if (m_content->field)
        m_content->field->setReportedFrame(m_content->field->boundingRect().translated(m_content->field->pos() + cellFrame.topLeft()));
    updateReport();
}

void GroupIconView::updateReport()
{
    // Without tracking or a known cell frame, any earlier report is withdrawn.
    if (!m_inputs.trackFrame || !m_cellFrame) {
        m_reported.reset();
        m_report.clear();
        return;
    }
    m_reported = CellGeometry::iconSquare(*m_cellFrame, m_metrics);
    m_report.reportIcon(m_group.id, *m_reported);
}

} // namespace corvanta
