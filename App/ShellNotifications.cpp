/*
 * Connects shell notifications to the overlay presenter and the pinch-gesture hooks: requests to
 * close, toggle or show the overlay, and the answers of the accessibility guide. Each handler
 * holds the presenter through a QPointer and returns without effect once the presenter is gone.
 * Show requests are taken from the message bus when one is given, which lets a newly started copy
 * ask the running one, and from the local notification center otherwise. Unset pinch hooks are
 * skipped.
 */
#include "App/ShellNotifications.h"

#include "App/OverlayPresenter.h"
#include "Platform/MessageBus.h"
#include "Platform/RunningInstances.h"
#include "Support/LogFormat.h"
#include "Support/Logger.h"
#include "Support/NotificationCenter.h"

#include <QPointer>

namespace corvanta {

namespace {

// A user-info flag counts only when it really is a Boolean.
bool booleanFlag(const QVariantMap& userInfo, const QString& key)
{
    const QVariant value = userInfo.value(key);
    // A string "true" or an integer 1 therefore counts as false.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

ShellNotifications::ShellNotifications(NotificationCenter& center, OverlayPresenter& presenter, PinchHooks pinch, MessageBus* bus,
                                       QObject* parent)
    : QObject(parent), m_center(center), m_presenter(presenter), m_pinch(std::move(pinch)), m_bus(bus)
{
}

void ShellNotifications::subscribeOverlayRequests()
{
    QPointer<OverlayPresenter> presenter(&m_presenter);
    m_center.addObserver(Notifications::tilehallShouldClose, this, [presenter](const QVariantMap& userInfo) {
        if (!presenter)
            return;
        const bool launchedApp = booleanFlag(userInfo, QStringLiteral("launchedApp"));
        CLOG_INFO(QStringLiteral("AppDelegate received .tilehallShouldClose (launchedApp=%1)")
                      .arg(logBool(launchedApp)));
        // Set before the hide, so the hide that follows sees it.
        if (launchedApp)
            presenter->setSuppressForegroundYield(true);
        presenter->hideTilehall();
    });
    m_center.addObserver(Notifications::tilehallShouldToggle, this, [presenter](const QVariantMap&) {
        if (!presenter)
            return;
        CLOG_INFO(QStringLiteral("AppDelegate received .tilehallShouldToggle"));
        presenter->toggleTilehall();
    });
    const auto show = [presenter](const QVariantMap& userInfo) {
        if (!presenter)
            return;
        // A copy started on another display shares this runtime folder; the grid cannot appear there.
        const QVariant display = userInfo.value(QStringLiteral("display"));
        // Only a string "display" entry can reject a request, so one without it, or with another
        // type, is shown here. Both sides are canonicalised so that two spellings of the same
        // display compare equal.
        if (display.typeId() == QMetaType::QString
            && RunningInstances::canonicalDisplay(display.toString())
                != RunningInstances::canonicalDisplay(RunningInstances::Session::current().display)) {
            CLOG_INFO(QStringLiteral("收到其它显示上的新实例请求 — 忽略"));
            return;
        }
        CLOG_INFO(QStringLiteral("收到新实例请求：显示瓦厅"));
        presenter->showTilehall();
    };
    if (m_bus)
        m_bus->addObserver(Notifications::tilehallShouldShow, this, show);
    else
        m_center.addObserver(Notifications::tilehallShouldShow, this, show);
}

void ShellNotifications::subscribeAccessibilityAnswers()
{
    QPointer<OverlayPresenter> presenter(&m_presenter);
    m_center.addObserver(Notifications::accessibilityPermissionGranted, this, [this, presenter](const QVariantMap& userInfo) {
        if (!presenter)
            return;
        // An unset trust check counts as untrusted, and then the polling path is taken.
        if (m_pinch.isTrusted && m_pinch.isTrusted()) {
            if (m_pinch.installPinchEventTap)
                m_pinch.installPinchEventTap();
        } else {
            CLOG_INFO(QStringLiteral("Pinch gesture needs Accessibility permission — defer to guide window"));
            if (m_pinch.startAccessibilityPolling)
                m_pinch.startAccessibilityPolling();
        }
        // The pinch set-up above runs whether or not a show is asked for.
        if (booleanFlag(userInfo, QStringLiteral("showTilehall")))
            presenter->showTilehall();
    });
    m_center.addObserver(Notifications::accessibilitySkipPinchAndShow, this, [this, presenter](const QVariantMap&) {
        if (!presenter)
            return;
        // Pinch is switched off before the show, so the overlay opens without it.
        if (m_pinch.switchPinchOff)
            m_pinch.switchPinchOff();
        presenter->showTilehall();
    });
}

} // namespace corvanta
