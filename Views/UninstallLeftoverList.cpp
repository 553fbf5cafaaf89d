/*
 * Flattens the sheet's selection into one list and draws it. Row 0 is the application, then each
 * group's header followed by its leftovers while the group is open. m_headerRows, rebuilt by
 * layOut after every fold, turns a row number into a group and an item. The delegate builds a
 * Layout per row from the model's roles and uses it both to paint the row and to hit-test clicks,
 * which it turns into setData or toggleGroup calls. The view assumes rows of kRowHeight, so its
 * positions, scroll range and painted range are plain arithmetic on row numbers.
 */
#include "Views/UninstallLeftoverList.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleOptionButton>

#include <algorithm>
#include <limits>

namespace corvanta {

namespace {

using Row = UninstallLeftoverModel::Row;

// drawSheetSymbol compares names against these exact values, so the texts SymbolRole hands out and
// the drawing code must share them.
const QString kFolder = QStringLiteral("symbolFolder");
const QString kFile = QStringLiteral("symbolFile");
const QString kChevronDown = QStringLiteral("symbolChevronDown");
const QString kChevronUp = QStringLiteral("symbolChevronUp");
// data appends one of these marks to PathRole, and the delegate's layout strips it again by value
// before eliding, so both sides must use these same constants.
const QString kNeedsRights = QStringLiteral(" · 需要管理员权限");
const QString kCannotGo = QStringLiteral(" · 无法删除");

// Takes the font by value, so the caller's font is left as it was and a changed copy is returned.
QFont sized(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

// The plan and the selection must already hold their groups; the row map is built from them right
// away.
UninstallLeftoverModel::UninstallLeftoverModel(const Plan& plan, UninstallSelection& selection, QString home, QObject* parent)
    : QAbstractListModel(parent)
    , m_plan(plan)
    , m_selection(selection)
    , m_home(std::move(home))
    , m_isFolder(size_t(plan.residuals.size()), -1)
{
    layOut();
}

// Numbers the rows: the application's row is 0 and headers start at 1. Example: an open group of 3
// and a folded group of 5 give headers at 1 and 5 and m_rows = 6.
void UninstallLeftoverModel::layOut()
{
    m_headerRows.clear();
    int row = 1;
    for (const UninstallSelection::Group& group : m_selection.groups()) {
        m_headerRows << row;
        row += 1 + (m_selection.isCollapsed(group.kind) ? 0 : int(group.items.size()));
    }
    m_rows = row;
}

// Finds the last header at or before `row`: upper_bound gives the first header past it. With
// headers {1, 5}, row 3 gives group 0, item 1, and row 5 gives group 1, item -1 (its header). Row
// 0 keeps the default {-1, -1}. `row` must be below m_rows.
UninstallLeftoverModel::Place UninstallLeftoverModel::placeOf(int row) const
{
    if (row <= 0)
        return {};
    const auto after = std::upper_bound(m_headerRows.cbegin(), m_headerRows.cend(), row);
    const qsizetype group = std::distance(m_headerRows.cbegin(), after) - 1;
    return Place{group, row - m_headerRows.at(group) - 1};
}

UninstallLeftoverModel::Row UninstallLeftoverModel::rowKind(int row) const
{
    const Place place = placeOf(row);
    // group -1 is the application's row; otherwise item -1 is the group's header.
    return place.group < 0 ? Row::app : (place.item < 0 ? Row::group : Row::item);
}

// A flat list: only the invisible root has rows.
int UninstallLeftoverModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

QString UninstallLeftoverModel::symbolOf(qsizetype planIndex) const
{
    // A leftover that is a folder on disk shows the folder; a file, a link (removed as the link
    // itself) or an item gone since the scan shows a page. Looked at once, when first drawn.
    signed char& folder = m_isFolder[size_t(planIndex)];
    // Checked on disk once per leftover and cached; the cache is mutable because data() is const.
    if (folder < 0) {
        const QFileInfo info(m_plan.residuals.at(planIndex).path());
        // isDir follows links, so a link to a folder must be ruled out on its own to show as a
        // file.
        folder = info.isDir() && !info.isSymLink() ? 1 : 0;
    }
    return folder ? kFolder : kFile;
}

QVariant UninstallLeftoverModel::data(const QModelIndex& index, int role) const
{
    // Indexes past the current row count, for instance one held by a caller from before a fold,
    // get an empty answer.
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const Place place = placeOf(index.row());
    const Row row = rowKind(index.row());
    // RowRole is answered for every row kind before any other role, because the delegate reads it
    // first.
    if (role == RowRole)
        return int(row);
    if (row == Row::app) {
        switch (role) {
        case Qt::DisplayRole: return QStringLiteral("应用本体");
        case Qt::CheckStateRole: return m_selection.includeApp() ? Qt::Checked : Qt::Unchecked;
        case SizeRole: return UninstallText::byteCount(m_plan.appSize);
        case Qt::ToolTipRole:
            // Nothing of a bundle goes unless all of it can: the why is among the sheet's notices.
            return m_plan.appKeptReason ? QVariant(QStringLiteral("无法删除应用本体：") + *m_plan.appKeptReason) : QVariant();
        default: return {};
        }
    }
    // Past the application's row, place.group is a valid group.
    const UninstallSelection::Group& group = m_selection.groups().at(place.group);
    if (role == KindRole)
        return Uninstall::rawValue(group.kind);
    if (row == Row::group) {
        switch (role) {
        case Qt::DisplayRole: return UninstallText::groupHeader(group.kind, int(group.items.size()));
        case Qt::CheckStateRole: return m_selection.isGroupChecked(place.group) ? Qt::Checked : Qt::Unchecked;
        case SizeRole: return UninstallText::byteCount(group.bytes);
        case SymbolRole: return m_selection.isCollapsed(group.kind) ? kChevronDown : kChevronUp;
        default: return {};
        }
    }
    // A group's items hold indexes into the plan's residuals, so this maps the position within the
    // group to the plan entry.
    const qsizetype planIndex = group.items.at(place.item);
    const Uninstall::ResidualItem& item = m_plan.residuals.at(planIndex);
    switch (role) {
    case Qt::DisplayRole: {
        const QString path = item.path();
        // lastIndexOf returns -1 when there is no slash, so mid(0) then yields the whole path.
        return path.mid(path.lastIndexOf(u'/') + 1);
    }
    case Qt::CheckStateRole: return m_selection.isChecked(planIndex) ? Qt::Checked : Qt::Unchecked;
    // The whole path, so the user sees where each leftover lives before it goes.
    case PathRole:
        // A reason to keep wins over the rights mark: at most one suffix is appended, which the
        // delegate relies on when it strips it.
        return UninstallText::abbreviatedPath(item.path(), m_home)
            + (item.keptReason ? kCannotGo : (item.requiresAdmin ? kNeedsRights : QString()));
    case Qt::ToolTipRole:
        // Why it is offered locked: the same words as among the sheet's notices.
        return item.keptReason ? item.path() + QStringLiteral("\n无法删除：") + *item.keptReason : item.path();
    case SizeRole: return UninstallText::byteCount(item.size);
    case SymbolRole: return symbolOf(planIndex);
    case PlanIndexRole: return planIndex;
    default: return {};
    }
}

// A row whose box cannot change comes back enabled but not checkable; setData and the delegate
// both consult this, so it is the one gate on every box.
Qt::ItemFlags UninstallLeftoverModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (rowKind(index.row()) == Row::app && m_selection.isAppLocked())
        return Qt::ItemIsEnabled;
    // A leftover the plan says cannot go, and a group of nothing else, have no box to click.
    if (rowKind(index.row()) == Row::item) {
        const Place place = placeOf(index.row());
        if (m_selection.isLocked(m_selection.groups().at(place.group).items.at(place.item)))
            return Qt::ItemIsEnabled;
    } else if (rowKind(index.row()) == Row::group) {
        const UninstallSelection::Group& group = m_selection.groups().at(placeOf(index.row()).group);
        // `locked` counts the group's locked leftovers; when it equals the group's size nothing in
        // it can be checked. An empty group also meets this, since 0 equals 0.
        if (group.locked == group.items.size())
            return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

bool UninstallLeftoverModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Refusing rows that are not checkable here keeps locked boxes unchanged whatever the caller.
    if (role != Qt::CheckStateRole || !index.isValid() || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    // Any value other than Qt::Checked, PartiallyChecked included, unchecks.
    const bool checked = value.toInt() == Qt::Checked;
    const int row = index.row();
    const Place place = placeOf(row);
    switch (rowKind(row)) {
    case Row::app:
        m_selection.setIncludeApp(checked);
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
        break;
    case Row::group: {
        m_selection.setGroupChecked(place.group, checked);
        const UninstallSelection::Group& group = m_selection.groups().at(place.group);
        // A group's box sets all its leftovers. While the group is open, its visible rows run from
        // the header to its last leftover; for example, a header at 5 with 3 items covers rows 5
        // to 8. A folded group has only its header on screen.
        const int last = m_selection.isCollapsed(group.kind) ? row : row + int(group.items.size());
        Q_EMIT dataChanged(index, this->index(last), {Qt::CheckStateRole});
        break;
    }
    case Row::item: {
        m_selection.setChecked(m_selection.groups().at(place.group).items.at(place.item), checked);
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
        // A leftover's box can change its group's state, so the header is redrawn too.
        const QModelIndex header = this->index(m_headerRows.at(place.group));
        Q_EMIT dataChanged(header, header, {Qt::CheckStateRole});
        break;
    }
    }
    // Sent once per accepted change, after the rows are marked changed.
    Q_EMIT choiceChanged();
    return true;
}

// Rows other than a header are ignored. The rows inserted or removed are the ones right under the
// header, one per leftover in the group.
void UninstallLeftoverModel::toggleGroup(int row)
{
    if (rowKind(row) != Row::group)
        return;
    const qsizetype groupIndex = placeOf(row).group;
    const UninstallSelection::Group& group = m_selection.groups().at(groupIndex);
    const int count = int(group.items.size());
    if (m_selection.isCollapsed(group.kind)) {
        beginInsertRows(QModelIndex(), row + 1, row + count);
        // begin… runs before the fold state changes, so views still see the old count, and layOut
        // runs before end… so the new row numbers are in place when views ask again.
        m_selection.toggleCollapsed(group.kind);
        layOut();
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), row + 1, row + count);
        m_selection.toggleCollapsed(group.kind);
        layOut();
        endRemoveRows();
    }
    const QModelIndex header = index(row);
    // The chevron flips direction.
    Q_EMIT dataChanged(header, header, {SymbolRole});
}

// Any box may have changed, so every row is redrawn; the row count itself is untouched.
void UninstallLeftoverModel::choiceChangedElsewhere()
{
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0), index(m_rows - 1), {Qt::CheckStateRole});
}

