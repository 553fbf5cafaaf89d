/*
 * Resolves a screen's wallpaper to a decoded picture and to a comparable identity token. Both
 * searches read the store index, try its top-level keys in a fixed order and then walk the whole
 * tree depth-first. A dictionary entry names either a file, tried as stored and then under each
 * picture folder, or an asset id, tried as a video frame and then as a thumbnail. When the index
 * gives nothing, the picture the desktop workspace names for the screen is used. currentWallpaper
 * keeps one resolved picture for three seconds per screen and size, and the generation bumped by
 * invalidateResolveCache stops a resolution that began before the bump from refilling the cache.
 */
#include "Services/WallpaperProvider.h"

#include "Platform/DesktopWorkspace.h"
#include "Platform/ImageScaling.h"
#include "Platform/ImageFileDecoder.h"
#include "Platform/PropertyList.h"
#include "Platform/VideoFrameReader.h"
#include "Support/Clock.h"
#include "Support/Logger.h"
#include "Support/QtScheduler.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace corvanta {
namespace {

// Searched in this order before the whole index. The first key whose subtree yields a result wins,
// so an entry under an earlier key hides one under a later key.
const QStringList kTopLevelKeys = {QStringLiteral("AllSpacesAndDisplays"), QStringLiteral("SystemDefault"),
                                   QStringLiteral("Spaces"), QStringLiteral("Displays")};
// Their values are searched before the dictionary's remaining values, so an entry under one of
// these keys wins over a sibling under any other key.
const QStringList kFollowedKeys = {QStringLiteral("Linked"), QStringLiteral("Content"), QStringLiteral("Image"),
                                   QStringLiteral("Choices"), QStringLiteral("Files")};
// Its string value is a wallpaper path, relative or absolute, expanded by candidates().
const QString kRelativeKey = QStringLiteral("relative");

// Seconds a resolved picture is reused by currentWallpaper for the same screen and size, measured
// on the injected clock.
constexpr double kResolveCacheLifetime = 3.0;
// Seconds into an aerial video at which VideoFrameReader::frameNear is asked for a frame, with the
// tolerance below passed alongside.
constexpr double kAerialFrameTime = 2.0;
constexpr double kAerialFrameTolerance = 1.0;

// Needs an existing entry that is not a directory, so a folder whose name looks like a picture is
// skipped rather than decoded.
bool isFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// Truncates each coordinate toward zero: a frame of (0.4, 0, 1440.9, 900) gives "0,0,1440,900", so
// sub-pixel differences share one cache entry.
QString screenKey(const QRectF& frame)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(qint64(frame.x()))
        .arg(qint64(frame.y()))
        .arg(qint64(frame.width()))
        .arg(qint64(frame.height()));
}

// Depth-first walk shared by the image and identity searches: a dictionary tries its own entry,
// then the followed keys, then every value; a list its elements; anything else is a leaf.
template<typename Result, typename DictionaryEntry, typename Leaf>
std::optional<Result> walk(const QVariant& value, const DictionaryEntry& entry, const Leaf& leaf)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap dictionary = value.toMap();
        // The dictionary's own entry comes first, so a dictionary that names a usable file or
        // asset wins over anything nested inside it.
        if (auto found = entry(dictionary))
            return found;
        for (const QString& key : kFollowedKeys)
            if (dictionary.contains(key))
                if (auto found = walk<Result>(dictionary.value(key), entry, leaf))
                    return found;
        // Every value is tried next, including the followed keys, so an entry nested under any
        // other key is still found.
        for (const QVariant& child : dictionary)
            if (auto found = walk<Result>(child, entry, leaf))
                return found;
        return std::nullopt;
    }
    case QMetaType::QVariantList:
        for (const QVariant& child : value.toList())
            if (auto found = walk<Result>(child, entry, leaf))
                return found;
        return std::nullopt;
    case QMetaType::QString:
        // A bare string, whether a list element or a dictionary value, goes to the leaf callback
        // as a file path.
        return leaf(value.toString());
    // Numbers, dates, data and other types end the branch with nothing.
    default:
        return std::nullopt;
    }
}

