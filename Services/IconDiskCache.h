#pragma once

#include "Support/TaskRunner.h"

#include <QImage>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

// The disk tier of application icons: one small PNG per cache key, named "v4_" + the SHA-256 of
// the key + ".png". A file is trusted only when it is at least 128 pixels on its longer side, is
// rewritten when its bundle changed after the icon was made, and is evicted oldest-used first
// beyond its bounds: 150 files and 25 MiB, raised to hold every icon of the layout. Reads run on
// the caller's thread; writes and sweeps run as background tasks, whose queue is bounded.
class IconDiskCache {
public:
    using FolderProvider = std::function<QString()>;
    using WallClock = std::function<qint64()>; // milliseconds since the Unix epoch

    // `folder` yields the cache folder; it is created each time it is asked for. Creating a cache
    // queues the removal of files of earlier formats.
    IconDiskCache(FolderProvider folder, TaskRunner runner = utilityRunner(), WallClock wallClock = {});

    static IconDiskCache& shared();

    // With `drawPixels` above 0, a picture of ours larger than that comes decoded straight to it
    // on its longer side, for a caller that draws it no larger: paging through thousands of
    // applications decodes each file once, and keeps only the pixels drawn (a ninth of a 216 px
    // file's at 72 px).
    std::optional<QImage> image(const QString& key, int drawPixels = 0) const;
    // Queues the write and returns at once. While the pictures already waiting to be written
    // take kMostPendingBytes, the store is dropped: the icon is made again the next time it is
    // missed.
    void store(const QImage& image, const QString& key, const QString& bundlePath);
    // Writes on the calling thread, for a background pass that makes icons faster than the queue
    // takes them (it would drop them) and has nothing else to wait for.
    void storeHere(const QImage& image, const QString& key, const QString& bundlePath);
    bool contains(const QString& key) const;
    void keepOnly(const QSet<QString>& keys);
    // The names (fileName()) of the cached pictures there now, from one listing of the folder.
    QSet<QString> fileNames() const;
    // Queues the removal of the cached pictures of these names, as keepOnly() removes the others.
    void removeFiles(const QSet<QString>& names);
    // For the layout's save on a full disk: writes nothing more in this run and removes every
    // cached picture at once, on the caller's thread.
    void giveUpSpace();
    // Whether writes have stopped for this run (the disk or the quota was full, or the layout
    // needed the room).
    bool writesStopped() const { return m_outOfSpace.load(); }

    // Raises the bounds so that a layout of `apps` applications keeps all its icons: as many files,
    // and bytes in the same proportion as the smallest bounds allow per file. A later start then
    // reads small files instead of decoding every bundle's icon again. Any thread.
    void fitLayout(qsizetype apps);
    qsizetype mostFiles() const { return m_mostFiles.load(); }
    qint64 mostBytes() const { return m_mostBytes.load(); }

    static double maxPixelSize(const QImage& image);
    // Whether a store of `image` would write it: the tier keeps nothing under kSmallestSide.
    static bool takes(const QImage& image);
    static QString fileName(const QString& key);
    QString directory() const;
    QString filePath(const QString& key) const;

    static constexpr int kSmallestSide = 128;
    static constexpr int kLargestSide = 256;
    static constexpr int kMostFiles = 150;
    static constexpr qint64 kMostBytes = 25 * 1024 * 1024;
    // 192 icons at the written size: more than the pre-warm's back-fill makes at once.
    static constexpr qint64 kMostPendingBytes = 48 * 1024 * 1024;
    // PNG text entry holding when the icon was made. Reads move the file's modification date (it
    // orders eviction), so freshness against the bundle is judged by this instead.
    static constexpr const char* kMadeTextKey = "CorvantaIconMade";

private:
    void storeNow(const QImage& image, const QString& key, const QString& bundlePath);
    void keepOnlyNow(const QSet<QString>& keys);
    void removeFilesNow(const QSet<QString>& names);
    void purgeLegacyVersions();
    // After a write of `bytes`: sweeps only when the running tally says the bounds may be passed.
    void noteWritten(qint64 bytes);
    void evictIfNeeded();
    std::optional<QByteArray> makePNG(const QImage& image, int maxSize) const;

    FolderProvider m_folder;
    TaskRunner m_runner;
    WallClock m_wallClock;
    // Set once a write found the disk or the user's quota full: nothing more is written in this
    // run, so that the icons never take the room the layout's next save needs.
    std::atomic_bool m_outOfSpace{false};
    std::atomic<qsizetype> m_mostFiles{kMostFiles};
    std::atomic<qint64> m_mostBytes{kMostBytes};
    // Bytes of the pictures queued for writing; shared with the queued tasks, which may outlive
    // a cache made for a test.
    std::shared_ptr<std::atomic<qint64>> m_pendingBytes = std::make_shared<std::atomic<qint64>>(0);
    std::atomic_bool m_toldQueueFull{false};
    // What the folder held at the last sweep plus what was written since, so that a write lists
    // the folder only when the bounds may have been passed. Files replaced in place count twice,
    // which only brings the next sweep sooner.
    QMutex m_tallyLock;
    bool m_tallyKnown = false;
    qint64 m_tallyFiles = 0;
    qint64 m_tallyBytes = 0;
};

} // namespace corvanta
