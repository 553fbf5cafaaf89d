/*
 * Keeps trimmed application icons as PNG files in one folder, each named from a SHA-256 of its
 * cache key, and reads them back reduced toward the draw size. Writes reach storeNow() in one of
 * two ways: store() shrinks the picture, counts its bytes against a shared pending tally and
 * queues it on the runner, while storeHere() writes it on the calling thread. After each write, a
 * running tally of files and bytes decides whether evictIfNeeded() lists the folder and removes
 * the least recently modified files until the limits set by fitLayout() hold. Reading a file sets
 * its modification time to now, so eviction follows last use. A write failing for lack of space,
 * or giveUpSpace(), sets a flag that store() and storeNow() check before writing.
 */
#include "Services/IconDiskCache.h"

#include "Platform/ImageScaling.h"
#include "Platform/OwnFiles.h"
#include "Platform/PngChunks.h"
#include "Platform/PngReducer.h"
#include "Platform/PngWriter.h"
#include "Platform/ThreadPriority.h"
#include "Support/AtomicFile.h"
#include "Support/Constants.h"
#include "Support/Logger.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace corvanta {

namespace {

const QString kPrefix = QStringLiteral("v4_");
const QString kExtension = QStringLiteral("png");
// Ours are a few hundred kilobytes at most; anything larger was not written by us whole.
constexpr qsizetype kMaxFileBytes = 4 * 1024 * 1024;

// A cached picture's bytes, when they are a PNG libpng can be given safely.
std::optional<QByteArray> readCachedPng(const QString& path)
{
    // Returns nothing when the file cannot be read within kMaxFileBytes or its chunks fail
    // pngChunksFit(), so the decoders only ever see bytes that pass both checks.
    auto bytes = readOwnFileOrSetAside(path, kMaxFileBytes);
    if (!bytes || !pngChunksFit(*bytes))
        return std::nullopt;
    return bytes;
}

// Ours are at most kLargestSide: one larger is decoded whole, as before, and judged as it is.
QImage decoded(const QByteArray& bytes, QSize stored, int drawPixels)
{
    const int side = std::max(stored.width(), stored.height());
    // Draw 0, a file no larger than the draw size, or one over kLargestSide is decoded whole. For
    // example, a file stored at 256 px with draw 75 (and 256 within kLargestSide) goes to
    // PngReducer, while one stored at 64 px is decoded at full size.
    if (drawPixels <= 0 || side <= drawPixels || side > IconDiskCache::kLargestSide)
        return QImage::fromData(bytes);
    QImage reduced = PngReducer::decode(bytes, drawPixels);
    if (!reduced.isNull())
        reduced.convertTo(QImage::Format_ARGB32_Premultiplied);
    return reduced;
}

// The extension test is exact: "PNG" files are not ours and every sweep leaves them alone.
bool isPng(const QFileInfo& info) { return info.suffix() == kExtension; }

QFileInfoList listFolder(const QString& folder)
{
    // Hidden and system files are listed too, so the sweeps see every file, and the name order
    // keeps equal-age files in a fixed order for eviction.
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// std::lround rounds halves away from zero: 2.5 becomes 3 and 127.5 becomes 128.
int roundHalfAway(double value) { return int(std::lround(value)); }

// The pixel size a picture is written at: at most `maxSize` on its longer side, in its proportions.
QSize writtenSize(const QImage& image, int maxSize)
{
    // The longer side comes from pixels, and the proportions from the device-independent size. For
    // example, 300×600 points at maxSize 256 gives an aspect of 0.5, so the result is 128×256.
    const int px = roundHalfAway(std::min(IconDiskCache::maxPixelSize(image), double(maxSize)));
    const QSizeF points = image.deviceIndependentSize();
    const double aspect = points.width() / points.height();
    if (aspect >= 1) {
        // Neither side drops below one pixel: 1000×1 at 256 would round its height from 0.256 to
        // 0, and it is kept at 1 instead.
        const int width = std::max(1, px);
        return {width, std::max(1, roundHalfAway(width / aspect))};
    }
    const int height = std::max(1, px);
    return {std::max(1, roundHalfAway(aspect * height)), height};
}

// What a queued store holds: the picture already at the size it is written at, a quarter or less
// of a full-size icon.
QImage shrunkForWriting(const QImage& image)
{
    // Null or empty pictures, and ones already within kLargestSide, are queued as they are.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || IconDiskCache::maxPixelSize(image) <= IconDiskCache::kLargestSide)
        return image;
    const QSize size = writtenSize(image, IconDiskCache::kLargestSide);
    QImage shrunk = ImageScaling::smooth(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), size);
    return shrunk.isNull() ? image : shrunk;
}

} // namespace

