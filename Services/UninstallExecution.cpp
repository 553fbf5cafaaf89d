#include "Services/UninstallExecution.h"

#include "Platform/SafeFiles.h"
#include "Services/UninstallAdminCheck.h"
#include "Services/UninstallDock.h"
#include "Services/UninstallRunningBlocker.h"
#include "Services/UninstallBundleWhole.h"
#include "Services/UninstallSetAside.h"
#include "Support/LogText.h"
#include "Support/Logger.h"

#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>
#include <unistd.h>

namespace corvanta::Uninstall {

namespace {

using Status = ItemOutcome::Status;

QString safe(const QString& text) { return logSafe(text); }

void runLaunchctl(const QStringList& arguments, const UninstallEnvironment& env)
{
    if (!env.processes || !isExecutableFile(env.tools.launchctl)) {
        static std::atomic_bool logged{false};
        if (!logged.exchange(true))
            CLOG_INFO(QStringLiteral("Uninstall: launch item tool not found — ") + safe(env.tools.launchctl)
                      + QStringLiteral("; launch items not unloaded"));
        return;
    }
    const ChildResult result = env.processes->run(env.tools.launchctl, arguments, env.tools.timeoutMs, 64 * 1024);
    if (!result.started)
        CLOG_ERROR(QStringLiteral("Uninstall: launchctl ") + safe(arguments.join(u' ')) + QStringLiteral(" failed — not started"));
    else if (result.timedOut)
        CLOG_ERROR(QStringLiteral("Uninstall: launchctl ") + safe(arguments.join(u' ')) + QStringLiteral(" failed — timed out"));
}

void bootoutLaunchItem(const QString& path, const UninstallEnvironment& env)
{
    CLOG_INFO(QStringLiteral("Uninstall: bootout launch item — ") + safe(path));
    const QString uid = QString::number(::getuid());
    runLaunchctl({QStringLiteral("bootout"), QStringLiteral("gui/") + uid, path}, env);
    runLaunchctl({QStringLiteral("bootout"), QStringLiteral("user/") + uid, path}, env);
    runLaunchctl({QStringLiteral("bootout"), QStringLiteral("system"), path}, env);
    runLaunchctl({QStringLiteral("unload"), QStringLiteral("-w"), path}, env);
}

std::optional<SafeFiles::Identity> identityOf(const FileIdentity& identity)
{
    if (!identity.isValid())
        return std::nullopt;
    return SafeFiles::Identity{identity.device, identity.inode};
}

bool stopping(const UninstallEnvironment& env) { return env.stopRequested && env.stopRequested(); }

// A failure in the words of the layer that met it: its own, or the system's for its error number.
QString describe(const ItemOutcome& outcome)
{
    return outcome.message.isEmpty() ? QString::fromLocal8Bit(std::strerror(outcome.error)) : outcome.message;
}

// Only what rights kept may go to the administrator: a mark keeps root out as well.
bool deniedByRights(const ItemOutcome& outcome)
{
    return outcome.status == Status::failed && !outcome.fixedMark && (outcome.error == EACCES || outcome.error == EPERM);
}

// Whether something stands at `path` that is not the object the plan saw there.
bool holdsAnother(const std::optional<SafeFiles::EntryStat>& there, const FileIdentity& planned)
{
    return there && planned.isValid() && (there->device != planned.device || there->inode != planned.inode);
}

// Whether the bundle the plan saw still stands at its path: that folder, still that application. A
// folder a program made there anew may have been given the inode of the one that went.
bool stillTheBundle(const UninstallPlan& plan, const UninstallEnvironment& env)
{
    const auto there = SafeFiles::linkStat(plan.app.path(), env.deviceOverride);
    if (!there || holdsAnother(there, plan.appIdentity))
        return false;
    const auto bundle = env.bundles ? env.bundles->bundle(plan.app.path()) : std::nullopt;
    return bundle && !bundle->info.isEmpty() && bundle->identifier == plan.app.bundleIdentifier;
}

// The administrator route for what this user may not delete, all in one call: one authorisation
// for exactly these items. A failure keeps the plain removal's error: that is what went wrong; the
// helper's own words are in its log line. Success is believed only when what the plan saw is gone
// afterwards (`remains`): the path is empty, or holds what a program made anew meanwhile.
QList<ItemOutcome> adminDeleteAll(const QList<ItemOutcome>& plain, const std::function<bool(qsizetype)>& remains,
                                  const UninstallEnvironment& env)
{
    QStringList paths;
    // The helper sets folders aside as the plain removal does: no sweep of ours takes them meanwhile.
    std::vector<SetAsideClaim> claims;
    for (const ItemOutcome& item : plain) {
        paths << item.url.toLocalFile();
        claims.emplace_back(paths.last(), env.deviceOverride);
    }
    QList<AdminDeleter::Result> results = env.admin ? env.admin->deletePaths(paths) : QList<AdminDeleter::Result>();
    QList<ItemOutcome> out;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QString& path = paths.at(i);
        const AdminDeleter::Result result =
            i < results.size() ? results.at(i) : AdminDeleter::Result{false, false, QStringLiteral("no administrator helper")};
        ItemOutcome done = plain.at(i);
        done.status = Status::failed;
        if (done.message.isEmpty())
            done.message = result.message;
        if (!result.succeeded) {
            CLOG_ERROR(QStringLiteral("Uninstall: admin delete failed — ") + safe(path) + QStringLiteral(": ")
                       + safe(result.message.isEmpty() ? QStringLiteral("unknown") : result.message));
        } else if (remains(i)) {
            CLOG_ERROR(QStringLiteral("Uninstall: admin delete reported success but file remains — ") + safe(path));
        } else {
            CLOG_INFO(QStringLiteral("Uninstall: admin delete OK — ") + safe(path));
            done.status = Status::deletedAsAdmin;
            done.message.clear();
            done.error = 0;
        }
        out << done;
    }
    return out;
}

// What waits for the administrator before the call: denied by the rights this user lacks.
ItemOutcome awaitingAdministrator(const QUrl& url)
{
    return ItemOutcome{url, Status::failed, QString::fromLocal8Bit(std::strerror(EACCES)), 0, EACCES};
}

// A leftover something keeps in its folder, for no administrator to take: left whole, failed with
// what is in the way.
ItemOutcome keptWhole(const ResidualItem& item, const SafeFiles::Obstacle& obstacle, const std::optional<QString>& unavailable,
                      const UninstallEnvironment& env)
{
    const RemovalBlocker blocker = blockerOf(obstacle);
    ItemOutcome out{item.url, Status::failed, {}, 0, obstacle.error};
    out.blockedAt = obstacle.path;
    if (obstacle.rootPasses()) {
        out.message = blocker.text() + QStringLiteral("，且") + unavailable.value_or(QString());
        if (!out.error)
            out.error = EACCES;
        if (env.admin)
            CLOG_ERROR(QStringLiteral("Uninstall: no administrator route for ") + safe(item.path()) + QStringLiteral(" — ")
                       + unavailable.value_or(QString()));
    } else {
        out.message = leftoverKeptText(item.path(), blocker);
        out.fixedMark = obstacle.kind == SafeFiles::Obstacle::Kind::fixedMark;
    }
    return out;
}

// One removal without links followed, stopping between two files once the program is ending. A
// folder leaves its place before anything in it goes; `bundle`: as a bundle does, else as a
// leftover does (see removeBundleWhole, removeLeftoverWhole). No sweep takes it meanwhile.
ItemOutcome plainRemove(const QUrl& url, const FileIdentity& identity, const UninstallEnvironment& env, bool bundle = false)
{
    const QString path = url.toLocalFile();
    const SetAsideClaim claim(path, env.deviceOverride);
    const auto remove = bundle ? removeBundleWhole : removeLeftoverWhole;
    const SafeFiles::RemoveOutcome removal = env.remove
        ? env.remove(path, identityOf(identity))
        : remove(path, identityOf(identity), env.deviceOverride, env.mounts, env.stopRequested);
    ItemOutcome out{url, Status::failed, removal.message, removal.removedEntries, removal.error};
    out.blockedAt = removal.blockedAt;
    out.fixedMark = removal.fixedMark;
    out.setAsidePath = removal.setAsidePath;
    switch (removal.status) {
    case SafeFiles::RemoveOutcome::Status::removed:
        out.status = Status::deleted;
        break;
    case SafeFiles::RemoveOutcome::Status::missing:
        out.status = Status::alreadyGone;
        break;
    case SafeFiles::RemoveOutcome::Status::refused:
        out.status = Status::refused;
        return out;
    case SafeFiles::RemoveOutcome::Status::stopped:
        out.status = Status::stopped;
        return out;
    case SafeFiles::RemoveOutcome::Status::failed:
        return out;
    }
    out.message.clear();
    out.error = 0;
    out.blockedAt.clear();
    out.fixedMark = false;
    return out;
}

// The guard's word on one leftover right before it goes.
std::optional<QString> leftoverRefusal(const ResidualItem& item, const UninstallPlan& plan, const UninstallGuard& guard)
{
    if (auto refusal = guard.basicRefusal(item.path()))
        return refusal;
    return guard.residualRefusal(item, plan);
}

// The bundle is still there but no longer whole: entries of it went, or its files shrank.
bool partlyRemoved(const ItemOutcome& bundle, const UninstallPlan& plan, const UninstallEnvironment& env)
{
    const QString path = plan.app.path();
    if (!SafeFiles::linkStat(path, env.deviceOverride))
        return false;
    return bundle.removedEntries > 0 || SafeFiles::directorySize(path, env.deviceOverride) < plan.appSize;
}

// The processes that use what is left of a bundle set aside: no copies (those were ended), but
// programs that only use its files, which may be what keeps filling it. Named, never ended.
QList<ProcessUsingFiles> usersOfSetAside(const QString& aside, const UninstallEnvironment& env)
{
    const QList<ProcessUsingFiles> users = env.running ? env.running->processesUsing(aside) : QList<ProcessUsingFiles>();
    constexpr qsizetype kLogged = 10;
    QStringList named;
    for (const ProcessUsingFiles& user : users.mid(0, kLogged))
        named << safe(user.name) + QStringLiteral(" (pid ") + QString::number(user.pid) + u')';
    if (users.size() > kLogged)
        named << QString::number(users.size() - kLogged) + QStringLiteral(" more");
    if (!named.isEmpty())
        CLOG_ERROR(QStringLiteral("Uninstall: still in use there — ") + named.join(QStringLiteral(", ")));
    return users;
}

// Whether what is left at `path` still starts as the launcher starts it: its Info.plist read and
// the executable it names there.
bool stillStarts(const QString& path, const UninstallEnvironment& env)
{
    const auto bundle = env.bundles ? env.bundles->bundle(path) : std::nullopt;
    if (!bundle || bundle->info.isEmpty())
        return false;
    const auto executable = bundle->executablePath();
    return executable && QFileInfo(*executable).isFile();
}

// A folder a program made at the bundle's path once the bundle had left it: the grid lists it
// again, so it is remembered as what is left of the application, to be uninstalled as such (a
// folder with an identifier of its own is an application in its own right). Tells whether one is
// there.
bool rememberRemade(const UninstallPlan& plan, const UninstallEnvironment& env, const UninstallGuard& guard)
{
    const QString path = plan.app.path();
    const auto there = SafeFiles::linkStat(path, env.deviceOverride);
    if (!there || !there->isDirectory())
        return false;
    const auto bundle = env.bundles ? env.bundles->bundle(path) : std::nullopt;
    if (!bundle || bundle->info.isEmpty() || isBlankIdentifier(bundle->identifier))
        guard.rememberRemnant(path, FileIdentity{there->device, there->inode}, plan.app.bundleIdentifier);
    CLOG_WARN(QStringLiteral("Uninstall: a program made a folder at the bundle's path again while it was removed — ")
              + safe(path));
    return true;
}

// Who may remove what was set aside at `aside`: this user (nothing is noted; a later uninstall or
// start removes it), only an administrator, or nobody before what is in the way is cleared. Said
// once, here: no later attempt of this user's would get further.
void noteWhoMayRemove(const QString& aside, const UninstallEnvironment& env, UninstallResult& result)
{
    const auto blocker = removalBlocker(aside, env);
    if (!blocker || blocker->cause == RemovalBlocker::Cause::stopped)
        return;
    result.appSetAsideNeedsAdministrator = blocker->administratorClears();
    const QString remedy = blocker->administratorClears() ? QString() : blocker->remedy();
    result.appSetAsideKeptBy = remedy.isEmpty() ? blocker->text() : blocker->text() + QStringLiteral("，") + remedy;
    CLOG_WARN(QStringLiteral("Uninstall: what was set aside cannot be removed by this user — ") + safe(aside) + QStringLiteral(": ")
              + safe(result.appSetAsideKeptBy)
              + (result.appSetAsideNeedsAdministrator ? QStringLiteral("（需要管理员）") : QString()));
}

// Records what happened to the bundle in the outcome. `announced`: its first failure was logged
// already, with the administrator attempt that followed.
void settleBundle(const UninstallPlan& plan, const ItemOutcome& given, bool announced, const UninstallEnvironment& env,
                  const UninstallGuard& guard, UninstallOutcome& outcome)
{
    const AppItem& app = plan.app;
    UninstallResult& result = outcome.result;
    ItemOutcome bundle = given;
    const auto there = SafeFiles::linkStat(app.path(), env.deviceOverride);
    // The bundle itself still stands, untouched: where another entry holds its set-aside name (the
    // administrator's helper meets it too), that entry is what stood in the way.
    if (!bundle.succeeded() && bundle.blockedAt.isEmpty() && bundle.removedEntries == 0 && there
        && !holdsAnother(there, plan.appIdentity)) {
        if (const auto taken = SafeFiles::takenSetAsideName(app.path(), there->inode)) {
            bundle.message = taken->words;
            bundle.error = EEXIST;
            bundle.blockedAt = taken->path;
        }
    }
    result.appOutcome = bundle;
    if (bundle.succeeded()) {
        guard.forgetRemnant(app.path());
        result.appDeleted = true;
        CLOG_INFO((bundle.status == Status::deletedAsAdmin ? QStringLiteral("Uninstall: app deleted (with admin privileges) — ")
                                                            : QStringLiteral("Uninstall: app deleted — "))
                  + safe(app.path()));
        if (rememberRemade(plan, env, guard))
            result.appRemadeAt = app.path();
        return;
    }
    // Out of its place and not emptied: the application is gone from where it was, whole, and
    // no half of it is left to start or to list.
    QString aside = bundle.setAsidePath;
    if (aside.isEmpty() && (!there || holdsAnother(there, plan.appIdentity)))
        aside = setAsideRemains(app.path(), plan.appIdentity, env).value_or(QString());
    if (!aside.isEmpty()) {
        result.appSetAsidePath = aside;
        result.appOutcome->setAsidePath = aside;
        guard.forgetRemnant(app.path());
        CLOG_ERROR(QStringLiteral("Uninstall: app bundle set aside but not emptied — ") + safe(aside)
                   + QStringLiteral(": ") + safe(describe(bundle))
                   + (bundle.blockedAt.isEmpty() ? QString() : QStringLiteral(" at ") + safe(bundle.blockedAt)));
        if (bundle.status != Status::stopped)
            result.appSetAsideUsers = usersOfSetAside(aside, env);
        if (rememberRemade(plan, env, guard))
            result.appRemadeAt = app.path();
    }
    if (bundle.status == Status::stopped) {
        result.stopped = true;
    } else {
        if (!announced && aside.isEmpty())
            CLOG_ERROR(QStringLiteral("Uninstall: app delete failed — ") + safe(describe(bundle))
                       + (bundle.blockedAt.isEmpty() ? QString() : QStringLiteral(" at ") + safe(bundle.blockedAt)));
        // A mark is told as what it is: no rights would have helped.
        outcome.error = UninstallError::appDeleteFailed(bundle.message, bundle.fixedMark ? 0 : bundle.error);
        outcome.error->blockedAt = bundle.blockedAt;
        // Set aside by the administrator's helper: the denial that sent it there is not what
        // stopped it, and the helper's words are in the log.
        if (!aside.isEmpty() && bundle.setAsidePath.isEmpty())
            outcome.error = UninstallError::appDeleteFailed(QStringLiteral("管理员删除工具未能删除其中的全部内容"));
        if (!aside.isEmpty())
            noteWhoMayRemove(aside, env, result);
    }
    if (!aside.isEmpty())
        return;
    if (!holdsAnother(there, plan.appIdentity) && partlyRemoved(bundle, plan, env)) {
        result.appPartlyRemoved = true;
        result.appRemainingPath = app.path();
        result.appStillStarts = stillStarts(app.path(), env);
        CLOG_ERROR(QStringLiteral("Uninstall: app bundle partly removed — ") + safe(app.path()) + QStringLiteral(" remains")
                   + (result.appStillStarts ? QStringLiteral(", its Info.plist and executable with it") : QString()));
    } else if (!guard.remnantIdentifier(app.path())) {
        // Whole still: it starts and is listed as it was. What is left of an earlier removal, still
        // that folder without an identifier of its own, stays remembered: it is listed, and only
        // that record lets it be uninstalled.
        guard.forgetRemnant(app.path());
    }
}

} // namespace

