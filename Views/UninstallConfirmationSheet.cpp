#include "Views/UninstallConfirmationSheet.h"

#include "Views/CellDrawing.h"
#include "Views/UninstallLeftoverList.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvanta {

namespace {

constexpr int kMaxListHeight = 250;
constexpr int kMinListHeight = 90; // the application row and about two leftovers
constexpr int kListPadding = 4;    // above the first row and below the last
constexpr int kSheetMargin = 24;   // kept free above and below the card
constexpr const char* kListHeight = "corvantaListHeight";

QLabel* label(const QString& text, int points, QFont::Weight weight, const QString& color = {})
{
    auto* l = new QLabel(text);
    QFont font = l->font();
    font.setPixelSize(points);
    font.setWeight(weight);
    l->setFont(font);
    if (!color.isEmpty())
        l->setStyleSheet(QStringLiteral("color: ") + color + QLatin1Char(';'));
    return l;
}

// The leftover list's frame: a rounded panel in the control background, outlined by a separator
// line. Style sheets cannot round a scroll area's corners, so the panel draws them itself.
class RoundedPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
        const QPainterPath shape = CellDrawing::continuousRoundedRect(box, 10);
        painter.fillPath(shape, palette().color(QPalette::Base));
        painter.setPen(QPen(palette().color(QPalette::Mid), 0.8));
        painter.drawPath(shape);
    }
};

// The application's icon at `side` points, clipped like the grid's icons.
QPixmap headerIcon(const QImage& icon, int side, double pixelRatio)
{
    QPixmap pixmap(QSize(side, side) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, side, side);
    painter.setClipPath(CellDrawing::continuousRoundedRect(square, 0.2 * side));
    if (icon.isNull())
        painter.fillRect(square, QColor(128, 128, 128, 90));
    else
        painter.drawImage(square, icon);
    return pixmap;
}

const QString kSecondary = QStringLiteral("palette(mid)");
const QString kAccent = QStringLiteral("palette(highlight)");

QFrame* makeCard(int width)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("uninstallCard"));
    card->setFixedWidth(width);
    card->setStyleSheet(QStringLiteral("#uninstallCard { background: palette(window); border: 0.8px solid palette(mid);"
                                       " border-radius: 16px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, 89));
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 12);
    card->setGraphicsEffect(shadow);
    return card;
}