// Scans the groups in order and answers for the first one of that kind.
int UninstallLeftoverModel::headerRow(Uninstall::ResidualKind kind) const
{
    for (qsizetype group = 0; group < m_selection.groups().size(); ++group)
        if (m_selection.groups().at(group).kind == kind)
            return m_headerRows.at(group);
    return -1;
}

int UninstallLeftoverModel::rowOfItem(qsizetype planIndex) const
{
    for (qsizetype group = 0; group < m_selection.groups().size(); ++group) {
        const UninstallSelection::Group& g = m_selection.groups().at(group);
        // Binary search, so each group's plan indexes must be sorted ascending; a miss moves on to
        // the next group.
        const auto at = std::lower_bound(g.items.cbegin(), g.items.cend(), planIndex);
        if (at == g.items.cend() || *at != planIndex)
            continue;
        if (m_selection.isCollapsed(g.kind))
            return -1;
        // Example: header at row 1, leftover third in its group (position 2) gives row 4.
        return m_headerRows.at(group) + 1 + int(std::distance(g.items.cbegin(), at));
    }
    return -1;
}

// Places the parts inward from both edges: the box from the left, then the chevron and size from
// the right, and the title takes what is left. The deeper padding on leftover rows indents them
// under their header.
UninstallLeftoverDelegate::Layout UninstallLeftoverDelegate::layout(const QStyleOptionViewItem& option,
                                                                     const QModelIndex& index) const
{
    Layout out;
    const QRect r = option.rect;
    const auto row = Row(index.data(UninstallLeftoverModel::RowRole).toInt());
    // Without a widget in the option, the application's style measures the box.
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int boxWidth = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, option.widget);
    const int boxHeight = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, option.widget);
    const int pad = row == Row::item ? 24 : 10;
    constexpr int kSpacing = 8;
    constexpr int kSymbol = 12;
    const int middle = r.top() + r.height() / 2;

    int left = r.left() + pad;
    // QRect::right() is left + width - 1, so +1 makes `right` the exclusive edge.
    int right = r.right() + 1 - pad;
    out.check = QRect(left, middle - boxHeight / 2, boxWidth, boxHeight);
    left += boxWidth + kSpacing;

    out.symbolName = index.data(UninstallLeftoverModel::SymbolRole).toString();
    // Only headers carry a chevron, at the far right. The application's row gets no symbol
    // rectangle, and its SymbolRole is empty.
    if (row == Row::group) {
        out.symbol = QRect(right - kSymbol, middle - kSymbol / 2, kSymbol, kSymbol);
        right -= kSymbol + kSpacing;
    }
    out.sizeFont = sized(option.font, row == Row::item ? 10 : 11, QFont::Normal);
    out.sizeText = index.data(UninstallLeftoverModel::SizeRole).toString();
    const int sizeWidth = QFontMetrics(out.sizeFont).horizontalAdvance(out.sizeText);
    const QString title = index.data(Qt::DisplayRole).toString();
    // The application's row and headers are a single line: the size sits right-aligned and the
    // title is elided at its end to fit before it.
    if (row != Row::item) {
        out.size = QRect(right - sizeWidth, r.top(), sizeWidth, r.height());
        right -= sizeWidth + kSpacing;
        out.titleFont = sized(option.font, 12, QFont::DemiBold);
        out.title = QRect(left, r.top(), std::max(0, right - left), r.height());
        out.titleText = QFontMetrics(out.titleFont).elidedText(title, Qt::ElideRight, out.title.width());
        return out;
    }
    // A leftover's name and size on the first line, where it lives on the whole second one.
    out.symbol = QRect(left, middle - kSymbol / 2, kSymbol, kSymbol);
    left += kSymbol + kSpacing;
    out.titleFont = sized(option.font, 11, QFont::Normal);
    out.pathFont = sized(option.font, 10, QFont::Normal);
    const QFontMetrics titleMetrics(out.titleFont);
    const QFontMetrics pathMetrics(out.pathFont);
    const int top = r.top() + (r.height() - titleMetrics.height() - pathMetrics.height()) / 2;
    out.size = QRect(right - sizeWidth, top, sizeWidth, titleMetrics.height());
    // The name shares its line with the size; the path below gets the full width.
    const int width = std::max(0, right - sizeWidth - kSpacing - left);
    out.title = QRect(left, top, width, titleMetrics.height());
    out.path = QRect(left, top + titleMetrics.height(), std::max(0, right - left), pathMetrics.height());
    // A name too long for its row keeps its start and its end and gives up its middle.
    out.titleText = titleMetrics.elidedText(title, Qt::ElideMiddle, width);
    // The mark is split off so that elision only shortens the path, then put back whole; the room
    // for the path shrinks by the mark's width.
    QString path = index.data(UninstallLeftoverModel::PathRole).toString();
    QString mark;
    for (const QString& suffix : {kNeedsRights, kCannotGo}) {
        if (path.endsWith(suffix)) {
            path.chop(suffix.size());
            mark = suffix;
            break;
        }
    }
    out.pathText = pathMetrics.elidedText(path, Qt::ElideMiddle, std::max(0, out.path.width() - pathMetrics.horizontalAdvance(mark)))
        + mark;
    return out;
}

void UninstallLeftoverDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The same layout the click handling uses, so the drawn box and the clickable box are the same
    // rectangle.
    const Layout parts = layout(option, index);
    const auto row = Row(index.data(UninstallLeftoverModel::RowRole).toInt());
    const QPalette& palette = option.palette;
    painter->save();
    // Where the keyboard is: the row whose box the space bar changes.
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
        QColor current = palette.color(QPalette::Highlight);
        current.setAlpha(40);
        painter->fillRect(option.rect, current);
    }
    QStyleOptionButton box;
    box.rect = parts.check;
    box.palette = palette;
    box.state = QStyle::State_Enabled;
    // A box that cannot change is drawn disabled.
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        box.state &= ~QStyle::State_Enabled;
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);

    // A null rectangle means the row has no symbol, as on the application's row.
    if (!parts.symbol.isNull())
        drawSheetSymbol(*painter, parts.symbol, parts.symbolName,
                        palette.color(row == Row::item ? QPalette::Highlight : QPalette::Mid));
    painter->setPen(palette.color(QPalette::WindowText));
    painter->setFont(parts.titleFont);
    painter->drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter, parts.titleText);
    painter->setPen(palette.color(QPalette::Mid));
    if (!parts.pathText.isEmpty()) {
        painter->setFont(parts.pathFont);
        painter->drawText(parts.path, Qt::AlignLeft | Qt::AlignVCenter, parts.pathText);
    }
    painter->setFont(parts.sizeFont);
    painter->drawText(parts.size, Qt::AlignRight | Qt::AlignVCenter, parts.sizeText);
    painter->restore();
}

