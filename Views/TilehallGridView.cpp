/*
 * Keeps one page of the main grid as a graphics item whose children are icon views, one per entry,
 * held by entry id. setPage, setMetrics and setState all lead to reconcile. Reconcile reuses,
 * creates or deletes cells, places them through per-axis springs, keeps the dragged entry's
 * placeholder and reports slot frames. While any spring is still moving, the FrameTicker steps
 * tick until every cell has settled. A page made while hidden defers reconcile until itemChange
 * sees it shown or makeCells is called.
 */
#include "Views/TilehallGridView.h"

#include "Support/InteractionManager.h"
#include "Support/TerminationRequest.h"
#include "Views/AppIconView.h"
#include "Views/CellArtCache.h"
#include "Views/CellDrawing.h"
#include "Views/FrameRegistry.h"
#include "Views/GroupIconView.h"
#include "Views/ReorderPlaceholderView.h"

#include <QGraphicsScene>
#include <QPainter>

namespace corvanta {

// Holds a copy of the entry and its slot index. It has an app view for an application entry or a
// group view for a group entry, plus one spring per axis.
struct TilehallGridView::Cell {
    PageEntry entry;
    qsizetype index = 0;
    AppIconView* app = nullptr;
    GroupIconView* group = nullptr;
    InterpolatingSpring x{0, reorderSpring()};
    InterpolatingSpring y{0, reorderSpring()};