IconDiskCache::IconDiskCache(FolderProvider folder, TaskRunner runner, WallClock wallClock)
    : m_folder(std::move(folder)), m_runner(std::move(runner)), m_wallClock(std::move(wallClock))
{
    // The default clock is wall time in milliseconds since the epoch. It stamps the made-time text
    // and the modification time set on read.
    if (!m_wallClock)
        m_wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // Queued rather than run here, so constructing the cache does not list the folder on the
    // calling thread.
    m_runner([this] { purgeLegacyVersions(); });
}

IconDiskCache& IconDiskCache::shared()
{
    static IconDiskCache cache([] { return AppConstants::resolvedAppSupportDirectory() + QStringLiteral("/IconCache"); });
    return cache;
}

double IconDiskCache::maxPixelSize(const QImage& image)
{
    // Uses pixels when the image has any, and otherwise falls back to its device-independent size.
    const int pixels = std::max(image.width(), image.height());
    if (pixels > 0)
        return pixels;
    const QSizeF points = image.deviceIndependentSize();
    return std::max(points.width(), points.height());
}

QString IconDiskCache::fileName(const QString& key)
{
    // The same key always maps to the same fixed-length hex name, whatever characters the key (a
    // path, for instance) contains.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return kPrefix + QString::fromLatin1(digest.toHex()) + u'.' + kExtension;
}

QString IconDiskCache::directory() const
{
    const QString folder = m_folder();
    // Runs on every filePath() call, so the folder exists before any read or write.
    QDir().mkpath(folder);
    return folder;
}

QString IconDiskCache::filePath(const QString& key) const { return directory() + u'/' + fileName(key); }

std::optional<QImage> IconDiskCache::image(const QString& key, int drawPixels) const
{
    const QString path = filePath(key);
    const auto bytes = readCachedPng(path);
    const QSize stored = bytes ? pngSize(*bytes) : QSize();
    QImage image = bytes ? decoded(*bytes, stored, drawPixels) : QImage();
    // A decoding cut short by the program's end says nothing of the file.
    if (image.isNull() && backgroundWorkStopped())
        return std::nullopt;
    // A miss costs one failed open; only a file that is there but unusable is looked at again.
    if (image.isNull() && QFileInfo::exists(path)) {
        // Once the unusable file is gone, the next store() finds no file and writes it afresh.
        QFile::remove(path);
        return std::nullopt;
    }
    if (image.isNull())
        return std::nullopt;
    // Size is judged from the stored header, not from the reduced decode: a 256-px file read at 75
    // px still counts as 256 against kSmallestSide.
    const double size = stored.isEmpty() ? maxPixelSize(image) : double(std::max(stored.width(), stored.height()));
    // The undersized file stays on disk. storeNow() finds it below kSmallestSide and rewrites it.
    if (size < kSmallestSide) {
        CLOG_WARN(QStringLiteral("阶段49：图标缓存分辨率不达标（%1px），当作未命中并安排重写").arg(qint64(size)));
        return std::nullopt;
    }
    QFile file(path);
    // evictIfNeeded() removes the oldest modification times first, so touching the file here keeps
    // recently read icons.
    if (file.open(QIODevice::ReadOnly))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(m_wallClock()), QFileDevice::FileModificationTime);
    return image;
}

void IconDiskCache::store(const QImage& image, const QString& key, const QString& bundlePath)
{
    if (m_outOfSpace.load())
        return;
    // Decoded icons can arrive faster than the writes encode them; the queue would otherwise hold
    // every full-size picture until its turn.
    const QImage queued = shrunkForWriting(image);
    const qint64 bytes = queued.sizeInBytes();
    // The lambda's ticket holds its own reference, so the counter outlives any queued task.
    std::shared_ptr<std::atomic<qint64>> pending = m_pendingBytes;
    const qint64 before = pending->fetch_add(bytes);
    // A queue that is empty always takes a picture, even one larger than kMostPendingBytes on its
    // own. Beyond that, any picture that would push the total past the limit is dropped.
    if (before > 0 && before + bytes > kMostPendingBytes) {
        pending->fetch_sub(bytes);
        if (!m_toldQueueFull.exchange(true))
            CLOG_INFO(QStringLiteral("阶段45：图标磁盘缓存待写队列已满，超出的图标本次不写入（下次未命中时再写）"));
        return;
    }
    // Given back when the task is done with, whether it ran or was dropped at the process's end.
    std::shared_ptr<void> ticket(nullptr, [pending, bytes](void*) { pending->fetch_sub(bytes); });
    // The ticket's deleter returns the bytes when the last copy of the task is destroyed.
    m_runner([this, queued, key, bundlePath, ticket] { storeNow(queued, key, bundlePath); });
}

