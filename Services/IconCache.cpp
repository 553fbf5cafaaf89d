#include "Services/IconCache.h"

#include "Platform/ImageScaling.h"
#include "Platform/ThreadPriority.h"
#include "Services/IconImageNormalizer.h"
#include "Support/Logger.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

qsizetype kilobytesOf(const QImage& image) { return std::max<qsizetype>(1, qsizetype(image.sizeInBytes() / 1024)); }

QString milliseconds(const QElapsedTimer& timer)
{
    return QString::asprintf("%.1f", double(timer.nsecsElapsed()) / 1e6);
}

} // namespace

IconCache::IconCache(IconDiskCache& disk, const SystemIconProvider& icons, TaskRunner prewarmRunner, std::function<bool()> stopped,
                     TaskRunner fillRunner, std::function<void()> giveBackMemory)
    : m_disk(disk),
      m_icons(icons),
      m_prewarmRunner(std::move(prewarmRunner)),
      m_fillRunner(fillRunner ? std::move(fillRunner) : m_prewarmRunner),
      m_stopped(std::move(stopped)),
      m_giveBackMemory(std::move(giveBackMemory)),
      m_cache(kMostKilobytes)
{
}

IconCache& IconCache::shared()
{
    static IconCache cache(IconDiskCache::shared(), SystemIconProvider::shared(), utilityRunner(), backgroundWorkStopped,
                           threadPoolRunner());
    return cache;
}

QString IconCache::cacheKey(const AppItem& app)
{
    return app.bundleIdentifier.isEmpty() ? app.path() : app.bundleIdentifier;
}

std::optional<QImage> IconCache::cachedImage(const QString& key) const
{
    {
        QMutexLocker lock(&m_cacheLock);
        if (const QImage* image = m_cache.object(key))
            return *image;
    }
    std::optional<QImage> unpacked = m_packed.get(key);
    if (unpacked) {
        QMutexLocker lock(&m_cacheLock);
        m_cache.insert(key, new QImage(*unpacked), kilobytesOf(*unpacked));
    }
    return unpacked;
}

QImage IconCache::atMostPixels(const QImage& image, int pixels)
{
    if (pixels <= 0 || image.isNull() || std::max(image.width(), image.height()) <= pixels)
        return image;
    QImage scaled = ImageScaling::smoothWithin(image, pixels);
    return scaled.isNull() ? image : scaled;
}

void IconCache::setDrawPixels(int pixels)
{
    pixels = std::max(0, pixels);
    const int old = m_drawPixels.exchange(pixels);
    if (pixels == old)
        return;
    // Packed icons are at the old size; memory's own are shrunk or let go below.
    m_packed.clear();
    QMutexLocker lock(&m_cacheLock);
    if (old > 0 && (pixels == 0 || pixels > old)) {
        m_cache.clear();
        return;
    }
    // Icons that arrived before the views knew their size shrink to it.
    const QList<QString> keys = m_cache.keys();
    for (const QString& key : keys) {
        if (QImage* image = m_cache.object(key); image && std::max(image->width(), image->height()) > pixels) {
            const QImage shrunk = atMostPixels(*image, pixels);
            m_cache.insert(key, new QImage(shrunk), kilobytesOf(shrunk)); // at its new cost
        }
    }
}

QImage IconCache::insert(const QString& key, const QImage& image, std::optional<int> readFor)
{
    // Scaled and packed outside the lock: lookups from the main thread never wait for it. A new
    // draw size meanwhile empties both tiers (setDrawPixels); what was scaled for the old one is
    // then the caller's alone, or a tier would keep it at the wrong size until it let it go.
    const quint64 packedSince = m_packed.generation();
    const int draw = m_drawPixels.load();
    QImage held = atMostPixels(image, draw);
    if (readFor && *readFor != draw)
        return held;
    if (draw > 0)
        m_packed.put(key, held, packedSince);
    QMutexLocker lock(&m_cacheLock);
    if (m_drawPixels.load() == draw)
        m_cache.insert(key, new QImage(held), kilobytesOf(held));
    return held;
}

