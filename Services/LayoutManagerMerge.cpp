// Merging an application scan into the working layout, and the Utilities folder.
#include "Services/LayoutManager.h"

#include "Platform/UserDefaults.h"
#include "Services/AppScanner.h"
#include "Services/NameOrder.h"
#include "Services/UtilitiesFolderName.h"
#include "Support/Constants.h"
#include "Support/Logger.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace corvanta {

bool LayoutManager::isUtilitiesFolder(const AppGroup& group)
{
    return group.isSystemUtilitiesFolder || group.id == AppConstants::systemUtilitiesFolderID;
}

QString LayoutManager::localizedUtilitiesFolderName() const
{
    return UtilitiesFolderName::localizedName(m_deps.systemFolderLocalizationsRoot, m_deps.preferredLanguages);
}

bool LayoutManager::isOnDisk(const AppItem& app, const DiskExistence& diskExistence, const ExistenceByID& found)
{
    const auto known = found.constFind(app.id);
    if (known != found.cend() && known->url == app.url)
        return known->exists;
    const QString path = app.path();
    return diskExistence ? diskExistence(path) : QFileInfo::exists(path);
}

void LayoutManager::updateScannedApps(const QList<AppItem>& apps, const DiskExistence& diskExistence, const ExistenceByID& found)
{
    setAllScannedApps(apps);

    // Every announcement makes the views rebuild every page, so a merge that adds thousands of
    // applications announces its work once, at the end. Ended midway, it leaves the layout as it
    // found it: the arrangement saved at the end is a whole one.
    const TilehallLayout before = m_layout;
    m_holdLayoutPublication = true;
    m_layoutPublicationPending = false;
    const bool merged = mergeScan(apps, diskExistence, found);
    m_holdLayoutPublication = false;
    if (!merged) {
        m_layout = before;
        rebuildAppLookup();
        CLOG_INFO(QStringLiteral("应用合并未完成：进程正在退出，布局保持原样"));
        return;
    }
    if (m_layoutPublicationPending)
        Q_EMIT layoutChanged();
    // The scene takes the merged layout at once: what the merge pruned (every gone application
    // of a large file) is freed now, for what the show after the scan makes, not at the save.
    syncCurrentSceneLayout();
    save();
}