void IconDiskCache::storeHere(const QImage& image, const QString& key, const QString& bundlePath)
{
    // Bypasses the pending tally. The picture is still shrunk first, so makePNG() scales the
    // smaller one.
    storeNow(shrunkForWriting(image), key, bundlePath);
}

bool IconDiskCache::contains(const QString& key) const { return QFileInfo::exists(filePath(key)); }

void IconDiskCache::fitLayout(qsizetype apps)
{
    // The limits grow with the layout and never drop below the defaults. The bytes limit keeps the
    // default bytes-per-file share, so a layout with twice kMostFiles applications doubles both
    // limits.
    const qsizetype files = std::max<qsizetype>(kMostFiles, apps);
    m_mostFiles.store(files);
    m_mostBytes.store(std::max(kMostBytes, qint64(files) * (kMostBytes / kMostFiles)));
}

void IconDiskCache::keepOnly(const QSet<QString>& keys)
{
    m_runner([this, keys] { keepOnlyNow(keys); });
}

QSet<QString> IconDiskCache::fileNames() const
{
    QSet<QString> names;
    for (const QFileInfo& info : listFolder(directory())) {
        // Only files with the exact "png" suffix and the current prefix are reported.
        if (isPng(info) && info.fileName().startsWith(kPrefix))
            names.insert(info.fileName());
    }
    return names;
}

void IconDiskCache::removeFiles(const QSet<QString>& names)
{
    m_runner([this, names] { removeFilesNow(names); });
}

void IconDiskCache::giveUpSpace()
{
    // Set before the sweep, so writes arriving meanwhile return at once.
    m_outOfSpace = true;
    {
        QMutexLocker lock(&m_tallyLock);
        // With the tally unknown, the next noteWritten() recounts the folder through
        // evictIfNeeded().
        m_tallyKnown = false;
    }
    const QString folder = m_folder();
    int removed = 0;
    for (const QFileInfo& info : listFolder(folder)) {
        // Uses m_folder() rather than directory(), so the folder is not created, and only
        // successful removals are counted.
        if (isPng(info) && info.fileName().startsWith(kPrefix) && QFile::remove(info.filePath()))
            ++removed;
    }
    CLOG_WARN(QStringLiteral("磁盘空间不足：为保存布局清空图标磁盘缓存 %1 个，本次运行不再写入").arg(removed));
}

void IconDiskCache::storeNow(const QImage& image, const QString& key, const QString& bundlePath)
{
    if (m_outOfSpace.load())
        return;
    // Never ahead of the frames: a write can wait, the pool's threads are the caches' alone.
    thread_local bool lowered = false;
    // thread_local: each pool thread lowers its priority once.
    if (!lowered) {
        lowerCurrentThreadPriority();
        lowered = true;
    }
    const QString path = filePath(key);
    const QFileInfo bundle(bundlePath);
    if (QFileInfo::exists(path) && bundle.exists()) {
        const QByteArray bytes = readCachedPng(path).value_or(QByteArray());
        QBuffer source;
        source.setData(bytes);
        source.open(QIODevice::ReadOnly);
        QImageReader header(&source, "png");
        bool known = false;
        const qint64 made = header.text(QString::fromLatin1(kMadeTextKey)).toLongLong(&known);
        const QDateTime bundleDate = bundle.lastModified();
        // The write is skipped only when the file records a made time no earlier than the bundle's
        // last change and its picture reaches kSmallestSide. A bundle changed after that time, or
        // a missing made-time text, leads to a rewrite.
        if (known && bundleDate.isValid() && bundleDate.toMSecsSinceEpoch() <= made) {
            const QImage existing = QImage::fromData(bytes, "png");
            const double size = existing.isNull() ? 0 : maxPixelSize(existing);
            if (size >= kSmallestSide)
                return;
            CLOG_INFO(QStringLiteral("阶段49：现存缓存分辨率不达标（%1px），重写").arg(qint64(size)));
        }
    }

    const auto data = makePNG(image, kLargestSide);
    if (!data)
        return;
    QString error;
    int code = 0;
    // A cache: a file lost to a power cut is made again, and the write never waits on the disk.
    if (!writeFileAtomically(path, *data, &error, FileSync::none, &code)) {
        CLOG_WARN(QStringLiteral("阶段45：图标磁盘缓存写入失败 %1: %2").arg(key, error));
        // exchange() logs the out-of-space case once, however many writes fail.
        if ((code == ENOSPC || code == EDQUOT) && !m_outOfSpace.exchange(true))
            CLOG_WARN(QStringLiteral("磁盘空间不足，本次运行不再写入图标磁盘缓存，把空间留给布局"));
        return;
    }
    noteWritten(data->size());
}