bool isProtectedApp(const AppItem& app, const UninstallEnvironment& env)
{
    return app.bundleIdentifier == env.ownBundleIdentifier || app.bundleIdentifier.startsWith(QLatin1String("com.apple."))
        || app.path().startsWith(env.roots.system(QStringLiteral("/System")))
        || (!env.roots.ownBundle.isEmpty()
            && isSameOrInside(standardizePath(app.path(), env.roots.home), standardizePath(env.roots.ownBundle, env.roots.home)));
}

void terminateProcesses(const AppItem& app, const UninstallEnvironment& env)
{
    if (!env.running || (app.bundleIdentifier.isEmpty() && app.path().isEmpty()))
        return;
    const QString id = app.bundleIdentifier;
    const QString path = app.path();
    const QList<qint64> running = env.running->processes(id, path);
    if (running.isEmpty())
        return;
    CLOG_INFO(QStringLiteral("Uninstall: terminating ") + QString::number(running.size())
              + QStringLiteral(" running process(es) of ") + safe(id));
    for (qint64 pid : running)
        env.running->terminate(pid);
    if (env.now && env.pause) {
        const double deadline = env.now() + 2.0;
        while (env.now() < deadline) {
            if (env.running->processes(id, path).isEmpty() || stopping(env))
                return;
            env.pause(0.1);
        }
    }
    for (qint64 pid : env.running->processes(id, path)) {
        CLOG_INFO(QStringLiteral("Uninstall: force terminating pid ") + QString::number(pid));
        env.running->forceTerminate(pid);
    }
}