// The card goes when the plan or the scan changes; a click must not delete the widget it comes from.
void retire(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

UninstallConfirmationSheet::UninstallConfirmationSheet(QString home, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
    , m_home(std::move(home))
{
    setObjectName(QStringLiteral("uninstallSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("卸载"));
}

void UninstallConfirmationSheet::begin()
{
    m_selection = UninstallSelection{};
    m_scanningApp.reset();
    m_plan.reset();
    rebuild();
}

void UninstallConfirmationSheet::setScanningApp(std::optional<AppItem> app)
{
    m_scanningApp = std::move(app);
    rebuild();
}

void UninstallConfirmationSheet::setPlan(std::optional<Plan> plan)
{
    if (plan != m_plan)
        m_selection.reset(plan);
    m_plan = std::move(plan);
    rebuild();
}

QString UninstallConfirmationSheet::reclaimableText() const
{
    if (!m_plan)
        return {};
    return UninstallText::byteCount(m_selection.reclaimableBytes());
}

bool UninstallConfirmationSheet::hasBlockingIssue() const
{
    if (!m_plan)
        return false;
    for (const auto& issue : m_plan->permissionIssues) {
        if (issue.isBlocking)
            return true;
    }
    return false;
}

void UninstallConfirmationSheet::rebuild()
{
    // The list reads the choice, which the next plan starts over: the old list lets go of it now,
    // not when the card is deleted.
    if (m_list)
        m_list->setModel(nullptr);
    retire(m_card);
    if (m_scanningApp)
        m_card = buildScanningCard(*m_scanningApp);
    else if (m_plan)
        m_card = buildResultCard(*m_plan);
    if (m_card) {
        m_card->setParent(this);
        m_card->show();
    }
    placeCard();
    update();
}

void UninstallConfirmationSheet::refreshChoice()
{
    if (m_reclaimable)
        m_reclaimable->setText(QStringLiteral("预计可释放空间：") + reclaimableText());
    if (m_selectAll)
        m_selectAll->setChecked(m_selection.isAllChecked(m_plan));
    if (m_action && !hasBlockingIssue())
        m_action->setEnabled(!m_selection.nothingSelected(m_plan));
}

QWidget* UninstallConfirmationSheet::buildScanningCard(const AppItem& app)
{
    QFrame* card = makeCard(340);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(14);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0); // indeterminate
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    stack->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* text = label(QStringLiteral("正在扫描「") + app.name + QStringLiteral("」的卸载选项…"), 14, QFont::Medium);
    text->setObjectName(QStringLiteral("uninstallScanningText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    stack->addWidget(text);
    return card;
}

QWidget* UninstallConfirmationSheet::buildResultCard(const Plan& plan)
{
    QFrame* card = makeCard(400);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("uninstallAppIcon"));
    icon->setPixmap(headerIcon(iconFor ? iconFor(plan.app) : QImage(), 44, devicePixelRatioF()));
    icon->setFixedSize(44, 44);
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = label(QStringLiteral("卸载「") + plan.app.name + QStringLiteral("」？"), 16, QFont::DemiBold);
    title->setTextFormat(Qt::PlainText);
    titles->addWidget(title);
    titles->addWidget(label(QStringLiteral("将直接删除，删除后无法恢复。"), 12, QFont::Normal, kSecondary));
    QLabel* reclaim = label(QStringLiteral("预计可释放空间：") + reclaimableText(), 13, QFont::Medium, kAccent);
    reclaim->setObjectName(QStringLiteral("uninstallReclaimable"));
    titles->addWidget(reclaim);
    m_reclaimable = reclaim;
    header->addLayout(titles);
    header->addStretch();
    stack->addLayout(header);

    stack->addWidget(buildResidualList(plan));

    if (!plan.permissionIssues.isEmpty()) {
        auto* issues = new QVBoxLayout;
        issues->setSpacing(3);
        for (const auto& issue : plan.permissionIssues) {
            QLabel* line = label(QStringLiteral("• ") + issue.title + QStringLiteral("：") + issue.detail, 11, QFont::Normal,
                                 QStringLiteral("#ff9500"));
            line->setTextFormat(Qt::PlainText);
            line->setWordWrap(true);
            line->setObjectName(QStringLiteral("uninstallIssue"));
            issues->addWidget(line);
        }
        stack->addLayout(issues);
    }

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    auto* all = new QCheckBox(QStringLiteral("全选"));
    all->setObjectName(QStringLiteral("uninstallSelectAll"));
    all->setChecked(m_selection.isAllChecked(m_plan));
    connect(all, &QCheckBox::clicked, this, [this](bool checked) {
        m_selection.setAllChecked(checked);
        if (m_leftovers)
            m_leftovers->choiceChangedElsewhere();
        refreshChoice();
    });
    m_selectAll = all;
    footer->addWidget(all);
    footer->addStretch();
    auto* cancelButton = new QPushButton(QStringLiteral("取消"));
    cancelButton->setObjectName(QStringLiteral("uninstallCancel"));
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    footer->addWidget(cancelButton);
    const bool blocking = hasBlockingIssue();
    auto* action = new QPushButton(blocking ? QStringLiteral("去授权") : QStringLiteral("卸载"));
    action->setObjectName(blocking ? QStringLiteral("uninstallGrant") : QStringLiteral("uninstallConfirm"));
    action->setDefault(true);
    action->setEnabled(blocking || !m_selection.nothingSelected(m_plan));
    connect(action, &QPushButton::clicked, this, [this] { confirmOrGrant(); });
    m_action = action;
    footer->addWidget(action);
    stack->addLayout(footer);
    return card;
}

QWidget* UninstallConfirmationSheet::buildResidualList(const Plan& plan)
{
    auto* view = new UninstallLeftoverView;
    view->setObjectName(QStringLiteral("uninstallList"));
    auto* model = new UninstallLeftoverModel(plan, m_selection, m_home, view);
    view->setItemDelegate(new UninstallLeftoverDelegate(view));
    view->setModel(model);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setFrameShape(QFrame::NoFrame);
    // The panel behind shows through: the list draws no background of its own.
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    m_list = view;
    m_leftovers = model;
    connect(model, &UninstallLeftoverModel::choiceChanged, this, &UninstallConfirmationSheet::refreshChoice);
    // A folded or unfolded group changes the list's own height.
    auto relayout = [this] {
        setListHeight();
        placeCard();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, relayout);
    connect(model, &QAbstractItemModel::rowsRemoved, this, relayout);

    auto* panel = new RoundedPanel;
    panel->setObjectName(QStringLiteral("uninstallListPanel"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1 + kListPadding, 1, 1 + kListPadding);
    panelLayout->addWidget(view);
    setListHeight();
    return panel;
}

void UninstallConfirmationSheet::setListHeight()
{
    QWidget* panel = m_list ? m_list->parentWidget() : nullptr;
    if (!panel || !m_leftovers)
        return;
    const qint64 rows = m_leftovers->rowCount();
    const int natural = int(std::min<qint64>(kMaxListHeight, rows * UninstallLeftoverDelegate::kRowHeight + 2 * kListPadding + 2));
    // Its rows' height, up to the most the card gives the list: the list wants no more.
    panel->setFixedHeight(natural);
    panel->setProperty(kListHeight, natural); // what placeCard gives back on a taller screen
}

void UninstallConfirmationSheet::placeCard()
{
    if (!m_card)
        return;
    // The card's width is fixed; wrapped notes need the height they take at that width, which a
    // size hint (made for a width of its own choosing) can fall short of.
    const auto neededHeight = [this] {
        m_card->adjustSize();
        int needed = m_card->sizeHint().expandedTo(m_card->minimumSize()).height();
        if (m_card->hasHeightForWidth())
            needed = std::max(needed, m_card->heightForWidth(m_card->width()));
        return needed;
    };
    // On a short screen the leftover list gives up height (it scrolls) before the notes or the
    // buttons leave the screen; on a taller one it has its own height again.
    QWidget* panel = m_list ? m_list->parentWidget() : nullptr;
    const int listHeight = panel ? panel->property(kListHeight).toInt() : 0;
    if (panel && listHeight > 0) {
        panel->setMinimumHeight(listHeight);
        panel->setMaximumHeight(listHeight);
    }
    int needed = neededHeight();
    const int room = height() - 2 * kSheetMargin;
    if (panel && listHeight > 0 && needed > room && room > 0) {
        const int shrunk = std::max(std::min(listHeight, kMinListHeight), listHeight - (needed - room));
        panel->setMinimumHeight(shrunk);
        panel->setMaximumHeight(shrunk);
        m_card->layout()->invalidate();
        needed = neededHeight();
    }
    m_card->resize(m_card->width(), needed);
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

void UninstallConfirmationSheet::cancel()
{
    if (onCancel)
        onCancel();
}

void UninstallConfirmationSheet::confirmOrGrant()
{
    if (m_scanningApp || !m_plan)
        return;
    if (hasBlockingIssue()) {
        if (onGrantPermission)
            onGrantPermission(*m_plan);
        return;
    }
    if (m_selection.nothingSelected(m_plan))
        return;
    if (onConfirm)
        onConfirm(m_selection.filteredPlan(*m_plan), m_selection.includeApp());
}

void UninstallConfirmationSheet::setBackdrop(QImage still)
{
    m_backdrop = std::move(still);
    update();
}

void UninstallConfirmationSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_backdrop.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(rect()), m_backdrop);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.fillRect(rect(), QColor(0, 0, 0, 89)); // black at 0.35
}

void UninstallConfirmationSheet::mousePressEvent(QMouseEvent* event)
{
    // The backdrop takes the click and does nothing: the sheet stays.
    event->accept();
}

void UninstallConfirmationSheet::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void UninstallConfirmationSheet::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        confirmOrGrant();
        return;
    default:
        // Over the grid the sheet holds the keyboard, so every key comes here, whatever has the
        // focus inside it: the others go on to that widget (the list's arrows and space bar). What
        // it leaves comes back up to the sheet, and stops here.
        if (QWidget* focus = focusWidget(); focus && focus != this && isAncestorOf(focus) && !m_passingKeyOn) {
            m_passingKeyOn = true;
            QCoreApplication::sendEvent(focus, event);
            m_passingKeyOn = false;
        }
        event->accept();
    }
}

void UninstallConfirmationSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

} // namespace corvanta
