#pragma once

#include "Platform/InstanceLock.h"

#include <QList>

#include <functional>

namespace corvanta {

// Only one process of the program serves a user session (one runtime folder and one display): a
// later copy asks the running one to show the grid (unless it was itself started with the session)
// and ends before it builds anything. The session's lock decides which copy that is, so that of two
// started at the same moment exactly one goes on; where the lock cannot be had, the process table
// does, each copy yielding only to those started before it. A copy whose end has begun is not
// yielded to: the start waits for that end and decides again, as the lock then says. A copy running
// in the user's other session cannot show anything here, so a start in this session goes on as
// this session's copy; one in this session that the request cannot reach is named to the user
// before this copy ends.
class SingleInstance {
public:
    struct Dependencies {
        // Takes this session's lock for the rest of the process's life; unset: no lock, the process
        // table decides.
        std::function<InstanceLock::Claim()> claimSession;
        // Waits while the lock's holder is in its end (see EndingCopyWait); false when this process
        // was asked to end meanwhile. Unset: no wait.
        std::function<bool()> waitForAnEnd;
        // In this session, started before this process: their process identifiers.
        std::function<QList<qint64>()> otherInstances;
        std::function<QList<qint64>()> instancesElsewhere; // of this user, in its other sessions
        std::function<int()> postShowRequest;              // to the running copies; how many it reached
        // Says visibly why this start opens nothing: the running copies could not be reached.
        std::function<void(const QList<qint64>& unreachable)> explainUnreachable;
        std::function<void()> terminate; // asks this process to end
        // This start goes on in the place of `holder`, a copy still in its end past the wait: what
        // that copy leaves half done is this start's to tell.
        std::function<void(qint64 holder)> tookOver;
    };

    explicit SingleInstance(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

    // Whether start-up goes on. `requestShow`: false for a start with the session.
    bool ensureSingleInstance(bool requestShow) const;

private:
    bool goOn() const;
    bool yieldTo(const QList<qint64>& others, bool requestShow) const;

    Dependencies m_deps;
};

} // namespace corvanta