bool LayoutManager::mergeScan(const QList<AppItem>& apps, const DiskExistence& diskExistence, const ExistenceByID& found)
{
    // The layout may be far larger than the scan (a file holding thousands of applications that
    // are gone): it is walked without copying it, against tables of the scan, and changed only
    // where something changes.
    QHash<QString, const AppItem*> scannedByIdentifier;
    scannedByIdentifier.reserve(apps.size());
    QSet<QUuid> scannedIDs;
    scannedIDs.reserve(apps.size());
    QSet<QString> scannedPathsWithoutIdentifier;
    for (const AppItem& app : apps) {
        scannedIDs.insert(app.id);
        if (!app.bundleIdentifier.isEmpty())
            scannedByIdentifier.insert(app.bundleIdentifier, &app);
        else
            scannedPathsWithoutIdentifier.insert(app.path());
    }

    // Names the vendor changed: the stored entry keeps its id and place.
    const auto renamed = [&scannedByIdentifier](const AppItem& app) -> const QString* {
        if (app.bundleIdentifier.isEmpty())
            return nullptr;
        const auto it = scannedByIdentifier.constFind(app.bundleIdentifier);
        return it == scannedByIdentifier.cend() || (*it)->name == app.name ? nullptr : &(*it)->name;
    };
    for (qsizetype p = 0; p < m_layout.pages.size(); ++p) {
        if (endAsked())
            return false;
        for (qsizetype e = 0; e < m_layout.pages.at(p).entries.size(); ++e) {
            const PageEntry& stored = m_layout.pages.at(p).entries.at(e);
            const AppItem* storedApp = stored.asApp();
            const AppGroup* storedGroup = stored.asGroup();
            if (storedApp ? !renamed(*storedApp) : std::none_of(storedGroup->apps.cbegin(), storedGroup->apps.cend(), renamed))
                continue;
            PageEntry entry = stored;
            if (AppItem* app = entry.asApp()) {
                app->name = *renamed(*app);
            } else {
                for (AppItem& member : entry.asGroup()->apps) {
                    if (const QString* name = renamed(member))
                        member.name = *name;
                }
            }
            m_layout.pages[p].entries[e] = std::move(entry);
            publishLayout();
        }
    }

    // The identifiers the hidden ids stand for, in the table of every known application.
    QSet<QString> hiddenIdentifiers;
    if (!m_layout.hiddenAppIDs.isEmpty()) {
        rebuildAppLookup();
        const QHash<QUuid, AppItem>& lookup = appLookup();
        for (const QUuid& id : m_layout.hiddenAppIDs) {
            const auto it = lookup.constFind(id);
            if (it != lookup.cend())
                hiddenIdentifiers.insert(it->bundleIdentifier);
        }
    }

    // What of the scan the layout already holds: by id, by identifier, and by path for the
    // applications that have no identifier.
    QSet<QUuid> knownIDs;
    QSet<QString> knownIdentifiers;
    QSet<QString> knownPaths;
    m_layout.forEachApp([&](const AppItem& app) {
        if (scannedIDs.contains(app.id))
            knownIDs.insert(app.id);
        if (scannedByIdentifier.contains(app.bundleIdentifier))
            knownIdentifiers.insert(app.bundleIdentifier);
        if (!scannedPathsWithoutIdentifier.isEmpty()) {
            const QString path = app.path();
            if (scannedPathsWithoutIdentifier.contains(path))
                knownPaths.insert(path);
        }
    });

    QList<AppItem> newApps;
    QSet<QString> scanIdentifiers;
    for (const AppItem& app : apps) {
        scanIdentifiers.insert(app.bundleIdentifier);
        if (knownIDs.contains(app.id))
            continue;
        const bool known = app.bundleIdentifier.isEmpty()
            ? knownPaths.contains(app.path())
            : knownIdentifiers.contains(app.bundleIdentifier) || hiddenIdentifiers.contains(app.bundleIdentifier);
        if (!known)
            newApps.append(app);
    }

    // Gone: the scan no longer lists the identifier and nothing is left at the path.
    const auto isGone = [&](const AppItem& app) {
        return !scanIdentifiers.contains(app.bundleIdentifier) && !isOnDisk(app, diskExistence, found);
    };
    for (qsizetype p = 0; p < m_layout.pages.size(); ++p) {
        // The disk is asked here, on the main thread, about every application the scan missed.
        if (endAsked())
            return false;
        // Only a page that loses something is changed, and then made anew from what stays rather
        // than copied whole first.
        const QList<PageEntry> entries = m_layout.pages.at(p).entries;
        QList<PageEntry> kept;
        const qsizetype removed = entriesWithout(entries, [&isGone](const PageEntry& entry) {
            const AppItem* app = entry.asApp();
            return app && isGone(*app);
        }, kept);
        if (removed > 0) {
            m_layout.pages[p].entries = std::move(kept);
            publishLayout();
        }
        for (qsizetype e = 0; e < entries.size() - removed; ++e) {
            const AppGroup* group = m_layout.pages.at(p).entries.at(e).asGroup();
            if (!group || std::none_of(group->apps.cbegin(), group->apps.cend(), isGone))
                continue;
            m_layout.pages[p].entries[e].asGroup()->apps.removeIf(isGone);
            publishLayout();
        }
    }

    pruneEmptyGroups();
    if (endAsked())
        return false;
    dropGoneAppsFromOtherScenes(apps, diskExistence, found);
    ensureSystemUtilitiesFolder(newApps);

    const qsizetype capacity = pageCapacity();
    for (const AppItem& app : std::as_const(newApps))
        addToLastAvailablePage(PageEntry::app(app), capacity);

    dropTrailingEmptyPages();
    // Every application known now, the scan's and the merged layout's.
    rebuildAppLookup();
    return true;
}

void LayoutManager::dropGoneAppsFromOtherScenes(const QList<AppItem>& apps, const DiskExistence& diskExistence,
                                                const ExistenceByID& found)
{
    // The set of what was listed costs milliseconds at thousands of applications: none without a
    // scene to look in.
    if (std::none_of(m_scenes.cbegin(), m_scenes.cend(), [this](const TilehallScene& scene) { return scene.id != m_currentSceneID; }))
        return;
    AppIdentitySet listed;
    for (const AppItem& app : apps)
        listed.insert(app);
    const auto isGone = [&](const AppItem& app) { return !listed.contains(app) && !isOnDisk(app, diskExistence, found); };
    if (removeFromOtherScenes(isGone))
        rebuildAppLookup();
}