BundleCheck recheckBundle(const UninstallPlan& plan, bool includeApp, const UninstallEnvironment& env,
                          const UninstallGuard& guard, const AdminRoute& route)
{
    const AppItem& app = plan.app;
    // Nothing is quit or unloaded for a bundle that is not what the plan said it was. A bundle that
    // is gone already is no reason to keep the leftovers the user asked to remove.
    // A bundle that stays need only still be the application: what would keep it from going (a
    // mount inside it) is no reason to keep the leftovers the user chose.
    const bool bundleGone = !SafeFiles::linkStat(app.path(), env.deviceOverride).has_value();
    if (includeApp || !bundleGone) {
        const auto use = includeApp ? UninstallGuard::BundleUse::removal : UninstallGuard::BundleUse::identity;
        if (const auto refusal = guard.bundleRefusal(plan, use)) {
            CLOG_ERROR(QStringLiteral("Uninstall: app bundle refused — ") + safe(*refusal));
            return {UninstallError::appDeleteFailed(*refusal), BundleRoute::kept};
        }
    }
    if (!includeApp)
        return {std::nullopt, BundleRoute::kept};
    // An instance this user cannot end would keep writing into the bundle while it goes: no
    // password ends it either, the administrator's helper only deletes.
    if (const auto running = runningBlocker(app, env)) {
        CLOG_ERROR(QStringLiteral("Uninstall: app bundle kept whole — ") + safe(running->reason()));
        return {UninstallError::appDeleteFailed(running->reason()), BundleRoute::kept};
    }
    const auto blocker = removalBlocker(app.path(), env);
    if (blocker && blocker->cause == RemovalBlocker::Cause::stopped)
        return {std::nullopt, BundleRoute::kept, true};
    if (!blocker)
        return {std::nullopt, BundleRoute::plain};
    if (!blocker->administratorClears()) {
        // Root cannot pass it either: the administrator is not asked.
        const QString why = blocker->text() + QStringLiteral("，") + blocker->remedy();
        CLOG_ERROR(QStringLiteral("Uninstall: app bundle kept whole — ") + safe(why));
        return {UninstallError::appDeleteFailed(why), BundleRoute::kept};
    }
    // All of it goes to the administrator: a plain attempt would empty what it may of it.
    const auto unavailable = route.unavailable(app.path());
    if (!unavailable)
        return {std::nullopt, BundleRoute::administrator};
    const QString why = blocker->text() + QStringLiteral("，且") + unavailable->why;
    CLOG_ERROR(QStringLiteral("Uninstall: app bundle kept whole — ") + safe(why));
    return {UninstallError::appDeleteFailed(why, EACCES), BundleRoute::kept};
}

