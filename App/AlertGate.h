#pragma once

#include "Support/Clock.h"

#include <QObject>

#include <deque>
#include <functional>

namespace corvanta {

// The one way the program's alerts reach the screen. An alert that opens in the middle of a drag,
// a folder's morph or a page flip takes the mouse release and stops the motion where it is (a
// dragged icon stays lifted, without its label); one that opens during the start-up's splash, the
// grid's show or over another alert fights it for the screen. While anything of that holds the
// screen, alerts wait, in the order they came, and each is shown as soon as the screen is free,
// whether the grid is on screen or hidden. Once the process is ending none is shown, and none is
// kept waiting.
class AlertGate : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Scheduler* scheduler = nullptr;
        // Something holds the screen now.
        std::function<bool()> isHeld;
        std::function<bool()> isTerminating;
    };
    // How often waiting alerts look again.
    static constexpr double retryInterval = 0.25;

    explicit AlertGate(Dependencies dependencies, QObject* parent = nullptr);

    // `show` runs the alert to its end (modally). It runs now when the screen is free and no
    // other alert waits, else once those before it have run and the screen is free.
    void post(std::function<void()> show);
    qsizetype waitingCount() const { return qsizetype(m_waiting.size()); }

private:
    bool isTerminating() const { return m_deps.isTerminating && m_deps.isTerminating(); }
    bool isFree() const { return !m_showing && !(m_deps.isHeld && m_deps.isHeld()); }
    void showWaiting();

    Dependencies m_deps;
    std::deque<std::function<void()>> m_waiting;
    ScheduledTask m_retry;
    // An alert of this gate runs: the next one waits for its end.
    bool m_showing = false;
};

} // namespace corvanta