// The view lays rows out with kRowHeight directly, so this hint must stay equal to it.
QSize UninstallLeftoverDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // No width of its own: every row is as wide as the list, its texts elided to fit.
    return QSize(0, kRowHeight);
}

bool UninstallLeftoverDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                            const QModelIndex& index)
{
    // Re-checks the flags, then flips the box from its current state through setData, which
    // refuses locked rows again.
    auto toggleBox = [&] {
        if (!(index.flags() & Qt::ItemIsUserCheckable))
            return;
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    const auto row = Row(index.data(UninstallLeftoverModel::RowRole).toInt());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool onBox = layout(option, index).check.contains(mouse->position().toPoint());
        // Off-box clicks on leftover and application rows go back to the view so it can move the
        // current row. Box clicks and any header click are consumed on press and double-click too,
        // so that only the release acts, once.
        if (!onBox && row != Row::group)
            return false;
        if (event->type() == QEvent::MouseButtonRelease) {
            if (onBox)
                toggleBox();
            else if (auto* leftovers = qobject_cast<UninstallLeftoverModel*>(model))
                // A click on a group's header, other than on its box, folds or unfolds the group.
                leftovers->toggleGroup(index.row());
        }
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Only Space and Select toggle; other keys go back to the view for moving the current row.
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        toggleBox();
        return true;
    }
    default:
        return false;
    }
}

