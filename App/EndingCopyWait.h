#pragma once

#include "Platform/InstanceLock.h"
#include "Support/Clock.h"
#include "Support/RunLoopWait.h"

#include <functional>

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
    };

    explicit EndingCopyWait(Dependencies dependencies) : m_deps(std::move(dependencies)) {}
    // With the session's lock and the program's clock.
    static void forThisSession();

    // Returns once no copy of the session is ending (or the wait has run out, or this process is
    // asked to end). Whether it waited.
    bool wait() const;

private:
    Dependencies m_deps;
};

} // namespace corvanta
