#include "App/EndingCopyWait.h"

#include "Platform/MessageBus.h"
#include "Platform/RunningInstances.h"
#include "Support/Logger.h"
#include "Support/QtScheduler.h"
#include "Support/TerminationRequest.h"

#include <utility>

namespace corvanta {

InstanceLock& sessionLock()
{
    static InstanceLock* lock = [] {
        InstanceLock::Dependencies deps;
        deps.earlierCopies = [] { return RunningInstances::system().find(RunningInstances::Session::current()).inSession; };
        auto* made = new InstanceLock(MessageBus::shared().folder(), RunningInstances::Session::current().display, std::move(deps));
        made->becomeTheProcessLock();
        return made;
    }();
    return *lock;
}

void EndingCopyWait::forThisSession()
{
    Dependencies deps;
    deps.holder = [] { return sessionLock().lookAtHolder(); };
    deps.clock = &QtScheduler::shared().clock();
    deps.waitBegan = &thisStartsWait();
    EndingCopyWait(std::move(deps)).wait();
}

std::optional<double>& EndingCopyWait::thisStartsWait()
{
    static std::optional<double> began;
    return began;
}

bool EndingCopyWait::wait() const
{
    if (!m_deps.holder || !m_deps.clock)
        return false;
    InstanceLock::Claim claim = m_deps.holder();
    const auto ending = [&claim] { return claim.outcome == InstanceLock::Claim::Outcome::held && claim.holderEnding; };
    if (!ending())
        return false;
    // What an earlier wait of this start took is not waited again.
    std::optional<double> ownStart;
    std::optional<double>& began = m_deps.waitBegan ? *m_deps.waitBegan : ownStart;
    if (!began)
        began = m_deps.clock->now();
    const double left = *began + longestWait - m_deps.clock->now();
    if (left <= 0)
        return false;
    CLOG_INFO(QStringLiteral("本会话的实例（进程 ") + QString::number(claim.holder) + QStringLiteral("）正在退出 — 等它结束后再启动"));
    bool fresh = true; // the look above is the wait's first
    const bool over = RunLoopWait(*m_deps.clock, m_deps.runLoopSlice).until(
        [&] {
            // A signal not yet handled ends the wait too: the start then ends without reading.
            if (TerminationRequest::isAsked())
                return true;
            if (!std::exchange(fresh, false))
                claim = m_deps.holder();
            return !ending();
        },
        left, retryInterval);
    if (TerminationRequest::isAsked())
        return true;
    if (over)
        CLOG_INFO(QStringLiteral("前一实例已退出 — 继续启动"));
    else
        CLOG_WARN(QStringLiteral("本会话的实例 10 秒后仍未退出 — 不再等待"));
    return true;
}

bool LockTakeOver::start()
{
    m_quickLooksLeft = quickLooks;
    m_looks.cancel();
    if (!stillHeld())
        return false;
    lookEvery(retryInterval);
    return true;
}

bool LockTakeOver::stillHeld() const
{
    return m_deps.claim && m_deps.claim().outcome == InstanceLock::Claim::Outcome::held;
}

void LockTakeOver::lookEvery(double interval)
{
    if (m_deps.scheduler)
        m_looks = ScheduledTask(m_deps.scheduler, m_deps.scheduler->scheduleRepeating(interval, [this] { look(); }));
}

void LockTakeOver::look()
{
    if (!stillHeld()) {
        m_looks.cancel();
        CLOG_INFO(QStringLiteral("前任进程已放开单实例锁 — 本实例接手"));
        if (m_deps.gone)
            m_deps.gone();
        return;
    }
    // A copy hung in its end may stay for long: it is looked at less often, never given up on, so
    // that this copy holds the lock once it is gone and no later start takes it for free.
    if (m_quickLooksLeft > 0 && --m_quickLooksLeft == 0) {
        CLOG_WARN(QStringLiteral("前任进程 10 秒后仍持有单实例锁 — 之后每秒再看一次，它退出后接手"));
        lookEvery(laterInterval);
    }
}

} // namespace corvanta