// Nothing is selected or edited, scrolling goes by pixels, and rows always span the viewport's
// width, so there is never a horizontal scroll bar.
UninstallLeftoverView::UninstallLeftoverView(QWidget* parent) : QAbstractItemView(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// With no model the list has no rows, and every method below treats it as empty.
int UninstallLeftoverView::rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int UninstallLeftoverView::verticalOffset() const { return verticalScrollBar()->value(); }

QRect UninstallLeftoverView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    constexpr int kRow = UninstallLeftoverDelegate::kRowHeight;
    // Viewport coordinates: the row's top in the content minus the scroll offset, computed in 64
    // bits against very long lists. Row 10 at offset 100 lies at y 220.
    return QRect(0, int(qint64(index.row()) * kRow - verticalOffset()), viewport()->width(), kRow);
}

// Works out the scroll value in content pixels that puts the row where the hint asks, then clamps
// it.
void UninstallLeftoverView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    constexpr int kRow = UninstallLeftoverDelegate::kRowHeight;
    const qint64 top = qint64(index.row()) * kRow;
    const int height = viewport()->height();
    qint64 value = verticalOffset();
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        // Example: row 10 (top 320) in a 200-pixel viewport gives 320 + 32 - 200 = 152.
        value = top + kRow - height;
        break;
    case PositionAtCenter:
        value = top - (height - kRow) / 2;
        break;
    // Moves only as far as needed, and not at all when the row is already wholly visible.
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + kRow > value + height)
            value = top + kRow - height;
        break;
    }
    // Hints near either end can ask for values outside the scroll range; clamping keeps them
    // within it.
    verticalScrollBar()->setValue(int(std::clamp<qint64>(value, 0, verticalScrollBar()->maximum())));
}

QModelIndex UninstallLeftoverView::indexAt(const QPoint& point) const
{
    // Viewport y becomes content y; points left or right of the viewport hit no row.
    const qint64 y = qint64(point.y()) + verticalOffset();
    if (!model() || y < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    // Example: content y 70 falls in row 2.
    const qint64 row = y / UninstallLeftoverDelegate::kRowHeight;
    return row < rows() ? model()->index(int(row), 0, rootIndex()) : QModelIndex();
}

// Builds the option as paintEvent does, so callers get the rectangles on screen. Any other
// delegate yields an empty Layout.
UninstallLeftoverDelegate::Layout UninstallLeftoverView::layoutOf(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    const auto* delegate = qobject_cast<const UninstallLeftoverDelegate*>(itemDelegateForIndex(index));
    return delegate ? delegate->layout(option, index) : UninstallLeftoverDelegate::Layout{};
}

QModelIndex UninstallLeftoverView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = rows();
    if (count == 0)
        return {};
    // A page is the number of whole rows that fit, at least 1.
    const int page = std::max(1, viewport()->height() / UninstallLeftoverDelegate::kRowHeight);
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        // With no current row, both up and down land on row 0; down goes from -1 to 0.
        row = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        row += 1;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MoveLeft:
    // Left and right keep the current row.
    case MoveRight:
        return currentIndex();
    }
    // Page moves past either end stop at the first or last row.
    return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
}

