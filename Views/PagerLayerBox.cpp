/*
 * Shows a strip of pages clipped to one page width, moving a wrapper item to a translation that
 * follows a PagerOffset. In offset-based mode it listens to the pager's signals; in layer-hosted
 * mode it installs callbacks on the pager and gathers scroll-follow events onto a display link,
 * gliding over one frame when events come late. applyTranslation is the hub: it ends any glide,
 * shows the new translation or starts a glide, re-emits frames when the translation changed and
 * times itself for the meter. While a server composition is set and the pager moves,
 * ComposedPaging presents frames instead of the wrapper moving.
 */
#include "Views/PagerLayerBox.h"

#include "Support/PagerOffset.h"
#include "Support/TransitionFPSMeter.h"
#include "Views/ComposedPaging.h"
#include "Views/ContentLayers.h"

#include <QElapsedTimer>

#include <cmath>

namespace corvanta {

// The strip sits inside the wrapper, so moving the wrapper moves every page at once; the
// passing-pages item is the strip's sibling in the wrapper.
PagerLayerBox::PagerLayerBox(PagerOffset& pager, Scheduler& scheduler, Mode mode, TransitionFPSMeter* meter, QGraphicsItem* parent)
    : QGraphicsObject(parent),
      m_pager(&pager),
      m_scheduler(scheduler),
      m_mode(mode),
      m_meter(meter),
      m_wrapper(new LayerSlot(this)),
      m_strip(new LayerSlot(m_wrapper)),
      m_passingItem(new PassingPagesItem(*m_strip, m_wrapper)),
      m_stripFrames(scheduler),
      m_followLink(scheduler),
      m_interpolationTicker(scheduler)
{
    // Clipping to the bounding rectangle (one page width by the height) hides the parts of the
    // strip outside the current page.
    setFlag(ItemHasNoContents);
    setFlag(ItemClipsChildrenToShape);
    m_stripFrames.onIconFrames = [this](const FrameRegistry::IconFrames& frames) { captureIconFrames(frames); };
    m_stripFrames.onChromeFrames = [this](const FrameRegistry::Frames& frames) { captureChromeFrames(frames); };
    if (m_meter) {
        // The QPointer lets the meter's callback return nullopt once this box is gone.
        QPointer<PagerLayerBox> self(this);
        m_meter->setPagerView(this, !PagerOffset::usesLegacyUpdates(), [self]() -> std::optional<double> {
            if (!self)
                return std::nullopt;
            return self->shownTranslation();
        });
    }
    // Attaching reads the pager's page and x at once, so the first translation shown matches it.
    attach();
}

PagerLayerBox::~PagerLayerBox()
{
    // Detaching first stops the pager calling back into this box while its members are torn down.
    detach();
    m_composed.reset();
    // The strip's cells hold reports on the registry: they go first.
    delete m_wrapper;
}

QGraphicsObject* PagerLayerBox::strip() const
{
    return m_strip;
}

QRectF PagerLayerBox::boundingRect() const
{
    return {0, 0, m_pageWidth, m_height};
}

void PagerLayerBox::setPageWidth(double width)
{
    if (width == m_pageWidth)
        return;
    prepareGeometryChange();
    m_pageWidth = width;
    // The new width is applied at once, with no glide.
    applyTranslation(false);
}

void PagerLayerBox::setTotalWidth(double width)
{
    m_totalWidth = width;
    m_wrapper->setSize({width, m_height});
    m_strip->setSize({width, m_height});
    m_passingItem->setSize({width, m_height});
}

void PagerLayerBox::setHeight(double height)
{
    if (height == m_height)
        return;
    prepareGeometryChange();
    m_height = height;
    // setTotalWidth passes the new height to the wrapper, the strip and the passing item.
    setTotalWidth(m_totalWidth);
}

void PagerLayerBox::setPassingPages(PassingPages pages)
{
    m_passing = std::move(pages);
    m_passingItem->setPassingPages(m_passing);
    if (m_composed)
        m_composed->passing = m_passing;
}

// ---- following the pager ----

void PagerLayerBox::attach()
{
    PagerOffset* pager = m_pager;
    // After detach m_pager is null, so attaching again does nothing; a second attach is also
    // ignored.
    if (!pager || m_attached)
        return;
    m_attached = true;
    m_lastX = pager->x();
    m_lastPage = pager->page();
    m_page = m_lastPage;
    m_x = m_lastX;
    applyTranslation(false);
    // The connections are kept so detach can cut them; this mode installs no callbacks.
    if (m_mode == Mode::offsetBased) {
        m_connections.append(connect(pager, &PagerOffset::xChanged, this, &PagerLayerBox::pagerChanged));
        m_connections.append(connect(pager, &PagerOffset::pageChanged, this, &PagerLayerBox::pagerChanged));
        return;
    }
    const QPointer<PagerLayerBox> self(this);
    // The pager asks for the on-screen offset while a glide runs; nullopt when none runs or the
    // box is gone.
    pager->presentationOffset = [self]() -> std::optional<double> { return self ? self->interpolatedTranslation() : std::nullopt; };
    pager->cancelInterpolation = [self] {
        if (self)
            self->cancelInterpolation();
    };
    pager->requestFollowInterpolation = [self] {
        if (!self)
            return;
        self->cancelFollowCoalesce();
        self->applyTranslation(true);
    };
    pager->onChange = [self] {
        if (self)
            self->pagerChanged();
    };
}

void PagerLayerBox::detach()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // Only layer-hosted mode installed these callbacks, so only then are they cleared.
    if (PagerOffset* pager = m_pager; pager && m_attached && m_mode == Mode::layerHosted) {
        pager->onChange = nullptr;
        pager->presentationOffset = nullptr;
        pager->cancelInterpolation = nullptr;
        pager->requestFollowInterpolation = nullptr;
    }
    m_attached = false;
    cancelFollowCoalesce();
    cancelInterpolation();
    m_pager = nullptr;
}

