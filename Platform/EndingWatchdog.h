#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace corvanta::EndingWatchdog {

// Makes sure the process ends, whatever the X server does. A server that stops answering (one
// stopped, or one that takes connections and never replies) keeps any call that waits for it
// blocked for good, and with it the termination, or the event loop that would start it. A thread
// of its own follows the end from the moment it is asked for: past the first bound it cuts the X
// connections, so that the waiting call fails and the end goes on as when the server goes away
// (the layout is saved before the termination touches the display, and a loss noticed before
// the termination began runs it with its save); past the second bound it ends the process itself,
// unless the layout is being written at that moment. The same thread bounds the start's wait for
// the server's first answers.

struct Bounds {
    qint64 cutDisplayAfterMs = 800;
    qint64 exitAfterMs = 1600;
    // The longest a layout write under way holds the exit past its bound (a slow disk).
    qint64 saveGraceMs = 5000;
};

// What the thread does next, from what it knows; apart from the thread so that it can be followed
// in virtual time. Times in milliseconds of a monotonic clock.
struct Situation {
    std::optional<qint64> endAskedAt;
    bool displayCut = false;
    bool saving = false;                  // the layout is being written
    std::optional<qint64> startDeadline;  // the start waits for the server until then
};
struct Decision {
    enum class Step { wait, cutDisplay, exit, giveUpStart };
    Step step = Step::wait;
    std::optional<qint64> wakeAt; // wait: until then, or until told something (none: only then)
};
Decision decide(const Situation& situation, qint64 now, const Bounds& bounds = {});
// The line the thread logs as it ends the process: the time since the end was asked for, as it
// is then (a layout write waited for included).
QString exitLine(qint64 endAskedAt, qint64 now);

// Starts the thread, once; `cutDisplay` runs on it. Until then the calls below only take note.
void start(std::function<void()> cutDisplay);

// The end was asked for: from a signal handler (async-signal-safe), Control-Q or a lost display.
// The first call counts.
void endAsked() noexcept;

// `main` returns: the exit destroys the log from here on, and the thread writes nothing more.
void leavingMain();

// While one lives the layout is being written, on whichever thread: the exit waits for it (up to
// the grace) as long as any one lives.
class Saving {
public:
    Saving();
    ~Saving();
    Saving(const Saving&) = delete;
    Saving& operator=(const Saving&) = delete;
};
bool writeUnderWay();

// The start waits for the X server to answer: if it still waits `milliseconds` from now, `line`
// goes to the log and to standard error and the process ends with status 1. A later call replaces
// the bound; `startAnswered` lifts it.
void expectStartWithin(qint64 milliseconds, const QString& line);
void startAnswered();

} // namespace corvanta::EndingWatchdog
