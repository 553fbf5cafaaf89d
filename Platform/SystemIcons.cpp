#include "Platform/SystemIcons.h"

#include "Platform/FileRead.h"
#include "Platform/IcnsFile.h"
#include "Platform/ImageFileDecoder.h"
#include "Platform/PngChunks.h"
#include "Support/Logger.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace corvanta {

const SystemIconProvider& SystemIconProvider::shared()
{
    static const BundleIconProvider provider;
    return provider;
}

BundleIconProvider::BundleIconProvider(std::shared_ptr<const BundleReader> bundles) : m_bundles(std::move(bundles)) {}

QImage BundleIconProvider::iconForFile(const QString& path, int side) const
{
    QImage icon = bundleIcon(path, side);
    return icon.isNull() ? genericApplicationIcon() : icon;
}

bool BundleIconProvider::bundleIsThere(const QString& path) const
{
    // Only nothing at all there is gone: a bundle that cannot be looked at now may be later.
    struct stat seen {};
    return ::lstat(QFile::encodeName(path).constData(), &seen) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

QImage BundleIconProvider::bundleIcon(const QString& path, int side) const
{
    const auto bundle = m_bundles->bundle(path);
    if (!bundle || !bundle->resourcesPath)
        return {};
    const QString name = bundle->info.iconFile.value_or(QString());
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".."))
        return {};
    const QString base = *bundle->resourcesPath + u'/' + name;
    if (QFileInfo(name).suffix().isEmpty() && !QFileInfo(base).isFile())
        return pictureFor(base + QStringLiteral(".icns"), side);
    return pictureFor(base, side);
}

namespace {

// The pixel side of an icon-file element, from its type alone (no decoding); 0 when unknown.
int elementSide(const QByteArray& type)
{
    static const QHash<QByteArray, int> sides{{"is32", 16}, {"icp4", 16}, {"ic04", 16}, {"il32", 32}, {"icp5", 32}, {"ic11", 32},
        {"ic05", 32}, {"ih32", 48}, {"icp6", 64}, {"ic12", 64}, {"it32", 128}, {"ic07", 128}, {"ic08", 256}, {"ic13", 256},
        {"ic09", 512}, {"ic14", 512}, {"ic10", 1024}};
    return sides.value(type, 0);
}

struct Candidate {
    int index;
    QSize size;
};

int longerSide(QSize size) { return std::max(size.width(), size.height()); }

// The smallest at least `side`, then the larger of those smaller.
void orderForSide(QList<Candidate>& candidates, int side)
{
    std::stable_sort(candidates.begin(), candidates.end(), [side](const Candidate& a, const Candidate& b) {
        const int la = longerSide(a.size), lb = longerSide(b.size);
        const bool aFits = la >= side, bFits = lb >= side;
        if (aFits != bFits)
            return aFits;
        return aFits ? la < lb : la > lb;
    });
}

} // namespace

QImage BundleIconProvider::pictureFor(const QString& file, int side)
{
    if (!QFileInfo(file).isFile())
        return {};
    // ICNS files get our own reader: it walks the entry headers and reads and decodes only the
    // picture used, JPEG 2000 ones included.
    if (const auto icns = IcnsFile::readFile(file))
        return icns->imageFor(side, file);
    // Other icon files hold one picture per size, or a single one. Each picture's size is known
    // before it is decoded: from its element type where that names one, else from its header.
    // The bytes are read once, bounded as icon files are, and checked before Qt's readers see them.
    const auto bytes = readWholeFile(file, IcnsFile::maxBytes);
    if (!bytes || !safeForImageReader(*bytes))
        return {};
    QBuffer listSource;
    listSource.setData(*bytes);
    listSource.open(QIODevice::ReadOnly);
    QImageReader list(&listSource);
    const int count = std::max(1, list.imageCount());
    const auto refuse = [&file](const QString& why) {
        CLOG_WARN(QStringLiteral("图标文件超出预算（") + why + QStringLiteral("），不予解码：") + file);
        return QImage();
    };
    if (count > IcnsFile::maxEntries)
        return refuse(QStringLiteral("图片多于 ") + QString::number(IcnsFile::maxEntries) + QStringLiteral(" 张"));
    QList<Candidate> candidates;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !list.jumpToImage(i))
            break;
        const int typed = elementSide(list.subType());
        const QSize size = typed > 0 ? QSize(typed, typed) : list.size();
        if (size.isValid() && !size.isEmpty())
            candidates.append({i, size});
    }
    orderForSide(candidates, side);
    bool overBudget = false;
    for (const Candidate& candidate : std::as_const(candidates)) {
        QBuffer source;
        source.setData(*bytes);
        source.open(QIODevice::ReadOnly);
        QImageReader reader(&source);
        if (candidate.index > 0 && !reader.jumpToImage(candidate.index))
            continue;
        const QSize declared = reader.size();
        if (!declared.isValid() || declared.isEmpty())
            continue;
        if (longerSide(declared) > IcnsFile::maxSide) {
            // A lone picture larger than any icon is made smaller as it is read, within a bound
            // on the pixels read; one of several is passed over for the others.
            if (count == 1 && qint64(declared.width()) * declared.height() <= kMostSourcePixels) {
                QString failure;
                QImage reduced = ImageFileDecoder::decodeData(*bytes, std::clamp(side, 1, IcnsFile::maxSide), &failure);
                if (!reduced.isNull())
                    return reduced;
            }
            overBudget = true;
            continue;
        }
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    if (overBudget)
        return refuse(QStringLiteral("图片大于 ") + QString::number(IcnsFile::maxSide) + QStringLiteral("px"));
    return {};
}

QImage BundleIconProvider::genericApplicationIcon()
{
    // Drawn once: a rounded tile with the same transparent margin desktop icons usually carry.
    static const QImage icon = [] {
        constexpr int side = 512;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(50, 50, side - 100, side - 100);
        QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
        fill.setColorAt(0, QColor(0xB8, 0xC0, 0xCC));
        fill.setColorAt(1, QColor(0x6E, 0x78, 0x88));
        QPainterPath shape;
        shape.addRoundedRect(tile, tile.width() * 0.2, tile.height() * 0.2);
        painter.fillPath(shape, fill);
        // Three bars suggesting a window's content.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 210));
        for (int i = 0; i < 3; ++i)
            painter.drawRoundedRect(QRectF(130, 150 + i * 80, 252 - i * 60, 40), 20, 20);
        painter.end();
        return image;
    }();
    return icon;
}

void FakeIconProvider::set(const QString& path, const QImage& icon)
{
    QMutexLocker lock(&m_mutex);
    m_icons.insert(path, icon);
}

void FakeIconProvider::setGone(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_gone.insert(path);
}

bool FakeIconProvider::bundleIsThere(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return !m_gone.contains(path);
}

QImage FakeIconProvider::iconForFile(const QString& path, int side) const
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(path);
    m_sides.append(side);
    const auto it = m_icons.constFind(path);
    if (it != m_icons.cend())
        return *it;
    QImage image(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    return image;
}

QStringList FakeIconProvider::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<int> FakeIconProvider::sides() const
{
    QMutexLocker lock(&m_mutex);
    return m_sides;
}

} // namespace corvanta
