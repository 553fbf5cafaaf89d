/*
 * Lays out the search results in a centred grid inside a clipped item and scrolls a content layer
 * with the wheel, making AppIconView cells only for rows near the visible area. Every change of
 * size, metrics or results ends in reconcile, which clamps the scroll, computes the made range,
 * reuses cells by application id, deletes the rest and reports frames. scrollTo only moves the
 * content layer while the made range stays the same and falls back to reconcile when it changes.
 * paint draws nothing but the message shown when no result matched.
 */
#include "Views/SearchResultsView.h"

#include "Views/ContentLayers.h"

#include <QGraphicsSceneWheelEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvanta {

SearchResultsView::SearchResultsView(const GridCellServices& services, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_services(services), m_content(new LayerSlot(this))
{
    // Cells scrolled above or below the box are clipped to its rectangle.
    setFlag(ItemClipsChildrenToShape);
}

void SearchResultsView::setSize(const QSizeF& size)
{
    prepareGeometryChange();
    m_size = size;
    reconcile();
}

void SearchResultsView::setMetrics(const GridMetrics& metrics)
{
    m_metrics = metrics;
    for (AppIconView* cell : std::as_const(m_cells))
        cell->setMetrics(metrics);
    reconcile();
}

void SearchResultsView::setResults(const QList<AppItem>& results, const QString& searchText)
{
    m_results = results;
    m_searchText = searchText;
    // New results always start at the top.
    m_scroll = 0;
    reconcile();
    update();
}

void SearchResultsView::setLaunchingAppID(std::optional<QUuid> id)
{
    m_launchingAppID = id;
    for (AppIconView* cell : std::as_const(m_cells))
        applyInputs(cell);
}

void SearchResultsView::applyInputs(AppIconView* cell) const
{
    // Results never jiggle, never show a delete badge and never take a merge.
    AppIconView::Inputs inputs;
    inputs.trackFrame = true;
    inputs.isLaunching = m_launchingAppID == cell->app().id;
    cell->setInputs(inputs);
}

QString SearchResultsView::emptyText() const
{
    if (!m_results.isEmpty())
        return {};
    // Built only when there are no results; the message quotes the search text.
    return QStringLiteral("没有找到名为「") + m_searchText + QStringLiteral("」的应用");
}

QRectF SearchResultsView::resultSlot(qsizetype index) const
{
    // Columns are at least 1, so the modulo and division below never divide by zero. With 4
    // columns of pitch 100 in a 500 wide box: grid 400 wide, left 50; index 5 is column 1, row 1,
    // so x 150 and y 10 + rowPitch.
    const qint64 columns = std::max<qint64>(1, m_metrics.columns);
    const double gridWidth = m_metrics.columnPitch * double(columns);
    const double left = (m_size.width() - gridWidth) / 2;
    return {left + m_metrics.columnPitch * double(index % columns), kTopPadding + m_metrics.rowPitch * double(index / columns),
        m_metrics.columnPitch, m_metrics.rowPitch};
}

double SearchResultsView::contentHeight() const
{
    if (m_results.isEmpty())
        return 0;
    // The content's height is the bottom of the last result's slot, top padding included.
    return resultSlot(m_results.size() - 1).bottom();
}

std::pair<qsizetype, qsizetype> SearchResultsView::madeRange() const
{
    const qsizetype columns = std::max<qsizetype>(1, m_metrics.columns);
    // Without results or with no row pitch rows cannot be counted, so at most the first row is
    // made.
    if (m_results.isEmpty() || m_metrics.rowPitch <= 0)
        return {0, std::min<qsizetype>(m_results.size(), columns)};
    const double top = m_scroll - kTopPadding;
    // With row pitch 100, scroll 350 and height 300: top 340, first row floor(3.4) − 2 = 1, last
    // row floor(6.4) + 2 = 8; with 4 columns the range is 4 to 36, clamped to the result count. A
    // negative first row clamps to 0.
    const auto firstRow = qsizetype(std::max(0.0, std::floor(top / m_metrics.rowPitch))) - kRowsAhead;
    const auto lastRow = qsizetype(std::max(0.0, std::floor((top + m_size.height()) / m_metrics.rowPitch))) + kRowsAhead;
    const qsizetype first = std::clamp<qsizetype>(firstRow * columns, 0, m_results.size());
    const qsizetype end = std::clamp<qsizetype>((lastRow + 1) * columns, first, m_results.size());
    return {first, end};
}

void SearchResultsView::reconcile()
{
    // Clamped first: new results, metrics or a smaller box can leave the old offset past the end.
    const double most = std::max(0.0, contentHeight() - m_size.height());
    m_scroll = std::clamp(m_scroll, 0.0, most);
    m_made = madeRange();
    QHash<QUuid, AppIconView*> kept;
    kept.reserve(m_made.second - m_made.first);
    for (qsizetype i = m_made.first; i < m_made.second; ++i) {
        const AppItem& app = m_results.at(i);
        // take removes reused cells from m_cells, so what is left there after the loop is exactly
        // the cells no longer in range.
        AppIconView* cell = m_cells.take(app.id);
        if (!cell)
            cell = new AppIconView(m_services, app, m_metrics, m_content);
        else
            cell->setApp(app);
        applyInputs(cell);
        cell->setPos(resultSlot(i).topLeft());
        // Set again on every pass so the tap launches the app value of the current results, not
        // one captured from earlier results.
        cell->onTap = [this, app] {
            if (onLaunch)
                onLaunch(app);
        };
        kept.insert(app.id, cell);
    }
    // Cells whose applications left the range or the results are deleted here.
    qDeleteAll(m_cells);
    m_cells = kept;
    m_content->setPos(0, -m_scroll);
    reportFrames();
}

void SearchResultsView::reportFrames()
{
    for (qsizetype i = m_made.first; i < m_made.second; ++i) {
        if (AppIconView* cell = m_cells.value(m_results.at(i).id))
            cell->setReportedCellFrame(layoutFrame(m_content, resultSlot(i), m_services.frameSpace));
    }
}

void SearchResultsView::scrollTo(double offset)
{
    const double most = std::max(0.0, contentHeight() - m_size.height());
    m_scroll = std::clamp(offset, 0.0, most);
    // Rows that come near the screen get their cells; those that went far lose theirs.
    if (madeRange() != m_made) {
        reconcile();
        return;
    }
    m_content->setPos(0, -m_scroll);
    reportFrames();
}

void SearchResultsView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (event->orientation() != Qt::Vertical) {
        event->ignore();
        return;
    }
    // Half the wheel delta: a notch of 120 moves 60 points, and a positive delta (wheel up)
    // scrolls toward the top.
    scrollTo(m_scroll - event->delta() / 2.0);
}

void SearchResultsView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QString text = emptyText();
    if (text.isEmpty())
        return;
    QFont font;
    font.setPixelSize(17);
    painter->setFont(font);
    // White at 60% opacity.
    painter->setPen(QColor(255, 255, 255, int(255 * 0.6)));
    painter->drawText(boundingRect().adjusted(40, 0, -40, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
}

} // namespace corvanta
