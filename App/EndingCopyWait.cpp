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
    EndingCopyWait(std::move(deps)).wait();
}

bool EndingCopyWait::wait() const
{
    if (!m_deps.holder || !m_deps.clock)
        return false;
    InstanceLock::Claim claim = m_deps.holder();
    const auto ending = [&claim] { return claim.outcome == InstanceLock::Claim::Outcome::held && claim.holderEnding; };
    if (!ending())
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
        longestWait, retryInterval);
    if (TerminationRequest::isAsked())
        return true;
    if (over)
        CLOG_INFO(QStringLiteral("前一实例已退出 — 继续启动"));
    else
        CLOG_WARN(QStringLiteral("本会话的实例 10 秒后仍未退出 — 不再等待"));
    return true;
}

} // namespace corvanta
