#include "Services/UninstallScan.h"

#include "Platform/FileRead.h"
#include "Platform/PropertyList.h"
#include "Platform/SafeFiles.h"
#include "Services/UninstallMatching.h"
#include "Services/UninstallReceipts.h"
#include "Services/UninstallRivals.h"
#include "Services/UninstallTargets.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <set>

namespace corvanta::Uninstall {

namespace {

struct Collected {
    ResidualKind kind;
    bool requiresAdmin;
    MatchEvidence evidence;
};

// The collection the passes share: outermost folder wins, the first kind found for a path stays.
// A path is compared with the collected ones that could enclose it (its own folders) and with
// those it could enclose (the range of paths below it), never with the whole collection: an
// installer receipt names tens of thousands of files.
class Collection {
public:
    Collection(const AppItem& app, const UninstallGuard& guard, const QString& home, PathFacts& facts)
        : m_appPath(app.path()), m_guard(guard), m_home(home), m_facts(facts)
    {
        m_plan.app = app;
    }

    void collect(const QString& path, ResidualKind kind, bool requiresAdmin, MatchEvidence evidence)
    {
        if (!m_guard.isSafeResidual(path, m_appPath, &m_facts))
            return;
        const QString std = standardizePath(path, m_home);
        if (m_info.contains(std) || isEnclosed(std))
            return;
        if (const auto refusal = refusalOf(std, evidence)) {
            // A leftover kept for what is mounted at or in it is listed, to be shown kept with
            // where the mount is; other refusals are structural and say nothing the user could
            // act on.
            if (refusal != m_guard.mountRefusal(std, &m_facts))
                return;
            m_heldByMounts.insert(std, m_facts.isMountPoint(std) ? std : m_facts.mountInside(std).value_or(std));
        }
        const QString below = std + u'/';
        for (auto it = m_live.lower_bound(below); it != m_live.end() && it->startsWith(below);) {
            m_liveSet.remove(*it);
            it = m_live.erase(it);
        }
        m_live.insert(std);
        m_liveSet.insert(std);
        m_info.insert(std, Collected{kind, requiresAdmin, evidence});
    }

    // The paths collected, in path order.
    QStringList paths() const { return QStringList(m_live.cbegin(), m_live.cend()); }
    const QHash<QString, QString>& heldByMounts() const { return m_heldByMounts; }
    Collected info(const QString& path) const
    {
        return m_info.value(path, Collected{ResidualKind::other, false, MatchEvidence::nameVariant});
    }

private:
    bool isEnclosed(const QString& path) const
    {
        for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/', slash - 1))
            if (m_liveSet.contains(path.left(slash)))
                return true;
        return false;
    }

    // What the execution's guard would refuse is not offered at all.
    std::optional<QString> refusalOf(const QString& path, MatchEvidence evidence) const
    {
        if (auto refusal = m_guard.basicRefusal(path, &m_facts))
            return refusal;
        ResidualItem item;
        item.url = QUrl::fromLocalFile(path);
        item.evidence = evidence;
        return m_guard.residualRefusal(item, m_plan, &m_facts);
    }