QImage IconCache::loadImage(const QString& key, const QString& bundlePath)
{
    if (auto image = cachedImage(key))
        return *image;
    const int draw = m_drawPixels.load();
    if (auto image = m_disk.image(key, draw))
        return insert(key, *image, draw);
    IconsBeingMade::Turn turn = m_making.begin(key, true);
    if (!turn.isMine() && !turn.theirs().isNull()) {
        // Another thread made it meanwhile; a fill's icon goes only to disk, so memory may lack it.
        if (auto image = cachedImage(key))
            return *image;
        return insert(key, turn.theirs());
    }
    const QImage icon = makeIcon(bundlePath);
    // One too small for the disk tier is made again at each miss (it is cheap to decode): it is
    // told in the line of the pass that met it, never once a miss.
    if (IconDiskCache::takes(icon))
        m_disk.store(icon, key, bundlePath);
    const QImage held = insert(key, icon);
    turn.done(icon);
    return held;
}

QImage IconCache::makeIcon(const QString& bundlePath) const
{
    const int draw = m_drawPixels.load();
    const int needed = std::max(IconDiskCache::kSmallestSide, draw);
    // Until the views know their size, as large as is worth drawing.
    const QImage source = m_icons.iconForFile(bundlePath, draw > 0 ? needed : SystemIconProvider::kLargestUseful);
    QImage icon = IconImageNormalizer::trimmed(source);
    const int kept = std::max(icon.width(), icon.height());
    const int had = std::max(source.width(), source.height());
    // A margin cut away left the picture short of the size needed: a larger one, once.
    if (kept > 0 && kept < needed && had >= needed)
        icon = IconImageNormalizer::trimmed(m_icons.iconForFile(bundlePath, int(std::ceil(double(needed) * had / kept))));
    return icon;
}

QList<AppItem> IconCache::firstFrameApps(const TilehallLayout& layout)
{
    QList<AppItem> apps;
    if (layout.pages.isEmpty())
        return apps;
    for (const PageEntry& entry : layout.pages.first().entries) {
        if (const AppItem* app = entry.asApp())
            apps.append(*app);
        else if (const AppGroup* group = entry.asGroup())
            apps.append(group->apps.mid(0, kFolderPreviewCount));
    }
    return apps;
}

void IconCache::prewarm(const TilehallLayout& layout)
{
    const QList<AppItem> firstFrame = firstFrameApps(layout);
    QSet<QString> firstFrameKeys;
    for (const AppItem& app : firstFrame)
        firstFrameKeys.insert(cacheKey(app));
    fitDiskTier(layout);
    setPrewarmFinished(firstFrameKeys.isEmpty());
    // The pass takes each application's key and location, first frame first, not the layout: a
    // large layout pruned meanwhile is not held for it.
    QList<IconSource> sources;
    for (const AppItem& app : firstFrame)
        sources.append({cacheKey(app), app.url});
    layout.forEachApp([&sources](const AppItem& app) { sources.append({cacheKey(app), app.url}); });
    const qsizetype layoutCount = sources.size() - firstFrame.size();
    m_prewarmRunner([this, sources = std::move(sources), layoutCount, firstFrameCount = firstFrameKeys.size()]() mutable {
        runPrewarm(std::move(sources), layoutCount, firstFrameCount);
    });
}

