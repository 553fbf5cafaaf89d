/*
 * Turns a file's or a buffer's bytes into a QImage: data libheif reports as a supported HEIF goes
 * to libheif, anything else to Qt's image readers. The variants taking maxSide shrink the result
 * so its longer side is at most maxSide, asking Qt to decode at that size or, for a large PNG,
 * handing off to PngReducer, and they give a reason through `failure`. The variants without it
 * keep full size and give no reason. Every path first refuses empty data and data that
 * safeForImageReader rejects.
 */
#include "Platform/ImageFileDecoder.h"

#include "Platform/FileRead.h"
#include "Platform/ImageScaling.h"
#include "Platform/PngChunks.h"
#include "Platform/PngReducer.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace corvanta::ImageFileDecoder {
namespace {

bool looksLikeHeif(const QByteArray& data)
{
    // Data under 12 bytes is never handed to libheif, and only heif_filetype_yes_supported counts,
    // so anything else goes to Qt.
    if (data.size() < 12)
        return false;
    const auto result = heif_check_filetype(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()));
    return result == heif_filetype_yes_supported;
}

QImage decodeHeif(const QByteArray& data)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
    if (!context)
        return {};
    // Without copy, libheif reads `data` in place; `data` outlives the context, which is freed
    // when this function returns.
    if (heif_context_read_from_memory_without_copy(context.get(), data.constData(), size_t(data.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle, &heif_image_handle_release);
    heif_image* rawImage = nullptr;
    // Asked for interleaved RGBA, one 4-byte pixel after another, to match Format_RGBA8888 below;
    // the stride check makes sure each row holds that many bytes.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            != heif_error_Ok
        || !rawImage)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return {};
    // Copy out of libheif's buffer, which dies with `image`.
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

QImage decodeWithQt(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // Applies the orientation the file records, so the picture comes out the way it is meant to be
    // seen.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    return image;
}

QImage fitted(QImage image, int maxSide)
{
    // Scaled only when larger than maxSide; null or small enough images are returned as they are.
    const QSize size = fittedSize(image.size(), maxSide);
    if (image.isNull() || size == image.size())
        return image;
    return ImageScaling::smooth(image, size);
}

QImage fail(QString* failure, const QString& why)
{
    if (failure)
        *failure = why;
    return {};
}

QImage decodeFittedWithQt(const QByteArray& data, int maxSide, QString* failure)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return fail(failure, QStringLiteral("cannot be opened in memory"));
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Reads the header only; when Qt cannot tell the size, the invalid QSize passes fittedSize
    // unchanged, so the picture is read at its own size and fitted afterwards.
    const QSize size = reader.size();
    const QSize target = fittedSize(size, maxSide);
    // Qt's PNG reader decodes at full size before it scales, and refuses a picture larger than its
    // allocation limit: a large one is reduced row by row instead.
    if (target != size && reader.format() == "png")
        return PngReducer::decode(data, maxSide, failure);
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return fail(failure, reader.errorString());
    // Fitted again for a reader that ignores the scaled size or could not tell the size
    // beforehand.
    return fitted(std::move(image), maxSide);
}

// Why a picture's file gave no bytes, for the log: the reader says only that it gave none.
QString unreadableReason(const QString& path)
{
    struct stat seen {};
    // Looks at the file again to tell which refusal applied, since the reader gives no reason:
    // missing or unopenable, not regular, or over maxFileBytes; anything else counts as a failed
    // read.
    if (::stat(QFile::encodeName(path).constData(), &seen) != 0) {
        const int error = errno;
        return QStringLiteral("cannot be opened: ") + QString::fromLocal8Bit(std::strerror(error));
    }
    if (!S_ISREG(seen.st_mode))
        return QStringLiteral("not a regular file");
    if (seen.st_size > maxFileBytes)
        return QStringLiteral("larger than 256 MiB");
    return QStringLiteral("cannot be read");
}

} // namespace

QSize fittedSize(QSize size, int maxSide)
{
    const int longer = std::max(size.width(), size.height());
    if (!size.isValid() || size.isEmpty() || longer <= maxSide)
        return size;
    // 4000×3000 with maxSide 1000 gives 1000×750; a 5000×1 strip fitted to 100 gives 100×1, the
    // max with 1 keeping the thin side from rounding to 0.
    return {std::max(1, int(std::lround(double(size.width()) * maxSide / longer))),
            std::max(1, int(std::lround(double(size.height()) * maxSide / longer)))};
}

QImage decodeData(const QByteArray& data, int maxSide, QString* failure)
{
    if (data.isEmpty())
        return fail(failure, QStringLiteral("empty file"));
    // Checked before any decoder, libheif included, sees the data.
    if (!safeForImageReader(data))
        return fail(failure, QStringLiteral("a PNG chunk runs past the end of the file"));
    if (!looksLikeHeif(data))
        return decodeFittedWithQt(data, maxSide, failure);
    QImage image = decodeHeif(data);
    if (image.isNull())
        return fail(failure, QStringLiteral("not a decodable HEIF picture"));
    return fitted(std::move(image), maxSide);
}

QImage decodeFile(const QString& path, int maxSide, QString* failure)
{
    // A file over maxFileBytes gives nothing here, and unreadableReason then says why.
    const auto data = readWholeFile(path, maxFileBytes);
    if (!data)
        return fail(failure, unreadableReason(path));
    return decodeData(*data, maxSide, failure);
}

QImage decodeData(const QByteArray& data)
{
    // The same checks as above, with neither fitting nor a reason.
    if (data.isEmpty() || !safeForImageReader(data))
        return {};
    return looksLikeHeif(data) ? decodeHeif(data) : decodeWithQt(data);
}

QImage decodeFile(const QString& path)
{
    const auto data = readWholeFile(path, maxFileBytes);
    return data ? decodeData(*data) : QImage();
}

} // namespace corvanta::ImageFileDecoder