void PagerLayerBox::pagerChanged()
{
    PagerOffset* pager = m_pager;
    if (!pager)
        return;
    // onPageChange runs once per page change, before the new translation is applied.
    if (pager->page() != m_lastPage) {
        m_lastPage = pager->page();
        if (onPageChange)
            onPageChange();
    }
    const double previous = m_lastX;
    m_lastX = pager->x();
    if (m_mode == Mode::layerHosted && pager->isFollowingScroll()) {
        const double now = m_scheduler.now();
        // The rate floor of 1 keeps the division finite. At 60 Hz the limit is 1.1/60 ≈ 18.3 ms:
        // an event 20 ms after the last may glide, one 16 ms after may not.
        const double fps = std::max(m_followLink.refreshRate(), 1.0);
        const double gap = now - m_lastFollowEventAt;
        m_lastFollowEventAt = now;
        scheduleFollowApply(pager->page(), pager->x(), gap > 1.1 / fps);
    } else {
        cancelFollowCoalesce();
        setPagerState(pager->page(), pager->x(), false);
    }
    // onScrollBegin fires only when x leaves 0.
    if (previous == 0 && pager->x() != 0 && onScrollBegin)
        onScrollBegin();
}

void PagerLayerBox::setPagerState(int page, double x, bool interpolate)
{
    m_page = page;
    m_x = x;
    applyTranslation(interpolate);
}

