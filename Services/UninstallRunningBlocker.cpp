/*
 * Builds the note that keeps an application's bundle in place while another user runs it:
 * runningBlocker asks the environment's process source for instances this user cannot end, and
 * text and remedy word what was found.
 */
#include "Services/UninstallRunningBlocker.h"

#include "Services/UninstallGuard.h"
#include "Services/UninstallRecords.h"

namespace corvanta::Uninstall {

QString RunningBlocker::text() const
{
    QStringList named;
    // Only the first kNamedInNote processes are spelled out; the count below still covers all of
    // them.
    for (const ProcessOutOfReach& process : processes.mid(0, kNamedInNote))
        named << QStringLiteral("进程 ") + QString::number(process.pid) + QStringLiteral("（由用户 ") + process.user
                + QStringLiteral(" 运行：") + shortenedPath(process.executable) + QStringLiteral("）");
    // The plural ending is used for more than one process, the singular for exactly one.
    return firstNamesAndCount(named, processes.size())
        + (processes.size() > 1 ? QStringLiteral("仍在运行，当前用户无法结束它们") : QStringLiteral("仍在运行，当前用户无法结束它"));
}

QString RunningBlocker::remedy() const
{
    return QStringLiteral("请先让运行它的用户退出该应用，或由管理员结束该进程");
}

std::optional<RunningBlocker> runningBlocker(const AppItem& app, const UninstallEnvironment& env)
{
    // With no process source in the environment, nothing blocks.
    if (!env.running)
        return std::nullopt;
    RunningBlocker blocker{env.running->outOfReach(app.bundleIdentifier, app.path())};
    if (blocker.processes.isEmpty())
        return std::nullopt;
    return blocker;
}

} // namespace corvanta::Uninstall
