/*
 * Decides what the privileged delete helper may remove, and carries out its removals.
 * adminHelperRun takes each requested path through adminHelperDelete. That first rejects paths
 * whose bytes do not round-trip, then asks adminHelperRefusal whether the place is allowed: a
 * bundle directly in an application folder, or a leftover inside a scan folder. It then asks
 * removalBlocker whether anything in the tree would stop a whole removal, and only then removes.
 * RemovalBlocker and the text helpers turn obstacles into messages, and AdminRoute tells the
 * caller beforehand whether the helper can serve a path.
 */
#include "Services/UninstallAdminCheck.h"

#include "Platform/AdminDeleter.h"
#include "Platform/SafeFiles.h"
#include "Services/UninstallBundleWhole.h"
#include "Services/UninstallExecution.h"
#include "Services/UninstallTargets.h"
#include "Support/Constants.h"

#include <QFile>
#include <QLocale>


namespace corvanta::Uninstall {

namespace {

// The bundle rule of the helper for a folder named "*.app" directly in an application folder.
std::optional<QString> bundleRefusal(const QString& p, const UninstallGuard& guard)
{
    const UninstallEnvironment& env = guard.environment();
    const QString notABundle = QStringLiteral("不是应用程序包：") + p;
    // The bundle's own description, not one a link lends it from elsewhere.
    const auto contents = SafeFiles::linkStat(p + QStringLiteral("/Contents"), env.deviceOverride);
    const auto info = SafeFiles::linkStat(p + QStringLiteral("/Contents/Info.plist"), env.deviceOverride);
    if (!contents || !contents->isDirectory() || !info || !info->isRegular())
        return notABundle;
    // The bundle must read with a non-empty info dictionary and a non-blank identifier; anything
    // less is refused as not a bundle.
    const auto bundle = env.bundles ? env.bundles->bundle(p) : std::nullopt;
    if (!bundle || bundle->info.isEmpty() || isBlankIdentifier(bundle->identifier))
        return notABundle;
    // A plan with only the URL and identifier set, enough for the protected-app test and the
    // guard's bundle rules.
    UninstallPlan plan;
    plan.app.url = QUrl::fromLocalFile(p);
    plan.app.bundleIdentifier = bundle->identifier;
    if (isProtectedApp(plan.app, env))
        return QStringLiteral("系统应用与 Corvanta 自身不允许卸载");
    return guard.bundleRefusal(plan);
}

// For what no password passes: what lies on the path, to follow its name, and what the user can
// do about it. Nothing for what an administrator's rights clear.
struct FixedWords {
    QString there;
    QString remedy;
};
// Causes an administrator's rights clear, and stopped, get empty words; an empty `there` sends
// leftoverBlockedWhere to the full text().
FixedWords fixedWords(RemovalBlocker::Cause cause)
{
    using Cause = RemovalBlocker::Cause;
    switch (cause) {
    case Cause::fixedFlag:
        return {QStringLiteral(" 带有不可更改标记（immutable 或 append-only）"),
                QStringLiteral("输入密码也无法删除它；请先清除该标记（chattr -i -a）")};
    case Cause::readOnlyFileSystem:
        return {QStringLiteral(" 所在的文件系统以只读方式挂载"), QStringLiteral("输入密码也无法删除；请先以可写方式重新挂载")};
    case Cause::otherFileSystem:
        return {QStringLiteral(" 位于另一个文件系统上（子卷或挂载点）"),
                QStringLiteral("为保护其中的数据，输入密码也不会删除；请先卸载它或将其移出应用")};
    case Cause::tooLarge:
        return {QStringLiteral(" 层级或项目过多，无法事先确认能否完整删除"), QStringLiteral("请先手动删除其中过深或过多的部分")};
    case Cause::tooManyFolders:
        // The limit is printed with English digit grouping.
        return {QStringLiteral(" 内的文件夹超过 ") + QLocale(QLocale::English).toString(SafeFiles::kMaxRemovalFolders)
                    + QStringLiteral(" 个，无法事先确认能否完整删除"),
                QStringLiteral("请先手动删除其中过深或过多的部分")};
    case Cause::folderLocked:
    case Cause::stickyFolder:
    case Cause::unreadable:
    case Cause::unexaminable:
    case Cause::stopped:
        break;
    }
    return {};
}

} // namespace

UninstallRoots adminHelperRoots(const QString& home, const QString& ownBundle)
{
    UninstallRoots roots;
    // The home is standardized and resolved first, so scan folders are built from its real path.
    roots.home = canonicalPath(standardizePath(home, QString()));
    for (const QString& folder : AppConstants::scanDirectories(roots.home)) {
        const QString text = standardizePath(folder, roots.home);
        // A scan folder is kept only when its standardized path is already canonical, so one
        // reached through a symbolic link is no application folder; a repeat is kept once.
        if (canonicalPath(text) == text && !roots.applicationFolders.contains(text))
            roots.applicationFolders << text;
    }
    roots.ownBundle = ownBundle;
    // The program's own state folders, under the resolved home.
    for (const char* own : {"/.local/share/Corvanta", "/.local/state/Corvanta", "/.config/Corvanta", "/.cache/Corvanta"})
        roots.ownStateFolders << roots.home + QString::fromLatin1(own);
    return roots;
}

std::optional<quint32> parseUserId(const char* text)
{
    // Null and empty text give nothing.
    if (!text || !*text)
        return std::nullopt;
    quint64 value = 0;
    for (const char* c = text; *c; ++c) {
        // Only decimal digits, at most ten: quint64 holds 9,999,999,999, so the sum cannot
        // overflow, and signs or spaces are refused. "4294967294" passes, "4294967295" does not.
        if (*c < '0' || *c > '9' || c - text >= 10)
            return std::nullopt;
        value = value * 10 + quint64(*c - '0');
    }
    // (uid_t)-1 means "no user" to the system's calls.
    if (value >= 0xffffffffULL)
        return std::nullopt;
    return quint32(value);
}

std::optional<QString> adminHelperRefusal(const QString& path, const UninstallGuard& guard, bool* isBundle,
                                          PathFacts* facts)
{
    // isBundle starts false on every path, refusals included.
    if (isBundle)
        *isBundle = false;
    // The guard's general checks come first; `facts`, when given, caches file lookups across the
    // checks of one path.
    if (const auto refusal = guard.basicRefusal(path, facts))
        return refusal;
    const UninstallEnvironment& env = guard.environment();
    const QString p = standardizePath(path, env.roots.home);
    // The path must already be in standard form, so the path judged is the path removed.
    if (p != path)
        return QStringLiteral("拒绝删除非规范路径：") + p;

    const QString parent = parentOf(p);
    const auto info = facts ? facts->linkStat(p) : SafeFiles::linkStat(p, env.deviceOverride);
    // A directory named "*.app" in any case, whose parent is an application folder, is judged by
    // the bundle rules alone, whatever they decide; it never falls through to the leftover rules.
    if (info && info->isDirectory() && p.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)) {
        for (const QString& folder : env.roots.applicationFolders) {
            if (standardizePath(folder, env.roots.home) != parent)
                continue;
            if (isBundle)
                *isBundle = true;
            return bundleRefusal(p, guard);
        }
    }

