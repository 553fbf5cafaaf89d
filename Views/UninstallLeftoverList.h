#pragma once

#include "Services/UninstallRecords.h"
#include "Views/UninstallSelection.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

#include <vector>

namespace corvanta {

// The uninstall sheet's check list as rows of a list view: the application's row, then for each
// group of leftovers its header and, while the group is open, one row per leftover. A plan may
// hold tens of thousands of leftovers (an installer's receipt): no row has a widget of its own,
// and a row's texts are made when it is drawn, so the list is there at once whatever its length.
// The model reads the sheet's choice, which outlives it, and changes it when a box is clicked.
class UninstallLeftoverModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Plan = Uninstall::UninstallPlan;

    enum class Row { app, group, item };
    enum Role {
        RowRole = Qt::UserRole + 1, // Row, as an int
        PathRole,     // item rows: where the leftover lives ("~" for the home), and whether it needs rights
        SizeRole,     // the formatted byte count
        SymbolRole,   // "symbolFolder", "symbolFile", "symbolChevronDown" or "symbolChevronUp"
        KindRole,     // group and item rows: the kind's raw value
        PlanIndexRole // item rows: the place of the leftover in the plan's list
    };

    // `home` is the folder written as "~" in the leftover paths.
    UninstallLeftoverModel(const Plan& plan, UninstallSelection& selection, QString home, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Qt::CheckStateRole only: the application's, a group's or a leftover's box.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    Row rowKind(int row) const;
    // Folds or unfolds the group whose header is at `row`; its leftovers keep their choice.
    void toggleGroup(int row);
    // The choice changed from outside (全选): every box is drawn again.
    void choiceChangedElsewhere();

    // The header row of a kind's group, or -1.
    int headerRow(Uninstall::ResidualKind kind) const;
    // The row of the leftover at `planIndex`, or -1 while its group is folded.
    int rowOfItem(qsizetype planIndex) const;

Q_SIGNALS:
    // A box was clicked: the choice is not what it was.
    void choiceChanged();

private:
    struct Place {
        qsizetype group = -1; // -1: the application's row
        qsizetype item = -1;  // -1: the group's header
    };
    Place placeOf(int row) const;
    void layOut();
    QString symbolOf(qsizetype planIndex) const;

    const Plan m_plan; // shares the sheet's leftovers
    UninstallSelection& m_selection;
    QString m_home;
    QList<int> m_headerRows; // by group
    int m_rows = 1;
    mutable std::vector<signed char> m_isFolder; // by plan index: -1 not looked at yet
};

// Draws the rows and takes the clicks on their boxes and on the group headers, and the space bar
// on the current row's box.
class UninstallLeftoverDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 32;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where each part of a row goes and what it says, at the row's rectangle in `option`.
    struct Layout {
        QRect check;
        QRect symbol;
        QString symbolName;
        QRect title;
        QString titleText; // the name, elided in the middle when it is too long
        QFont titleFont;
        QRect path;
        QString pathText; // elided in the middle; the mark for administrator rights always shows
        QFont pathFont;
        QRect size;
        QString sizeText;
        QFont sizeFont;
    };
    Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// The list itself: rows of one height, so that where a row lies is known from its number, and
// only the rows on screen are asked for and drawn, whatever the number of rows (a list view lays
// every row out after each change). Arrows, page keys, Home and End move the current row; the
// space bar checks its box; Return and Esc are left to the sheet.
class UninstallLeftoverView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit UninstallLeftoverView(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Where the parts of the row are drawn now, and what they say.
    UninstallLeftoverDelegate::Layout layoutOf(const QModelIndex& index) const;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    // Nothing is ever selected; the keys and clicks move the current row, whatever the style.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&, const QEvent*) const override
    {
        return QItemSelectionModel::Current;
    }
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;

private:
    int rows() const;
};

// The sheet's few symbols, drawn rather than typed: no bundled font is sure to have them. `name`
// is one of the SymbolRole texts.
void drawSheetSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);

} // namespace corvanta
