#include "Platform/TerminationSignals.h"
#include "common/ChildExit.h"
#include "common/ProcessUntil.h"


#include <gtest/gtest.h>

#include <csignal>

using namespace corvanta;
using corvanta::test::processUntil;

TEST(TerminationSignals, EachTerminationSignalArrivesOnTheMainThreadInsteadOfKilling)
{
    TerminationSignals signals;
    ASSERT_TRUE(signals.isInstalled());
    QList<int> received;
    QObject::connect(&signals, &TerminationSignals::terminationRequested, [&](int n) { received << n; });
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(::raise(number), 0);
        processUntil([&] { return !received.isEmpty(); });
        ASSERT_EQ(received, QList<int>{number});
        received.clear();
    }
}

// The program installs the handlers first thing, long before its event loop and the object that
// reads them exist: a signal in between is kept for that object, not lost and not fatal.
TEST(TerminationSignals, ASignalBeforeTheReaderExistsReachesItOnceItDoes)
{
    ASSERT_TRUE(TerminationSignals::installHandlers());
    ASSERT_EQ(::raise(SIGTERM), 0);
    TerminationSignals signals;
    ASSERT_TRUE(signals.isInstalled());
    QList<int> received;
    QObject::connect(&signals, &TerminationSignals::terminationRequested, [&](int n) { received << n; });
    processUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QList<int>{SIGTERM});
}

// The reader goes with main's other objects, before the exit: the rest of a burst of signals that
// ends a session comes after it, and must not end the process by the signals' default action.
TEST(TerminationSignals, SignalsAfterTheReaderIsGoneLeaveTheProcessAlive)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            { TerminationSignals signals; }
            for (const int number : {SIGTERM, SIGINT, SIGHUP})
                ::raise(number);
            corvanta::test::finishChild(0, "still running");
        },
        ::testing::ExitedWithCode(0), "still running");
}
