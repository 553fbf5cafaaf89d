/*
 * Implements the presenter's surface and backdrop interfaces over the real overlay window, the
 * menu-bar strip host, the layer transition, the menu-bar suppression and the frame meter, while
 * StoreBackdrop forwards the backdrop calls to the wallpaper store. The overlay window arrives
 * later through setWindow, so the calls that need it do nothing until then. The strip's window is
 * asked of its host on every call rather than kept, because rebuildCover replaces it. Showing runs
 * through orderFront, which takes the desktop still first, and hiding ends in orderOut, which puts
 * both windows back to full opacity for the next show.
 */
#include "App/OverlayWindowSurfaces.h"

#include "App/MenuBarCoverHost.h"
#include "Platform/DesktopSurface.h"
#include "Platform/SLSMenuBar.h"
#include "Services/WallpaperStore.h"
#include "Support/TransitionFPSMeter.h"
#include "Views/LayerItem.h"
#include "Views/LayerTransition.h"
#include "Views/MenuBarCoverWindow.h"
#include "Views/TilehallWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

namespace corvanta {

OverlayWindowSurfaces::OverlayWindowSurfaces(MenuBarCoverHost& cover, LayerTransition& transition, SLSMenuBar& menuBar,
                                             TransitionFPSMeter& meter)
    : m_cover(cover), m_transition(transition), m_menuBar(menuBar), m_meter(meter)
{
}

void OverlayWindowSurfaces::fitWindowToScreen(const DisplayScreen& screen)
{
    if (!m_window)
        return;
    m_window->fitToScreen(screen);
    // The refit only changes geometry, so the viewport is marked for repaint as well, or the old
    // layout would stay on screen.
    m_window->viewport()->update();
}

void OverlayWindowSurfaces::rebuildCover(const DisplayScreen& screen)
{
    m_cover.rebuild(screen);
}

bool OverlayWindowSurfaces::isApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void OverlayWindowSurfaces::activateApplication()
{
    // The overlay takes the keyboard when it is ordered in; nothing else to bring forward.
}

void OverlayWindowSurfaces::hideMenuBar()
{
    m_menuBar.hide();
}

void OverlayWindowSurfaces::restoreMenuBar()
{
    m_menuBar.restore();
}

void OverlayWindowSurfaces::resetWindowToHidden()
{
    if (!m_window)
        return;
    m_transition.resetToHidden(m_window);
}

void OverlayWindowSurfaces::prepareCover(bool continuing)
{
    // No strip window yet means there is nothing to ready, and the show goes on with the overlay
    // alone.
    MenuBarCoverWindow* cover = m_cover.window();
    if (!cover)
        return;
    if (continuing)
        m_transition.snapVisible(cover);
    else
        m_transition.prepareCoverForShow(cover, cover->contentAnchor());
}

void OverlayWindowSurfaces::captureDesktopIfNeeded()
{
    // Once the overlay is visible, a new capture would photograph our own window, so the still
    // taken before it was ordered in is kept.
    if (!m_window || m_window->isVisible() || !DesktopSurface::needsBackdropCapture())
        return;
    DesktopCapture& capture = DesktopCapture::shared();
    capture.capture();
    m_window->takeDesktopBackdrop(capture);
    if (MenuBarCoverWindow* cover = m_cover.window())
        cover->takeDesktopBackdrop(capture);
}

void OverlayWindowSurfaces::orderFront()
{
    if (!m_window)
        return;
    // This has to come before the windows are ordered in, because after orderFront the desktop
    // under them is covered.
    captureDesktopIfNeeded();
    m_window->setWindowOpacity(1);
    m_window->orderFront(true);
    if (MenuBarCoverWindow* cover = m_cover.window())
        cover->orderFront();
}

void OverlayWindowSurfaces::layoutContent()
{
    // Delivers the pending layout requests of every object now, so the synchronous repaints that
    // follow draw the settled layout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void OverlayWindowSurfaces::displayWindow()
{
    if (!m_window)
        return;
    // repaint paints at once, unlike update, so the first frame is ready before the transition
    // starts.
    m_window->viewport()->repaint();
}

void OverlayWindowSurfaces::displayCover()
{
    if (MenuBarCoverWindow* cover = m_cover.window())
        cover->viewport()->repaint();
}

void OverlayWindowSurfaces::animateShow(double duration, bool continuing)
{
    if (!m_window)
        return;
    m_transition.animateShow(m_window, m_cover.window(), duration, continuing);
}

void OverlayWindowSurfaces::animateHide(double duration, std::optional<double> startOpacity)
{
    if (!m_window)
        return;
    m_transition.animateHide(m_window, m_cover.window(), duration, startOpacity);
}

void OverlayWindowSurfaces::startFrameMeter(const QString& label, double duration, const TimingCurve& timing)
{
    if (!m_window)
        return;
    m_meter.start(label, m_window, duration, timing);
}

void OverlayWindowSurfaces::stopFrameMeterAfter(double delay)
{
    m_meter.stopAfter(delay);
}

void OverlayWindowSurfaces::orderOut()
{
    if (m_window) {
        m_window->orderOut();
        // Opacity goes back to 1 only after the window is out, so the end of the fade never shows
        // a flash at full opacity.
        m_window->setWindowOpacity(1);
    }
    if (MenuBarCoverWindow* cover = m_cover.window()) {
        cover->orderOut();
        cover->setWindowOpacity(1);
        // The content layer's own opacity is reset too, so a hide that faded the layer leaves no
        // transparent strip for the next show.
        cover->contentLayer()->setModelOpacity(1);
    }
}

bool OverlayWindowSurfaces::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

bool OverlayWindowSurfaces::isCoverVisible() const
{
    const MenuBarCoverWindow* cover = m_cover.window();
    return cover && cover->isVisible();
}

void StoreBackdrop::setScreen(const DisplayScreen& screen)
{
    m_store.setScreen(screen.frame);
}

void StoreBackdrop::refresh(double strength)
{
    m_store.refresh(strength);
}

void StoreBackdrop::raiseCaptureHold(double until)
{
    // The hold only ever moves later: with a hold until 5.0, a call with 4.0 leaves it at 5.0 and
    // a call with 6.0 sets it to 6.0.
    if (until > m_store.captureHoldUntil())
        m_store.setCaptureHoldUntil(until);
}

bool StoreBackdrop::waitForFirstFrame(double timeout)
{
    return m_store.waitForFirstFrame(timeout);
}

bool StoreBackdrop::hasImage() const
{
    // A null blurred image means the store has no backdrop for the screen yet.
    return !m_store.blurredImage().isNull();
}

bool StoreBackdrop::knowsNoWallpaper() const
{
    return m_store.knowsNoWallpaper();
}

} // namespace corvanta
