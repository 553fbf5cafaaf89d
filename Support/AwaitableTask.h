#pragma once

#include "Support/TaskRunner.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvanta {

// One task handed to a runner that the thread that handed it can still wait for. A task the
// runner has not started yet (its queue busy, or dropped at the process's end) is run by the
// waiter itself, so waiting never depends on the runner.
class AwaitableTask {
public:
    static std::shared_ptr<AwaitableTask> start(const TaskRunner& runner, Task task);

    // Returns once the task has run: here, if nobody has started it.
    void wait();

private:
    explicit AwaitableTask(Task task) : m_task(std::move(task)) {}
    // Runs the task unless someone else has; true when this call ran it.
    bool runOnce();

    enum class State { queued, running, done };
    std::mutex m_mutex;
    std::condition_variable m_finished;
    State m_state = State::queued;
    Task m_task;
};

} // namespace corvanta