    // Gives the app view if there is one, otherwise the group view. It can be null for an entry
    // that is neither an application nor a group.
    QGraphicsObject* item() const { return app ? static_cast<QGraphicsObject*>(app) : group; }
};

TilehallGridView::State TilehallGridView::State::from(const InteractionManager& engine, bool trackFrames, std::optional<QUuid> openedGroupID)
{
    State s;
    s.isJiggleMode = engine.isJiggleMode();
    s.launchingAppID = engine.launchingAppID();
    s.reorderDraggedEntryID = engine.reorderDraggedEntryID();
    s.mergeCandidateID = engine.mergeCandidateID();
    s.trackFrames = trackFrames;
    s.openedGroupID = openedGroupID;
    return s;
}

// The page draws nothing itself and takes no mouse buttons. Geometry-change notifications are
// enabled so that itemChange can re-report frames when the page moves.
TilehallGridView::TilehallGridView(const GridCellServices& services, const TilehallPage& page, const GridMetrics& metrics, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_services(services), m_page(page), m_metrics(metrics), m_ticker(*services.scheduler)
{
    setFlag(ItemHasNoContents);
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(ItemSendsGeometryChanges);
    // A page constructed while hidden stores its entries, and reconcile returns early until the
    // page is shown.
    m_cellsMade = isVisible();
    reconcile(false);
}

void TilehallGridView::makeCells()
{
    // Only the first call does anything.
    if (m_cellsMade)
        return;
    m_cellsMade = true;
    reconcile(false);
}

TilehallGridView::~TilehallGridView() = default;

void TilehallGridView::releaseDrawing(Keep keep)
{
    const bool keepIcons = keep == Keep::icons;
    for (auto& cell : m_cells) {
        if (cell->app)
            cell->app->releaseDrawing(keepIcons);
        if (cell->group)
            cell->group->releaseDrawing(keepIcons);
    }
}

qint64 TilehallGridView::heldBytes() const
{
    qint64 bytes = 0;
    for (const auto& cell : m_cells)
        bytes += cell->app ? cell->app->heldBytes() : cell->group ? cell->group->heldBytes() : 0;
    return bytes;
}

quint64 TilehallGridView::drawnKey() const
{
    // A sum, so the cells' order in the table does not matter.
    quint64 key = quint64(m_cells.size()) + (m_cellsMade ? 1 : 0);
    for (const auto& cell : m_cells) {
        const QGraphicsObject* item = cell->item();
        if (!item)
            continue;
        // A non-null item with no app view means the group view is set.
        key += qHashMulti(0, cell->app ? cell->app->artKey() : cell->group->artKey(), item->pos().x(), item->pos().y(), item->isVisible());
    }
    return key;
}

QPointF TilehallGridView::slotOrigin(qsizetype index, const GridMetrics& m)
{
    // Columns are clamped to at least 1 and negative indexes to 0. With 7 columns, a column pitch
    // of 100 and a row pitch of 120, index 9 lands at column 2, row 1, which is (200, 120).
    const qint64 columns = std::max<qint64>(1, m.columns);
    const qsizetype i = std::max<qsizetype>(0, index);
    return {m.columnPitch * double(i % columns), m.rowPitch * double(i / columns)};
}

void TilehallGridView::paintPlaceholders(QPainter& painter, qsizetype count, const GridMetrics& metrics)
{
    const CellGeometry cell(metrics);
    const double side = cell.iconSide();
    if (side <= 0)
        return;
    // The device pixel ratio is at least 1, and exactly 1 when the painter has no device.
    const double dpr = painter.device() ? std::max(1.0, painter.device()->devicePixelRatioF()) : 1.0;
    // The one copy every loading cell of this size draws.
    const CellArtCache::IconArt art = CellArtCache::shared().placeholder(side, dpr, [&] {
        const CellDrawing::IconTile tile = CellDrawing::placeholderTile(side, dpr);
        return CellArtCache::IconArt{tile.pixmap, tile.origin};
    });
    if (art.tile.isNull())
        return;
    // Unlike real cells, placeholders are capped at columns × rows, with negative counts clamped
    // to 0: a 7×5 page with 40 entries draws 35.
    const qsizetype shown = std::min<qsizetype>(count, std::max<qint64>(0, metrics.columns) * std::max<qint64>(0, metrics.rows));
    for (qsizetype i = 0; i < shown; ++i)
        painter.drawPixmap(slotOrigin(i, metrics) + cell.iconRect.topLeft() + art.origin, art.tile);
}

QRectF TilehallGridView::boundingRect() const
{
    return {0, 0, m_metrics.columnPitch * double(m_metrics.columns), m_metrics.rowPitch * double(m_metrics.rows)};
}

void TilehallGridView::setPage(const TilehallPage& page, bool animated)
{
    m_page = page;
    reconcile(animated);
}

void TilehallGridView::setMetrics(const GridMetrics& metrics)
{
    // prepareGeometryChange must come before the metrics change, because boundingRect is derived
    // from m_metrics.
    prepareGeometryChange();
    m_metrics = metrics;
    for (auto& cell : m_cells) {
        if (cell->app)
            cell->app->setMetrics(metrics);
        if (cell->group)
            cell->group->setMetrics(metrics);
    }
    if (m_placeholder)
        m_placeholder->setMetrics(metrics);
    reconcile(false);
}

void TilehallGridView::setState(const State& state)
{
    // An equal state does nothing. A change of dragged entry needs a full reconcile, for the
    // placeholder and the instant placement; any other change only refreshes each cell's inputs.
    if (state == m_state)
        return;
    const bool draggedChanged = state.reorderDraggedEntryID != m_state.reorderDraggedEntryID;
    m_state = state;
    if (draggedChanged) {
        reconcile(false);
        return;
    }
    for (auto& cell : m_cells)
        applyInputs(*cell);
}

AppIconView* TilehallGridView::appCell(const QUuid& id) const
{
    const auto cell = m_cells.value(id);
    return cell ? cell->app : nullptr;
}

GroupIconView* TilehallGridView::groupCell(const QUuid& id) const
{
    const auto cell = m_cells.value(id);
    return cell ? cell->group : nullptr;
}

void TilehallGridView::reconcile(bool animated)
{
    // Until the cells are made, only m_page is updated.
    if (!m_cellsMade)
        return;
    const double now = m_services.scheduler->now();
    // Reused cells are taken out of m_cells, so whatever remains there after the loop belongs to
    // entries that are gone.
    QHash<QUuid, std::shared_ptr<Cell>> kept;
    for (qsizetype i = 0; i < m_page.entries.size(); ++i) {
        const PageEntry& entry = m_page.entries[i];
        const QUuid id = entry.id();
        if (kept.contains(id))
            continue; // a duplicate id would fight over one cell; the first wins
        std::shared_ptr<Cell> cell = m_cells.take(id);
        if (cell && cell->entry.isApp() != entry.isApp())
            cell.reset(); // the same id as another kind of entry: a new cell
        const QPointF slot = slotOrigin(i, m_metrics);
        const bool isNew = !cell;
        // A page of new applications (a merge just published) makes hundreds of cells, each
        // drawn ahead while hidden; once the end is asked for, none of them will be seen.
        if (isNew && TerminationRequest::isAsked())
            continue;
        if (isNew) {
            cell = std::make_shared<Cell>();
            if (const AppItem* app = entry.asApp()) {
                cell->app = new AppIconView(m_services, *app, m_metrics, this);
                // Each tap looks its cell up by id when it happens, so it acts on the entry from
                // the latest setPage and not on the app captured when the cell was made.
                cell->app->onTap = [this, id] {
                    const auto c = m_cells.value(id);
                    if (c && c->entry.isApp() && onLaunch)
                        onLaunch(*c->entry.asApp());
                };
                cell->app->onDelete = [this, id] {
                    const auto c = m_cells.value(id);
                    if (c && c->entry.isApp() && onDelete)
                        onDelete(*c->entry.asApp());
                };
            } else if (const AppGroup* group = entry.asGroup()) {
                cell->group = new GroupIconView(m_services, *group, m_metrics, this);
                cell->group->onTap = [this, id] {
                    if (onGroupOpen)
                        onGroupOpen(id);
                };
                cell->group->onRename = [this, id](const QString& name) {
                    if (onRenameGroup)
                        onRenameGroup(id, name);
                };
            }
        } else if (const AppItem* app = entry.asApp()) {
            cell->app->setApp(*app);
        } else if (const AppGroup* group = entry.asGroup()) {
            cell->group->setGroup(*group);
        }
        cell->entry = entry;
        cell->index = i;

        const bool dragged = m_state.reorderDraggedEntryID == id;
        // New, unanimated and dragged cells jump to their slot. The others retarget their springs
        // from where they are at now.
        if (isNew || !animated || dragged) {
            cell->x.reset(slot.x());
            cell->y.reset(slot.y());
        } else {
            cell->x.setTarget(slot.x(), now);
            cell->y.setTarget(slot.y(), now);
        }
        cell->item()->setPos(cell->x.value(now), cell->y.value(now));
        kept.insert(id, cell);
    }
    // The leftover cells' views are deleted here; dropping the Cell pointer alone would leave them
    // as children of this item.
    for (auto& gone : m_cells)
        delete gone->item();
    m_cells = kept;

    // The dragged entry's placeholder, in its slot; its own cell waits hidden.
    const auto dragged = m_state.reorderDraggedEntryID ? m_cells.value(*m_state.reorderDraggedEntryID) : nullptr;
    // The placeholder is deleted when nothing is dragged or when a different entry is dragged. The
    // dragged entry then gets a placeholder made for its id, set at its slot.
    if (!dragged || (m_placeholder && m_placeholder->entryID() != dragged->entry.id())) {
        delete m_placeholder;
        m_placeholder = nullptr;
    }
    if (dragged) {
        if (!m_placeholder)
            m_placeholder = new ReorderPlaceholderView(dragged->entry.id(), m_metrics, m_services.frames, this);
        m_placeholder->setPos(slotOrigin(dragged->index, m_metrics));
    }

    for (auto& cell : m_cells)
        applyInputs(*cell);
    reportFrames();

    // The ticker runs only while some spring is unsettled and is stopped as soon as none is.
    bool moving = false;
    for (auto& cell : m_cells)
        moving = moving || !cell->x.isSettled(now) || !cell->y.isSettled(now);
    if (moving && !m_ticker.isRunning())
        m_ticker.start([this](double t) { tick(t); });
    else if (!moving)
        m_ticker.stop();
}

void TilehallGridView::tick(double now)
{
    bool moving = false;
    for (auto& cell : m_cells) {
        // A settled cell is snapped exactly onto its target, so a spring's leftover drift never
        // leaves a cell off its slot.
        const bool settled = cell->x.isSettled(now) && cell->y.isSettled(now);
        if (settled) {
            cell->x.reset(cell->x.target());
            cell->y.reset(cell->y.target());
        }
        cell->item()->setPos(cell->x.value(now), cell->y.value(now));
        moving = moving || !settled;
    }
    if (!moving)
        m_ticker.stop();
}

void TilehallGridView::applyInputs(Cell& cell)
{
    const QUuid id = cell.entry.id();
    const bool dragged = m_state.reorderDraggedEntryID == id;
    // The dragged entry's own cell is hidden and reports no frame while its placeholder stands in
    // its slot.
    cell.item()->setVisible(!dragged);
    if (cell.app) {
        AppIconView::Inputs in;
        in.isJiggling = m_state.isJiggleMode;
        // The removable rule is only asked in jiggle mode.
        in.showDeleteBadge = m_state.isJiggleMode && m_services.showsDeleteBadge(cell.app->app());
        in.trackFrame = m_state.trackFrames && !dragged;
        in.isLaunching = m_state.launchingAppID == id;
        in.isMergeTarget = m_state.mergeCandidateID == id;
        cell.app->setInputs(in);
    } else if (cell.group) {
        GroupIconView::Inputs in;
        in.trackFrame = m_state.trackFrames && !dragged;
        in.isMergeTarget = m_state.mergeCandidateID == id;
        in.isJiggleMode = m_state.isJiggleMode;
        // Grid cells never offer name editing and always show the name.
        in.isNameEditable = false;
        in.showsName = true;
        in.isOpened = m_state.openedGroupID == id;
        cell.group->setInputs(in);
    }
}

void TilehallGridView::reportFrames()
{
    for (auto& cell : m_cells)
        reportFrame(*cell);
    // The placeholder reports its own bounding frame, converted into frameSpace.
    if (m_placeholder)
        m_placeholder->setReportedCellFrame(layoutFrame(m_placeholder, m_placeholder->boundingRect(), m_services.frameSpace));
}

void TilehallGridView::reportFrame(Cell& cell)
{
    // The slot's place, not the gliding cell's: the frame is where the cell is going.
    const QRectF slot(slotOrigin(cell.index, m_metrics), QSizeF(m_metrics.columnPitch, m_metrics.rowPitch));
    const QRectF frame = layoutFrame(this, slot, m_services.frameSpace);
    if (cell.app)
        cell.app->setReportedCellFrame(frame);
    if (cell.group)
        cell.group->setReportedCellFrame(frame);
}

QVariant TilehallGridView::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // A change of position or parent moves every slot in frameSpace, so all the frames are
    // reported again.
    if (change == ItemPositionHasChanged || change == ItemParentHasChanged)
        reportFrames();
    // Qt tells every item added to a scene that it became visible when it polishes it, hidden
    // parent or not: only a page that is really shown makes its cells.
    if (change == ItemVisibleHasChanged && value.toBool() && isVisible())
        makeCells();
    return QGraphicsObject::itemChange(change, value);
}

} // namespace corvanta
