/*
 * Repairs a layout in two passes: repeated apps are dropped first, then pages holding more entries
 * than the capacity are split into new pages. repairLayout counts both passes in a LayoutRepair,
 * and += adds two of these together. Each pass copies a page or folder only when it changes it, so
 * a layout that is already clean stays shared.
 */
#include "Services/LayoutRepair.h"

#include <algorithm>

namespace corvanta {

LayoutRepair& LayoutRepair::operator+=(const LayoutRepair& other)
{
    repeatsDropped += other.repeatsDropped;
    entriesMoved += other.entriesMoved;
    return *this;
}

namespace {

// An app entry counts as a repeat if its identity was seen on any earlier page entry, across all
// pages, and the first one is kept. For example, pages [A, B] and [A] become [A, B] and [].
// Folders are checked only within themselves, so an app that is both in a folder and on a page
// stays in both places.
qsizetype dropRepeats(TilehallLayout& layout)
{
    // A page or folder is changed, and so copied, only where it holds a repeat: a layout read
    // from a file is walked whole at every start.
    AppIdentitySet onPages;
    qsizetype apps = 0;
    for (const TilehallPage& page : std::as_const(layout.pages))
        apps += page.entries.size();
    onPages.reserve(apps);
    qsizetype dropped = 0;
    for (qsizetype p = 0; p < layout.pages.size(); ++p) {
        QList<PageEntry> kept;
        const qsizetype repeats = entriesWithout(layout.pages.at(p).entries, [&onPages](const PageEntry& entry) {
            const AppItem* app = entry.asApp();
            // A failed insert means the identity was already present, which marks this entry as a
            // repeat.
            return app && !onPages.insert(*app);
        }, kept);
        if (repeats > 0) {
            layout.pages[p].entries = std::move(kept);
            dropped += repeats;
        }
        const QList<PageEntry> now = layout.pages.at(p).entries;
        for (qsizetype e = 0; e < now.size(); ++e) {
            const AppGroup* group = now[e].asGroup();
            if (!group)
                continue;
            AppIdentitySet inFolder;
            // all_of stops at the first repeat; only then is the folder copied and cleaned.
            if (std::all_of(group->apps.cbegin(), group->apps.cend(), [&inFolder](const AppItem& app) { return inFolder.insert(app); }))
                continue;
            AppGroup fixed = *group;
            AppIdentitySet seen;
            dropped += fixed.apps.removeIf([&seen](const AppItem& app) { return !seen.insert(app); });
            layout.pages[p].entries[e] = PageEntry(std::move(fixed));
        }
    }
    return dropped;
}

} // namespace

// The capacity is raised to at least 1. Overflow goes to fresh pages placed right after its page;
// for example, capacity 4 and 10 entries give pages of 4, 4 and 2, and 6 entries are counted as
// moved.
qsizetype splitCrowdedPages(TilehallLayout& layout, qsizetype capacity)
{
    capacity = std::max<qsizetype>(1, capacity);
    // Most calls find nothing to do: they leave the pages unshared and unannounced.
    const auto crowded = [capacity](const TilehallPage& page) { return page.entries.size() > capacity; };
    if (std::none_of(layout.pages.cbegin(), layout.pages.cend(), crowded))
        return 0;
    qsizetype moved = 0;
    QList<TilehallPage> pages;
    for (TilehallPage& page : layout.pages) {
        if (page.entries.size() <= capacity) {
            pages.append(std::move(page));
            continue;
        }
        moved += page.entries.size() - capacity;
        const QList<PageEntry> entries = std::move(page.entries);
        page.entries = entries.mid(0, capacity);
        pages.append(std::move(page));
        for (qsizetype start = capacity; start < entries.size(); start += capacity)
            pages.append(TilehallPage{QUuid::createUuid(), entries.mid(start, capacity)});
    }
    layout.pages = std::move(pages);
    return moved;
}

LayoutRepair repairLayout(TilehallLayout& layout, qsizetype capacity)
{
    LayoutRepair repair;
    repair.repeatsDropped = dropRepeats(layout);
    // Splitting runs after repeats are removed, so page sizes are measured without them.
    repair.entriesMoved = splitCrowdedPages(layout, capacity);
    return repair;
}

} // namespace corvanta
