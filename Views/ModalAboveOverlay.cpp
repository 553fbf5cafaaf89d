#include "Views/ModalAboveOverlay.h"

#include "Platform/WindowLevels.h"
#include "Platform/WindowStack.h"
#include "Support/TerminationRequest.h"
#include "Views/LayerHostWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace corvanta {

namespace {

// Lowers the overlay to the normal level for its lifetime, then gives its remembered level back.
class OverlayStepDown {
public:
    explicit OverlayStepDown(LayerHostWindow* overlay) : m_overlay(overlay), m_level(overlay ? overlay->level() : 0)
    {
        if (m_overlay)
            m_overlay->setLevel(WindowLevel::normal);
    }
    ~OverlayStepDown()
    {
        if (m_overlay)
            m_overlay->setLevel(m_level);
    }

private:
    QPointer<LayerHostWindow> m_overlay;
    int m_level;
};

void keepAboveOverlay(QWidget& widget, LayerHostWindow* overlay)
{
    widget.winId();
    WindowStack& stack = overlay ? overlay->windowStack() : WindowStack::shared();
    stack.setLevel(widget.windowHandle(), WindowLevel::aboveOverlay);
}

} // namespace

ModalOutcome runModal(QDialog& dialog)
{
    if (TerminationRequest::isRequested())
        return {QDialog::Rejected, true};
    const int result = dialog.exec();
    if (!TerminationRequest::isRequested())
        return {result, false};
    // The ending stops the dialog's loop without closing it; it goes now, answered by nobody.
    dialog.hide();
    return {result, true};
}

QStringList pathsInText(const QString& text)
{
    // Any blank counts before a path: alerts put a path on a line of its own after a line break.
    static const QString opening = QStringLiteral("“\"'（(：:");
    static const QString closing = QStringLiteral("\n“”\"（）()，。：；、！？");
    QStringList paths;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) != u'/' || (i > 0 && !text.at(i - 1).isSpace() && !opening.contains(text.at(i - 1))))
            continue;
        qsizetype end = i;
        while (end < n && !closing.contains(text.at(end))
               && !(text.at(end).isSpace() && end + 1 < n && text.at(end + 1).script() == QChar::Script_Han))
            ++end;
        paths << text.mid(i, end - i).trimmed();
        i = end;
    }
    return paths;
}

namespace {

// The frame the system draws around `window`, as far as it is known before the window shows.
QMargins frameOf(QWidget& window)
{
    window.winId();
    return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
}

// Whether `text`, wrapped at `width` in `font` as a label wraps it, holds each of `paths` whole on
// one line.
bool keepsPathsWhole(const QString& text, const QFont& font, const QStringList& paths, int width)
{
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<std::pair<int, int>> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.append({line.textStart(), line.textStart() + line.textLength()});
        }
        layout.endLayout();
        for (const QString& path : paths) {
            for (qsizetype at = paragraph.indexOf(path); at >= 0; at = paragraph.indexOf(path, at + 1)) {
                const bool whole = std::any_of(lines.cbegin(), lines.cend(), [&](const std::pair<int, int>& line) {
                    return line.first <= at && at + path.size() <= line.second;
                });
                if (!whole)
                    return false;
            }
        }
    }
    return true;
}

} // namespace

