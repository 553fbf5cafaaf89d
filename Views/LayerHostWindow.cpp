#include "Views/LayerHostWindow.h"

#include "Platform/DesktopSurface.h"
#include "Platform/WindowStack.h"
#include "Views/LayerItem.h"
#include "Views/PaintHints.h"

#include <QBackingStore>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>

namespace corvanta {

LayerHostWindow::LayerHostWindow(int level, Focus focus, WindowStack& stack, QWidget* parent)
    : QGraphicsView(parent),
      m_stack(stack),
      m_scene(new QGraphicsScene(this)),
      m_layer(new LayerItem),
      m_level(level),
      m_blends(!DesktopSurface::needsBackdropCapture())
{
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
    if (focus == Focus::neverFocused)
        flags |= Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    // Translucent only where a compositor blends the window with what lies beneath.
    setAttribute(Qt::WA_TranslucentBackground, m_blends);
    keepOpaquePainting();
    setAttribute(Qt::WA_ShowWithoutActivating, focus == Focus::neverFocused);
    setFocusPolicy(focus == Focus::takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only what changed is painted again: a caret blink or an icon arrival repaints its own
    // rectangle, not the whole screen.
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    // No spatial index: the grid's page strip moves as one, and an index would re-file every
    // cell of every page on each frame of a flip. Painting walks only the shown subtrees (far
    // pages are hidden), which is cheaper than keeping an index of thousands of cells.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_scene->addItem(m_layer);
    setScene(m_scene);

    create(); // the native window exists from now on, so the stack can hold it
    m_stack.setLevel(windowHandle(), m_level);
}

LayerHostWindow::~LayerHostWindow() = default;

void LayerHostWindow::setFrame(const QRectF& globalFrame)
{
    m_frame = globalFrame;
    setGeometry(DesktopSurface::nativeGeometry(globalFrame));
    const QRectF local(QPointF(0, 0), globalFrame.size());
    m_scene->setSceneRect(local);
    m_layer->setBounds(local);
    setSceneRect(local);
}

void LayerHostWindow::setScreenFrame(const std::optional<QRectF>& screenFrame)
{
    m_screenFrame = screenFrame;
}

QPointF LayerHostWindow::contentAnchor() const
{
    if (!m_screenFrame)
        return {0, 0};
    const QRectF& s = *m_screenFrame;
    // Global space has y up; the content's origin is the window's top left.
    const QPointF centre(s.x() + s.width() / 2, s.y() + s.height() / 2);
    return {centre.x() - m_frame.x(), (m_frame.y() + m_frame.height()) - centre.y()};
}

void LayerHostWindow::setLevel(int level)
{
    m_level = level;
    m_stack.setLevel(windowHandle(), level);
}

void LayerHostWindow::orderFront(bool makeKey)
{
    // A still set by the caller for this show is kept; otherwise take (or reuse) one now.
    if (!isVisible() && !m_blends && !m_hasBackdrop) {
        DesktopCapture& still = DesktopCapture::shared();
        if (m_takesDesktopStill || still.isEmpty())
            still.capture();
        takeDesktopBackdrop(still);
    }
    if (makeKey)
        m_stack.makeKeyAndOrderFront(windowHandle());
    else
        m_stack.orderFront(windowHandle());
    if (makeKey)
        activateWindow();
}

void LayerHostWindow::orderOut()
{
    m_stack.orderOut(windowHandle());
    // The desktop will have changed by the next show.
    letGoOfBackdrop();
}

void LayerHostWindow::letGoOfBackdrop()
{
    // A buffer of our own stays for the next still (its memory already mapped); the capture's
    // own goes back to it, so the next still is taken into it rather than into a new buffer.
    m_hasBackdrop = false;
    if (!m_backdrop.isDetached())
        m_backdrop = QImage();
}

void LayerHostWindow::keepOpaquePainting()
{
    setAttribute(Qt::WA_OpaquePaintEvent, !m_blends);
    setAttribute(Qt::WA_NoSystemBackground, !m_blends);
}

bool LayerHostWindow::event(QEvent* event)
{
    const bool handled = QGraphicsView::event(event);
    // The style sheet's polish marks the window as one that paints a (transparent) background,
    // which would fill the whole window once more before every frame.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        keepOpaquePainting();
    return handled;
}

void LayerHostWindow::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    m_stack.restack();
}

double LayerHostWindow::backingScaleFactor() const
{
    if (QWindow* w = windowHandle(); w && w->screen())
        return w->devicePixelRatio();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary->devicePixelRatio();
    return 2;
}

double LayerHostWindow::refreshRate() const
{
    return screenMaxFramesPerSecond().value_or(60);
}

std::optional<int> LayerHostWindow::screenMaxFramesPerSecond() const
{
    QWindow* w = windowHandle();
    if (!w || !w->screen() || w->screen()->refreshRate() <= 0)
        return std::nullopt;
    return int(qRound(w->screen()->refreshRate()));
}

void LayerHostWindow::takeDesktopBackdrop(const DesktopCapture& still)
{
    // The overlay overhangs its screen: it shares the screen's still and paints the margin black.
    m_backdrop = still.screenUnder(m_frame, &m_backdropOffset);
    if (m_backdrop.isNull()) {
        m_backdropOffset = {};
        still.drawRegion(m_frame, m_backdrop);
    }
    m_hasBackdrop = !m_backdrop.isNull();
    viewport()->update();
}

void LayerHostWindow::presentBackdropWhileHidden()
{
    QWindow* handle = windowHandle();
    if (isVisible() || m_blends || !m_hasBackdrop || !handle)
        return;
    // The native window keeps its creation size until shown; the frame needs the real one.
    if (handle->geometry() != geometry())
        handle->setGeometry(geometry());
    QBackingStore* store = backingStore();
    if (!store)
        return;
    const QRect local(QPoint(0, 0), size());
    if (store->size() != local.size())
        store->resize(local.size());
    store->beginPaint(QRegion(local));
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        drawBackdrop(painter, local);
    }
    store->endPaint();
    DesktopSurface::presentWhileHidden(handle, [&] { store->flush(QRegion(local), handle); });
    // The still served this one frame: a show takes its own.
    letGoOfBackdrop();
}