void quitApplication(const UninstallPlan& plan, const UninstallEnvironment& env, const UninstallGuard& guard)
{
    terminateProcesses(plan.app, env);
    for (const ResidualItem& item : plan.residuals) {
        if (item.kind != ResidualKind::launchItem || !item.path().toLower().endsWith(QLatin1String(".plist")))
            continue;
        if (leftoverRefusal(item, plan, guard))
            continue;
        bootoutLaunchItem(item.path(), env);
    }
}

LeftoverPass removeLeftovers(const UninstallPlan& plan, const UninstallEnvironment& env, const UninstallGuard& guard,
                             const AdminRoute& route)
{
    LeftoverPass pass;
    for (qsizetype i = 0; i < plan.residuals.size(); ++i) {
        const ResidualItem& item = plan.residuals.at(i);
        if (pass.stopped || stopping(env)) {
            pass.stopped = true;
            pass.outcomes << ItemOutcome{item.url, Status::skipped, {}, 0, 0};
            continue;
        }
        if (const auto refusal = leftoverRefusal(item, plan, guard)) {
            CLOG_ERROR(QStringLiteral("Uninstall: residual delete refused — ") + safe(item.path()) + QStringLiteral(": ")
                       + safe(UninstallError::appDeleteFailed(*refusal).description()));
            pass.outcomes << ItemOutcome{item.url, Status::refused, *refusal, 0, 0};
            continue;
        }
        // What this user may not take out of its folder, or not all of what it holds, is not
        // emptied first: the administrator takes it whole, or it stays whole. It is walked to its
        // depth as the removal walks it. A mark keeps the administrator out too, whatever the
        // kernel would have said first when the removal was tried.
        const auto obstacle = SafeFiles::linkStat(item.path(), env.deviceOverride)
            ? SafeFiles::removalObstacle(item.path(), env.deviceOverride, env.mounts, env.stopRequested)
            : std::nullopt;
        if (obstacle && obstacle->kind == SafeFiles::Obstacle::Kind::stopped) {
            // The end came during the check: nothing of it was touched.
            pass.stopped = true;
            pass.outcomes << ItemOutcome{item.url, Status::skipped, {}, 0, 0};
            continue;
        }
        if (obstacle) {
            const auto unavailable = obstacle->rootPasses() ? route.unavailableReason(item.path()) : std::nullopt;
            if (obstacle->rootPasses() && !unavailable) {
                pass.forAdministrator << i;
                pass.outcomes << awaitingAdministrator(item.url);
                continue;
            }
            pass.outcomes << keptWhole(item, *obstacle, unavailable, env);
            continue;
        }
        ItemOutcome done = plainRemove(item.url, item.identity, env);
        // Out of its place and not emptied: it stays aside, told, for a later sweep; the
        // administrator is not asked for what is no longer where the plan saw it.
        settleSetAsideLeftover(done, env);
        if (done.status == Status::stopped)
            pass.stopped = true;
        else if (deniedByRights(done) && done.setAsidePath.isEmpty()) {
            if (const auto unavailable = route.unavailableReason(item.path())) {
                if (env.admin)
                    CLOG_ERROR(QStringLiteral("Uninstall: no administrator route for ") + safe(item.path()) + QStringLiteral(" — ")
                               + *unavailable);
            } else {
                pass.forAdministrator << i;
            }
        }
        pass.outcomes << done;
    }
    return pass;
}

