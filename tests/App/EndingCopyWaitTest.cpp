#include "App/EndingCopyWait.h"
#include "Support/VirtualScheduler.h"
#include "common/LogCapture.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Outcome = InstanceLock::Claim::Outcome;

namespace {

InstanceLock::Claim holder(Outcome outcome, bool ending = false)
{
    InstanceLock::Claim claim;
    claim.outcome = outcome;
    claim.holder = outcome == Outcome::held ? 977 : 0;
    claim.holderEnding = ending;
    return claim;
}

} // namespace

// A start waits while the session's copy is in its end, looking again every tenth of a second, and
// goes on once it is gone, or once it has stopped ending, or after ten seconds at most. A copy
// that serves, or none, is not waited for.
TEST(EndingCopyWait, AStartWaitsForACopyInItsEndAndForNothingElse)
{
    struct Case {
        const char* name;
        QList<InstanceLock::Claim> seen; // one per look; the last is kept
        bool waits;
        double waited; // seconds of the wait
        QStringList lines;
    };
    const Case cases[] = {
        {"nobody holds it", {holder(Outcome::unusable)}, false, 0, {}},
        {"a copy serving", {holder(Outcome::held)}, false, 0, {}},
        {"ending, then gone",
         {holder(Outcome::held, true), holder(Outcome::held, true), holder(Outcome::held, true), holder(Outcome::unusable)},
         true,
         0.3,
         {"本会话的实例（进程 977）正在退出 — 等它结束后再启动", "前一实例已退出 — 继续启动"}},
        {"ending, then someone else's", {holder(Outcome::held, true), holder(Outcome::held)}, true, 0.1,
         {"本会话的实例（进程 977）正在退出 — 等它结束后再启动", "前一实例已退出 — 继续启动"}},
        {"ending for good", {holder(Outcome::held, true)}, true, 10.0,
         {"本会话的实例（进程 977）正在退出 — 等它结束后再启动", "本会话的实例 10 秒后仍未退出 — 不再等待"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        VirtualScheduler scheduler;
        const double start = scheduler.now();
        int looks = 0;
        EndingCopyWait::Dependencies deps;
        deps.holder = [&] { return c.seen.value(looks++, c.seen.last()); };
        deps.clock = &scheduler.clock();
        deps.runLoopSlice = [&](double seconds) { scheduler.advance(seconds); };
        EXPECT_EQ(EndingCopyWait(deps).wait(), c.waits);
        EXPECT_NEAR(scheduler.now() - start, c.waited, 1e-6);
        EXPECT_EQ(log.messages(), c.lines);
    }
}