bool widenForPaths(QMessageBox& box, const QScreen* screen)
{
    if (!screen || !box.layout())
        return false;
    // The most a message box lets itself take (it wraps what is wider anywhere): all of a narrow
    // screen, else the screen less 480 points, at most 1000; the window's frame, where one is
    // drawn, takes its part of the screen too.
    const int screenWidth = screen->availableGeometry().width();
    const QMargins frame = frameOf(box);
    const int boxLimit = std::min(screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000),
                                  screenWidth - frame.left() - frame.right());
    bool widened = false;
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        QLabel* label = box.findChild<QLabel*>(QString::fromLatin1(name));
        if (!label)
            continue;
        const QStringList paths = pathsInText(label->text());
        if (paths.isEmpty())
            continue;
        // What the box needs beside this label (its margins, the icon), as its layout places the
        // label. Not its least width less the label's own: another part of the label's column, a
        // title naming a long application say, would then count as beside it.
        label->setMinimumWidth(0);
        QLayout& parts = *box.layout();
        parts.invalidate();
        box.resize(box.size().expandedTo(parts.totalMinimumSize()));
        parts.activate();
        const int beside = box.width() - label->width();
        const int most = std::max(0, boxLimit - std::max(0, beside));
        const QFontMetrics metrics(label->font());
        int width = 0;
        for (const QString& path : paths)
            width = std::max(width, metrics.horizontalAdvance(path) + 2);
        // Wider still where a path would start late on its line and be broken at a slash.
        width = std::min(width, most);
        while (width < most && !keepsPathsWhole(label->text(), label->font(), paths, width))
            width = std::min(most, width + 8);
        // At the most the box takes, a path that fits a line of its own begins one.
        QString text = label->text();
        for (const QString& path : paths) {
            const qsizetype at = text.indexOf(path);
            if (at > 0 && text.at(at - 1) == u' ' && metrics.horizontalAdvance(path) + 2 <= width
                && !keepsPathsWhole(text, label->font(), {path}, width))
                text[at - 1] = u'\n';
        }
        label->setText(text);
        if (width > label->minimumSizeHint().width()) {
            label->setMinimumWidth(width);
            widened = true;
        }
    }
    if (!widened)
        return false;
    // The size the box takes once shown (it sets it itself then), known now so that it can be
    // placed: as wide as its widest line, as tall as its text at that width.
    QLayout& layout = *box.layout();
    layout.invalidate();
    layout.activate();
    const int width = std::min(boxLimit, layout.totalMinimumSize().width());
    box.resize(width, layout.hasHeightForWidth() ? layout.totalHeightForWidth(width) : layout.totalMinimumSize().height());
    return true;
}

ModalOutcome runModalAboveOverlay(QDialog& dialog, LayerHostWindow* overlay, const std::function<void(const QDialog&)>& placed)
{
    QScreen* screen = overlay && overlay->screen() ? overlay->screen() : QGuiApplication::primaryScreen();
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (!box || !widenForPaths(*box, screen))
        dialog.adjustSize();
    OverlayStepDown stepDown(overlay);
    // The window with its frame, which is what a move places.
    const QSize size = dialog.size().grownBy(frameOf(dialog));
    if (screen && dialog.width() > 0 && dialog.height() > 0) {
        // Centred, and on the screen however wide it is.
        const QRect area = screen->geometry();
        const QPoint centred = area.center() - QPoint(size.width() / 2, size.height() / 2);
        dialog.move(std::clamp(centred.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())),
                    std::clamp(centred.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    keepAboveOverlay(dialog, overlay);
    if (placed)
        placed(dialog);
    return runModal(dialog);
}

void popUpMenuAboveOverlay(QMenu& menu, const QPoint& globalPos, LayerHostWindow* overlay)
{
    OverlayStepDown stepDown(overlay);
    keepAboveOverlay(menu, overlay);
    menu.exec(globalPos);
}

AlertDialog::AlertDialog(const QString& message, const QString& informativeText, const QString& firstButton,
    const QString& secondButton, Style style, QWidget* parent)
    : QDialog(parent), m_message(message), m_informative(informativeText), m_buttons{firstButton, secondButton}, m_style(style)
{
    setWindowTitle(message);
    setModal(true);
    auto* outer = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    const QStyle::StandardPixmap pixmap =
        m_style == Style::warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(QWidget::style()->standardIcon(pixmap).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    outer->addWidget(icon);

    m_texts = new QVBoxLayout;
    auto* title = new QLabel(message, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setTextFormat(Qt::PlainText);
    m_texts->addWidget(title);
    auto* informative = new QLabel(informativeText, this);
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);
    m_texts->addWidget(informative);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* second = new QPushButton(secondButton, this);
    auto* first = new QPushButton(firstButton, this);
    first->setDefault(true);
    connect(first, &QPushButton::clicked, this, &QDialog::accept);
    connect(second, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(second);
    buttons->addWidget(first);
    m_texts->addLayout(buttons);
    outer->addLayout(m_texts);
}

QLineEdit* AlertDialog::addTextField(const QString& text, const QSize& size)
{
    m_field = new QLineEdit(text, this);
    m_field->setFixedSize(size);
    m_texts->insertWidget(2, m_field);
    m_field->setFocus();
    m_field->selectAll();
    return m_field;
}

} // namespace corvanta
