#pragma once

#include "Models/SceneStore.h"
#include "Services/IconDiskCache.h"
#include "Services/IconsBeingMade.h"
#include "Services/PackedIcons.h"
#include "Platform/LargeAllocations.h"
#include "Platform/SystemIcons.h"
#include "Support/TaskRunner.h"

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <functional>
#include <optional>

namespace corvanta {

// The memory tier of application icons, shared by every view that draws an application. A miss
// falls through to the disk tier and then to the desktop's icon, trimmed. At start-up the icons
// of the stored layout are pre-warmed in the background, first-page icons first, so the first
// frame of the grid needs no placeholders.
class IconCache {
public:
    // `stopped` tells the pre-warm, between two icons, that the process is ending.
    // `fillRunner` (none: the pre-warm's) runs fillDiskTier(): not on the pre-warm's two threads,
    // which the caches' writes need while a back-fill holds one of them.
    // `giveBackMemory` hands the heap's free memory back to the system after a pass that held
    // lists for thousands of applications whose bundles are gone (a layout about to be pruned).
    IconCache(IconDiskCache& disk, const SystemIconProvider& icons, TaskRunner prewarmRunner = utilityRunner(),
              std::function<bool()> stopped = backgroundWorkStopped, TaskRunner fillRunner = {},
              std::function<void()> giveBackMemory = giveBackFreeMemory);

    static IconCache& shared();

    // The bundle identifier, or the bundle's path when it has none.
    static QString cacheKey(const AppItem& app);

    // The cells' synchronous lookup; any thread. An icon memory let go of but still holds packed
    // is unpacked and held again.
    std::optional<QImage> cachedImage(const QString& key) const;
    // Always an image. Meant for background threads: it may read the disk and decode icons.
    QImage loadImage(const QString& key, const QString& bundlePath);

    // Starts the background pre-warm of `layout` and returns at once.
    void prewarm(const TilehallLayout& layout);
    // The applications the first frame shows: the first page's applications and the first nine
    // members of each of its folders, in display order.
    static QList<AppItem> firstFrameApps(const TilehallLayout& layout);

    bool isPrewarmFinished() const;

    // Lets the disk tier hold every icon of `layout`, which has changed (new applications).
    void fitDiskTier(const TilehallLayout& layout);
    // After new applications joined `layout` (every one of them at the first start): writes the
    // icons the disk tier lacks, in the background and only to disk, so that their pages never
    // decode an icon while the grid moves, in this run or the next. Returns at once.
    void fillDiskTier(const TilehallLayout& layout);

    // The largest side, in pixels, at which the views draw an icon. Icons are held in memory at
    // most this large (the disk tier keeps its own size); 0 keeps them as decoded. A larger size
    // than before empties the memory tier, whose icons would now be too small.
    void setDrawPixels(int pixels);
    int drawPixels() const { return m_drawPixels.load(); }
    // `image` no larger than `pixels` on its longer side (smaller images are returned as they are).
    static QImage atMostPixels(const QImage& image, int pixels);

    // Misses seen by the views since the shell last reset the count (main thread only).
    int missCount() const { return m_missCount; }
    void noteMiss() { ++m_missCount; }
    void resetMissCount() { m_missCount = 0; }

    // The pre-warm's count: the icons memory holds at start, read from disk before the first show.
    static constexpr int kMostIcons = 150;
    // Memory holds what 150 icons at the disk tier's largest size take: 150 of those, and more of
    // the smaller icons the views draw (about 1,750 at 75 pixels), so pages shown again a while
    // later find theirs here rather than on disk.
    static constexpr qsizetype kMostKilobytes = qsizetype(kMostIcons) * IconDiskCache::kLargestSide * IconDiskCache::kLargestSide * 4 / 1024;
    static constexpr int kFolderPreviewCount = 9;
    // Gone bundles a pass must have met before it gives memory back: about a megabyte of its lists.
    static constexpr int kGoneWorthGivingBack = 2000;

private:
    // The bundle's icon, trimmed: from the smallest picture that stays, once trimmed, as large as
    // the icon is drawn and as the disk tier keeps, so one decode serves both.
    QImage makeIcon(const QString& bundlePath) const;
    // Puts the icon in memory at the draw size and returns what was stored.
    // `readFor`: the draw size the image was read for, when it was read no larger than that.
    QImage insert(const QString& key, const QImage& image, std::optional<int> readFor = std::nullopt);
    // What the pre-warm needs of one application.
    struct IconSource {
        QString key;
        QUrl url;
    };
    // `layoutCount`: how many of `sources` are the layout's (the rest, first, the first frame's).
    void runPrewarm(QList<IconSource> sources, qsizetype layoutCount, qsizetype firstFrameCount);
    // An icon on neither tier, to be made; `keep`: memory keeps it too.
    struct Missing {
        QString key;
        QString path;
        bool keep = false;
    };
    // Makes `missing` over the cores, behind the frames; stops between two icons at the end.
    // Returns how many were skipped because their bundle is gone.
    int backfill(const QList<Missing>& missing);
    void runFill(const QList<IconSource>& sources);
    // Whether `key` is this run's to make in a back-fill: each icon is made there at most once a
    // run, so an icon the disk tier refuses (too small) is not made again at every fill.
    bool claimForBackfill(const QString& key);
    void setPrewarmFinished(bool finished);

    IconDiskCache& m_disk;
    const SystemIconProvider& m_icons;
    TaskRunner m_prewarmRunner;
    TaskRunner m_fillRunner;
    std::function<bool()> m_stopped;
    std::function<void()> m_giveBackMemory;

    mutable QMutex m_cacheLock;
    mutable QCache<QString, QImage> m_cache;
    // What memory holds beyond m_cache, at the draw size: every icon loaded, packed.
    PackedIcons m_packed;
    // So that a cell and the fill never make one icon twice at once.
    IconsBeingMade m_making;

    mutable QMutex m_lock;
    bool m_prewarmFinished = true;
    QSet<QString> m_backfillClaims; // under m_lock

    int m_missCount = 0;
    std::atomic_int m_drawPixels{0};
};

} // namespace corvanta