    QString m_appPath;
    const UninstallGuard& m_guard;
    QString m_home;
    PathFacts& m_facts;
    UninstallPlan m_plan; // what the guard's rules read of a plan: the application
    std::set<QString> m_live;  // in path order, for the range of paths below a new one
    QSet<QString> m_liveSet;   // the same, for looking up the folders above a new one
    QHash<QString, QString> m_heldByMounts; // a leftover and the mount at or inside it
    QHash<QString, Collected> m_info; // every path ever collected, also those an enclosing one took
};

QString joined(const QString& folder, const QString& name) { return folder + u'/' + name; }

// The folder as listed must be the folder itself: a scan folder reached through a link is skipped.
bool isPlainFolder(const QString& folder, const SafeFiles::DeviceOverride& deviceOverride)
{
    const auto info = SafeFiles::linkStat(folder, deviceOverride);
    if (!info || !info->isDirectory())
        return false;
    const auto real = SafeFiles::realPath(folder);
    return real && *real == folder;
}

// Whether another bundle claims anything at any depth inside `folder`, by the tests the folder's
// own name was taken by: such a folder is never offered whole, whatever its own name says.
bool holdsClaimed(const MatchContext& ctx, Rivals& rivals, const QString& folder, bool byName, bool byID,
                  const UninstallEnvironment& env)
{
    return SafeFiles::anyNameBelow(
        folder,
        [&](const QString& name) {
            const QString norm = normalizedName(name);
            const int own = std::max(byName ? ctx.nameScore(name, norm) : 0, byID ? ctx.bundleScore(norm) : 0);
            return rivals.claim(name, norm, std::max<int>(own, looseMatch), byName, byID);
        },
        env.deviceOverride, env.mounts);
}

// One level inside a folder this application shares with others (its vendor's, or one named like
// it that holds another's data): the entries it alone claims.
void collectOwnEntries(const MatchContext& ctx, Rivals& rivals, Collection& collection, const QString& folder,
                       const ScanTarget& row, const UninstallEnvironment& env)
{
    if (SafeFiles::isMountPoint(folder, env.deviceOverride, env.mounts))
        return; // something mounted there: another disk's folders are not looked into
    const auto inner = listFolderNames(folder);
    for (const QString& sub : inner.value_or(QStringList())) {
        const QString subNorm = normalizedName(sub);
        const int subName = row.matchName ? ctx.nameScore(sub, subNorm) : 0;
        const int subID = row.matchBundleID ? ctx.bundleScore(subNorm) : 0;
        if ((!subName && !subID) || rivals.claim(sub, subNorm, std::max(subName, subID), row.matchName, row.matchBundleID))
            continue;
        const QString path = joined(folder, sub);
        const auto info = SafeFiles::linkStat(path, env.deviceOverride);
        if (info && info->isDirectory() && holdsClaimed(ctx, rivals, path, row.matchName, row.matchBundleID, env))
            continue;
        collection.collect(path, row.kind, row.requiresAdmin, MatchEvidence::vendorFolder);
    }
}

void scanTargetsPass(const MatchContext& ctx, Rivals& rivals, Collection& collection, const UninstallEnvironment& env,
                     QStringList& unsearchable)
{
    for (const ScanTarget& row : scanTargets(env.roots)) {
        if (row.kind == ResidualKind::launchItem)
            continue; // launch items go only on their own label or file name (launchItemsPass)
        // A folder that is there but cannot be listed as itself hides whatever it holds: the
        // user is told which.
        if (!isPlainFolder(row.path, env.deviceOverride)) {
            if (SafeFiles::linkStat(row.path, env.deviceOverride))
                unsearchable << row.path;
            continue;
        }
        const auto names = listFolderNames(row.path);
        if (!names) {
            unsearchable << row.path;
            continue;
        }
        for (const QString& name : *names) {
            if (row.suffix && !name.toLower().endsWith(*row.suffix))
                continue;
            const QString full = joined(row.path, name);
            const auto info = SafeFiles::linkStat(full, env.deviceOverride);
            if (!info)
                continue;
            const bool isFolder = info->isDirectory(); // a link is never a folder here
            if ((isFolder && row.onlyFile) || (!isFolder && !row.allowFile))
                continue;
            const QString norm = normalizedName(name);
            const int byName = row.matchName ? ctx.nameScore(name, norm) : 0;
            const int byID = row.matchBundleID ? ctx.bundleScore(norm) : 0;
            if (byName || byID) {
                if (rivals.claim(name, norm, std::max(byName, byID), row.matchName, row.matchBundleID))
                    continue;
                if (isFolder && holdsClaimed(ctx, rivals, full, row.matchName, row.matchBundleID, env))
                    collectOwnEntries(ctx, rivals, collection, full, row, env);
                else
                    collection.collect(full, row.kind, row.requiresAdmin, ctx.evidence(norm, byName, byID));
                continue;
            }
            if (row.kind == ResidualKind::crashReport && !isFolder && ctx.matchesCrashReport(norm)) {
                if (!rivals.claim(name, norm, looseMatch, true, false))
                    collection.collect(full, ResidualKind::crashReport, row.requiresAdmin, MatchEvidence::nameVariant);
                continue;
            }
            if (!row.allowCompanyDescent || !isFolder || !ctx.company || norm != *ctx.company)
                continue;
            collectOwnEntries(ctx, rivals, collection, full, row, env);
        }
    }
}

void containersPass(const AppItem& app, const MatchContext& ctx, Rivals& rivals, Collection& collection,
                    const UninstallEnvironment& env)
{
    const QString appPath = standardizePath(app.path(), env.roots.home);
    const QString containers = env.roots.homeLibrary() + QStringLiteral("/Containers");
    if (!isPlainFolder(containers, env.deviceOverride))
        return;
    const auto names = listFolderNames(containers);
    if (!names)
        return;
    QStringList found;
    for (const QString& entry : *names) {
        const QString folder = joined(containers, entry);
        const auto info = SafeFiles::linkStat(folder, env.deviceOverride);
        if (!info || !info->isDirectory())
            continue;
        const auto plist = readSmallPlist(joined(folder, QStringLiteral("Container.plist")));
        if (!plist)
            continue;
        const QVariant validation = plist->value(QStringLiteral("SandboxProfileDataValidationInfo"));
        if (validation.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant parameters = validation.toMap().value(QStringLiteral("SandboxProfileDataValidationParametersKey"));
        if (parameters.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap params = parameters.toMap();
        const QVariant bundle = params.value(QStringLiteral("application_bundle"));
        const QVariant dyld = params.value(QStringLiteral("application_dyld_paths"));
        QStringList candidates;
        if (bundle.typeId() == QMetaType::QString) {
            if (standardizePath(bundle.toString(), env.roots.home) == appPath)
                continue; // the application's own container is found by its identifier
            candidates << bundle.toString();
        }
        if (dyld.typeId() == QMetaType::QString)
            candidates << dyld.toString();
        for (const QString& candidate : std::as_const(candidates)) {
            if (isInside(standardizePath(candidate, env.roots.home), appPath)) {
                found << folder;
                break;
            }
        }
    }
    // A container is told apart by identifiers, as the containers folder is searched.
    for (const QString& folder : std::as_const(found))
        if (!holdsClaimed(ctx, rivals, folder, false, true, env))
            collection.collect(folder, ResidualKind::container, false, MatchEvidence::containerMetadata);
}

// The program a launch item starts: its "Program", else the first of its "ProgramArguments".
std::optional<QString> launchProgram(const QVariantMap& plist)
{
    const auto program = plist.constFind(QStringLiteral("Program"));
    if (program != plist.cend())
        return program->typeId() == QMetaType::QString ? std::optional<QString>(program->toString()) : std::nullopt;
    const QVariant arguments = plist.value(QStringLiteral("ProgramArguments"));
    if (arguments.typeId() != QMetaType::QVariantList && arguments.typeId() != QMetaType::QStringList)
        return std::nullopt;
    const QVariantList list = arguments.toList();
    if (list.isEmpty() || list.first().typeId() != QMetaType::QString)
        return std::nullopt;
    return list.first().toString();
}

// Whether `program` is a file inside the bundle being removed, by its text or by where it leads:
// once the bundle is gone, such an item starts nothing.
bool startsFromBundle(const QString& program, const QString& appPath, const QString& home,
                      const SafeFiles::DeviceOverride& deviceOverride)
{
    if (!program.startsWith(u'/') || appPath.isEmpty())
        return false;
    const QString path = standardizePath(program, home);
    if (!SafeFiles::linkStat(path, deviceOverride))
        return false;
    return isInside(path, appPath) || isInside(canonicalPath(path), canonicalPath(appPath));
}

// A launch item is this application's on its own word (its file name or its label is the
// application's identifier or an embedded helper's) or when the program it starts lies in the
// bundle; either way, only while no other bundle claims its label or file name. A program in a
// folder merely named after the application says nothing: that folder may be another's.
bool ownsLaunchItem(const MatchContext& ctx, Rivals& rivals, const QStringList& names, bool programInBundle)
{
    bool exact = programInBundle;
    for (const QString& name : names)
        exact = exact || ctx.bundleIDKeywords.contains(normalizedName(name));
    if (!exact)
        return false;
    for (const QString& name : names) {
        const QString norm = normalizedName(name);
        const int own = ctx.bundleIDKeywords.contains(norm) ? int(exactMatch) : std::max(ctx.nameScore(name, norm), ctx.bundleScore(norm));
        if (rivals.claim(name, norm, std::max<int>(own, looseMatch), true, true))
            return false;
    }
    return true;
}

void launchItemsPass(const AppItem& app, const MatchContext& ctx, Rivals& rivals, Collection& collection,
                     const UninstallEnvironment& env, QStringList& unsearchable)
{
    // Longer than any identifier: no label this application could have.
    constexpr qsizetype kMaxLabelLength = 1024;
    QStringList found;
    const QString library = env.roots.library();
    const QString startupFolder = library + QStringLiteral("/StartupItems");
    const QString appPath = standardizePath(app.path(), env.roots.home);
    for (const QString& folder : launchItemFolders(env.roots)) {
        if (!isPlainFolder(folder, env.deviceOverride)) {
            if (SafeFiles::linkStat(folder, env.deviceOverride))
                unsearchable << folder;
            continue;
        }
        const auto names = listFolderNames(folder);
        if (!names) {
            unsearchable << folder;
            continue;
        }
        // Startup items are folders named for what they start; the others are property lists.
        const bool startupItems = folder == startupFolder;
        for (const QString& entry : *names) {
            const QString path = joined(folder, entry);
            const auto info = SafeFiles::linkStat(path, env.deviceOverride);
            if (!info || info->isDirectory() != startupItems)
                continue;
            QStringList claims;
            bool fromBundle = false;
            if (startupItems) {
                claims << entry;
            } else if (entry.toLower().endsWith(QLatin1String(".plist"))) {
                claims << entry.chopped(6);
                if (const auto plist = readSmallPlist(path)) {
                    const QVariant label = plist->value(QStringLiteral("Label"));
                    if (label.typeId() == QMetaType::QString && label.toString().size() <= kMaxLabelLength)
                        claims << label.toString();
                    if (const auto program = launchProgram(*plist))
                        fromBundle = startsFromBundle(*program, appPath, env.roots.home, env.deviceOverride);
                }
            }
            if (!claims.isEmpty() && ownsLaunchItem(ctx, rivals, claims, fromBundle))
                found << path;
        }
    }
    for (const QString& path : std::as_const(found))
        collection.collect(path, ResidualKind::launchItem, isInside(path, library), MatchEvidence::launchProgram);
}

void knownPathsPass(const AppItem& app, const MatchContext& ctx, Rivals& rivals, Collection& collection,
                    const UninstallEnvironment& env)
{
    const QString key = app.bundleIdentifier.toLower();
    const QString library = env.roots.library();
    QStringList paths = specialResidualPaths(key, env.roots);
    for (const QString& pattern : aliasPathPatterns(key, env.roots))
        paths << expandPattern(pattern, env.roots.home);
    // What is known for an identifier is a copy's as much while one stays; a path whose name
    // another bundle matches is that one's.
    if (paths.isEmpty() || rivals.sharesIdentifier(app.bundleIdentifier))
        return;
    for (const QString& path : std::as_const(paths)) {
        const QString name = path.section(u'/', -1);
        const auto info = SafeFiles::linkStat(path, env.deviceOverride);
        if (!info || rivals.claim(name, normalizedName(name), looseMatch, true, true)
            || (info->isDirectory() && holdsClaimed(ctx, rivals, path, true, true, env)))
            continue;
        collection.collect(path, ResidualKind::special, isInside(path, library), MatchEvidence::knownPath);
    }
}

// Whether a file an installer package of the application recorded is another's all the same: it
// lies inside an application bundle that is not one of this application's, or its name or the
// name of a folder it lies in (below the searched folder holding it) is claimed by another bundle.
// A receipt names its files by the hundred in each folder: every folder is judged once.
class ReceiptFilter {
public:
    ReceiptFilter(const MatchContext& ctx, Rivals& rivals, const BundleReader& bundles, const UninstallEnvironment& env)
        : m_ctx(ctx), m_rivals(rivals), m_bundleReader(bundles)
    {
        QStringList zones = launchItemFolders(env.roots);
        for (const ScanTarget& target : scanTargets(env.roots))
            zones << target.path;
        zones << env.roots.applicationFolders;
        for (const QString& zone : std::as_const(zones))
            m_zones.insert(standardizePath(zone, env.roots.home));
    }

    bool isAnothers(const QString& path)
    {
        const qsizetype below = innermostFolderHolding(m_zones, path).size();
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash > below && folderIsAnothers(path.left(slash), below))
            return true;
        return isClaimed(path.mid(slash + 1));
    }

private:
    bool isClaimed(const QString& part)
    {
        const QString norm = normalizedName(part);
        const int own = std::max(m_ctx.nameScore(part, norm), m_ctx.bundleScore(norm));
        return m_rivals.claim(part, norm, std::max<int>(own, looseMatch), true, true);
    }

    // The folders from the one below the searched folder (`below` characters of the path) down
    // to `folder`, the nearest one already judged giving its answer to those below it.
    bool folderIsAnothers(const QString& folder, qsizetype below)
    {
        QList<qsizetype> ends;
        bool anothers = false;
        for (qsizetype end = folder.size(); end > below; end = folder.lastIndexOf(u'/', end - 1)) {
            const auto known = m_folders.constFind(folder.left(end));
            if (known != m_folders.cend()) {
                anothers = *known;
                break;
            }
            ends << end;
        }
        for (auto end = ends.crbegin(); end != ends.crend(); ++end) {
            const QString reached = folder.left(*end);
            if (!anothers) {
                const QString part = reached.mid(reached.lastIndexOf(u'/') + 1);
                anothers = isClaimed(part) || (part.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) && !isOwnBundle(reached));
            }
            m_folders.insert(reached, anothers);
        }
        return anothers;
    }

    // A bundle is this application's when its identifier is the application's or one of its
    // embedded helpers'.
    bool isOwnBundle(const QString& path)
    {
        const auto bundle = m_bundleReader.bundle(path);
        return bundle && !bundle->identifier.isEmpty() && m_ctx.bundleIDKeywords.contains(normalizedName(bundle->identifier));
    }

    const MatchContext& m_ctx;
    Rivals& m_rivals;
    const BundleReader& m_bundleReader;
    QSet<QString> m_zones;
    QHash<QString, bool> m_folders;
};

bool isCancelled(const std::atomic_bool* cancelled) { return cancelled && cancelled->load(); }

} // namespace

std::optional<QVariantMap> readSmallPlist(const QString& path, qint64 maxBytes)
{
    const auto info = SafeFiles::linkStat(path);
    if (!info || !info->isRegular() || info->size > maxBytes)
        return std::nullopt;
    const auto bytes = readWholeFile(path);
    if (!bytes || bytes->size() > maxBytes)
        return std::nullopt;
    const auto value = PropertyList::parse(*bytes);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

QList<ResidualItem> scanResiduals(const AppItem& app, const UninstallEnvironment& env, const UninstallGuard& guard,
                                  const std::atomic_bool* cancelled, QHash<QString, QString>* heldByMounts, QStringList* unsearchable,
                                  PathFacts* facts)
{
    QStringList unlisted;
    static const FileBundleReader kFileBundles;
    const BundleReader& bundles = env.bundles ? *env.bundles : kFileBundles;
    PathFacts ownFacts(env.deviceOverride, env.mounts, env.stopRequested);
    PathFacts& known = facts ? *facts : ownFacts;
    const MatchContext ctx = MatchContext::make(app, bundles);
    Rivals rivals(app, env);
    Collection collection(app, guard, env.roots.home, known);

    scanTargetsPass(ctx, rivals, collection, env, unlisted);
    if (!isCancelled(cancelled))
        containersPass(app, ctx, rivals, collection, env);
    if (!isCancelled(cancelled))
        launchItemsPass(app, ctx, rivals, collection, env, unlisted);
    if (unsearchable)
        *unsearchable = unlisted;
    if (!isCancelled(cancelled))
        knownPathsPass(app, ctx, rivals, collection, env);
    if (!isCancelled(cancelled)) {
        QStringList attributed{standardizePath(app.path(), env.roots.home)};
        attributed << collection.paths();
        const QString library = env.roots.library();
        ReceiptFilter filter(ctx, rivals, bundles, env);
        for (const QString& path : packageReceiptFiles(app, attributed, env, guard, &known)) {
            if (isCancelled(cancelled))
                break;
            if (!filter.isAnothers(path))
                collection.collect(path, ResidualKind::other, isInside(path, library), MatchEvidence::packageReceipt);
        }
    }

    QList<ResidualItem> items;
    QStringList order;
    for (const QString& path : collection.paths()) {
        if (isCancelled(cancelled))
            break;
        const Collected info = collection.info(path);
        ResidualItem item;
        item.url = QUrl::fromLocalFile(path);
        const auto stat = known.linkStat(path);
        // A file is its own length, as measured when it was judged. A folder is measured by the
        // walk that looks for what keeps it from going whole, and walked apart only where that
        // walk ended early (a plan no longer wanted is not measured further).
        if (stat && !stat->isDirectory()) {
            item.size = stat->size;
        } else if (const auto survey = stat ? known.removal(path) : SafeFiles::RemovalSurvey{}; survey.size) {
            item.size = *survey.size;
        } else if (!survey.obstacle || survey.obstacle->kind != SafeFiles::Obstacle::Kind::stopped) {
            item.size = SafeFiles::sizeOfItem(path, env.deviceOverride, env.mounts);
        }
        item.kind = info.kind;
        item.requiresAdmin = info.requiresAdmin;
        item.evidence = info.evidence;
        if (stat)
            item.identity = FileIdentity{stat->device, stat->inode};
        order << item.path();
        items << item;
    }
    // The collection keeps its paths in order; the records are ordered by their URLs' paths, which
    // read back the same.
    if (!std::is_sorted(order.cbegin(), order.cend())) {
        QList<qsizetype> byPath(items.size());
        std::iota(byPath.begin(), byPath.end(), 0);
        std::stable_sort(byPath.begin(), byPath.end(), [&order](qsizetype a, qsizetype b) { return order.at(a) < order.at(b); });
        QList<ResidualItem> sorted;
        sorted.reserve(items.size());
        for (const qsizetype index : std::as_const(byPath))
            sorted << items.at(index);
        items = std::move(sorted);
    }
    if (heldByMounts) {
        heldByMounts->clear();
        for (const QString& path : collection.paths())
            if (const auto held = collection.heldByMounts().constFind(path); held != collection.heldByMounts().cend())
                heldByMounts->insert(path, *held);
    }
    return items;
}

std::optional<QUrl> detectBundledUninstaller(const AppItem& app, const UninstallEnvironment& env)
{
    static const FileBundleReader kFileBundles;
    const BundleReader& bundles = env.bundles ? *env.bundles : kFileBundles;
    const QString appPath = app.path();
    const QString parent = appPath.left(std::max<qsizetype>(appPath.lastIndexOf(u'/'), 0));
    const UninstallRoots& roots = env.roots;
    const QString utilities = roots.system(QStringLiteral("/Applications/Utilities"));
    const QStringList excluded{roots.system(QStringLiteral("/Applications")), utilities,
                               roots.system(QStringLiteral("/System/Applications")),
                               roots.system(QStringLiteral("/System/Library"))};
    QStringList folders;
    if (!excluded.contains(parent))
        folders << parent;
    folders << utilities;
    const QString appLower = appPath.mid(appPath.lastIndexOf(u'/') + 1).toLower();
    const QString nameLower = app.name.toLower();
    static const char* const kKeywords[] = {"uninstall", "uninstaller", "remove", "remover"};
    static const char* const kNotUninstallers[] = {"nib", "xib", "plist", "strings", "txt", "log"};
    for (const QString& folder : std::as_const(folders)) {
        const auto names = listFolderNames(folder);
        if (!names)
            continue;
        QStringList hits;
        for (const QString& name : *names) {
            const QString lower = name.toLower();
            if (lower == appLower)
                continue;
            bool keyword = false;
            for (const char* k : kKeywords)
                keyword = keyword || lower.contains(QLatin1String(k));
            if (!keyword)
                continue;
            const QString path = joined(folder, name);
            if (!SafeFiles::linkStat(path))
                continue;
            const qsizetype dot = lower.lastIndexOf(u'.');
            const QString ext = dot >= 0 ? lower.mid(dot + 1) : QString();
            if (ext == QLatin1String("app")) {
                const auto bundle = bundles.bundle(path);
                if (!bundle || bundle->info.executable.value_or(QString()).isEmpty())
                    continue;
            } else {
                bool excludedExt = false;
                for (const char* e : kNotUninstallers)
                    excludedExt = excludedExt || ext == QLatin1String(e);
                if (excludedExt)
                    continue;
            }
            hits << name;
        }
        if (hits.isEmpty())
            continue;
        std::sort(hits.begin(), hits.end(), [&](const QString& a, const QString& b) {
            const bool aNamed = !nameLower.isEmpty() && a.toLower().contains(nameLower);
            const bool bNamed = !nameLower.isEmpty() && b.toLower().contains(nameLower);
            if (aNamed != bNamed)
                return aNamed;
            return a < b;
        });
        return QUrl::fromLocalFile(joined(folder, hits.first()));
    }
    return std::nullopt;
}

} // namespace corvanta::Uninstall