    // Anything else only inside the Library folders the scan searches: never the home itself,
    // the user's documents, keychains or mail, nor the system's folders.
    const QString scanFolder = guard.scanFolderHolding(p);
    // An empty result means no scan folder holds the path. Below, only the components under the
    // scan folder S are tested: S/x/Apple/y and S/COM.APPLE.z are refused, S/x/AppleTV is not.
    if (scanFolder.isEmpty())
        return QStringLiteral("拒绝删除扫描范围之外的路径：") + p;
    // Nothing at any depth below the system's own items.
    for (const QStringView part : QStringView(p).mid(scanFolder.size() + 1).tokenize(u'/', Qt::SkipEmptyParts))
        if (part.startsWith(QLatin1String("com.apple."), Qt::CaseInsensitive) || part == QLatin1String("Apple"))
            return QStringLiteral("拒绝删除受保护目录：") + p;

    // The guard's residual rules, given these four kinds of match evidence.
    return guard.residualRefusalOnAny(p,
                                      {MatchEvidence::bundleIdentifier, MatchEvidence::containerMetadata,
                                       MatchEvidence::launchProgram, MatchEvidence::packageReceipt},
                                      facts);
}

int adminHelperDelete(const QByteArray& bytes, const UninstallGuard& guard, QString& why, bool* isBundle)
{
    if (isBundle)
        *isBundle = false;
    const QString path = QFile::decodeName(bytes);
    // Bytes that do not survive decoding and re-encoding are refused, so the checks below judge
    // exactly the path that would be removed.
    if (QFile::encodeName(path) != bytes) {
        why = QStringLiteral("拒绝删除含无效字符编码的路径");
        return AdminHelperExit::refused;
    }
    if (const auto refusal = adminHelperRefusal(path, guard, isBundle)) {
        why = *refusal;
        return AdminHelperExit::refused;
    }
    // Whole or not at all: what even root cannot remove (a mark, another file system inside) is
    // found before anything goes, not half-way through the tree.
    if (const auto blocker = removalBlocker(path, guard.environment())) {
        why = blocker->text();
        return AdminHelperExit::refused;
    }
    // A bundle or a leftover leaves its place before anything in it goes, as the plain removal
    // does: whatever writes into it, no application is left without its Info.plist, and no
    // leftover emptied in part where it was.
    const auto remove = isBundle && *isBundle ? removeBundleWhole : removeLeftoverWhole;
    const SafeFiles::RemoveOutcome outcome = remove(path, std::nullopt, guard.environment().deviceOverride, {}, {});
    why = outcome.message;
    switch (outcome.status) {
    case SafeFiles::RemoveOutcome::Status::removed:
    case SafeFiles::RemoveOutcome::Status::missing:
        // A path already gone counts as deleted.
        return AdminHelperExit::deleted;
    case SafeFiles::RemoveOutcome::Status::refused:
        return AdminHelperExit::refused;
    case SafeFiles::RemoveOutcome::Status::failed:
    case SafeFiles::RemoveOutcome::Status::stopped: // the helper is never asked to stop
        break;
    }
    return AdminHelperExit::failed;
}