void LayoutManager::ensureSystemUtilitiesFolder(QList<AppItem>& newApps)
{
    QList<AppItem> newUtilities;
    for (const AppItem& app : std::as_const(newApps)) {
        if (isUtilitiesApp(app))
            newUtilities.append(app);
    }
    UserDefaults& defaults = *m_deps.defaults;
    const QString flagKey = QString::fromLatin1(utilitiesFolderEnsuredKey);
    const bool ensured = defaults.boolValue(flagKey);
    const auto dropUtilities = [&newApps] {
        newApps.removeIf([](const AppItem& app) { return isUtilitiesApp(app); });
    };

    std::optional<UtilitiesFolderPosition> found = findSystemUtilitiesFolder();
    if (!found) {
        QList<AppItem> members;
        // Utilities without a bundle identifier are told apart by path, so none of them vanishes.
        QSet<QString> seen;
        if (!ensured) {
            QList<TilehallPage> pages = m_layout.pages;
            bool moved = false;
            for (TilehallPage& page : pages) {
                moved = page.entries.removeIf([&](const PageEntry& entry) {
                    const AppItem* app = entry.asApp();
                    if (!app || !isUtilitiesApp(*app))
                        return false;
                    if (!seen.contains(app->identity())) {
                        seen.insert(app->identity());
                        members.append(*app);
                    }
                    return true;
                }) > 0 || moved;
            }
            if (moved)
                setPages(std::move(pages));
        }
        for (const AppItem& app : std::as_const(newUtilities)) {
            if (!seen.contains(app.identity())) {
                seen.insert(app.identity());
                members.append(app);
            }
        }
        dropUtilities();
        if (members.isEmpty())
            return;
        sortAppsByName(members);
        const AppGroup folder{AppConstants::systemUtilitiesFolderID, localizedUtilitiesFolderName(), members, true};
        addToLastAvailablePage(PageEntry::group(folder), pageCapacity());
        defaults.setBool(flagKey, true);
        CLOG_INFO(QStringLiteral("阶段140：创建默认「%1」文件夹，成员 %2").arg(folder.name, QString::number(folder.apps.size())));
        return;
    }

    AppGroup folder = found->folder;
    bool changed = false;
    if (!folder.isSystemUtilitiesFolder) {
        folder.isSystemUtilitiesFolder = true;
        changed = true;
    }
    // A name the user chose stays; an empty or stock name follows the system language.
    const QString trimmed = folder.name.trimmed();
    const QString localized = localizedUtilitiesFolderName();
    if ((trimmed.isEmpty() || UtilitiesFolderName::knownNames(m_deps.systemFolderLocalizationsRoot).contains(trimmed))
        && folder.name != localized) {
        folder.name = localized;
        changed = true;
    }
    QSet<QString> present;
    for (const AppItem& member : std::as_const(folder.apps))
        present.insert(member.identity());
    for (const AppItem& app : std::as_const(newUtilities)) {
        if (!present.contains(app.identity())) {
            present.insert(app.identity());
            folder.apps.append(app);
            changed = true;
        }
    }
    dropUtilities();
    if (changed) {
        m_layout.pages[found->page].entries[found->entry] = PageEntry::group(folder);
        publishLayout();
        CLOG_INFO(QStringLiteral("阶段140：实用工具文件夹增量收录 → 成员 %1").arg(folder.apps.size()));
    }
    defaults.setBool(flagKey, true);
}

std::optional<LayoutManager::UtilitiesFolderPosition> LayoutManager::findSystemUtilitiesFolder() const
{
    for (qsizetype p = 0; p < m_layout.pages.size(); ++p) {
        const QList<PageEntry>& entries = m_layout.pages[p].entries;
        for (qsizetype e = 0; e < entries.size(); ++e) {
            const AppGroup* group = entries[e].asGroup();
            if (group && isUtilitiesFolder(*group))
                return UtilitiesFolderPosition{p, e, *group};
        }
    }
    return std::nullopt;
}

void LayoutManager::addToLastAvailablePage(const PageEntry& entry, qsizetype capacity)
{
    if (!m_layout.pages.isEmpty() && m_layout.pages.last().entries.size() < capacity)
        m_layout.pages.last().entries.append(entry);
    else
        m_layout.pages.append(TilehallPage{QUuid::createUuid(), {entry}});
    publishLayout();
}

void LayoutManager::pruneEmptyGroups()
{
    bool changed = false;
    for (TilehallPage& page : m_layout.pages) {
        changed = page.entries.removeIf([](const PageEntry& entry) {
            const AppGroup* group = entry.asGroup();
            return group && group->apps.isEmpty();
        }) > 0 || changed;
    }
    if (changed)
        publishLayout();
}

void LayoutManager::dropTrailingEmptyPages()
{
    bool changed = false;
    while (m_layout.pages.size() >= 2 && m_layout.pages.last().entries.isEmpty()) {
        m_layout.pages.removeLast();
        changed = true;
    }
    if (changed)
        publishLayout();
}

} // namespace corvanta
