// Whole-page maintenance, the reset to scan order, and the name search.
#include "Services/LayoutManager.h"

#include "Services/LayoutRepair.h"
#include "Support/Logger.h"

#include <QSet>

namespace corvanta {

namespace {

// One form for both sides of a search: case folded, then composed, so that a name and a query
// written with decomposed and precomposed accents still meet.
QString searchKey(const QString& text)
{
    return text.toCaseFolded().normalized(QString::NormalizationForm_C);
}

// Cuts `entries` into pages of `capacity` with new ids; one empty page when there are none.
QList<TilehallPage> paginate(const QList<PageEntry>& entries, qsizetype capacity)
{
    // `capacity` must be above zero, or `start` never advances. For example, 25 entries at
    // capacity 12 give pages of 12, 12 and 1.
    QList<TilehallPage> pages;
    for (qsizetype start = 0; start < entries.size(); start += capacity)
        pages.append(TilehallPage{QUuid::createUuid(), entries.mid(start, capacity)});
    if (pages.isEmpty())
        pages.append(TilehallPage{QUuid::createUuid(), {}});
    return pages;
}

} // namespace

// Returns true only when entries overflowed to later pages. For example, at capacity 20, a held
// entry at index 22 moves to 19 and pushes the entries that were at 19–21 one slot later, so they
// overflow instead of it.
bool LayoutManager::fitPagesToCapacity(const std::optional<QUuid>& held)
{
    const qsizetype capacity = pageCapacity();
    if (held) {
        if (const std::optional<IndexPath> at = indexOfEntry(*held); at && at->item >= capacity)
            m_layout.pages[at->section].entries.move(at->item, capacity - 1);
    }
    const qsizetype moved = splitCrowdedPages(m_layout, capacity);
    if (moved == 0)
        return false;
    publishLayout();
    CLOG_INFO(QStringLiteral("页面超出网格容量（每页 ") + QString::number(capacity) + QStringLiteral(" 个）：")
              + QString::number(moved) + QStringLiteral(" 个条目已移到其后的新页"));
    return true;
}

void LayoutManager::fitScenesToCapacity()
{
    // The working layout is fitted and announced through `fitPagesToCapacity`. The other scenes
    // are split on a copy, and one save covers both.
    const bool changed = fitPagesToCapacity();
    QList<TilehallScene> scenes = m_scenes;
    bool scenesMoved = false;
    for (TilehallScene& scene : scenes) {
        if (scene.id != m_currentSceneID)
            scenesMoved = splitCrowdedPages(scene.layout, pageCapacity()) > 0 || scenesMoved;
    }
    if (scenesMoved)
        setScenes(std::move(scenes));
    if (changed || scenesMoved)
        save();
}

void LayoutManager::removeEmptyPages()
{
    // Removes empty pages anywhere, not only at the end. Comparing sizes detects a change: a
    // single empty page is removed and replaced, the sizes stay equal, and the call returns
    // without saving.
    QList<TilehallPage> pages = m_layout.pages;
    pages.removeIf([](const TilehallPage& page) { return page.entries.isEmpty(); });
    if (pages.isEmpty())
        pages.append(newEmptyPage());
    if (pages.size() == m_layout.pages.size())
        return;
    setPages(std::move(pages));
    save();
}

void LayoutManager::compactPages()
{
    QList<PageEntry> entries;
    for (const TilehallPage& page : std::as_const(m_layout.pages))
        entries.append(page.entries);
    // Entries keep their order, every page gets a new id, and the result is saved even when
    // nothing moved.
    setPages(paginate(entries, pageCapacity()));
    save();
}

// Only applications are placed, in scan order, so every folder, Utilities included, is dropped.
// Hidden applications stay off the grid.
void LayoutManager::resetLayout()
{
    const QSet<QUuid> hidden(m_layout.hiddenAppIDs.cbegin(), m_layout.hiddenAppIDs.cend());
    QList<PageEntry> entries;
    entries.reserve(m_allScannedApps.size());
    for (const AppItem& app : std::as_const(m_allScannedApps)) {
        if (!hidden.contains(app.id))
            entries.append(PageEntry::app(app));
    }
    setPages(paginate(entries, pageCapacity()));
    rebuildAppLookup();
    save();
}

QList<AppItem> LayoutManager::searchApps(const QString& query) const
{
    if (query.isEmpty())
        return {};
    // The keys are built lazily and kept by index, in step with `m_allScannedApps`. Whatever
    // changes the scan list must clear `m_searchKeysValid`, or names and applications drift apart.
    if (!m_searchKeysValid) {
        m_searchKeys.clear();
        m_searchKeys.reserve(m_allScannedApps.size());
        for (const AppItem& app : m_allScannedApps)
            m_searchKeys.append({searchKey(app.name), searchKey(app.bundleIdentifier)});
        m_searchKeysValid = true;
    }
    const QString needle = searchKey(query);
    QList<AppItem> found;
    for (qsizetype i = 0; i < m_allScannedApps.size(); ++i) {
        const auto& [name, identifier] = m_searchKeys[i];
        // A substring match on either the name or the bundle identifier. Results follow scan
        // order.
        if (name.contains(needle) || identifier.contains(needle))
            found.append(m_allScannedApps[i]);
    }
    return found;
}

} // namespace corvanta
