#include "App/AlertGate.h"

#include "Support/Logger.h"

#include <QPointer>

namespace corvanta {

AlertGate::AlertGate(Dependencies dependencies, QObject* parent) : QObject(parent), m_deps(std::move(dependencies)) {}

void AlertGate::post(std::function<void()> show)
{
    if (isTerminating())
        return;
    m_waiting.push_back(std::move(show));
    if (m_waiting.size() == 1 && !isFree())
        CLOG_INFO(QStringLiteral("弹窗等待 — 拖动、文件夹展开收起、翻页、启动画面、唤出或另一弹窗结束后显示"));
    showWaiting();
}

void AlertGate::showWaiting()
{
    m_retry.cancel();
    QPointer<AlertGate> self(this);
    while (!m_waiting.empty()) {
        if (isTerminating()) {
            CLOG_INFO(QStringLiteral("程序正在退出 — ") + QString::number(m_waiting.size()) + QStringLiteral(" 个等待中的弹窗不再显示"));
            m_waiting.clear();
            return;
        }
        if (!isFree()) {
            // An alert running now (this gate's, modal) looks again from its own loop.
            m_retry = ScheduledTask(m_deps.scheduler, m_deps.scheduler->schedule(retryInterval, [self] {
                if (self)
                    self->showWaiting();
            }));
            return;
        }
        std::function<void()> show = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_showing = true;
        show();
        // The alert's own loop may have outlived the gate (the program ended under it).
        if (!self)
            return;
        m_showing = false;
    }
}

} // namespace corvanta