void PagerLayerBox::applyTranslation(bool interpolate)
{
    QElapsedTimer cost;
    cost.start();
    // Read before cancelInterpolation, which jumps to the target and would lose the on-screen
    // position the glide starts from.
    const double shown = shownTranslation();
    cancelInterpolation();
    const double t = translation();
    // Differences under a thousandth of a point are shown directly rather than glided.
    if (interpolate && std::abs(t - shown) > 0.001) {
        // Glide linearly over one display frame from what is on screen.
        m_interpolating = true;
        m_interpolationFrom = shown;
        m_interpolationStart = m_scheduler.now();
        m_interpolationTicker.start([this](double frameTime) { interpolationTick(frameTime); });
    } else {
        showTranslation(t);
    }
    // With neither flag set the listeners get no new tables, only the translation change since
    // each capture.
    if (t != m_tAtEmit)
        emitFrames(false, false);
    if (m_meter)
        m_meter->notePagerCommit(double(cost.nsecsElapsed()) / 1e9);
}

void PagerLayerBox::setServerComposition(ServerComposition* composition, std::function<bool()> allowed)
{
    // The wrapper is placed at the last composed translation, so the view picks up where the
    // frames stood.
    if (m_composedShown) {
        // The view takes over where the frames are.
        m_composedShown = false;
        m_wrapper->setPos(m_composedT, 0);
        updateNearPages();
        m_composed->stop();
    }
    if (!composition) {
        m_composed.reset();
        return;
    }
    if (!m_composed) {
        m_composed = std::make_unique<ComposedPaging>(*this, *m_strip, *m_wrapper, m_scheduler);
        m_composed->passing = m_passing;
    }
    m_composed->setComposition(composition);
    m_composed->allowed = std::move(allowed);
}

bool PagerLayerBox::isMoving() const
{
    const PagerOffset* pager = m_pager;
    return m_interpolating || m_followCoalescePending || (pager && (pager->x() != 0 || pager->isFollowingScroll()));
}

void PagerLayerBox::showTranslation(double t)
{
    const bool moving = isMoving();
    // The composed path is used while moving, or while composed frames are still on screen.
    if (m_composed && (moving || m_composedShown)) {
        // The pages near the frame are made visible first, so they are in it.
        m_composedShown = true;
        m_composedT = t;
        updateNearPages();
        // When present returns false, the wrapper is moved to t instead.
        if (m_composed->present(t, -m_pageWidth * m_page)) {
            if (!moving) {
                // At rest the view draws the strip again, from the frame the server shows now.
                m_composedShown = false;
                m_wrapper->setPos(t, 0);
                updateNearPages();
                m_composed->stop();
            }
            return;
        }
        m_composedShown = false;
        m_wrapper->setPos(t, 0);
        updateNearPages();
        return;
    }
    // An unchanged position skips both the move and the walk over the pages.
    if (m_wrapper->pos().x() != t) {
        m_wrapper->setPos(t, 0);
        updateNearPages();
    }
}

void PagerLayerBox::updateNearPages()
{
    // The strip's part on screen is [−t, −t + page width]; a page within one page width of it
    // stays ready, as long as it is also within one page width of where the strip comes to
    // rest (the committed page): a jump across many pages passes those between in a frame or
    // two each, and they are not made (cells, icons) for that.
    const double shown = -shownTranslation();
    const double rest = m_pageWidth * m_page;
    const double reach = std::max(m_pageWidth, 1.0);
    // With page width 400, page 5 (rest 2000) and shown 1800: from 1600, to 2600; a page at 1200
    // (right edge 1600) hides, pages at 1600, 2000 and 2400 stay visible, one at 2800 hides.
    const double from = std::max(shown, rest) - reach;
    const double to = std::min(shown, rest) + m_pageWidth + reach;
    const QList<QGraphicsItem*> pages = m_strip->childItems();
    for (QGraphicsItem* page : pages) {
        const double left = page->pos().x();
        // A width of at least 1 keeps an empty page judged by its left edge.
        const double right = left + std::max(page->boundingRect().width(), 1.0);
        const bool near = right > from && left < to;
        if (page->isVisible() != near)
            page->setVisible(near);
    }
}

