#include "Services/LayoutRepair.h"

#include <QSet>

#include <algorithm>

namespace corvanta {

LayoutRepair& LayoutRepair::operator+=(const LayoutRepair& other)
{
    repeatsDropped += other.repeatsDropped;
    entriesMoved += other.entriesMoved;
    return *this;
}

namespace {

qsizetype dropRepeats(TilehallLayout& layout)
{
    // Marks the application seen in `seen`; true when it was seen there before.
    const auto repeatedIn = [](QSet<QString>& seen, const AppItem& app) {
        const QString key = app.identity();
        if (seen.contains(key))
            return true;
        seen.insert(key);
        return false;
    };
    QSet<QString> onPages;
    qsizetype dropped = 0;
    for (TilehallPage& page : layout.pages) {
        QList<PageEntry> kept;
        for (PageEntry& entry : page.entries) {
            if (const AppItem* app = entry.asApp()) {
                if (repeatedIn(onPages, *app))
                    ++dropped;
                else
                    kept.append(std::move(entry));
                continue;
            }
            QSet<QString> inFolder;
            dropped += entry.asGroup()->apps.removeIf([&](const AppItem& app) { return repeatedIn(inFolder, app); });
            kept.append(std::move(entry));
        }
        page.entries = std::move(kept);
    }
    return dropped;
}

} // namespace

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
    repair.entriesMoved = splitCrowdedPages(layout, capacity);
    return repair;
}

} // namespace corvanta