void IconCache::runPrewarm(QList<IconSource> sources, qsizetype layoutCount, qsizetype firstFrameCount)
{
    QElapsedTimer started;
    started.start();
    // One listing of the disk tier tells which icons it holds, and which files no application of
    // the layout will ask for again.
    const QSet<QString> onDisk = m_disk.fileNames();
    QSet<QString> orphans = onDisk;
    QSet<QString> seen;
    qsizetype count = 0;
    int hits = 0;
    int gone = 0;
    // Icons on neither tier, in the pass's order; the first ones are also kept in memory.
    QList<Missing> deferred;
    // Memory keeps kMostIcons icons: reading more at start-up only pushes out the first pages'.
    // Beyond them an icon on disk is as good as loaded (its cell reads it when drawn). One missing
    // from both tiers is made here all the same and only written to disk, so that no page shown
    // later, in this run or the next, decodes a bundle's icon while the grid moves.
    const qsizetype held = std::max<qsizetype>(kMostIcons, firstFrameCount);
    for (const IconSource& source : std::as_const(sources)) {
        if (m_stopped()) {
            // Nobody waits for the icons any more; the flag ends set, as every pass leaves it.
            setPrewarmFinished(true);
            CLOG_INFO(QStringLiteral("阶段45：图标预热因程序退出而停止 — 已处理 %1/%2").arg(count).arg(layoutCount));
            return;
        }
        const QString& key = source.key;
        const qsizetype before = seen.size();
        seen.insert(key);
        if (seen.size() == before)
            continue;
        const qsizetype i = count++;
        const QString name = IconDiskCache::fileName(key);
        orphans.remove(name);
        const bool keep = i < held;
        if (cachedImage(key)) {
            ++hits;
        } else if (!keep && onDisk.contains(name)) {
            ++hits;
        } else if (const int draw = m_drawPixels.load(); auto image = onDisk.contains(name) ? m_disk.image(key, draw) : std::nullopt) {
            insert(key, *image, draw);
            ++hits;
        } else if (QString path = AppItem{{}, {}, {}, source.url, {}, false}.path(); !m_icons.bundleIsThere(path)) {
            // Gone since the layout was written: the scan's merge takes it out, and neither the
            // back-fill's list nor its claims hold it meanwhile.
            ++gone;
        } else if (claimForBackfill(key)) {
            deferred.append({key, std::move(path), keep});
        }
        if (count == firstFrameCount) {
            setPrewarmFinished(true);
            CLOG_INFO(QStringLiteral("阶段131：首屏图标预热 %1 项，耗时 %2ms").arg(firstFrameCount).arg(milliseconds(started)));
        }
    }
    CLOG_INFO(QStringLiteral("阶段45：图标预热完成 — 命中 %1/%2，耗时 %3ms").arg(hits).arg(count).arg(milliseconds(started)));
    setPrewarmFinished(true);
    m_disk.removeFiles(orphans);
    // What the walk held goes before the back-fill.
    sources = QList<IconSource>();
    seen = QSet<QString>();

    if (gone > 0)
        CLOG_INFO(QStringLiteral("阶段45：预热中 %1 个应用的程序包已不在，不做图标").arg(gone));
    if (!deferred.isEmpty() && !m_stopped())
        gone += backfill(deferred);
    deferred = QList<Missing>();
    orphans = QSet<QString>();
    // A layout of thousands of gone applications is pruned meanwhile and its memory given back
    // as it is written; what this pass held for them is freed only now, and given back likewise.
    if (gone >= kGoneWorthGivingBack && m_giveBackMemory && !m_stopped())
        m_giveBackMemory();
}

