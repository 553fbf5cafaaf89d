/*
 * Keeps a disk cache of blurred wallpaper JPEGs, each named by fingerprint, rounded radius and
 * pixel size, plus a small `latest.json` pointer naming the file last chosen for a given screen
 * size. `store` and `writeLatest` only queue work on the injected runner; that work encodes and
 * replaces files atomically without waiting on the disk, and `store` then evicts the least
 * recently used files. `image` and `readLatestEntry` read synchronously and accept a file only
 * when it is within its size bound, is not a cut-short JPEG and decodes. `image` deletes a bad
 * file and refreshes the modification time of a good one, which is the date eviction orders by.
 */
#include "Services/WallpaperBlurCache.h"

#include "Platform/ImageFileDecoder.h"
#include "Platform/OwnFiles.h"
#include "Support/AtomicFile.h"
#include "Support/Constants.h"
#include "Support/HexDigit.h"
#include "Support/Logger.h"
#include "Support/TaskRunner.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace corvanta {
namespace {

const QString kLatestFileName = QStringLiteral("latest.json");
// Ours are a blurred picture of at most a screen's size and a pointer of a few dozen bytes.
constexpr qsizetype kMostImageBytes = 64 * 1024 * 1024;
constexpr qsizetype kMostPointerBytes = 64 * 1024;

// A JPEG we wrote always ends with its end-of-image marker; one without it was cut short (a
// crash or a full disk mid-write), and decoders would quietly fill the missing rows with grey.
bool isTruncatedJpeg(const QByteArray& data)
{
    // Only data opening with the JPEG start marker is judged; any other format goes to the decoder
    // unchecked.
    if (!data.startsWith("\xFF\xD8"))
        return false;
    qsizetype end = data.size();
    // Trailing zero bytes are skipped before looking for FF D9: "FF D8 … FF D9 00 00" stops at the
    // D9 and counts as whole. Fewer than 4 bytes left counts as cut short.
    while (end > 0 && data.at(end - 1) == '\0')
        --end;
    return end < 4 || data.at(end - 2) != '\xFF' || data.at(end - 1) != '\xD9';
}

QString writeAtomically(const QString& path, const QByteArray& data)
{
    QString error;
    // A cache, read back only when whole: no write of it waits on the disk.
    writeFileAtomically(path, data, &error, FileSync::none);
    // An empty string means the write succeeded; callers test `isEmpty()`.
    return error;
}

} // namespace

WallpaperBlurCache::WallpaperBlurCache(QString directory, TaskRunner writes, double jpegQuality)
    : m_directory(std::move(directory)), m_writes(std::move(writes)), m_jpegQuality(jpegQuality)
{
}

WallpaperBlurCache& WallpaperBlurCache::shared()
{
    // Built on the first call and shared by every caller after it, with its writes on the utility
    // runner.
    static WallpaperBlurCache instance(AppConstants::resolvedAppSupportDirectory() + QStringLiteral("/WallpaperBlurCache"),
                                       utilityRunner(), AppConstants::wallpaperBlurJPEGQuality);
    return instance;
}

QString WallpaperBlurCache::fileName(quint64 fingerprint, double radius, int width, int height)
{
    // Example: fingerprint 255, radius 19.6, 1920×1080 gives "ff_r20_1920x1080.jpg". Because
    // `llround` rounds to the nearest whole number, radii from 19.5 up to below 20.5 share one
    // file.
    return QStringLiteral("%1_r%2_%3x%4.jpg")
        .arg(QString::number(fingerprint, 16))
        .arg(qint64(std::llround(radius)))
        .arg(width)
        .arg(height);
}

QString WallpaperBlurCache::directoryPath() const
{
    // The folder is made again on every call, so a deleted cache folder comes back. The result of
    // `mkpath` is not checked: a failure only shows later as a failed read or write.
    QDir().mkpath(m_directory);
    return m_directory;
}

QImage WallpaperBlurCache::image(quint64 fingerprint, double radius, int width, int height) const
{
    const QString path = directoryPath() + QLatin1Char('/') + fileName(fingerprint, radius, width, height);
    const std::optional<QByteArray> read = readOwnFileOrSetAside(path, kMostImageBytes);
    if (!read)
        return {};
    const QByteArray& data = *read;
    const QImage decoded = isTruncatedJpeg(data) ? QImage() : ImageFileDecoder::decodeData(data);
    // An unreadable or cut-short file is deleted, so that a later `store` can write it again
    // instead of every read failing on it.
    if (decoded.isNull()) {
        QFile::remove(path);
        return {};
    }
    // Eviction goes by this date, so a file in use stays.
    QFile file(path);
    // `ExistingOnly` keeps this from creating an empty file when the file was removed between the
    // read and here.
    if (file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return decoded;
}

void WallpaperBlurCache::store(const QImage& image, quint64 fingerprint, double radius, int width, int height)
{
    const QString name = fileName(fingerprint, radius, width, height);
    // `this` is captured, so the cache must outlive the queued write. The image and name are
    // captured by value, so the caller may change or drop its own copies.
    m_writes([this, image, name] {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        // The quality is a fraction: 0.85 becomes 85.
        writer.setQuality(int(std::lround(m_jpegQuality * 100)));
        // JPEG carries no alpha, so an image with an alpha channel is converted to RGB32 first. A
        // null image or a failed encode writes nothing and evicts nothing.
        if (image.isNull() || !writer.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image))
            return;
        const QString error = writeAtomically(directoryPath() + QLatin1Char('/') + name, jpeg);
        if (!error.isEmpty()) {
            CLOG_WARN(QStringLiteral("阶段45：壁纸模糊缓存写入失败: ") + error);
            return;
        }
        // Eviction runs only after a successful write, on the same runner.
        evictIfNeeded();
    });
}

