#include "Services/UninstallManager.h"

#include "Platform/FileRead.h"
#include "Platform/SafeFiles.h"
#include "Services/UninstallExecution.h"
#include "Services/UninstallRunningBlocker.h"
#include "Services/UninstallScan.h"
#include "Services/UninstallSetAside.h"
#include "Support/LogText.h"
#include "Support/Logger.h"

#include <QUrl>

#include <algorithm>

namespace corvanta {

using namespace Uninstall;

namespace {

// What to do about leftovers no password frees, said once for all those of one cause.
QString keptLeftoversAdvice(RemovalBlocker::Cause cause)
{
    switch (cause) {
    case RemovalBlocker::Cause::otherFileSystem:
        return QStringLiteral("请先卸载其中的挂载点或子卷");
    case RemovalBlocker::Cause::tooLarge:
    case RemovalBlocker::Cause::tooManyFolders:
        return QStringLiteral("请先手动删除其中过深或过多的部分");
    default:
        return QStringLiteral("请先清除该标记（chattr -i -a）或以可写方式重新挂载");
    }
}

// Hands `task` to `runner`, or runs it here when there is none.
void dispatch(const TaskRunner& runner, Task task)
{
    if (runner)
        runner(std::move(task));
    else
        task();
}

} // namespace

UninstallManager::UninstallManager(UninstallEnvironment environment)
    : m_env(std::move(environment))
{
    // A home or an application folder reached through a link is compared by where it leads.
    m_env.roots = resolvedRoots(m_env.roots);
    m_guard = std::make_unique<UninstallGuard>(m_env);
    m_adminRoute = std::make_unique<AdminRoute>(m_env);
}

UninstallManager::~UninstallManager() = default;

UninstallManager::PlanTicket UninstallManager::makePlan(const AppItem& app,
                                                        std::function<void(PlanTicket, UninstallPlan)> done)
{
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    PlanTicket ticket;
    {
        QMutexLocker lock(&m_mutex);
        ticket = ++m_lastTicket;
        m_pending.insert(ticket, cancelled);
    }
    auto work = [this, app, ticket, cancelled, done = std::move(done)]() mutable {
        UninstallPlan plan = buildPlan(app, cancelled.get());
        auto deliver = [this, ticket, cancelled, done = std::move(done), plan = std::move(plan)]() mutable {
            {
                QMutexLocker lock(&m_mutex);
                m_pending.remove(ticket);
            }
            if (!cancelled->load() && done)
                done(ticket, std::move(plan));
        };
        dispatch(m_env.home, std::move(deliver));
    };
    dispatch(m_env.background, std::move(work));
    return ticket;
}

void UninstallManager::cancelPlan(PlanTicket ticket)
{
    QMutexLocker lock(&m_mutex);
    if (const auto flag = m_pending.value(ticket))
        flag->store(true);
}

UninstallManager::UninstallPlan UninstallManager::buildPlan(const AppItem& app, const std::atomic_bool* cancelled) const
{
    UninstallPlan plan;
    plan.app = app;
    // A plan nobody waits for any more (its sheet was closed) stops as one does at the program's
    // end: the walk of the bundle and the reading of every other bundle on disk ask, not only the
    // steps between the scan's passes. What it finds then is dropped.
    UninstallEnvironment env = m_env;
    if (cancelled)
        env.stopRequested = [cancelled, ending = m_env.stopRequested] { return cancelled->load() || (ending && ending()); };
    AppItem onDisk = withResolvedFolder(app);
    // What an earlier uninstall left of a bundle has lost its Info.plist, not its identity.
    if (isBlankIdentifier(app.bundleIdentifier))
        if (const auto identifier = m_guard->remnantIdentifier(onDisk.path()))
            plan.app.bundleIdentifier = onDisk.bundleIdentifier = *identifier;
    plan.permissionIssues = checkPermissions(onDisk, env, &plan.appKeptReason);
    QStringList unsearchable;
    QHash<QString, QString> heldByMounts;
    PathFacts facts(m_env.deviceOverride, m_env.mounts, env.stopRequested);
    plan.residuals = scanResiduals(onDisk, env, *m_guard, cancelled, &heldByMounts, &unsearchable, &facts);
    plan.permissionIssues << checkResidualWritability(plan.residuals, facts, heldByMounts);
    // Cookies that cannot be read are the full disk access notice's already.
    unsearchable.removeAll(m_env.roots.homeLibrary() + QStringLiteral("/Cookies"));
    // A folder inside one already named is hidden by it: one cause, named once.
    const QStringList named = unsearchable;
    unsearchable.removeIf([&named](const QString& folder) {
        return std::any_of(named.cbegin(), named.cend(), [&folder](const QString& other) { return isInside(folder, other); });
    });
    if (!unsearchable.isEmpty())
        plan.permissionIssues << PermissionIssue{QStringLiteral("部分目录无法扫描"),
                                                 unsearchable.join(QStringLiteral("、"))
                                                     + QStringLiteral(" 无法读取或是指向别处的链接，其中的残留未能列出。"),
                                                 std::nullopt, false};
    if (const auto stat = SafeFiles::linkStat(onDisk.path(), m_env.deviceOverride))
        plan.appIdentity = FileIdentity{stat->device, stat->inode};
    // Nobody will read these of a cancelled plan: the bundle's folder may be large.
    if (cancelled && cancelled->load())
        return plan;
    plan.bundledUninstaller = detectBundledUninstaller(onDisk, m_env);
    plan.appSize = SafeFiles::directorySize(onDisk.path(), m_env.deviceOverride, m_env.mounts);
    return plan;
}

QList<UninstallManager::PermissionIssue> UninstallManager::checkPermissions(const AppItem& app, const UninstallEnvironment& env,
                                                                           std::optional<QString>* keptReason) const
{
    QList<PermissionIssue> issues;
    // The bundle is refused for a mount right before it would go: say so now, with the mount.
    const QString bundlePath = standardizePath(app.path(), m_env.roots.home);
    if (const auto refusal = m_guard->mountRefusal(bundlePath)) {
        if (keptReason)
            *keptReason = *refusal;
        const QString where = SafeFiles::mountInside(bundlePath, m_env.mounts).value_or(bundlePath);
        issues << PermissionIssue{QStringLiteral("应用内有挂载点"),
                                  QStringLiteral("「") + app.name + QStringLiteral("」中的 ") + where
                                      + QStringLiteral(" 是挂载点，为保护其中的数据，应用本体不会被删除；请先取消该挂载。"),
                                  std::nullopt, false};
    } else if (const auto running = runningBlocker(app, env)) {
        // Nothing this user does clears it: the sheet names what runs and offers the leftovers alone.
        issues << PermissionIssue{QStringLiteral("无法删除应用本体"),
                                  QStringLiteral("「") + app.name + QStringLiteral("」的") + running->reason()
                                      + QStringLiteral("。应用本体不会被删除，只会删除勾选的残留。"),
                                  std::nullopt, false};
        if (keptReason)
            *keptReason = running->reason();
    } else if (const auto blocker = removalBlocker(app.path(), env)) {
        // Where the bundle lies when that folder is all that stands in the way, else what does.
        const QString parent = parentOf(app.path());
        QString where = QStringLiteral("「") + app.name + QStringLiteral("」");
        if (blocker->path != parent)
            where += QStringLiteral("中，") + blocker->text();
        else if (blocker->cause == RemovalBlocker::Cause::folderLocked)
            where += QStringLiteral("位于 ") + parent;
        else
            where += QStringLiteral("位于 ") + parent + QStringLiteral("，") + blocker->text();
        if (!blocker->administratorClears()) {
            // No password clears it: the sheet says what to clear and where, and asks for none.
            issues << PermissionIssue{QStringLiteral("无法删除应用本体"),
                                      where + QStringLiteral("，") + blocker->remedy()
                                          + QStringLiteral("。应用本体不会被删除，只会删除勾选的残留。"),
                                      std::nullopt, false};
            if (keptReason)
                *keptReason = blocker->text() + QStringLiteral("，") + blocker->remedy();
        } else if (const auto unavailable = m_adminRoute->unavailable(app.path())) {
            // The password prompt is promised only where it will come and the helper will act on it.
            issues << PermissionIssue{AdminRoute::unavailableTitle(*unavailable),
                                      where + QStringLiteral("，删除它需要管理员权限，但") + unavailable->why
                                          + QStringLiteral("，因此无法删除应用本体，只会删除勾选的残留。"),
                                      std::nullopt, false};
            if (keptReason)
                *keptReason = blocker->text() + QStringLiteral("，且") + unavailable->why;
        } else {
            issues << PermissionIssue{QStringLiteral("需要管理员授权"),
                                      where + QStringLiteral("，删除时系统将弹出管理员授权框，输入密码即可继续。"),
                                      std::nullopt, false};
        }
    }
    const QString cookies = m_env.roots.homeLibrary() + QStringLiteral("/Cookies");
    if (SafeFiles::linkStat(cookies) && !listFolderNames(cookies))
        issues << PermissionIssue{
            QStringLiteral("完全磁盘访问权限"),
            QStringLiteral("缺少该权限将无法扫描/清理 Cookies 等受保护目录的残留。可在「系统设置 → 隐私与安全性 → 完全磁盘访问」中为 Corvanta 开启。"),
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"), true};
    return issues;
}

QList<UninstallManager::PermissionIssue>
UninstallManager::checkResidualWritability(QList<ResidualItem>& residuals, PathFacts& facts,
                                           const QHash<QString, QString>& heldByMounts) const
{
    QList<PermissionIssue> issues;
    int admin = 0;
    // What only an administrator may remove, by where it is: the folder above a leftover, or one
    // inside it.
    QStringList locked, lockedFolders, lockedInside, foldersInside, unserved;
    QSet<QString> lockedFolderSet, insideFolderSet;
    // What no password passes, by where it is: a mark on a folder holds every leftover in it.
    struct Fixed {
        RemovalBlocker blocker;
        QString path; // of the first leftover it holds
        QStringList names;
        qsizetype count = 0;
    };
    QList<Fixed> fixed;
    qsizetype fixedCount = 0;
    QStringList remedies; // of every leftover no password frees, each once
    std::optional<AdminRoute::Unavailable> why;
    auto nameOf = [](const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); };
    auto listed = [](const QStringList& names) { return firstNamesAndCount(names, names.size()); };
    // Asked once: whether a password prompt can come at all is the same for every leftover.
    const auto noRoute = m_adminRoute->routeUnavailable();
    for (ResidualItem& item : residuals) {
        // A folder is looked through as its removal walks it: what lies deep inside keeps it as
        // surely as its own folder's rights do, and it is never emptied in part.
        const auto info = facts.linkStat(item.path());
        auto obstacle = info && info->isDirectory() ? facts.removal(item.path()).obstacle : facts.entryObstacle(item.path());
        // A mount the walk did not tell apart (the mount table alone lists it) keeps it all the same.
        if (const auto held = heldByMounts.constFind(item.path());
            held != heldByMounts.cend() && (!obstacle || obstacle->rootPasses()))
            obstacle = SafeFiles::Obstacle{SafeFiles::Obstacle::Kind::otherDevice, *held, EXDEV};
        if (obstacle && !obstacle->rootPasses()) {
            // A mark, a read-only file system or more than can be looked through: no password
            // helps, none is promised, and the leftover is not offered.
            const RemovalBlocker blocker = blockerOf(*obstacle);
            item.keptReason = leftoverKeptText(item.path(), blocker);
            if (blocker.cause == RemovalBlocker::Cause::stopped)
                continue; // a plan nobody will see
            ++fixedCount;
            if (const QString advice = keptLeftoversAdvice(blocker.cause); !remedies.contains(advice))
                remedies << advice;
            auto at = std::find_if(fixed.begin(), fixed.end(), [&blocker](const Fixed& f) { return f.blocker == blocker; });
            if (at == fixed.end()) {
                if (fixed.size() == kNamedInNote)
                    continue; // beyond the few places named: counted only
                fixed << Fixed{blocker, item.path(), {}, 0};
                at = fixed.end() - 1;
            }
            if (at->names.size() < kNamedInNote)
                at->names << nameOf(item.path());
            ++at->count;
            continue;
        }
        const bool needsAdmin = obstacle.has_value();
        if (!needsAdmin && !item.requiresAdmin)
            continue;
        const auto unavailable = noRoute ? noRoute : m_adminRoute->locationRefused(item.path(), &facts);
        if (needsAdmin && unavailable) {
            // Said before confirming, with the reason: no prompt will come for these, and they are
            // not offered (a plain removal would empty them and leave the folder).
            unserved << nameOf(item.path());
            item.keptReason = blockerOf(*obstacle).text() + QStringLiteral("，且") + unavailable->why;
            if (!why)
                why = unavailable;
        } else if (item.requiresAdmin) {
            if (!unavailable)
                ++admin;
        } else if (needsAdmin && isInside(obstacle->path, item.path())) {
            lockedInside << nameOf(item.path());
            if (!insideFolderSet.contains(obstacle->path)) {
                insideFolderSet.insert(obstacle->path);
                foldersInside << obstacle->path;
            }
        } else if (needsAdmin) {
            locked << nameOf(item.path());
            if (const QString folder = parentOf(item.path()); !lockedFolderSet.contains(folder)) {
                lockedFolderSet.insert(folder);
                lockedFolders << folder;
            }
        }
    }
    if (admin > 0)
        issues << PermissionIssue{QStringLiteral("需要管理员授权"),
                                  QStringLiteral("有 ") + QString::number(admin)
                                      + QStringLiteral(" 项残留位于系统目录（/Library 等），删除时系统会弹出管理员授权框；若跳过授权，这些项目会清理失败。"),
                                  std::nullopt, false};
    if (!locked.isEmpty() || !lockedInside.isEmpty()) {
        QStringList where;
        if (!locked.isEmpty())
            where << listed(locked) + QStringLiteral(" 所在的文件夹 ") + listed(lockedFolders);
        if (!lockedInside.isEmpty())
            where << listed(lockedInside) + QStringLiteral(" 中的 ") + listed(foldersInside);
        issues << PermissionIssue{QStringLiteral("部分残留无写入权限"),
                                  where.join(QStringLiteral("；"))
                                      + QStringLiteral(" 无写入权限，删除时系统可能要求管理员授权，或该项清理失败（不影响应用本体卸载）。"),
                                  std::nullopt, false};
    }
    if (!fixed.isEmpty()) {
        QStringList where;
        qsizetype named = 0;
        for (const Fixed& f : std::as_const(fixed)) {
            where << leftoverBlockedWhere(firstNamesAndCount(f.names, f.count), f.path, f.blocker);
            named += f.count;
        }
        QString detail = where.join(QStringLiteral("；"));
        if (named < fixedCount)
            detail += QStringLiteral("；另有 ") + QString::number(fixedCount - named) + QStringLiteral(" 项同样无法删除");
        issues << PermissionIssue{QStringLiteral("部分残留无法删除"),
                                  detail + QStringLiteral("，输入密码也无法删除，这些残留不会被删除；")
                                      + remedies.join(QStringLiteral("；")) + QStringLiteral("（不影响应用本体卸载）。"),
                                  std::nullopt, false};
    }
    if (!unserved.isEmpty())
        issues << PermissionIssue{AdminRoute::unavailableTitle(*why),
                                  listed(unserved) + QStringLiteral(" 需要管理员权限才能删除，但") + why->why
                                      + QStringLiteral("，这些残留将无法清理（不影响应用本体卸载）。"),
                                  std::nullopt, false};
    return issues;
}

void UninstallManager::uninstall(const UninstallPlan& plan, bool includeApp, std::function<void(UninstallOutcome)> done)
{
    auto work = [this, plan, includeApp, done = std::move(done)]() mutable {
        UninstallOutcome outcome = executeUninstall(plan, includeApp);
        auto deliver = [done = std::move(done), outcome = std::move(outcome)]() mutable {
            if (done)
                done(std::move(outcome));
        };
        dispatch(m_env.home, std::move(deliver));
    };
    dispatch(m_env.background, std::move(work));
}

UninstallManager::UninstallOutcome UninstallManager::executeUninstall(const UninstallPlan& plan, bool includeApp) const
{
    // What an earlier removal set aside goes first, whichever application this is.
    clearSetAsideRemains(m_env, *m_guard);
    return Uninstall::executeUninstall(plan, includeApp, m_env, *m_guard, *m_adminRoute);
}

void UninstallManager::clearSetAsideRemainsLater() const
{
    // With copies of its own: it may still be ending its current file when the manager goes.
    dispatch(m_env.background, [env = m_env] {
        const UninstallGuard guard(env);
        clearSetAsideRemains(env, guard);
    });
}

bool UninstallManager::isProtectedApp(const AppItem& app) const { return Uninstall::isProtectedApp(app, m_env); }

bool UninstallManager::acceptsForUninstall(const AppItem& app) const
{
    if (isProtectedApp(app))
        return false;
    return !isBlankIdentifier(app.bundleIdentifier) || m_guard->remnantIdentifier(withResolvedFolder(app).path()).has_value();
}

void UninstallManager::openSystemSettings(const QString& url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty() || !parsed.isValid())
        return;
    if (m_env.openUrl)
        m_env.openUrl(url);
    CLOG_INFO(QStringLiteral("Uninstall: opened system settings — ") + logSafe(url));
}

} // namespace corvanta
