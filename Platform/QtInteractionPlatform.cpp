/*
 * Turns Qt window input into InputEvent records and answers the interaction layer's questions
 * about windows, modal dialogs and the screen. One process-wide QtInteractionPlatform is returned
 * as the system platform. Each local monitor installs an application-wide event filter. That
 * filter runs translate() on every window event, hands the resulting record to its handler, and
 * swallows only the wheel events the handler accepts. The global scroll monitor is inert. Modal
 * stacking uses an injected test when one is set, else a parent or stays-on-top check.
 */
#include "Platform/QtInteractionPlatform.h"

#include "Support/QtScheduler.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

namespace corvanta {

namespace {

// Filtering lasts exactly as long as the handle: the filter is installed in the constructor and
// removed in the destructor. If no application object exists at construction, the monitor never
// sees an event.
class EventFilterMonitor final : public QObject, public EventMonitorHandle {
public:
    // Keeps a pointer to the creating platform's classifier, so later changes to it apply to
    // events already being monitored, and the monitor must not outlive that platform.
    EventFilterMonitor(InteractionPlatform::OverlayProvider overlay, InteractionPlatform::LocalHandler handler,
        const QtInteractionPlatform::ElementClassifier* classifier)
        : m_overlay(std::move(overlay)), m_handler(std::move(handler)), m_classifier(classifier)
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventFilterMonitor() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // Every event of the application passes here (each timer's too): only a window's own
        // input is of interest, so the rest leaves before the overlay and the time are asked for.
        if (!receiver || !receiver->isWindowType())
            return false;
        // The overlay provider is asked on every event, so a replaced or closed overlay is noticed
        // at once; without a provider no window counts as the overlay.
        const auto record = QtInteractionPlatform::translate(receiver, event, m_overlay ? m_overlay() : nullptr,
            QtScheduler::shared().now(), *m_classifier);
        if (!record)
            return false;
        // Returning true stops Qt from delivering the event. Clicks and drags always reach their
        // window even when the handler took them; only accepted wheel scrolls are consumed.
        return m_handler(*record) && record->kind == InputEvent::Kind::ScrollWheel;
    }

private:
    InteractionPlatform::OverlayProvider m_overlay;
    InteractionPlatform::LocalHandler m_handler;
    const QtInteractionPlatform::ElementClassifier* m_classifier;
};

class InertMonitor final : public EventMonitorHandle {};

// Momentum and phaseless scrolls map to no phase bits; momentum is reported through momentumPhase
// instead.
unsigned phaseBits(Qt::ScrollPhase phase)
{
    switch (phase) {
    case Qt::ScrollBegin:
        return InputEvent::kPhaseBegan;
    case Qt::ScrollUpdate:
        return InputEvent::kPhaseChanged;
    case Qt::ScrollEnd:
        return InputEvent::kPhaseEnded;
    case Qt::NoScrollPhase:
    case Qt::ScrollMomentum:
        break;
    }
    return 0;
}

} // namespace

QtInteractionPlatform::QtInteractionPlatform() = default;
QtInteractionPlatform::~QtInteractionPlatform() = default;

QtInteractionPlatform& QtInteractionPlatform::shared()
{
    // Never deleted, so it outlives static destruction and the classifier that monitors point at
    // stays valid.
    static QtInteractionPlatform* instance = new QtInteractionPlatform; // lives as long as the process
    return *instance;
}

InteractionPlatform& InteractionPlatform::system()
{
    return QtInteractionPlatform::shared();
}

