#include "Platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

int niceOfThisThread() { return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); }

// Runs the lowering steps on a thread of its own (the test's thread keeps its priority) and
// returns the nice value after each.
std::vector<int> lowered(const std::vector<int>& steps)
{
    std::vector<int> seen;
    std::thread([&] {
        for (const int step : steps) {
            lowerCurrentThreadPriority(step);
            seen.push_back(niceOfThisThread());
        }
    }).join();
    return seen;
}

} // namespace

// A thread only ever goes further behind: as root a lower value would bring it forward again, so a
// write after a back-fill's icon would run ahead of what it should wait for.
TEST(ThreadPriority, AThreadOnlyEverGoesFurtherBehind)
{
    constexpr int further = kBehindTheFrames + 5;
    const int start = niceOfThisThread();
    ASSERT_LT(start, kBehindTheFrames) << "the test needs a thread ahead of both values";
    EXPECT_EQ(lowered({kBehindTheFrames}), std::vector<int>({kBehindTheFrames}));
    EXPECT_EQ(lowered({kBehindTheFrames, further}), std::vector<int>({kBehindTheFrames, further}));
    EXPECT_EQ(lowered({further, kBehindTheFrames}), std::vector<int>({further, further}));
    EXPECT_EQ(niceOfThisThread(), start);
}
