/*
 * Launching an app logs the attempt, hands the app's path to the launcher with a completion that
 * logs the outcome and then calls the caller's completion with the same error. A failed launch
 * becomes a user-facing alert: the title carries the app's name, and the message pairs a reason
 * chosen by the error's kind with the app's path.
 */
#include "Services/AppLaunch.h"

#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

namespace corvanta {

void launchApp(const AppItem& app, AppLauncher& launcher, AppLauncher::Completion done)
{
    const QString path = app.path();
    CLOG_INFO(QStringLiteral("Launching app: %1 at %2").arg(app.name, path));
    // The name and the caller's completion are captured by value, so the completion relies on
    // neither the app nor the caller's callback after launchApp returns.
    launcher.open(path, [name = app.name, done = std::move(done)](const std::optional<LaunchError>& error) {
        if (error)
            CLOG_ERROR(QStringLiteral("Failed to launch %1: %2").arg(name, error->description));
        else
            CLOG_INFO(QStringLiteral("App launched successfully: %1").arg(name));
        // An empty completion is allowed: the outcome is still logged.
        if (done)
            done(error);
    });
}

LaunchFailureAlert launchFailureAlert(const AppItem& app, const LaunchError& error)
{
    QString why;
    switch (error.reason) {
    case LaunchError::Reason::notFound:
        why = QStringLiteral("找不到这个应用，它可能已被移动或删除。");
        break;
    case LaunchError::Reason::executableMissing:
        why = QStringLiteral("这个应用缺少可执行文件，无法启动。");
        break;
    case LaunchError::Reason::notExecutable:
        why = QStringLiteral("这个应用的可执行文件没有执行权限，无法启动。");
        break;
    case LaunchError::Reason::startFailed:
        // An errorNumber of 0 means no system error is known, so the system's error text is left
        // out of the message.
        why = error.errorNumber != 0 ? QStringLiteral("系统未能启动这个应用（") + systemErrorText(error.errorNumber) + QStringLiteral("）。")
                                     : QStringLiteral("系统未能启动这个应用。");
        break;
    }
    // The bundle's path on a line of its own, so the user knows which copy it was.
    return {QStringLiteral("无法打开“") + app.name + QStringLiteral("”"), why + u'\n' + app.path()};
}

} // namespace corvanta
