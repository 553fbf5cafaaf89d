#include "App/EndingCopyWait.h"
#include "Platform/TerminationSignals.h"
#include "Support/VirtualScheduler.h"
#include "common/ChildExit.h"
#include "common/LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>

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

// A termination signal during the wait ends it at once: the start then ends without reading
// anything, and says neither that the ending copy went nor that it outlasted the wait. In a
// process of its own, which the signal marks as ending.
TEST(EndingCopyWait, ATerminationSignalDuringTheWaitEndsItAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::LogCapture log;
            VirtualScheduler scheduler;
            const double start = scheduler.now();
            int slices = 0;
            EndingCopyWait::Dependencies deps;
            deps.holder = [] { return holder(Outcome::held, true); };
            deps.clock = &scheduler.clock();
            deps.runLoopSlice = [&](double seconds) {
                scheduler.advance(seconds);
                // Handled where it lands, never by the event loop the wait turns.
                if (++slices == 3 && (!TerminationSignals::installHandlers() || ::raise(SIGTERM) != 0))
                    test::finishChild(2, "no signal");
            };
            const bool waited = EndingCopyWait(deps).wait();
            const double took = scheduler.now() - start;
            const QStringList lines = log.messages();
            const bool atOnce = waited && std::abs(took - 0.3) < 1e-6 && lines == QStringList{"本会话的实例（进程 977）正在退出 — 等它结束后再启动"};
            const QString seen = QStringLiteral("waited %1 s, lines: ").arg(took) + lines.join(QStringLiteral(" | "));
            test::finishChild(atOnce ? 0 : 1, atOnce ? "ended at once" : qPrintable(seen));
        },
        ::testing::ExitedWithCode(0), "ended at once");
}

// The start waits once: the look before anything is read and the single-instance rule's look share
// the ten seconds, so that a copy still in its end after the first wait costs no second one, and a
// copy whose end begins after a short first wait is waited for only what is left of it.
TEST(EndingCopyWait, TheStartsWaitsTogetherWaitNoLongerThanOne)
{
    struct Case {
        const char* name;
        QList<InstanceLock::Claim> first; // one per look of the first wait; the last is kept
        double firstWaited;
        double secondWaited;
        bool secondLogs;
    };
    const Case cases[] = {
        {"ending for good", {holder(Outcome::held, true)}, 10.0, 0.0, false},
        {"a copy gone after 3 s, the next ending for good", QList<InstanceLock::Claim>(30, holder(Outcome::held, true)) << holder(Outcome::unusable),
         3.0, 7.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScheduler scheduler;
        std::optional<double> began;
        const auto waitFor = [&](const QList<InstanceLock::Claim>& seen) {
            auto looks = std::make_shared<int>(0);
            EndingCopyWait::Dependencies deps;
            deps.holder = [seen, looks] { return seen.value((*looks)++, seen.last()); };
            deps.clock = &scheduler.clock();
            deps.runLoopSlice = [&](double seconds) { scheduler.advance(seconds); };
            deps.waitBegan = &began;
            const double start = scheduler.now();
            EndingCopyWait(deps).wait();
            return scheduler.now() - start;
        };
        EXPECT_NEAR(waitFor(c.first), c.firstWaited, 1e-6);
        test::LogCapture log;
        EXPECT_NEAR(waitFor({holder(Outcome::held, true)}), c.secondWaited, 1e-6);
        EXPECT_EQ(log.contains(QStringLiteral("正在退出 — 等它结束后再启动")), c.secondLogs);
    }
}

// A start that went on while the copy before it still held the lock takes the lock once that copy
// lets it go, however long it hangs first, and says so once; one that found the lock free has
// nothing to wait for.
TEST(LockTakeOver, TheLockIsTakenOnceTheCopyBeforeLetsItGoHoweverLateAndItsGoingIsSaid)
{
    for (const double heldFor : {0.0, 0.35, 45.0}) {
        SCOPED_TRACE(heldFor);
        test::LogCapture log;
        VirtualScheduler scheduler;
        const double start = scheduler.now();
        int claims = 0;
        QList<double> gone;
        LockTakeOver::Dependencies deps;
        deps.claim = [&] {
            ++claims;
            return scheduler.now() - start < heldFor - 1e-9 ? holder(Outcome::held, true) : holder(Outcome::taken);
        };
        deps.scheduler = &scheduler;
        deps.gone = [&] { gone << scheduler.now() - start; };
        LockTakeOver takeOver(deps);
        EXPECT_EQ(takeOver.start(), heldFor > 0);
        scheduler.advance(120);
        EXPECT_FALSE(takeOver.isWaiting());
        if (heldFor == 0) {
            EXPECT_TRUE(gone.isEmpty());
            EXPECT_EQ(claims, 1);
            continue;
        }
        ASSERT_EQ(gone.size(), 1);
        // Looked at every tenth of a second for ten seconds, then every second.
        EXPECT_GE(gone[0], heldFor - 1e-9);
        EXPECT_LE(gone[0], heldFor + (heldFor > LockTakeOver::quickLooks * LockTakeOver::retryInterval ? LockTakeOver::laterInterval
                                                                                                     : LockTakeOver::retryInterval) + 1e-9);
        EXPECT_EQ(log.count(QStringLiteral("前任进程 10 秒后仍持有单实例锁")), heldFor > 10 ? 1 : 0);
        EXPECT_EQ(log.count(QStringLiteral("前任进程已放开单实例锁 — 本实例接手")), 1);
    }
}