void PagerLayerBox::interpolationTick(double frameTime)
{
    // A glide lasts one frame interval of the ticker.
    const double duration = m_interpolationTicker.frameInterval();
    const double progress = std::clamp((frameTime - m_interpolationStart) / duration, 0.0, 1.0);
    const double t = translation();
    // The target is read again on each tick, so the glide ends at the latest translation.
    showTranslation(m_interpolationFrom + (t - m_interpolationFrom) * progress);
    if (progress >= 1)
        cancelInterpolation();
}

double PagerLayerBox::shownTranslation() const
{
    // While composed frames show, the wrapper may stand elsewhere, so m_composedT is what is on
    // screen.
    return m_composedShown ? m_composedT : m_wrapper->pos().x();
}

std::optional<double> PagerLayerBox::interpolatedTranslation() const
{
    if (!m_interpolating)
        return std::nullopt;
    return shownTranslation();
}

void PagerLayerBox::cancelInterpolation()
{
    if (!m_interpolating)
        return;
    m_interpolating = false;
    m_interpolationTicker.stop();
    // Cancelling jumps straight to the target translation.
    showTranslation(translation());
}

void PagerLayerBox::scheduleFollowApply(int page, double x, bool allowInterpolate)
{
    m_page = page;
    m_x = x;
    // Page and x take the latest event's values, while leave to glide is kept if any gathered
    // event gave it.
    m_followAllowInterpolate = m_followAllowInterpolate || allowInterpolate;
    if (m_followCoalescePending)
        return;
    m_followCoalescePending = true;
    // A running link picks up the pending state on its next tick.
    if (m_followLink.isRunning())
        return;
    // The link keeps ticking until the follow ends, so later events wait for the next frame.
    m_followLink.start([this](double) {
        // The link keeps running through ticks with nothing pending.
        if (!m_followCoalescePending)
            return;
        const bool interpolate = m_followAllowInterpolate;
        m_followCoalescePending = false;
        m_followAllowInterpolate = false;
        applyTranslation(interpolate);
    });
}

void PagerLayerBox::cancelFollowCoalesce()
{
    m_followCoalescePending = false;
    m_followAllowInterpolate = false;
    m_followLink.stop();
}

// ---- frames ----

QPointF PagerLayerBox::stripOriginAtTranslation(double t) const
{
    // The box's origin in the frame space, moved right by t.
    return layoutFrame(this, QRectF(), m_frameSpace).topLeft() + QPointF(t, 0);
}

void PagerLayerBox::captureIconFrames(const QHash<QUuid, QRectF>& frames)
{
    // The cells measure in the strip's own space, so it does not matter where the strip was when
    // they did; the table is placed at the translation asked for now.
    const double t = translation();
    // Each frame is stored with its capture translation, so emits pass only the change since then:
    // captured at −400 and emitted at −800, listeners shift by −400.
    const QPointF origin = stripOriginAtTranslation(t);
    m_rawIconFrames.clear();
    for (auto it = frames.cbegin(); it != frames.cend(); ++it)
        m_rawIconFrames.insert(it.key(), it.value().translated(origin));
    m_iconTAtCapture = t;
    emitFrames(true, false);
}

void PagerLayerBox::captureChromeFrames(const QList<QRectF>& frames)
{
    const double t = translation();
    const QPointF origin = stripOriginAtTranslation(t);
    m_rawChromeFrames.clear();
    for (const QRectF& frame : frames)
        m_rawChromeFrames.append(frame.translated(origin));
    m_chromeTAtCapture = t;
    emitFrames(false, true);
}

void PagerLayerBox::emitFrames(bool iconsChanged, bool chromeChanged)
{
    const double t = translation();
    m_tAtEmit = t;
    // m_tAtEmit is updated even without listeners, so an unchanged translation is not emitted
    // again later.
    if (!onIconFrames || !onChromeFrames)
        return;
    onIconFrames(iconsChanged ? std::optional(m_rawIconFrames) : std::nullopt, t - m_iconTAtCapture);
    onChromeFrames(chromeChanged ? std::optional(m_rawChromeFrames) : std::nullopt, t - m_chromeTAtCapture);
}

} // namespace corvanta