void removeBundle(const UninstallPlan& plan, BundleRoute how, LeftoverPass& leftovers, const UninstallEnvironment& env,
                  const UninstallGuard& guard, const AdminRoute& route, UninstallOutcome& outcome)
{
    const AppItem& app = plan.app;
    if (how == BundleRoute::kept)
        CLOG_INFO(QStringLiteral("Uninstall: app bundle skipped (未勾选应用本体)"));
    // Once the program is ending nothing new starts: no prompt, and the bundle stays whole.
    if (leftovers.stopped || stopping(env)) {
        leftovers.stopped = true;
        for (const qsizetype i : std::as_const(leftovers.forAdministrator))
            leftovers.outcomes[i].status = Status::skipped;
        leftovers.forAdministrator.clear();
        if (how != BundleRoute::kept)
            outcome.result.appOutcome = ItemOutcome{app.url, Status::skipped, {}, 0, 0};
        return;
    }

    std::optional<ItemOutcome> bundle;
    if (how != BundleRoute::kept) {
        // Looked for again as late as can be: a copy that forked as it was asked to end, or that
        // something outside the bundle started again, would write into it while it goes.
        terminateProcesses(app, env);
        // Remembered first: should the removal stop part-way, what is left is still this application.
        if (const auto stat = SafeFiles::linkStat(app.path(), env.deviceOverride))
            guard.rememberRemnant(app.path(), FileIdentity{stat->device, stat->inode},
                                  guard.remnantIdentifier(app.path()).value_or(app.bundleIdentifier));
        bundle = how == BundleRoute::administrator ? awaitingAdministrator(app.url)
                                                   : plainRemove(app.url, plan.appIdentity, env, true);
    }
    // A plain removal denied after all (the bundle changed since the check) may still go to the
    // administrator, whole or what is left of it.
    // Not once it left its place: the helper takes bundles where they are installed, and would find
    // nothing there.
    const bool bundleToAdministrator =
        bundle && bundle->setAsidePath.isEmpty() && deniedByRights(*bundle) && route.serves(app.path());
    QList<ItemOutcome> batch;
    if (bundleToAdministrator) {
        CLOG_ERROR(QStringLiteral("Uninstall: app delete failed — ") + safe(describe(*bundle))
                   + QStringLiteral("；尝试管理员提权直接删除"));
        // The bundle first: the helper deletes the rest only once the bundle is gone.
        batch << *bundle;
    }
    for (const qsizetype i : std::as_const(leftovers.forAdministrator))
        batch << leftovers.outcomes.at(i);
    if (!batch.isEmpty()) {
        const qsizetype first = bundleToAdministrator ? 1 : 0;
        const auto remains = [&](qsizetype k) {
            if (k < first)
                return stillTheBundle(plan, env);
            const ResidualItem& item = plan.residuals.at(leftovers.forAdministrator.at(k - first));
            const auto there = SafeFiles::linkStat(item.path(), env.deviceOverride);
            return there && !holdsAnother(there, item.identity);
        };
        const QList<ItemOutcome> done = adminDeleteAll(batch, remains, env);
        for (qsizetype k = 0; k < leftovers.forAdministrator.size(); ++k) {
            const qsizetype i = leftovers.forAdministrator.at(k);
            ItemOutcome settled = done.at(first + k);
            // The helper takes a leftover out of its place first too: what it could not empty
            // lies beside it.
            const ResidualItem& item = plan.residuals.at(i);
            if (!settled.succeeded() && !SafeFiles::linkStat(item.path(), env.deviceOverride)) {
                settled.setAsidePath = setAsideRemains(item.path(), item.identity, env).value_or(QString());
                settleSetAsideLeftover(settled, env);
            }
            leftovers.outcomes[i] = settled;
        }
        leftovers.forAdministrator.clear();
        if (bundleToAdministrator) {
            ItemOutcome settled = done.first();
            settled.removedEntries = bundle->removedEntries;
            bundle = settled;
        }
    }
    if (bundle)
        settleBundle(plan, *bundle, bundleToAdministrator, env, guard, outcome);
}

