#include "Platform/EndingWatchdog.h"
#include "common/QtPrinters.h"

#include <gtest/gtest.h>

using namespace corvanta::EndingWatchdog;
using Step = Decision::Step;

// The bounds as a person meets them: the display cut 0.8 s after the end was asked for, the
// process ended 1.6 s after, later only while the layout is being written, and then by 5 s more at
// most; a start given up when the server has not answered by its deadline, unless an end was
// asked for meanwhile, which ends the process like any other.
TEST(EndingWatchdog, CutsTheDisplayThenEndsTheProcessWithinItsBoundsAndWaitsOnlyForASave)
{
    struct Case {
        const char* what;
        Situation situation;
        qint64 now;
        Step step;
        std::optional<qint64> wakeAt;
    };
    const Case cases[] = {
        {"nothing asked", {}, 5000, Step::wait, std::nullopt},
        {"just asked", {100, false, false, {}}, 100, Step::wait, 900},
        {"the first bound", {100, false, false, {}}, 900, Step::cutDisplay, std::nullopt},
        {"cut", {100, true, false, {}}, 900, Step::wait, 1700},
        {"the second bound", {100, true, false, {}}, 1700, Step::exit, std::nullopt},
        {"late, never cut", {100, false, false, {}}, 1700, Step::cutDisplay, std::nullopt},
        {"a save under way", {100, true, true, {}}, 1700, Step::wait, 6700},
        {"a save that never ends", {100, true, true, {}}, 6700, Step::exit, std::nullopt},
        {"the start waits", {{}, false, false, 5000}, 4000, Step::wait, 5000},
        {"the start's bound", {{}, false, false, 5000}, 5000, Step::giveUpStart, std::nullopt},
        {"an end asked for while the start waits", {4500, false, false, 5000}, 5000, Step::wait, 5300},
        {"which ends it", {4500, true, false, 5000}, 6100, Step::exit, std::nullopt},
    };
    for (const Case& c : cases) {
        const Decision decision = decide(c.situation, c.now);
        EXPECT_EQ(decision.step, c.step) << c.what;
        EXPECT_EQ(decision.wakeAt, c.wakeAt) << c.what;
    }
}

// The exit's line says when it came: at the second bound, or later, where a layout write under way
// held it (up to the save's grace of 5 s more).
TEST(EndingWatchdog, TheExitsLineSaysHowLongAfterTheAskItCame)
{
    struct Case {
        const char* what;
        Situation situation;
        qint64 now;
        const char* line;
    };
    const Case cases[] = {
        {"at the second bound", {100, true, false, {}}, 1700, "终止请求后 1600ms 仍未结束 — 直接结束进程"},
        {"a write ended late", {100, true, false, {}}, 3300, "终止请求后 3200ms 仍未结束 — 直接结束进程"},
        {"past the save's grace", {100, true, true, {}}, 6700, "终止请求后 6600ms 仍未结束 — 直接结束进程"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(decide(c.situation, c.now).step, Step::exit);
        EXPECT_EQ(exitLine(*c.situation.endAskedAt, c.now), QString::fromUtf8(c.line));
    }
}

// The debounced write on its thread and the end's own write may overlap: the end of one leaves
// the exit waiting for the other.
TEST(EndingWatchdog, EveryLayoutWriteUnderWayHoldsTheExit)
{
    EXPECT_FALSE(writeUnderWay());
    auto debounced = std::make_unique<Saving>();
    {
        const Saving atTheEnd;
        EXPECT_TRUE(writeUnderWay());
    }
    EXPECT_TRUE(writeUnderWay());
    debounced.reset();
    EXPECT_FALSE(writeUnderWay());
}