int adminHelperRun(const QByteArrayList& paths, const UninstallGuard& guard, QByteArray& report, QStringList& why)
{
    // Ranks deleted below refused below failed; a skipped path counts as failed.
    int worst = AdminHelperExit::deleted;
    bool bundleKept = false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        int status = AdminHelperReport::skipped;
        QString reason;
        // Once a bundle is refused or fails, every later path is skipped without being examined.
        if (!bundleKept) {
            bool isBundle = false;
            status = adminHelperDelete(paths.at(i), guard, reason, &isBundle);
            bundleKept = isBundle && status != AdminHelperExit::deleted;
        }
        // One report line per path, by its index, whatever its status.
        report += AdminHelperReport::line(status, i);
        if (status != AdminHelperExit::deleted)
            why << QString::number(i) + QStringLiteral(": ")
                    + (status == AdminHelperReport::skipped ? QStringLiteral("skipped") : reason);
        // Failed outranks refused: a refusal touched nothing.
        if (status == AdminHelperExit::refused && worst == AdminHelperExit::deleted)
            worst = AdminHelperExit::refused;
        else if (status == AdminHelperExit::failed || status == AdminHelperReport::skipped)
            worst = AdminHelperExit::failed;
    }
    // E.g. refused then deleted gives refused; refused, failed, refused gives failed.
    return worst;
}

bool userMayRemove(const QString& path, const UninstallEnvironment& env)
{
    // Removable by the user when SafeFiles finds no obstacle to this entry against env.mounts.
    return !SafeFiles::entryObstacle(path, env.mounts);
}

QString RemovalBlocker::text() const
{
    // Shortened for display; the causes fixedWords covers read as the path followed by their
    // words.
    const QString path = shortenedPath(this->path);
    switch (cause) {
    case Cause::folderLocked:
        return QStringLiteral("当前用户无权修改文件夹 ") + path;
    case Cause::stickyFolder:
        return QStringLiteral("文件夹 ") + path + QStringLiteral(" 设有粘滞位，其中他人的项目只能由其所有者删除");
    case Cause::unreadable:
        return QStringLiteral("无法读取文件夹 ") + path;
    case Cause::unexaminable:
        return QStringLiteral("无法读取 ") + path + QStringLiteral(" 的信息");
    case Cause::fixedFlag:
    case Cause::readOnlyFileSystem:
    case Cause::otherFileSystem:
    case Cause::tooLarge:
    case Cause::tooManyFolders:
        return path + whatIsThere();
    case Cause::stopped:
        return QStringLiteral("程序正在退出，检查未完成");
    }
    return path;
}

bool RemovalBlocker::administratorClears() const
{
    // Exactly the causes fixedWords leaves blank, apart from stopped, which no rights clear.
    return cause == Cause::folderLocked || cause == Cause::stickyFolder || cause == Cause::unreadable
        || cause == Cause::unexaminable;
}

QString RemovalBlocker::remedy() const { return fixedWords(cause).remedy; }