bool removeDockTiles(const AppItem& app, const UninstallEnvironment& env)
{
    if (!env.dock)
        return false;
    const auto tiles = env.dock->persistentApps();
    if (!tiles)
        return false;
    const DockPruneResult pruned = pruneDockTiles(*tiles, app);
    if (pruned.removed == 0 || !env.dock->setPersistentApps(pruned.kept))
        return false;
    env.dock->restartDock();
    CLOG_INFO(QStringLiteral("Uninstall: removed Dock icon for ") + safe(app.name) + QStringLiteral(" (persistent-apps ")
              + QString::number(tiles->size()) + QStringLiteral(" → ") + QString::number(pruned.kept.size()) + u')');
    return true;
}

void reportOutcome(const UninstallPlan& plan, bool includeApp, const LeftoverPass& leftovers, UninstallOutcome& outcome)
{
    UninstallResult& result = outcome.result;
    // What an end cut short stays: named in one line, the application first (it stays whole), then
    // the first leftovers and how many there are in all, however many the receipt listed.
    QStringList left;
    qsizetype leftCount = 0;
    if (includeApp && !result.appDeleted) {
        left << safe(result.appSetAsidePath.isEmpty() ? plan.app.path() : result.appSetAsidePath);
        ++leftCount;
    }
    for (qsizetype i = 0; i < leftovers.outcomes.size(); ++i) {
        const ItemOutcome& done = leftovers.outcomes.at(i);
        if (done.succeeded()) {
            ++result.deletedCount;
        } else if (done.status == Status::stopped || done.status == Status::skipped) {
            if (++leftCount <= kNamedInNote)
                left << safe(done.setAsidePath.isEmpty() ? plan.residuals.at(i).path() : done.setAsidePath);
        } else {
            const QString path = plan.residuals.at(i).path();
            result.failedURLs.append(done.url);
            // Refusals by the guard were logged in its words already.
            if (done.status != Status::refused)
                CLOG_ERROR(QStringLiteral("Uninstall: residual delete failed — ") + safe(path) + QStringLiteral(": ")
                           + safe(describe(done)));
        }
        result.residualOutcomes.append(done);
    }
    if (result.stopped || leftovers.stopped) {
        result.stopped = true;
        CLOG_WARN(QStringLiteral("卸载被终止 — 程序正在退出，以下项目未删除：") + firstNamesAndCount(left, leftCount));
    }
    CLOG_INFO(QStringLiteral("Uninstall: done — ") + safe(plan.app.name) + QStringLiteral(", residuals ")
              + QString::number(result.deletedCount) + QStringLiteral(" deleted / ")
              + QString::number(result.failedURLs.size()) + QStringLiteral(" failed"));
}

