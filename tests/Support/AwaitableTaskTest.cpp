#include "Support/AwaitableTask.h"

#include "common/ManualTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace corvanta;

// A task its runner has not started is run by the one who waits, once: the runner's turn later
// finds nothing to do.
TEST(AwaitableTask, ATaskNotYetStartedRunsInTheWaiterOnce)
{
    test::ManualTasks tasks;
    int runs = 0;
    const auto task = AwaitableTask::start(tasks.runner(), [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    task->wait();
    EXPECT_EQ(runs, 1);
    tasks.runAll();
    EXPECT_EQ(runs, 1);

    // No runner at all: the wait is the only way it runs.
    const auto alone = AwaitableTask::start({}, [&] { ++runs; });
    alone->wait();
    EXPECT_EQ(runs, 2);
}

// A task already running on another thread (a write on a slow disk) is waited for to its end.
TEST(AwaitableTask, AWaitForARunningTaskReturnsOnlyOnceItHasFinished)
{
    std::promise<void> started;
    std::promise<void> release;
    std::atomic_bool finished{false};
    std::thread worker;
    const auto task = AwaitableTask::start(
        [&](Task t) { worker = std::thread(std::move(t)); },
        [&, released = release.get_future().share()] {
            started.set_value();
            released.wait();
            finished = true;
        });
    started.get_future().wait();
    std::thread releaser([&] { release.set_value(); });
    task->wait();
    EXPECT_TRUE(finished);
    releaser.join();
    worker.join();
}
