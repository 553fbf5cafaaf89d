/*
 * Runs a task on its runner, or on the thread that waits for it if the runner has not started it:
 * a queued, running, done state under one mutex lets only one of them run it, and other waiters
 * sleep until done.
 */
#include "Support/AwaitableTask.h"

namespace corvanta {

std::shared_ptr<AwaitableTask> AwaitableTask::start(const TaskRunner& runner, Task task)
{
    std::shared_ptr<AwaitableTask> handle(new AwaitableTask(std::move(task)));
    // An empty runner schedules nothing; wait then runs the task itself.
    if (runner)
        runner([handle] { handle->runOnce(); });
    return handle;
}

bool AwaitableTask::runOnce()
{
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (m_state != State::queued)
            return false;
        m_state = State::running;
    }
    Task task = std::move(m_task);
    task();
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_state = State::done;
    }
    m_finished.notify_all();
    return true;
}

void AwaitableTask::wait()
{
    if (runOnce())
        return;
    std::unique_lock<std::mutex> hold(m_mutex);
    m_finished.wait(hold, [this] { return m_state == State::done; });
}

} // namespace corvanta