RemovalBlocker blockerOf(const SafeFiles::Obstacle& found)
{
    using Kind = SafeFiles::Obstacle::Kind;
    using Cause = RemovalBlocker::Cause;
    // Each obstacle kind maps to one cause; the initial value only covers a kind outside the
    // switch.
    Cause cause = Cause::folderLocked;
    switch (found.kind) {
    case Kind::noRights:
        cause = Cause::folderLocked;
        break;
    case Kind::readOnly:
        cause = Cause::readOnlyFileSystem;
        break;
    case Kind::sticky:
        cause = Cause::stickyFolder;
        break;
    case Kind::unreadable:
        cause = Cause::unreadable;
        break;
    case Kind::unexaminable:
        cause = Cause::unexaminable;
        break;
    case Kind::fixedMark:
        cause = Cause::fixedFlag;
        break;
    case Kind::otherDevice:
        cause = Cause::otherFileSystem;
        break;
    case Kind::tooLarge:
        cause = Cause::tooLarge;
        break;
    case Kind::tooManyFolders:
        cause = Cause::tooManyFolders;
        break;
    case Kind::stopped:
        cause = Cause::stopped;
        break;
    }
    return RemovalBlocker{found.path, cause};
}

std::optional<RemovalBlocker> removalBlocker(const QString& path, const UninstallEnvironment& env)
{
    // stopRequested lets the walk end early, reported as Cause::stopped.
    const auto found = SafeFiles::removalObstacle(path, env.deviceOverride, env.mounts, env.stopRequested);
    if (!found)
        return std::nullopt;
    return blockerOf(*found);
}

QString RemovalBlocker::whatIsThere() const { return fixedWords(cause).there; }

QString leftoverBlockedWhere(const QString& names, const QString& path, const RemovalBlocker& blocker)
{
    const QString what = blocker.whatIsThere();
    // A cause with no fixed words is given in full through text().
    if (what.isEmpty())
        return names + QStringLiteral("：") + blocker.text();
    // The blocker is the leftover itself: its name followed by what is there.
    if (blocker.path == path)
        return names + what;
    // Deep inside it: named by its own path, where it has to be cleared.
    if (isInside(blocker.path, path))
        return names + QStringLiteral(" 中的 ") + blocker.text();
    // The mark or the mount is on the folder above: that is where it has to be cleared.
    return names + QStringLiteral(" 所在的文件夹 ") + blocker.text();
}

QString leftoverKeptText(const QString& path, const RemovalBlocker& blocker)
{
    // The name is the last path component: "/a/b/c" gives "c".
    const QString where = leftoverBlockedWhere(path.mid(path.lastIndexOf(u'/') + 1), path, blocker);
    // A leftover is not an application to move things out of.
    const QString remedy = blocker.cause == RemovalBlocker::Cause::otherFileSystem
        ? QStringLiteral("为保护其中的数据，输入密码也不会删除；请先卸载其中的挂载点或子卷")
        : blocker.remedy();
    // Joined with a comma only when there is a remedy.
    return remedy.isEmpty() ? where : where + QStringLiteral("，") + remedy;
}

AdminRoute::AdminRoute(const UninstallEnvironment& env) : m_env(env)
{
    // The helper's roots replace the usual ones before the guard is built from m_env, so the guard
    // judges by the helper's roots.
    if (env.adminRoots)
        m_env.roots = *env.adminRoots;
    m_guard = std::make_unique<UninstallGuard>(m_env);
}

std::optional<AdminRoute::Unavailable> AdminRoute::unavailable(const QString& path, PathFacts* facts) const
{
    // Whether the route exists at all comes first; only then is the location judged.
    if (auto none = routeUnavailable())
        return none;
    return locationRefused(path, facts);
}

std::optional<AdminRoute::Unavailable> AdminRoute::routeUnavailable() const
{
    if (!m_env.admin)
        return Unavailable{false, QStringLiteral("本次运行未启用管理员授权")};
    switch (m_env.admin->availability()) {
    case AdminDeleter::Availability::noPkexec:
        return Unavailable{false, QStringLiteral("本机没有安装 pkexec，无法弹出管理员授权框")};
    case AdminDeleter::Availability::noHelper:
        return Unavailable{false, QStringLiteral("未找到 Corvanta 的管理员删除工具 corvanta-admin-delete")};
    case AdminDeleter::Availability::ready:
        break;
    }
    return std::nullopt;
}

std::optional<AdminRoute::Unavailable> AdminRoute::locationRefused(const QString& path, PathFacts* facts) const
{
    // Only whether the helper refuses matters; its specific reason gives way to one fixed message.
    if (adminHelperRefusal(path, *m_guard, nullptr, facts))
        return Unavailable{true, QStringLiteral("管理员删除工具只删除应用程序文件夹中的应用和资源库中的残留，不处理此位置")};
    return std::nullopt;
}

QString AdminRoute::unavailableTitle(const Unavailable& reason)
{
    // The password would be asked for and given in vain: that is not a missing authorisation.
    return reason.locationRefused ? QStringLiteral("管理员删除工具不处理此位置") : QStringLiteral("无法取得管理员授权");
}

} // namespace corvanta::Uninstall