void WallpaperBlurCache::writeLatest(quint64 fingerprint, double radius, int width, int height, double screenWidth,
                                     double screenHeight)
{
    const QString name = fileName(fingerprint, radius, width, height);
    m_writes([this, name, screenWidth, screenHeight] {
        const QJsonObject pointer{{QStringLiteral("fileName"), name},
                                  {QStringLiteral("screenWidth"), screenWidth},
                                  {QStringLiteral("screenHeight"), screenHeight}};
        const QByteArray json = QJsonDocument(pointer).toJson(QJsonDocument::Compact);
        const QString error = writeAtomically(directoryPath() + QLatin1Char('/') + kLatestFileName, json);
        if (!error.isEmpty())
            CLOG_WARN(QStringLiteral("阶段45：壁纸 latest 指针写入失败: ") + error);
    });
}

std::optional<WallpaperBlurCache::LatestPointer> WallpaperBlurCache::parseLatestPointer(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QStringLiteral("fileName"));
    const QJsonValue width = object.value(QStringLiteral("screenWidth"));
    const QJsonValue height = object.value(QStringLiteral("screenHeight"));
    if (!name.isString() || !width.isDouble() || !height.isDouble())
        return std::nullopt;
    const QString fileName = name.toString();
    // The name comes from a file anyone could edit: it must stay inside the cache folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QChar(0))
        || fileName == QStringLiteral(".") || fileName == QStringLiteral(".."))
        return std::nullopt;
    return LatestPointer{fileName, width.toDouble(), height.toDouble()};
}

std::optional<std::pair<quint64, double>> WallpaperBlurCache::parseFileName(const QString& fileName)
{
    // "ff_r20_1920x1080.jpg" splits into ["ff", "r20", "1920x1080.jpg"]. Only the first two pieces
    // are used; the size in the name is not read back.
    const QStringList pieces = fileName.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    const QString hex = pieces.at(0);
    // toULongLong would also take a "0x" prefix, a sign or surrounding blanks; the name has none.
    if (hex.isEmpty() || hex.size() > 16
        || !std::all_of(hex.begin(), hex.end(), [](QChar c) { return hexDigitValue(c.unicode()) >= 0; }))
        return std::nullopt;
    bool ok = false;
    const quint64 fingerprint = hex.toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    QString radiusText = pieces.at(1);
    if (radiusText.startsWith(QLatin1Char('r')))
        radiusText.remove(0, 1);
    bool radiusOk = false;
    double radius = radiusText.toDouble(&radiusOk);
    // A radius that does not parse, or is infinite, becomes 0 rather than rejecting the entry.
    if (!radiusOk || !std::isfinite(radius))
        radius = 0;
    return std::pair{fingerprint, radius};
}

std::optional<WallpaperBlurCache::LatestEntry> WallpaperBlurCache::readLatestEntry(double screenWidth,
                                                                                   double screenHeight) const
{
    const QString directory = directoryPath();
    const std::optional<QByteArray> latest = readOwnFileOrSetAside(directory + QLatin1Char('/') + kLatestFileName, kMostPointerBytes);
    if (!latest)
        return std::nullopt;
    const auto pointer = parseLatestPointer(*latest);
    // Screen sizes must match exactly; a pointer written for another size yields nothing.
    if (!pointer || pointer->screenWidth != screenWidth || pointer->screenHeight != screenHeight)
        return std::nullopt;
    const std::optional<QByteArray> read = readOwnFileOrSetAside(directory + QLatin1Char('/') + pointer->fileName, kMostImageBytes);
    if (!read)
        return std::nullopt;
    const QByteArray& data = *read;
    if (isTruncatedJpeg(data))
        return std::nullopt;
    QImage image = ImageFileDecoder::decodeData(data);
    if (image.isNull())
        return std::nullopt;
    // The fingerprint and radius come from the pointer's file name, not from the image.
    const auto parsed = parseFileName(pointer->fileName);
    if (!parsed)
        return std::nullopt;
    return LatestEntry{image, parsed->first, parsed->second};
}

void WallpaperBlurCache::evictIfNeeded() const
{
    struct Entry {
        QString path;
        QDateTime modified;
        qint64 size;
    };
    QDir directory(directoryPath());
    if (!directory.exists())
        return;
    std::vector<Entry> entries;
    qint64 total = 0;
    // Only files with the ".jpg" suffix are counted, so `latest.json` is never evicted. Hidden and
    // system files are included so that none escape the limits.
    for (const QFileInfo& info : directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (info.suffix() != QStringLiteral("jpg"))
            continue;
        QDateTime modified = info.lastModified();
        if (!modified.isValid())
            modified = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        entries.push_back({info.absoluteFilePath(), modified, std::max<qint64>(0, info.size())});
        total += entries.back().size;
    }
    // Oldest first. The sort is stable, so files with equal dates keep their listing order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    const std::size_t count = entries.size();
    for (std::size_t deleted = 0; deleted < count; ++deleted) {
        // Deletion stops once both the file count and the byte total are within the limits.
        // Example: with 12 files and a limit of 10 whose bytes are under the bound, the two oldest
        // go. `total` is lowered even when a removal fails.
        if (count - deleted <= std::size_t(kMaxFiles) && total <= kMaxBytes)
            break;
        QFile::remove(entries[deleted].path);
        total -= entries[deleted].size;
    }
}

} // namespace corvanta