std::optional<InputEvent> QtInteractionPlatform::translate(QObject* receiver, QEvent* event, const QWindow* overlay, double now,
    const ElementClassifier& classifier)
{
    // Widget windows pass each event on to their widgets; only the window's own copy counts.
    if (!receiver || !receiver->isWindowType())
        return std::nullopt;
    auto* window = static_cast<QWindow*>(receiver);

    InputEvent record;
    record.timestamp = now;
    record.window = window == overlay ? InputEvent::Window::Overlay : InputEvent::Window::Other;
    record.buttons = QGuiApplication::mouseButtons();
    record.modifiers = QGuiApplication::keyboardModifiers();
    // Without an overlay, pointerInsideOverlay keeps its default.
    if (overlay)
        record.pointerInsideOverlay = overlay->geometry().contains(QCursor::pos());
    const double height = window->height();

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only left or right presses, left releases and moves with the left button held make a
        // record; a right release, other buttons and plain hovering yield nothing.
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            record.kind = InputEvent::Kind::LeftMouseDown;
        else if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton)
            record.kind = InputEvent::Kind::RightMouseDown;
        else if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
            record.kind = InputEvent::Kind::LeftMouseUp;
        else if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton))
            record.kind = InputEvent::Kind::LeftMouseDragged;
        else
            return std::nullopt;
        const QPointF p = mouse->position();
        // Qt measures y down from the window's top; this flips it to run up from the bottom, e.g.
        // y 10 in a 600-high window becomes 590.
        record.location = QPointF(p.x(), height - p.y());
        record.buttons = mouse->buttons();
        record.modifiers = mouse->modifiers();
        // The element under the pointer is classified only on a left release, and only when a
        // classifier is set.
        if (record.kind == InputEvent::Kind::LeftMouseUp && classifier)
            record.element = classifier(window, p);
        return record;
    }
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        record.kind = InputEvent::Kind::ScrollWheel;
        const QPointF p = wheel->position();
        record.location = QPointF(p.x(), height - p.y());
        record.buttons = wheel->buttons();
        record.modifiers = wheel->modifiers();
        record.isDirectionInvertedFromDevice = wheel->inverted();
        // A scroll counts as precise when it carries pixel deltas or any phase. An angle delta of
        // 120 thus becomes 10 points when precise without pixels, or 1 line from a notched wheel.
        const bool precise = !wheel->pixelDelta().isNull() || wheel->phase() != Qt::NoScrollPhase;
        record.hasPreciseScrollingDeltas = precise;
        if (precise && !wheel->pixelDelta().isNull()) {
            record.scrollingDeltaX = wheel->pixelDelta().x();
            record.scrollingDeltaY = wheel->pixelDelta().y();
        } else if (precise) {
            // Smooth-scrolling devices without pixel deltas: 120 units make one 15-degree step of
            // roughly ten points.
            record.scrollingDeltaX = wheel->angleDelta().x() / 12.0;
            record.scrollingDeltaY = wheel->angleDelta().y() / 12.0;
        } else {
            // A notched wheel reports lines: one per 120 units.
            record.scrollingDeltaX = wheel->angleDelta().x() / 120.0;
            record.scrollingDeltaY = wheel->angleDelta().y() / 120.0;
        }
        // Momentum scrolls set momentumPhase and leave phase at its default; the other scrolls set
        // only phase.
        if (wheel->phase() == Qt::ScrollMomentum)
            record.momentumPhase = InputEvent::kPhaseChanged;
        else
            record.phase = phaseBits(wheel->phase());
        return record;
    }
    default:
        return std::nullopt;
    }
}

std::unique_ptr<EventMonitorHandle> QtInteractionPlatform::addLocalMonitor(OverlayProvider overlay, LocalHandler handler)
{
    return std::make_unique<EventFilterMonitor>(std::move(overlay), std::move(handler), &m_classifier);
}

// Global scroll monitoring is not offered here: the handler is dropped and never called.
std::unique_ptr<EventMonitorHandle> QtInteractionPlatform::addGlobalScrollMonitor(OverlayProvider, GlobalHandler)
{
    return std::make_unique<InertMonitor>();
}

bool QtInteractionPlatform::isWindowVisible(const QWindow* window) const
{
    return window && window->isVisible();
}

bool QtInteractionPlatform::hasModalWindow() const
{
    return QGuiApplication::modalWindow() != nullptr;
}

bool QtInteractionPlatform::modalWindowAtOrAboveOverlay(const QWindow* overlay) const
{
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal)
        return false;
    // The injected stacking test, when present, decides alone.
    if (m_modalStacking)
        return m_modalStacking(modal, overlay);
    // Without a window stack to ask: a dialog parented to the overlay, or one that stays on top,
    // is stacked above it.
    return modal->transientParent() == overlay || modal->flags().testFlag(Qt::WindowStaysOnTopHint);
}

// Acts only on the current modal window; without one nothing happens.
void QtInteractionPlatform::abortModalSessionAndCloseModalWindow()
{
    // Closing a modal dialog rejects it, which ends its event loop.
    if (QWindow* modal = QGuiApplication::modalWindow())
        modal->close();
}

// Uses the screen under the cursor, falling back to the primary screen; nothing only when neither
// exists.
std::optional<double> QtInteractionPlatform::displayRefreshRate() const
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->refreshRate();
}

} // namespace corvanta
