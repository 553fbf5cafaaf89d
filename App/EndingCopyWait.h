#pragma once

#include "Platform/InstanceLock.h"
#include "Support/Clock.h"
#include "Support/RunLoopWait.h"

#include <functional>
#include <optional>

namespace corvanta {

// The process's claim on its user session, kept for the process's life: the system lets the lock
// go with the process, whatever way it ends.
InstanceLock& sessionLock();

// A start that meets this session's copy in its end waits for that end, before it reads anything:
// the ending copy still writes the layout and the settings, and no longer shows the grid for a
// later start, so yielding to it would leave the session without a copy. Once it is gone the start
// goes on to the single-instance rule, as does one that meets a copy that is not ending.
class EndingCopyWait {
public:
    // How often the lock is tried again, and the longest wait: a copy's end is bounded well within.
    static constexpr double retryInterval = 0.1;
    static constexpr double longestWait = 10.0;

    struct Dependencies {
        // Who holds the lock: a look at it, or a claim that takes it once it is let go.
        std::function<InstanceLock::Claim()> holder;
        const Clock* clock = nullptr;
        RunLoopWait::Slice runLoopSlice = &RunLoopWait::runEventLoop;
        // When the start's first wait began (none: not yet), shared by its waits: the one before
        // anything is read and the single-instance rule's together wait once, no longer than the
        // longest wait. Unset: this wait alone.
        std::optional<double>* waitBegan = nullptr;
    };

    explicit EndingCopyWait(Dependencies dependencies) : m_deps(std::move(dependencies)) {}
    // With the session's lock, the program's clock and this start's wait.
    static void forThisSession();
    // When this process's start began to wait for an ending copy, if it did.
    static std::optional<double>& thisStartsWait();

    // Returns once no copy of the session is ending (or the start's wait has run out, or this
    // process is asked to end). Whether it waited.
    bool wait() const;

private:
    Dependencies m_deps;
};

// A start that goes on while the copy before it still holds the session's lock (the process it
// follows, or a copy hung in its end that it took over from) takes the lock once that copy lets it
// go, however long that takes, and then says that copy is gone, so that what it left half done is
// dealt with by this start rather than the next.
class LockTakeOver {
public:
    // Looked at every tenth of a second at first, then every second.
    static constexpr double retryInterval = 0.1;
    static constexpr int quickLooks = 100;
    static constexpr double laterInterval = 1.0;

    struct Dependencies {
        // Takes the lock when it is free.
        std::function<InstanceLock::Claim()> claim;
        Scheduler* scheduler = nullptr;
        // The copy before, found holding the lock at the start, has let it go.
        std::function<void()> gone;
    };

    explicit LockTakeOver(Dependencies dependencies) : m_deps(std::move(dependencies)) {}
    // Looks now; while the lock is held, again and again until it is let go. Whether it waits.
    bool start();
    bool isWaiting() const { return m_looks.isActive(); }

private:
    // Whether the copy before still holds the lock; it is taken when it does not.
    bool stillHeld() const;
    void lookEvery(double interval);
    void look();

    Dependencies m_deps;
    ScheduledTask m_looks;
    int m_quickLooksLeft = quickLooks;
};

} // namespace corvanta