// A picture file that is there but gives no picture is named with the reason, once per lookup.
QImage decodePicture(const QString& path, int decodeSide)
{
    QString failure;
    // decodeSide bounds the longer side of the decoded picture. The failure text is read only when
    // the image comes back null.
    QImage image = ImageFileDecoder::decodeFile(path, decodeSide, &failure);
    if (image.isNull())
        CLOG_WARN(QStringLiteral("WallpaperProvider: 壁纸图片无法解码 ") + path + QStringLiteral("：") + failure);
    return image;
}

// Turns a null image into nullopt, so walk() keeps searching past files that exist but fail to
// decode.
std::optional<QImage> nonNull(QImage image)
{
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

WallpaperLocations WallpaperLocations::forHome(const QString& home, const QStringList& pictureFolders)
{
    // The index and the aerial folder both sit under one support folder in the home. The picture
    // folders pass through unchanged.
    const QString base = home + QStringLiteral("/Library/Application Support/com.apple.wallpaper");
    return {base + QStringLiteral("/Store/Index.plist"), base + QStringLiteral("/aerials"), pictureFolders};
}

WallpaperProvider::WallpaperProvider(WallpaperLocations locations, const DesktopWorkspace& workspace, const Clock& clock)
    : m_locations(std::move(locations)), m_workspace(workspace), m_clock(clock)
{
}

WallpaperProvider& WallpaperProvider::shared()
{
    // One process-wide provider, built on first use from the home directory, the shared desktop
    // workspace and the scheduler's clock.
    static WallpaperProvider instance(WallpaperLocations::forHome(QDir::homePath()), GnomeDesktopWorkspace::shared(),
                                      QtScheduler::shared().clock());
    return instance;
}

QImage WallpaperProvider::currentWallpaper(const QRectF& screenFrame, int pictureSide)
{
    // A side of 0 or less means the plain picture. decodeSide at strength 0 gives at least 2048,
    // and more on a larger screen: for example, 2560 on a 2560 × 1440 frame.
    const int side = pictureSide > 0 ? pictureSide : decodeSide(screenFrame, 0);
    // A picture decoded for the blur is too small for the plain picture: each size has its entry.
    const QString key = screenKey(screenFrame) + QLatin1Char('@') + QString::number(side);
    // Read under the lock before resolving and compared afterwards, to tell whether
    // invalidateResolveCache ran meanwhile.
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_lock);
        // A hit needs a non-null image, the same screen-and-size key and an age under three
        // seconds.
        if (!m_cacheImage.isNull() && m_cacheKey == key && m_clock.now() - m_cacheAt < kResolveCacheLifetime)
            return m_cacheImage;
        generation = m_resolveGeneration;
    }
    // Resolution runs without the lock, so a long decode never blocks invalidateResolveCache or
    // another caller. The workspace's picture is tried only when the index yields nothing.
    QImage image = resolvedWallpaperFromStore(side);
    if (image.isNull())
        image = fallbackWallpaper(screenFrame, side);
    if (image.isNull()) {
        CLOG_WARN(QStringLiteral("WallpaperProvider: 壁纸库与兜底 API 均未取到壁纸，保留渐变兜底"));
        // A failed resolution is not cached, so the next call searches again.
        return {};
    }
    bool hadLogged = false;
    {
        QMutexLocker lock(&m_lock);
        // If the generation moved, the picture belongs to a wallpaper that has since changed, and
        // only this caller receives it.
        if (m_resolveGeneration == generation) {
            m_cacheKey = key;
            m_cacheImage = image;
            m_cacheAt = m_clock.now();
        }
        // Read and set under the lock, so the authorization diagnostic is logged once per
        // provider, after the first successful resolution, even with concurrent callers.
        hadLogged = m_hasLoggedAuthorization;
        m_hasLoggedAuthorization = true;
    }
    if (!hadLogged)
        CLOG_INFO(QStringLiteral("WallpaperProvider: 屏幕录制授权=%1（本项目不需要该权限，仅作诊断记录）")
                      .arg(m_workspace.screenCaptureAllowed() ? QStringLiteral("true") : QStringLiteral("false")));
    return image;
}

void WallpaperProvider::invalidateResolveCache()
{
    QMutexLocker lock(&m_lock);
    // The bump is what stops an in-flight currentWallpaper from storing its result. Clearing the
    // image alone would let that call refill it.
    ++m_resolveGeneration;
    m_cacheImage = QImage();
    m_cacheKey.clear();
}

