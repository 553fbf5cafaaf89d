#pragma once

#include <QImage>
#include <QMutex>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace corvanta {

class Clock;
class DesktopWorkspace;

// Where the wallpaper store's files live. The program uses forHome(QDir::homePath()); tests point
// every path into a fixture tree.
struct WallpaperLocations {
    QString indexPlistPath;   // the wallpaper store index
    QString aerialBase;       // holds videos/<id>.mov and thumbnails/<id>.png
    QStringList pictureFolders; // tried, in order, after an index entry's text itself

    static WallpaperLocations forHome(const QString& home,
                                      const QStringList& pictureFolders = {QStringLiteral("/System/Library/Desktop Pictures"),
                                                                           QStringLiteral("/Library/Desktop Pictures")});
};

// A short token that changes whenever the wallpaper does ("file:…", "file-ref:…", "aerial:…",
// "fallback:…" or "unknown").
struct WallpaperIdentity {
    QString token;
    bool operator==(const WallpaperIdentity& other) const { return token == other.token; }
};

// Finds the current desktop wallpaper of a screen: the system wallpaper store's index first
// (picture files and aerial videos), then the picture the desktop itself names. It never captures
// the screen. currentWallpaper() runs on a background thread, everything else on the main thread;
// the resolve cache is guarded by its own lock.
class WallpaperProvider {
public:
    WallpaperProvider(WallpaperLocations locations, const DesktopWorkspace& workspace, const Clock& clock);
    static WallpaperProvider& shared();

    // `pictureSide`: what decodeSide() gives for the strength asked for; 0 is the plain picture's.
    QImage currentWallpaper(const QRectF& screenFrame, int pictureSide = 0);
    WallpaperIdentity currentWallpaperIdentity(const std::optional<QRectF>& screenFrame) const;
    // Drops the cached resolution; a resolution running meanwhile does not fill the cache.
    void invalidateResolveCache();

    // Pictures are decoded no larger than `decodeSide` on their longer side (decodeSide()).
    QImage resolvedWallpaperFromStore(int decodeSide) const;
    QImage firstWallpaperImage(const QVariant& value, int decodeSide) const;
    std::optional<WallpaperIdentity> firstWallpaperIdentity(const QVariant& value) const;
    std::optional<WallpaperIdentity> identityFromStore() const;
    QImage imageFromWallpaperFile(const QString& text, int decodeSide) const;
    std::optional<WallpaperIdentity> identityFromWallpaperFile(const QString& text) const;
    static std::optional<QString> assetID(const QVariantMap& dictionary);
    QImage aerialFrame(const QString& assetID, int decodeSide) const;
    QImage fallbackWallpaper(const QRectF& screenFrame, int decodeSide) const;
    static QString fileMTimeToken(const QString& path);

    // Image work of the backdrop (any thread).
    // FNV-1a over the grey bytes of a 16 × 16 area-averaged thumbnail: equal pictures, equal prints.
    static quint64 fingerprint(const QImage& image);
    // The width on which the blur radius is measured: the image scaled so its longer side is at
    // most 2048 pixels.
    static int displayPixelWidth(QSize pixelSize);
    // The largest a picture is decoded at for a screen and a blur strength: what the blur works on
    // (2048 pixels on the longer side), or for the plain picture (a strength below 0.1, which
    // leaves most pictures unblurred) the screen's longer side where that is more. Keeping no more
    // than that bounds the memory of a picture of any size.
    static int decodeSide(const QRectF& screenFrame, double strength);
    // The blurred backdrop (radius in pixels of the scaled image), or the source itself below 1.5.
    static QImage blurred(const QImage& image, double radius);

    const WallpaperLocations& locations() const { return m_locations; }

private:
    std::optional<QVariantMap> readIndex() const;
    QStringList candidates(const QString& text) const;

    WallpaperLocations m_locations;
    const DesktopWorkspace& m_workspace;
    const Clock& m_clock;

    mutable QMutex m_lock; // guards the four fields below
    QString m_cacheKey;
    QImage m_cacheImage;
    double m_cacheAt = 0;
    quint64 m_resolveGeneration = 0;
    bool m_hasLoggedAuthorization = false;
};

} // namespace corvanta
