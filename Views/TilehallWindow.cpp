/*
 * Lays the overlay over one screen, grown by the margin, hosts a single root widget in its content
 * layer through a proxy, and turns a plain Esc that no view accepted into the views' escape
 * handler or else a close notification. The proxy is rebuilt on every new content widget and
 * follows the window's size on each resize.
 */
#include "Views/TilehallWindow.h"

#include "Platform/WindowLevels.h"
#include "Platform/WindowStack.h"
#include "Support/Logger.h"
#include "Support/NotificationCenter.h"
#include "Views/LayerItem.h"

#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QKeyEvent>
#include <QLocale>

#include <cmath>

namespace corvanta {

TilehallWindow::TilehallWindow(const DisplayScreen& screen, WindowStack& stack, QWidget* parent)
    : LayerHostWindow(overlayLevel(), Focus::takesFocus, stack, parent)
{
    setMouseTracking(true);
    setTakesDesktopStill(true);
    fitToScreen(screen);
}

TilehallWindow::TilehallWindow(const DisplayScreen& screen, QWidget* parent) : TilehallWindow(screen, WindowStack::shared(), parent) {}

int TilehallWindow::overlayLevel()
{
    return WindowLevel::overlay;
}

double TilehallWindow::slowMotionFactor(const std::optional<QString>& value)
{
    // Values with blanks at either end are refused here, before parsing, so only an exact number
    // counts.
    if (!value || value->isEmpty() || value->front().isSpace() || value->back().isSpace())
        return 1;
    bool ok = false;
    const double factor = QLocale::c().toDouble(*value, &ok);
    // A huge or non-finite factor would overflow the timers; a tenfold slower show is plenty.
    if (!ok || !std::isfinite(factor) || factor <= 0)
        return 1;
    // For example "2" gives 2 and so a 0.5 s transition, while "50" is clamped to 20.
    return std::min(factor, maxSlowMotion);
}

double TilehallWindow::transitionDuration()
{
    const std::optional<QString> value =
        qEnvironmentVariableIsSet("CORVANTA_SLOWMO") ? std::optional<QString>(qEnvironmentVariable("CORVANTA_SLOWMO")) : std::nullopt;
    return baseTransitionDuration * slowMotionFactor(value);
}

QRectF TilehallWindow::frameFor(const QRectF& screenFrame)
{
    // For example a 1920×1080 screen at the origin gives (-4, -4, 1928×1088).
    return screenFrame.adjusted(-margin, -margin, margin, margin);
}

void TilehallWindow::fitToScreen(const DisplayScreen& screen)
{
    // A null screen clears the screen frame, but the window frame is still taken from its frame.
    setScreenFrame(screen.isNull() ? std::nullopt : std::optional<QRectF>(screen.frame));
    setFrame(frameFor(screen.frame));
}

void TilehallWindow::setContentWidget(QWidget* widget)
{
    if (m_proxy) {
        // Detaching first keeps the old content widget alive when the proxy is deleted.
        m_proxy->setWidget(nullptr);
        delete m_proxy;
    }
    if (!widget)
        return;
    m_proxy = new QGraphicsProxyWidget(contentLayer());
    m_proxy->setWidget(widget);
    m_proxy->setGeometry(QRectF(QPointF(0, 0), frame().size()));
}

QWidget* TilehallWindow::contentWidget() const
{
    return m_proxy ? m_proxy->widget() : nullptr;
}

void TilehallWindow::resizeEvent(QResizeEvent* event)
{
    LayerHostWindow::resizeEvent(event);
    if (m_proxy)
        m_proxy->setGeometry(QRectF(QPointF(0, 0), frame().size()));
}

void TilehallWindow::cancelOperation()
{
    // A true answer means a view used the key, so the overlay stays open.
    if (m_escapeHandler && m_escapeHandler()) {
        CLOG_INFO(QStringLiteral("ESC pressed — consumed by UI state (clear search / close folder)"));
        return;
    }
    CLOG_INFO(QStringLiteral("ESC pressed — closing tilehall"));
    NotificationCenter::defaultCenter().post(Notifications::tilehallShouldClose);
}

void TilehallWindow::keyPressEvent(QKeyEvent* event)
{
    LayerHostWindow::keyPressEvent(event); // the views see the key first
    if (event->isAccepted())
        return;
    // Only the keypad flag is ignored; Esc with Shift or any other modifier stays unaccepted.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        cancelOperation();
        event->accept();
    }
}

} // namespace corvanta