std::optional<QVariantMap> WallpaperProvider::readIndex() const
{
    const auto root = PropertyList::readFile(m_locations.indexPlistPath);
    // A missing or unreadable index, or one whose root is not a dictionary, gives nullopt.
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

QImage WallpaperProvider::resolvedWallpaperFromStore(int decodeSide) const
{
    const auto root = readIndex();
    if (!root) {
        CLOG_WARN(QStringLiteral("WallpaperProvider: 读取壁纸库 Index.plist 失败"));
        return {};
    }
    // The top-level keys are tried in order, and then the whole root as a last pass, which also
    // reaches every other key.
    for (const QString& key : kTopLevelKeys)
        if (root->contains(key))
            if (QImage image = firstWallpaperImage(root->value(key), decodeSide); !image.isNull())
                return image;
    return firstWallpaperImage(*root, decodeSide);
}

QImage WallpaperProvider::firstWallpaperImage(const QVariant& value, int decodeSide) const
{
    // A relative path that decodes wins; failing that, an asset id whose video frame or thumbnail
    // decodes. Any failure falls through to walking the dictionary's children.
    const auto entry = [this, decodeSide](const QVariantMap& dictionary) -> std::optional<QImage> {
        const QVariant relative = dictionary.value(kRelativeKey);
        if (relative.typeId() == QMetaType::QString)
            if (auto image = nonNull(imageFromWallpaperFile(relative.toString(), decodeSide)))
                return image;
        if (const auto id = assetID(dictionary))
            if (auto image = nonNull(aerialFrame(*id, decodeSide)))
                return image;
        return std::nullopt;
    };
    const auto leaf = [this, decodeSide](const QString& text) { return nonNull(imageFromWallpaperFile(text, decodeSide)); };
    // Null when nothing in the tree decodes.
    return walk<QImage>(value, entry, leaf).value_or(QImage());
}

std::optional<WallpaperIdentity> WallpaperProvider::firstWallpaperIdentity(const QVariant& value) const
{
    // Unlike the image search, an asset id yields an identity without checking that its files
    // exist. A non-empty relative path also yields one even when no candidate exists, so the first
    // such entry ends the search.
    const auto entry = [this](const QVariantMap& dictionary) -> std::optional<WallpaperIdentity> {
        const QVariant relative = dictionary.value(kRelativeKey);
        if (relative.typeId() == QMetaType::QString)
            if (auto identity = identityFromWallpaperFile(relative.toString()))
                return identity;
        if (const auto id = assetID(dictionary))
            return WallpaperIdentity{QStringLiteral("aerial:") + *id};
        return std::nullopt;
    };
    const auto leaf = [this](const QString& text) { return identityFromWallpaperFile(text); };
    return walk<WallpaperIdentity>(value, entry, leaf);
}

std::optional<WallpaperIdentity> WallpaperProvider::identityFromStore() const
{
    const auto root = readIndex();
    if (!root)
        return std::nullopt;
    for (const QString& key : kTopLevelKeys)
        if (root->contains(key))
            if (auto identity = firstWallpaperIdentity(root->value(key)))
                return identity;
    return firstWallpaperIdentity(*root);
}

QStringList WallpaperProvider::candidates(const QString& text) const
{
    // The text is a path exactly as stored: a URL with a scheme matches none of these.
    QStringList out{text};
    // The stored text is tried first, then joined to each picture folder in order: "Sky.heic" with
    // two folders gives three paths.
    for (const QString& folder : m_locations.pictureFolders)
        out << folder + QLatin1Char('/') + text;
    return out;
}

QImage WallpaperProvider::imageFromWallpaperFile(const QString& text, int decodeSide) const
{
    if (text.isEmpty())
        return {};
    // The first candidate that is a file and decodes wins. A file that fails to decode is logged,
    // and the next candidate is tried.
    for (const QString& path : candidates(text)) {
        if (!isFile(path))
            continue;
        QImage image = decodePicture(path, decodeSide);
        if (!image.isNull()) {
            CLOG_INFO(QStringLiteral("WallpaperProvider: 从壁纸库文件取图 ") + path);
            return image;
        }
    }
    return {};
}

std::optional<WallpaperIdentity> WallpaperProvider::identityFromWallpaperFile(const QString& text) const
{
    if (text.isEmpty())
        return std::nullopt;
    // The modification time is part of the token, so replacing a file in place under the same path
    // still changes the identity.
    for (const QString& path : candidates(text))
        if (isFile(path))
            return WallpaperIdentity{QStringLiteral("file:") + path + QLatin1Char('@') + fileMTimeToken(path)};
    // When no candidate exists, the token still carries the stored text, so a different stored
    // path changes the identity.
    return WallpaperIdentity{QStringLiteral("file-ref:") + text};
}

std::optional<QString> WallpaperProvider::assetID(const QVariantMap& dictionary)
{
    // A string assetID on the dictionary itself wins. Otherwise Configuration must be a data blob
    // holding a property list whose root dictionary has a string assetID.
    const QVariant direct = dictionary.value(QStringLiteral("assetID"));
    if (direct.typeId() == QMetaType::QString)
        return direct.toString();
    const QVariant configuration = dictionary.value(QStringLiteral("Configuration"));
    if (configuration.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const auto parsed = PropertyList::parse(configuration.toByteArray());
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant nested = parsed->toMap().value(QStringLiteral("assetID"));
    if (nested.typeId() == QMetaType::QString)
        return nested.toString();
    return std::nullopt;
}

QImage WallpaperProvider::aerialFrame(const QString& assetID, int decodeSide) const
{
    // An id is a file name, never a path: one with a separator must not reach outside the folder.
    if (assetID.isEmpty() || assetID.contains(QLatin1Char('/')) || assetID == QStringLiteral("..")
        || assetID == QStringLiteral("."))
        return {};
    // The video is tried first. Its frame is scaled to the size ImageFileDecoder::fittedSize gives
    // for decodeSide, because frameNear is given no size bound.
    const QString video = m_locations.aerialBase + QStringLiteral("/videos/") + assetID + QStringLiteral(".mov");
    if (isFile(video)) {
        QImage frame = VideoFrameReader::frameNear(video, kAerialFrameTime, kAerialFrameTolerance);
        if (!frame.isNull()) {
            CLOG_INFO(QStringLiteral("WallpaperProvider: 航拍壁纸抽帧 %1 %2x%3px").arg(assetID, QString::number(frame.width()), QString::number(frame.height())));
            const QSize fitted = ImageFileDecoder::fittedSize(frame.size(), decodeSide);
            return ImageScaling::smooth(frame, fitted);
        }
    }
    const QString thumbnail = m_locations.aerialBase + QStringLiteral("/thumbnails/") + assetID + QStringLiteral(".png");
    // The thumbnail is decoded only when the video is missing or yields no frame.
    QImage image = isFile(thumbnail) ? decodePicture(thumbnail, decodeSide) : QImage();
    if (!image.isNull()) {
        CLOG_WARN(QStringLiteral("WallpaperProvider: 航拍抽帧失败，退用低分辨率缩略图 ") + assetID);
        return image;
    }
    return {};
}

QImage WallpaperProvider::fallbackWallpaper(const QRectF& screenFrame, int decodeSide) const
{
    // The desktop workspace names the picture for this screen; an empty path means it names none.
    const QString path = m_workspace.desktopImagePath(screenFrame);
    if (path.isEmpty())
        return {};
    QImage image = decodePicture(path, decodeSide);
    if (image.isNull())
        return {};
    CLOG_INFO(QStringLiteral("WallpaperProvider: 使用兜底 API 取壁纸 ") + path);
    return image;
}

WallpaperIdentity WallpaperProvider::currentWallpaperIdentity(const std::optional<QRectF>& screenFrame) const
{
    // The store's identity is preferred. Without it, a token from the workspace path and its
    // modification time is used when a screen is given; otherwise the result is "unknown", which
    // equals every other "unknown".
    if (auto identity = identityFromStore())
        return *identity;
    if (screenFrame) {
        const QString path = m_workspace.desktopImagePath(*screenFrame);
        if (!path.isEmpty())
            return {QStringLiteral("fallback:") + path + QLatin1Char('@') + fileMTimeToken(path)};
    }
    return {QStringLiteral("unknown")};
}

QString WallpaperProvider::fileMTimeToken(const QString& path)
{
    const QFileInfo info(path);
    // A missing file or an invalid time gives the token "0".
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (!modified.isValid())
        return QStringLiteral("0");
    // Whole seconds toward zero, also for dates before 1970.
    const qint64 ms = modified.toMSecsSinceEpoch();
    // Integer division truncates toward zero, so -1500 ms gives "-1", not "-2".
    return QString::number(ms / 1000);
}

} // namespace corvanta
