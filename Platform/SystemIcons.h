#pragma once

#include "Platform/Bundle.h"

#include <QHash>
#include <QSet>
#include <QImage>
#include <QMutex>
#include <QStringList>

#include <memory>

namespace corvanta {

// The desktop's icon for a file. Always an image: a generic application icon stands in for a
// bundle without one or a file that is gone. Safe to call from any thread.
class SystemIconProvider {
public:
    // The largest side worth drawing an icon at; what is asked when no size is given.
    static constexpr int kLargestUseful = 512;

    virtual ~SystemIconProvider() = default;
    // The icon for `path` wanted at `side` pixels: of the pictures an icon file holds, the
    // smallest at least that large (else the largest), so a cell of 72 pixels does not cost the
    // decoding of a 1024-pixel picture.
    virtual QImage iconForFile(const QString& path, int side = kLargestUseful) const = 0;
    // Whether anything is at the bundle's path: one that is gone has no icon worth making ahead.
    virtual bool bundleIsThere(const QString& path) const = 0;

    static const SystemIconProvider& shared();
};

// The image named by the bundle's CFBundleIconFile in Contents/Resources (".icns" is assumed when
// the name has no extension), in the size asked for (see pictureFor).
class BundleIconProvider : public SystemIconProvider {
public:
    explicit BundleIconProvider(std::shared_ptr<const BundleReader> bundles = std::make_shared<FileBundleReader>());
    QImage iconForFile(const QString& path, int side = kLargestUseful) const override;
    bool bundleIsThere(const QString& path) const override;

    // The bundle's own icon, or a null image when it has none that decodes.
    QImage bundleIcon(const QString& path, int side = kLargestUseful) const;
    static QImage genericApplicationIcon();
    // Of an image file that may hold several pictures (ICNS, ICO, TIFF), the smallest at least
    // `side` pixels on its longer side, else the largest. Within the budget of an icon: at most
    // IcnsFile::maxEntries pictures are looked at, each by its header first; one larger than
    // IcnsFile::maxSide is decoded reduced when it is the file's only picture and has at most
    // kMostSourcePixels, and is not decoded otherwise. A file with nothing within the budget
    // gives a null image and one line in the log.
    static QImage pictureFor(const QString& file, int side);
    static constexpr qint64 kMostSourcePixels = 4096 * 4096;

private:
    std::shared_ptr<const BundleReader> m_bundles;
};

// Icons set per path; any other path gets a 1024-pixel grey square. Counts the requests and
// keeps the sides asked for. Every bundle is there but those set gone.
class FakeIconProvider : public SystemIconProvider {
public:
    void set(const QString& path, const QImage& icon);
    void setGone(const QString& path);
    QImage iconForFile(const QString& path, int side = kLargestUseful) const override;
    bool bundleIsThere(const QString& path) const override;
    QStringList requests() const;
    QList<int> sides() const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QImage> m_icons;
    QSet<QString> m_gone;
    mutable QStringList m_requests;
    mutable QList<int> m_sides;
};

} // namespace corvanta