bool LayerHostWindow::contentHidesStill(const QRectF& sceneRect) const
{
    return m_stillCover && m_layer->presentationOpacity() >= 1 && m_layer->presentationScale() == 1 && m_stillCover(sceneRect);
}

void LayerHostWindow::drawBackground(QPainter* painter, const QRectF& rect)
{
    // A full-screen copy in every frame of a flip, for pixels the content paints over at once.
    if (contentHidesStill(rect))
        return;
    if (m_hasBackdrop) {
        const QRect exposed = painter->transform().mapRect(rect).toAlignedRect();
        painter->save();
        painter->resetTransform();
        smoothOnlyWhenTransformed(*painter);
        drawBackdrop(*painter, exposed);
        painter->restore();
    } else if (!m_blends) {
        painter->fillRect(rect, Qt::black);
    }
}

void LayerHostWindow::drawBackdrop(QPainter& painter, const QRect& exposed) const
{
    // Only the exposed part of the still is copied; what lies beyond it (the margin past the
    // screen's edge) is black, as where no screen was grabbed.
    const QRectF still(m_backdropOffset, m_backdrop.deviceIndependentSize());
    for (const QRect& beyond : QRegion(exposed) - QRegion(still.toAlignedRect()))
        painter.fillRect(beyond, Qt::black);
    const QRectF shown = QRectF(exposed) & still;
    if (shown.isEmpty())
        return;
    const double dpr = m_backdrop.devicePixelRatio();
    const QRectF source((shown.topLeft() - m_backdropOffset) * dpr, shown.size() * dpr);
    painter.drawImage(shown, m_backdrop, source);
}

LayerHostWindow::DrawnFrame LayerHostWindow::drawnFrame() const
{
    const qint64 bitmap = m_layer ? m_layer->rasterizedBitmapKey() : 0;
    if (!bitmap)
        return {};
    return {bitmap, m_layer->presentationOpacity(), m_layer->presentationScale(), m_hasBackdrop ? m_backdrop.cacheKey() : 0,
            m_backdropOffset, viewport()->size()};
}

void LayerHostWindow::paintEvent(QPaintEvent* event)
{
    // During a transition the layer is drawn from one bitmap; a repaint asked for by a change
    // inside it (the window becoming active, the caret) would draw the very frame the window's
    // buffer holds already, at 4K ten milliseconds in the first frames of a show.
    // (Drawn elsewhere than on screen, as by grab(), it is drawn in full.)
    const DrawnFrame frame = drawnFrame();
    if (frame.bitmap && frame == m_drawn && isVisible()) {
        runAfterPaint();
        return;
    }
    if (!m_composedArea.isEmpty() && isVisible()) {
        const QRegion seen = event->region() - m_composedArea;
        if (seen.isEmpty()) {
            runAfterPaint();
            return;
        }
        if (seen != event->region()) {
            QPaintEvent part(seen);
            QGraphicsView::paintEvent(&part);
            m_drawn = drawnFrame();
            if (m_frameObserver)
                m_frameObserver();
            runAfterPaint();
            return;
        }
    }
    QGraphicsView::paintEvent(event);
    m_drawn = drawnFrame(); // the bitmap is made by the first frame that draws the layer
    if (m_frameObserver)
        m_frameObserver();
    runAfterPaint();
}

void LayerHostWindow::runAfterPaint()
{
    // Taken first: a callback may ask for the next paint again.
    std::vector<std::function<void()>> done;
    done.swap(m_afterNextPaint);
    for (const auto& run : done)
        run();
}

} // namespace corvanta