void IconDiskCache::noteWritten(qint64 bytes)
{
    {
        QMutexLocker lock(&m_tallyLock);
        // With the tally unknown, or past either limit after this write, the folder is listed and
        // recounted.
        if (m_tallyKnown) {
            m_tallyFiles += 1;
            m_tallyBytes += bytes;
            if (m_tallyFiles <= mostFiles() && m_tallyBytes <= mostBytes())
                return;
        }
    }
    evictIfNeeded();
}

bool IconDiskCache::takes(const QImage& image)
{
    // Applies the same size rule as makePNG(), so callers can tell before writing whether a
    // picture will be stored.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    const QSize size = writtenSize(image, kLargestSide);
    return std::max(size.width(), size.height()) >= kSmallestSide;
}

std::optional<QByteArray> IconDiskCache::makePNG(const QImage& image, int maxSize) const
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QSize size = writtenSize(image, maxSize);
    const int width = size.width(), height = size.height();
    if (std::max(width, height) < kSmallestSide) {
        CLOG_INFO(QStringLiteral("阶段49：图标源分辨率过低（%1x%2），跳过磁盘缓存").arg(width).arg(height));
        return std::nullopt;
    }
    QImage bitmap = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    bitmap = ImageScaling::smooth(bitmap, QSize(width, height));
    if (bitmap.isNull())
        return std::nullopt;
    // The pixel ratio is reset to 1, so the encoded picture has its plain pixel size.
    bitmap.setDevicePixelRatio(1.0);
    // Written fast: the files are ours, read back at the next start, and with the usual
    // compression the encode was most of what a new icon cost.
    return PngWriter::encodeFast(bitmap, {{QByteArray(kMadeTextKey), QByteArray::number(m_wallClock())}});
}

void IconDiskCache::evictIfNeeded()
{
    const QString folder = directory();
    if (!QFileInfo(folder).isDir())
        return;
    struct Entry {
        QString path;
        QDateTime modified;
        qint64 size;
    };
    QList<Entry> entries;
    qint64 total = 0;
    // Every file with the "png" suffix counts toward the limits, whatever its prefix.
    for (const QFileInfo& info : listFolder(folder)) {
        if (!isPng(info))
            continue;
        QDateTime modified = info.lastModified();
        // An unreadable time becomes the epoch, so that file is removed first.
        if (!modified.isValid())
            modified = QDateTime::fromMSecsSinceEpoch(0);
        entries.append({info.filePath(), modified, std::max<qint64>(0, info.size())});
        total += entries.last().size;
    }
    // Oldest first; the stable sort keeps equal times in listFolder()'s name order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    const qsizetype mostFiles = this->mostFiles();
    const qint64 mostBytes = this->mostBytes();
    qsizetype remaining = entries.size();
    for (const Entry& entry : entries) {
        if (remaining <= mostFiles && total <= mostBytes)
            break;
        QFile::remove(entry.path);
        total -= entry.size;
        --remaining;
    }
    QMutexLocker lock(&m_tallyLock);
    // The tally restarts from what remains, so later writes only add to it.
    m_tallyKnown = true;
    m_tallyFiles = remaining;
    m_tallyBytes = total;
}

void IconDiskCache::keepOnlyNow(const QSet<QString>& keys)
{
    QSet<QString> names;
    names.reserve(keys.size());
    for (const QString& key : keys)
        names.insert(fileName(key));
    // Every cached file whose name comes from no kept key is removed.
    removeFilesNow(fileNames() - names);
}

void IconDiskCache::removeFilesNow(const QSet<QString>& names)
{
    const QString folder = directory();
    if (!QFileInfo(folder).isDir())
        return;
    int removed = 0;
    for (const QString& name : names) {
        if (QFile::remove(folder + u'/' + name))
            ++removed;
    }
    if (removed > 0)
        CLOG_INFO(QStringLiteral("阶段136：清理布局外孤儿图标缓存 %1 个").arg(removed));
    // Recounts the folder and resets the tally after the removals.
    evictIfNeeded();
}

void IconDiskCache::purgeLegacyVersions()
{
    const QString folder = directory();
    if (!QFileInfo(folder).isDir())
        return;
    int removed = 0;
    for (const QFileInfo& info : listFolder(folder)) {
        // Removes .png files without the current prefix, which fileNames() and reads never use.
        if (isPng(info) && !info.fileName().startsWith(kPrefix)) {
            QFile::remove(info.filePath());
            ++removed;
        }
    }
    if (removed > 0)
        CLOG_INFO(QStringLiteral("阶段49：清理旧版图标缓存 %1 个（非 v4 前缀）").arg(removed));
}

} // namespace corvanta