UninstallOutcome executeUninstall(const UninstallPlan& given, bool includeApp, const UninstallEnvironment& env,
                                  const UninstallGuard& guard, const AdminRoute& route)
{
    UninstallOutcome outcome;
    // The bundle as it lies on disk: its folder reached without links, the bundle itself as named.
    UninstallPlan plan = given;
    plan.app = withResolvedFolder(given.app);
    if (isProtectedApp(given.app, env) || isProtectedApp(plan.app, env)) {
        outcome.error = UninstallError::protectedApp();
        return outcome;
    }
    CLOG_INFO(QStringLiteral("Uninstall: start — ") + safe(plan.app.name) + QStringLiteral(" (")
              + safe(plan.app.bundleIdentifier) + QStringLiteral("), includeApp=")
              + (includeApp ? QStringLiteral("true") : QStringLiteral("false")));

    const BundleCheck check = recheckBundle(plan, includeApp, env, guard, route);
    if (check.error || check.stopped) {
        outcome.error = check.error;
        LeftoverPass untouched;
        untouched.stopped = check.stopped;
        for (const ResidualItem& item : plan.residuals)
            untouched.outcomes.append(ItemOutcome{item.url, Status::skipped, {}, 0, 0});
        if (check.stopped) {
            // Cut short before anything went: told like any other uninstall the end cut short.
            if (includeApp)
                outcome.result.appOutcome = ItemOutcome{plan.app.url, Status::skipped, {}, 0, 0};
            reportOutcome(plan, includeApp, untouched, outcome);
        } else {
            outcome.result.residualOutcomes = untouched.outcomes;
        }
        return outcome;
    }
    if (!stopping(env))
        quitApplication(plan, env, guard);
    LeftoverPass leftovers = removeLeftovers(plan, env, guard, route);
    removeBundle(plan, check.route, leftovers, env, guard, route, outcome);
    // An application that stays keeps its Dock tile.
    if (!outcome.error && !outcome.result.stopped && !leftovers.stopped)
        outcome.result.dockTilesRemoved = removeDockTiles(given.app, env);
    reportOutcome(plan, includeApp, leftovers, outcome);
    return outcome;
}

} // namespace corvanta::Uninstall
