/*
 * Holds back the move from the cold-start splash to the grid until two separate signals have both
 * arrived: the splash's own progress callback and setupFinished. begin clears both flags and
 * presents the splash. Whichever signal comes last runs tryFinishColdStartAndEnterTilehall, which
 * hides the splash, may ask the one-time pinch question, and then opens either the Accessibility
 * guide or the grid. The flags are cleared again on finishing, so a later begin starts from
 * nothing.
 */
#include "App/ColdStartFinish.h"

#include "Platform/UserDefaults.h"
#include "Support/LogFormat.h"
#include "Support/Logger.h"

#include <memory>

namespace corvanta {

void ColdStartFinish::begin()
{
    setSplashActive(true);
    m_progressFinished = false;
    m_setupFinished = false;
    if (!m_deps.presentSplash)
        return;
    // The splash may call back after this object is gone; the weak pointer lets that late call do
    // nothing.
    std::weak_ptr<bool> alive = m_alive;
    m_deps.presentSplash([this, alive] {
        if (alive.expired())
            return;
        m_progressFinished = true;
        tryFinishColdStartAndEnterTilehall();
    });
}

void ColdStartFinish::setupFinished()
{
    m_setupFinished = true;
    tryFinishColdStartAndEnterTilehall();
}

void ColdStartFinish::tryFinishColdStartAndEnterTilehall()
{
    // Either order works: progress then setup, or setup then progress. The first arrival only logs
    // and waits.
    if (!m_progressFinished || !m_setupFinished) {
        CLOG_INFO(QStringLiteral("阶段154：冷启动门控等待 — progress=%1 setup=%2").arg(logBool(m_progressFinished), logBool(m_setupFinished)));
        return;
    }
    setSplashActive(false);
    m_progressFinished = false;
    m_setupFinished = false;
    if (m_deps.dismissSplash)
        m_deps.dismissSplash();
    // Termination is checked again after the question, because it can begin while the question is
    // open. A false result from the prompt means the question was closed by termination.
    if (isTerminating() || !promptFourFingerPinchTakeoverIfNeeded() || isTerminating()) {
        CLOG_INFO(QStringLiteral("阶段154：程序正在退出 — 不再打开瓦厅"));
        return;
    }
    if (m_deps.presentAccessibilityGuideIfNeeded && m_deps.presentAccessibilityGuideIfNeeded()) {
        CLOG_INFO(QStringLiteral("阶段151/154：冷启动进度后改出辅助功能引导小窗"));
        return;
    }
    CLOG_INFO(QStringLiteral("Showing tilehall after cold-start splash"));
    if (m_deps.showTilehall)
        m_deps.showTilehall();
}

bool ColdStartFinish::promptFourFingerPinchTakeoverIfNeeded()
{
    const QString key = QString::fromLatin1(didAskFourFingerPinchTakeoverKey);
    // With no defaults store, or once already asked, the start goes on as if answered.
    if (!m_deps.defaults || m_deps.defaults->boolValue(key))
        return true;
    // Recorded before the question runs, so a crash inside it never asks twice.
    m_deps.defaults->setBool(key, true);
    // An answer that cannot be kept would bring the question back at every start.
    if (!m_deps.defaults->keepsChanges()) {
        CLOG_WARN(QStringLiteral("阶段150：设置无法保存 — 不询问四指捏合（回答无法记住）"));
        return true;
    }
    CLOG_INFO(QStringLiteral("阶段150：询问是否启用四指捏合"));
    // With no asker, the answer counts as notNow, which turns pinch off.
    const PinchTakeoverAnswer answer = m_deps.askPinchTakeover ? m_deps.askPinchTakeover() : PinchTakeoverAnswer::notNow;
    switch (answer) {
    case PinchTakeoverAnswer::enable:
        if (m_deps.enableFourFingerPinch)
            m_deps.enableFourFingerPinch();
        CLOG_INFO(QStringLiteral("阶段150：用户选择启用四指捏合并完全接管"));
        return true;
    case PinchTakeoverAnswer::notNow:
        if (m_deps.disablePinch)
            m_deps.disablePinch();
        CLOG_INFO(QStringLiteral("阶段150：用户选择暂不启用四指捏合"));
        return true;
    case PinchTakeoverAnswer::dismissedByTermination:
        break;
    }
    // Not asked after all: the mark made for a crash inside the question goes.
    m_deps.defaults->setBool(key, false);
    CLOG_INFO(QStringLiteral("阶段150：四指捏合询问因程序退出而关闭 — 不作为回答，设置不变，下次启动再问"));
    return false;
}

} // namespace corvanta
