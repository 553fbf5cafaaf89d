#include "App/SingleInstance.h"

#include "Support/Logger.h"

#include <QStringList>

namespace corvanta {

namespace {

QString pidList(const QList<qint64>& pids)
{
    QStringList texts;
    for (const qint64 pid : pids)
        texts << QString::number(pid);
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QList<qint64> listed(const std::function<QList<qint64>()>& source) { return source ? source() : QList<qint64>{}; }

} // namespace

bool SingleInstance::ensureSingleInstance(bool requestShow) const
{
    InstanceLock::Claim claim = m_deps.claimSession ? m_deps.claimSession() : InstanceLock::Claim{};
    // A copy in its end shows nothing any more: its end is waited for, and the lock goes to this
    // start or to whichever took it first.
    if (claim.outcome == InstanceLock::Claim::Outcome::held && claim.holderEnding && m_deps.waitForAnEnd) {
        if (!m_deps.waitForAnEnd()) {
            if (m_deps.terminate)
                m_deps.terminate();
            return false;
        }
        claim = m_deps.claimSession();
    }
    switch (claim.outcome) {
    case InstanceLock::Claim::Outcome::taken:
        return goOn();
    case InstanceLock::Claim::Outcome::held:
        // Still in its end past the longest wait: this start takes its place once it is let go,
        // as a successor does.
        if (claim.holderEnding) {
            CLOG_INFO(QStringLiteral("本会话的实例（进程 ") + QString::number(claim.holder) + QStringLiteral("）正在退出 — 本实例接替它"));
            if (m_deps.tookOver)
                m_deps.tookOver(claim.holder);
            return goOn();
        }
        // The system names the holder; without a name, the copies that were there first stand in.
        return yieldTo(claim.holder > 0 ? QList<qint64>{claim.holder} : listed(m_deps.otherInstances), requestShow);
    case InstanceLock::Claim::Outcome::unusable:
        break;
    }
    if (m_deps.claimSession)
        CLOG_WARN(QStringLiteral("单实例锁不可用（") + claim.problem + QStringLiteral("）— 改按进程表判断"));
    const QList<qint64> others = listed(m_deps.otherInstances);
    return others.isEmpty() ? goOn() : yieldTo(others, requestShow);
}

bool SingleInstance::goOn() const
{
    const QList<qint64> elsewhere = listed(m_deps.instancesElsewhere);
    if (!elsewhere.isEmpty())
        CLOG_INFO(QStringLiteral("其它会话中已有实例在运行：") + pidList(elsewhere)
                  + QStringLiteral("（运行目录或显示不同，请求送不到）— 本实例作为本会话的实例启动"));
    return true;
}

bool SingleInstance::yieldTo(const QList<qint64>& others, bool requestShow) const
{
    CLOG_WARN(QStringLiteral("检测到已有实例在运行：") + pidList(others) +
              (requestShow ? QStringLiteral("，请求它显示瓦厅") : QStringLiteral("（本次为登录自启动，不请求显示）")));
    if (requestShow && m_deps.postShowRequest && m_deps.postShowRequest() == 0) {
        CLOG_WARN(QStringLiteral("显示请求无法送达已有实例 ") + pidList(others) + QStringLiteral(" — 提示用户后退出"));
        if (m_deps.explainUnreachable)
            m_deps.explainUnreachable(others);
    }
    CLOG_WARN(QStringLiteral("已有实例在运行，本实例退出"));
    if (m_deps.terminate)
        m_deps.terminate();
    return false;
}

} // namespace corvanta
