// Edits of the working layout made by the user from the grid.
#include "Services/LayoutManager.h"

#include "Support/Logger.h"

namespace corvanta {

namespace {

// Used only to name the two sides of a merge in its log line. It reads the group name whenever the
// entry is not an application, so it assumes every entry is one or the other.
QString entryName(const PageEntry& entry)
{
    if (const AppItem* app = entry.asApp())
        return app->name;
    return entry.asGroup()->name;
}

} // namespace

// Takes the matching applications out of a stored scene's layout and tidies it the way the working
// layout is tidied: emptied folders go, folders left with one member give it back to the grid
// (except Utilities), emptied trailing pages go.
bool LayoutManager::removeFromStoredLayout(TilehallLayout& layout, const std::function<bool(const AppItem&)>& matches)
{
    // Gathers changes over all pages. Trailing empty pages are dropped only when something was
    // removed.
    bool changed = false;
    for (TilehallPage& page : layout.pages) {
        // The call is written before `|| changed` so that removal still runs on every page once an
        // earlier page has changed.
        changed = page.entries.removeIf([&matches](const PageEntry& entry) {
            const AppItem* app = entry.asApp();
            return app && matches(*app);
        }) > 0 || changed;
        for (PageEntry& entry : page.entries) {
            AppGroup* group = entry.asGroup();
            // Only folders reach the member removal; a folder that loses nothing is left as it is.
            if (!group || group->apps.removeIf(matches) == 0)
                continue;
            changed = true;
            // For example, a folder of three where two members match keeps one member and becomes
            // that plain application. A Utilities folder keeps its single member.
            if (group->apps.size() == 1 && !isUtilitiesFolder(*group))
                entry = PageEntry::app(group->apps.first());
        }
        // Clears folders that lost every member, on every page. It does not set `changed`.
        page.entries.removeIf([](const PageEntry& entry) {
            const AppGroup* group = entry.asGroup();
            return group && group->apps.isEmpty();
        });
    }
    // At least one page always stays, and empty pages in the middle are kept.
    while (changed && layout.pages.size() >= 2 && layout.pages.last().entries.isEmpty())
        layout.pages.removeLast();
    return changed;
}

// Edits a copy of the stored scenes and hands it back only if some scene lost an application.
bool LayoutManager::removeFromOtherScenes(const std::function<bool(const AppItem&)>& matches)
{
    QList<TilehallScene> scenes = m_scenes;
    bool changed = false;
    for (TilehallScene& scene : scenes) {
        // The current scene is skipped: its arrangement is the working layout, which callers edit
        // separately.
        if (scene.id != m_currentSceneID)
            changed = removeFromStoredLayout(scene.layout, matches) || changed;
    }
    if (changed)
        setScenes(std::move(scenes));
    return changed;
}

// Checks only top-level entries, page by page, and returns the first match. Applications inside
// folders are not found by their own id.
std::optional<IndexPath> LayoutManager::indexOfEntry(const QUuid& id) const
{
    for (qsizetype p = 0; p < m_layout.pages.size(); ++p) {
        const QList<PageEntry>& entries = m_layout.pages[p].entries;
        for (qsizetype e = 0; e < entries.size(); ++e) {
            if (entries[e].id() == id)
                return IndexPath{p, e};
        }
    }
    return std::nullopt;
}

std::optional<PageEntry> LayoutManager::entry(const QUuid& id) const
{
    const std::optional<IndexPath> at = indexOfEntry(id);
    if (!at)
        return std::nullopt;
    return m_layout.pages[at->section].entries[at->item];
}

// Does nothing when the id is absent. The new entry may carry another id, as a merge's new folder
// does.
void LayoutManager::replaceEntry(const QUuid& id, const PageEntry& entry)
{
    if (const std::optional<IndexPath> at = indexOfEntry(id)) {
        m_layout.pages[at->section].entries[at->item] = entry;
        Q_EMIT layoutChanged();
    }
}

// Neither saves nor tidies. Callers prune, fit and save afterwards.
void LayoutManager::removeEntryByID(const QUuid& id)
{
    if (const std::optional<IndexPath> at = indexOfEntry(id)) {
        m_layout.pages[at->section].entries.removeAt(at->item);
        Q_EMIT layoutChanged();
    }
}

void LayoutManager::moveEntry(IndexPath from, IndexPath to)
{
    const qsizetype pageCount = m_layout.pages.size();
    const auto validPage = [pageCount](qsizetype page) { return page >= 0 && page < pageCount; };
    if (!validPage(from.section) || !validPage(to.section))
        return;
    QList<PageEntry>& source = m_layout.pages[from.section].entries;
    // A negative target index is as meaningless as a negative page: no move.
    if (from.item < 0 || from.item >= source.size() || to.item < 0)
        return;
    // The entry is taken out before the target index is clamped, so a move within one page counts
    // indices without it. For example, on a page of 3, moving 0 to 5 inserts at min(5, 2) = 2, the
    // end.
    PageEntry moved = source.takeAt(from.item);
    Q_EMIT layoutChanged();
    QList<PageEntry>& target = m_layout.pages[to.section].entries;
    const QUuid movedID = moved.id();
    target.insert(std::min(to.item, target.size()), std::move(moved));
    Q_EMIT layoutChanged();
    // If the target page is now over capacity, the moved entry is pulled back within capacity, so
    // it stays where it was dropped while other entries overflow.
    fitPagesToCapacity(movedID);
    save();
}

// Returns the id of the resulting folder. It returns nothing when an entry is dropped on itself or
// either id is not a top-level entry.
std::optional<QUuid> LayoutManager::mergeEntries(const QUuid& draggedID, const QUuid& targetID)
{
    if (draggedID == targetID)
        return std::nullopt;
    const std::optional<PageEntry> dragged = entry(draggedID);
    const std::optional<PageEntry> target = entry(targetID);
    if (!dragged || !target)
        return std::nullopt;

    AppGroup result;
    // Dropped on a folder, the folder keeps its id, name and flag. The dragged entry's
    // applications that are not yet members are appended.
    if (const AppGroup* folder = target->asGroup()) {
        result = *folder;
        const QList<QUuid> memberIDs = folder->appIDs();
        for (const AppItem& app : dragged->containedApps()) {
            if (!memberIDs.contains(app.id))
                result.apps.append(app);
        }
    } else {
        const AppItem& targetApp = *target->asApp();
        // Dropped on an application, a new folder with a fresh id takes that application's name.
        // For example, dragging A onto B gives folder "B" holding [B, A]. Dragging folder {B, C}
        // onto B gives [B, C].
        result = AppGroup{QUuid::createUuid(), targetApp.name, {targetApp}, false};
        for (const AppItem& app : dragged->containedApps()) {
            if (app.id != targetApp.id)
                result.apps.append(app);
        }
    }
    // Both entries are found by id, not position, so removing the dragged entry after the
    // replacement cannot hit the new folder.
    replaceEntry(targetID, PageEntry::group(result));
    removeEntryByID(draggedID);
    pruneEmptyGroups();
    // Folder membership changed, so the id table is rebuilt before saving.
    rebuildAppLookup();
    save();
    CLOG_INFO(QStringLiteral("阶段36：合并文件夹 — 目标=%1 ← 拖动=%2，成员数=%3")
                  .arg(entryName(*target), entryName(*dragged), QString::number(result.apps.size())));
    // The id of the target folder, or the new id when a folder was created.
    return result.id;
}

void LayoutManager::extractFromGroup(const QUuid& appID, const QUuid& groupID)
{
    // The application is copied out of the layout before the folder loses it.
    const std::optional<AppItem> app = m_layout.findApp(appID);
    if (!app)
        return;
    const std::optional<IndexPath> at = indexOfEntry(groupID);
    if (!at)
        return;
    const AppGroup* found = m_layout.pages[at->section].entries[at->item].asGroup();
    if (!found || !found->appIDs().contains(appID))
        return;

    AppGroup folder = *found;
    folder.apps.removeIf([&appID](const AppItem& member) { return member.id == appID; });
    QList<PageEntry>& entries = m_layout.pages[at->section].entries;
    // A folder that keeps members stays in place, and the extracted application goes right after
    // it on the same page. An emptied folder is replaced by the application.
    if (!folder.apps.isEmpty()) {
        entries[at->item] = PageEntry::group(folder);
        Q_EMIT layoutChanged();
        entries.insert(at->item + 1, PageEntry::app(*app));
    } else {
        entries[at->item] = PageEntry::app(*app);
    }
    Q_EMIT layoutChanged();
    // For example, extracting A from {A, B} leaves folder {B} at i and A at i+1. Dissolving then
    // puts B at i.
    dissolveSingleAppGroups();
    // The insertion can push the page past capacity; the extracted application keeps its slot.
    fitPagesToCapacity(appID);
    rebuildAppLookup();
    save();
    CLOG_INFO(QStringLiteral("阶段37：从文件夹拖出 — %1（「%2」只剩 %3 项）")
                  .arg(app->name, folder.name, QString::number(folder.apps.size())));
}

void LayoutManager::renameGroup(const QUuid& id, const QString& name)
{
    // A name that comes back empty is ignored. An unchanged name returns without announcing or
    // saving.
    const QString trimmed = boundedName(name);
    if (trimmed.isEmpty())
        return;
    for (TilehallPage& page : m_layout.pages) {
        for (PageEntry& entry : page.entries) {
            AppGroup* group = entry.asGroup();
            if (!group || group->id != id)
                continue;
            if (group->name == trimmed)
                return;
            group->name = trimmed;
            Q_EMIT layoutChanged();
            save();
            return;
        }
    }
}

void LayoutManager::removeApp(const QUuid& id)
{
    // The other scenes hold the same application under the same id, or under another one when it
    // was found again by a scan made while they were current: its bundle path tells.
    const QHash<QUuid, AppItem>& lookup = appLookup();
    // When neither the lookup table nor the layout knows the id, the path is empty and matching
    // falls back to the id alone.
    const std::optional<AppItem> removed = lookup.contains(id) ? std::optional(lookup.value(id)) : m_layout.findApp(id);
    const QString removedPath = removed ? removed->path() : QString();
    m_removedPaths << removedPath;
    const auto matches = [&id, &removedPath](const AppItem& app) {
        // An empty path never matches, so applications without a path are not all swept away.
        return app.id == id || (!removedPath.isEmpty() && app.path() == removedPath);
    };
    removeFromOtherScenes(matches);

    removeEntryByID(id);
    QList<AppItem> scanned = m_allScannedApps;
    // The scan list is replaced only when it actually held the id.
    if (scanned.removeIf([&id](const AppItem& app) { return app.id == id; }) > 0)
        setAllScannedApps(std::move(scanned));
    if (!m_appLookupStale)
        m_appLookup.remove(id);
    // Inside the working layout's folders, only the id is matched, not the path.
    for (TilehallPage& page : m_layout.pages) {
        for (PageEntry& entry : page.entries) {
            AppGroup* group = entry.asGroup();
            if (group && group->apps.removeIf([&id](const AppItem& app) { return app.id == id; }) > 0)
                Q_EMIT layoutChanged();
        }
    }
    // Order matters: emptied folders go first, then one-member folders give their application
    // back, then trailing empty pages are dropped.
    pruneEmptyGroups();
    dissolveSingleAppGroups();
    dropTrailingEmptyPages();
    save();
}

void LayoutManager::forgetGoneApp(const AppItem& app)
{
    // Every scene may hold the bundle under an id of its own, from the scan made while it was
    // current: the path tells them all, the working layout included.
    const QString path = app.path();
    const auto matches = [&app, &path](const AppItem& held) { return held.id == app.id || held.path() == path; };
    m_removedPaths << path;
    const bool scenesChanged = removeFromOtherScenes(matches);
    // Unlike `removeApp`, the working layout is matched by path as well as id. It is edited on a
    // copy and set only when it changed.
    TilehallLayout layout = m_layout;
    const bool workingChanged = removeFromStoredLayout(layout, matches);
    if (workingChanged)
        setLayout(std::move(layout));
    QList<AppItem> scanned = m_allScannedApps;
    const bool scanChanged = scanned.removeIf(matches) > 0;
    if (scanChanged)
        setAllScannedApps(std::move(scanned));
    // With nothing removed anywhere, there is no rebuild, log or save. The path has still been
    // recorded in `m_removedPaths`.
    if (!scenesChanged && !workingChanged && !scanChanged)
        return;
    rebuildAppLookup();
    CLOG_INFO(QStringLiteral("应用已不在磁盘上，已从所有场景和搜索中移除：") + path);
    save();
}

// Replaces each non-Utilities folder of one member by that member, in the same slot. It does not
// save; callers do.
void LayoutManager::dissolveSingleAppGroups()
{
    int dissolved = 0;
    for (TilehallPage& page : m_layout.pages) {
        for (PageEntry& entry : page.entries) {
            const AppGroup* group = entry.asGroup();
            if (!group || group->apps.size() != 1 || isUtilitiesFolder(*group))
                continue;
            entry = PageEntry::app(group->apps.first());
            ++dissolved;
        }
    }
    if (dissolved == 0)
        return;
    Q_EMIT layoutChanged();
    pruneEmptyGroups();
    rebuildAppLookup();
    CLOG_INFO(QStringLiteral("阶段107：单成员文件夹自动解散 ×%1，app 回到网格").arg(dissolved));
}

} // namespace corvanta