void UninstallLeftoverView::updateGeometries()
{
    constexpr int kRow = UninstallLeftoverDelegate::kRowHeight;
    const qint64 content = qint64(rows()) * kRow;
    const int height = viewport()->height();
    verticalScrollBar()->setSingleStep(kRow);
    verticalScrollBar()->setPageStep(height);
    // The range ends where the last row reaches the viewport's bottom: 100 rows (3200 pixels) in a
    // 400-pixel viewport give 0 to 2800. It never goes below 0 and is capped at the int range.
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(content - height, 0, std::numeric_limits<int>::max())));
    // The base class runs after the range is set.
    QAbstractItemView::updateGeometries();
}

void UninstallLeftoverView::paintEvent(QPaintEvent* event)
{
    const int count = rows();
    if (count == 0)
        return;
    constexpr int kRow = UninstallLeftoverDelegate::kRowHeight;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const qint64 offset = verticalOffset();
    // Only rows meeting the exposed area are drawn: area 0 to 399 at offset 100 gives rows 3 to
    // 15.
    const int first = int(std::clamp<qint64>((area.top() + offset) / kRow, 0, count - 1));
    const int last = int(std::clamp<qint64>((area.bottom() + offset) / kRow, 0, count - 1));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        // The option is reused across rows, so its state is reset for each.
        option.state = QStyle::State_Enabled;
        if (index == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// Insets the area by 1.5 pixels on each side; a name not listed here draws nothing.
void drawSheetSymbol(QPainter& painter, const QRectF& area, const QString& name, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = area.adjusted(1.5, 1.5, -1.5, -1.5);
    if (name == kFolder) {
        // A tab over the left half, then the body.
        QPainterPath path;
        // The tab takes the top 22 percent of the height, and the body the rest.
        const double tabHeight = box.height() * 0.22;
        path.moveTo(box.left(), box.top() + tabHeight);
        path.lineTo(box.left(), box.top() + 1);
        path.quadTo(box.left(), box.top(), box.left() + 1, box.top());
        path.lineTo(box.left() + box.width() * 0.38, box.top());
        path.lineTo(box.left() + box.width() * 0.5, box.top() + tabHeight);
        path.lineTo(box.left(), box.top() + tabHeight);
        path.addRoundedRect(QRectF(box.left(), box.top() + tabHeight, box.width(), box.height() * 0.78 - 0.5), 1.2, 1.2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(path);
    } else if (name == kFile) {
        // A page whose top right corner is folded down.
        const QRectF page(box.left() + box.width() * 0.14, box.top(), box.width() * 0.72, box.height());
        const double fold = page.width() * 0.38;
        QPainterPath outline;
        outline.moveTo(page.left(), page.top());
        outline.lineTo(page.right() - fold, page.top());
        outline.lineTo(page.right(), page.top() + fold);
        outline.lineTo(page.right(), page.bottom());
        outline.lineTo(page.left(), page.bottom());
        outline.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(outline);
        QPainterPath corner;
        corner.moveTo(page.right() - fold, page.top());
        corner.lineTo(page.right() - fold, page.top() + fold);
        corner.lineTo(page.right(), page.top() + fold);
        corner.closeSubpath();
        // The folded corner is a lighter shade of the same colour, drawn over the page.
        painter.setBrush(color.lighter(160));
        painter.drawPath(corner);
    } else if (name == kChevronDown || name == kChevronUp) {
        // A stroked open line, not a filled shape: "down" puts the middle point below the ends,
        // "up" above them.
        const double h = box.height() * 0.28;
        const double midY = box.center().y();
        const bool down = name == kChevronDown;
        QPainterPath path;
        path.moveTo(box.left() + box.width() * 0.15, down ? midY - h : midY + h);
        path.lineTo(box.center().x(), down ? midY + h : midY - h);
        path.lineTo(box.right() - box.width() * 0.15, down ? midY - h : midY + h);
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

} // namespace corvanta