int IconCache::backfill(const QList<Missing>& missing)
{
    QElapsedTimer started;
    started.start();
    // Each fetch decodes and trims one icon file on its own; with thousands of them the pass
    // spreads over the cores, leaving one for the main thread. The calling thread only waits: it
    // belongs to a shared pool, and taking an icon would leave it behind the frames for good.
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    // After the stop each item returns at once, so the pass and its pool end within one icon's
    // work.
    std::atomic_int done{0};
    std::atomic_int tooSmall{0};
    std::atomic_int gone{0};
    QList<Missing> items = missing;
    QtConcurrent::map(&pool, items, [this, &done, &tooSmall, &gone](const Missing& item) {
        if (m_stopped())
            return;
        // On a full disk an icon only for the disk is not worth its decode.
        if (!item.keep && m_disk.writesStopped()) {
            done.fetch_add(1);
            return;
        }
        // A bundle gone since the layout was written is taken out of it by the scan's merge: its
        // icon would be the generic one, made and written for nothing (for minutes, in a layout
        // of thousands of them).
        if (!m_icons.bundleIsThere(item.path)) {
            gone.fetch_add(1);
            done.fetch_add(1);
            return;
        }
        // A cell that is making the icon now, or has made it since the pass was listed, keeps it
        // and queues its write; the fill neither waits for it nor makes it again.
        IconsBeingMade::Turn turn = m_making.begin(item.key, false);
        if (!turn.isMine() || cachedImage(item.key)) {
            done.fetch_add(1);
            return;
        }
        // Never ahead of the frames on the main thread, and no further behind than they are: an
        // icon only for the disk is wanted by no one yet, but a thread starved by a busy machine
        // would hold the end.
        lowerCurrentThreadPriority(kBehindTheFrames);
        const QImage icon = makeIcon(item.path);
        if (!IconDiskCache::takes(icon)) {
            if (!icon.isNull())
                tooSmall.fetch_add(1); // told once for the pass, not per icon at every start
        } else if (item.keep) {
            // Queued, so that the end never waits for an encode here; the queue takes what
            // memory holds.
            m_disk.store(icon, item.key, item.path);
        } else {
            // Thousands of these would overrun the queue; written here, one per thread at a time.
            m_disk.storeHere(icon, item.key, item.path);
        }
        if (item.keep)
            insert(item.key, icon);
        turn.done(icon);
        done.fetch_add(1);
    });
    pool.waitForDone();
    if (tooSmall.load() > 0)
        CLOG_INFO(QStringLiteral("阶段49：回填中 %1 个图标源分辨率过低，跳过磁盘缓存").arg(tooSmall.load()));
    if (gone.load() > 0)
        CLOG_INFO(QStringLiteral("阶段49：回填中 %1 个应用的程序包已不在，跳过").arg(gone.load()));
    if (done.load() < missing.size()) {
        CLOG_INFO(QStringLiteral("阶段49：图标磁盘缓存回填因程序退出而停止 — 完成 %1/%2 项，耗时 %3ms")
                      .arg(done.load())
                      .arg(missing.size())
                      .arg(milliseconds(started)));
        return gone.load();
    }
    CLOG_INFO(QStringLiteral("阶段49：图标磁盘缓存回填 %1 项，耗时 %2ms").arg(missing.size()).arg(milliseconds(started)));
    return gone.load();
}

bool IconCache::claimForBackfill(const QString& key)
{
    QMutexLocker lock(&m_lock);
    const qsizetype before = m_backfillClaims.size();
    m_backfillClaims.insert(key);
    return m_backfillClaims.size() != before;
}

void IconCache::fillDiskTier(const TilehallLayout& layout)
{
    fitDiskTier(layout);
    QList<IconSource> sources;
    layout.forEachApp([&sources](const AppItem& app) { sources.append({cacheKey(app), app.url}); });
    m_fillRunner([this, sources = std::move(sources)] { runFill(sources); });
}

void IconCache::runFill(const QList<IconSource>& sources)
{
    if (m_stopped() || m_disk.writesStopped())
        return;
    const QSet<QString> onDisk = m_disk.fileNames();
    QList<Missing> missing;
    for (const IconSource& source : sources) {
        // One in memory has had its write queued when it was made.
        if (!onDisk.contains(IconDiskCache::fileName(source.key)) && !cachedImage(source.key) && claimForBackfill(source.key))
            missing.append({source.key, AppItem{{}, {}, {}, source.url, {}, false}.path(), false});
    }
    if (!missing.isEmpty())
        backfill(missing);
}

void IconCache::fitDiskTier(const TilehallLayout& layout)
{
    qsizetype apps = 0;
    for (const TilehallPage& page : layout.pages) {
        for (const PageEntry& entry : page.entries)
            apps += entry.asGroup() ? entry.asGroup()->apps.size() : 1;
    }
    m_disk.fitLayout(apps);
}

bool IconCache::isPrewarmFinished() const
{
    QMutexLocker lock(&m_lock);
    return m_prewarmFinished;
}

void IconCache::setPrewarmFinished(bool finished)
{
    QMutexLocker lock(&m_lock);
    m_prewarmFinished = finished;
}

} // namespace corvanta
