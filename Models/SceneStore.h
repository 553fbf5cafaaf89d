#pragma once

#include "Models/PageEntry.h"

#include <optional>

namespace corvanta {

struct TilehallPage {
    QUuid id;
    QList<PageEntry> entries; // grid reading order

    bool operator==(const TilehallPage&) const = default;
};

size_t qHash(const TilehallPage& page, size_t seed = 0) noexcept;

// The entries `drop` does not pick, made anew from them alone; nothing is made (and 0 is
// returned) when it picks none. Returns how many it picked, each entry asked once, in order.
// For layouts of thousands of pages, of which few change.
template <typename Drop> qsizetype entriesWithout(const QList<PageEntry>& entries, Drop drop, QList<PageEntry>& kept)
{
    qsizetype dropped = 0;
    for (qsizetype e = 0; e < entries.size(); ++e) {
        const bool picked = drop(entries[e]);
        if (picked && dropped++ == 0)
            kept = entries.first(e);
        else if (!picked && dropped > 0)
            kept.append(entries[e]);
    }
    return dropped;
}

// One arrangement of the applications.
struct TilehallLayout {
    QList<TilehallPage> pages;
    QList<QUuid> hiddenAppIDs;

    std::optional<AppItem> findApp(const QUuid& id) const;
    QList<AppItem> allApps() const;
    QList<AppGroup> allGroups() const;
    QList<AppItem> allAppsIncludingGroups() const;
    // Visits what allAppsIncludingGroups() lists, in its order, without copying a large layout.
    template <typename Visit> void forEachApp(Visit visit) const;

    bool operator==(const TilehallLayout&) const = default;
};

template <typename Visit> void TilehallLayout::forEachApp(Visit visit) const
{
    for (const TilehallPage& page : pages) {
        for (const PageEntry& entry : page.entries) {
            if (const AppItem* app = entry.asApp())
                visit(*app);
        }
    }
    for (const TilehallPage& page : pages) {
        for (const PageEntry& entry : page.entries) {
            if (const AppGroup* group = entry.asGroup()) {
                for (const AppItem& member : group->apps)
                    visit(member);
            }
        }
    }
}

struct TilehallScene {
    QUuid id;
    QString name;
    TilehallLayout layout;

    bool operator==(const TilehallScene&) const = default;
};

// The persisted root of layout.json and of backups. `scenes` is kept non-empty by the store.
struct SceneStore {
    QUuid currentSceneID;
    QList<TilehallScene> scenes;

    const TilehallScene& currentScene() const;

    bool operator==(const SceneStore&) const = default;
};

} // namespace corvanta
