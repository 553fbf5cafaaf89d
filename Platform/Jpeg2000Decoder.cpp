/*
 * Decodes JPEG 2000 held in memory into a 32-bit ARGB QImage through OpenJPEG. decodeJpeg2000
 * checks the leading bytes, then has readJpeg2000Size parse the codestream's size marker itself
 * (found inside the boxes by codestreamOf when the data is boxed), so that oversized, many-tiled,
 * subsampled or odd-component pictures are refused before OpenJPEG sets anything up. OpenJPEG
 * pulls the bytes through a MemorySource and the read, skip and seek callbacks, and its first
 * error message is appended to the failure reason. toImage then turns one to four full-size
 * components into grey, grey with alpha, RGB or RGBA, each sample scaled to 8 bits.
 */
#include "Platform/Jpeg2000Decoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <limits>
#include <cstring>
#include <memory>

namespace corvanta {

namespace {

// Leading bytes that choose the OpenJPEG codec: the first means boxed data (JP2), the second a
// bare codestream (J2K). The first holds zero bytes, so every use measures it with sizeof minus
// one rather than as a C string.
constexpr char kFileSignature[] = "\x00\x00\x00\x0CjP  \r\n\x87\n";
constexpr char kCodestreamSignature[] = "\xFF\x4F\xFF\x51";

// A read position over a buffer the caller owns; the buffer must outlive the stream that reads
// through it.
struct MemorySource {
    const uchar* data;
    OPJ_SIZE_T size;
    OPJ_SIZE_T position = 0;
};

OPJ_SIZE_T readSource(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* source = static_cast<MemorySource*>(user);
    // Once every byte has been handed out, a read returns -1 instead of a count.
    if (source->position >= source->size)
        return OPJ_SIZE_T(-1);
    // Reads are short near the end: 100 bytes asked for with 40 left gives 40.
    count = std::min(count, source->size - source->position);
    std::memcpy(buffer, source->data + source->position, count);
    source->position += count;
    return count;
}

OPJ_OFF_T skipSource(OPJ_OFF_T count, void* user)
{
    auto* source = static_cast<MemorySource*>(user);
    // Backward skips are refused, and a forward skip stops at the end and reports only the bytes
    // actually passed over.
    if (count < 0)
        return -1;
    const OPJ_SIZE_T step = std::min(OPJ_SIZE_T(count), source->size - source->position);
    source->position += step;
    return OPJ_OFF_T(step);
}

OPJ_BOOL seekSource(OPJ_OFF_T offset, void* user)
{
    auto* source = static_cast<MemorySource*>(user);
    // The end itself (offset equal to size) is a valid place to seek to; anything beyond it fails.
    if (offset < 0 || OPJ_SIZE_T(offset) > source->size)
        return OPJ_FALSE;
    source->position = OPJ_SIZE_T(offset);
    return OPJ_TRUE;
}

void keepMessage(const char* message, void* user)
{
    auto* out = static_cast<QString*>(user);
    // Only the first error is kept, since later ones usually follow from it.
    if (out->isEmpty())
        *out = QString::fromUtf8(message).trimmed();
}

void ignoreMessage(const char*, void*) {}

// Deleters let each unique_ptr release its OpenJPEG object on every early return of
// decodeJpeg2000.
struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// One component's sample scaled to 8 bits.
inline uchar sample8(const opj_image_comp_t& component, size_t index)
{
    qint64 value = component.data[index];
    // Signed samples are shifted to unsigned before scaling: a 12-bit signed -2048 becomes 0, and
    // 2047 becomes 4095, which the shift by 4 turns into 255. A 1-bit sample of 1 becomes 1·255/1
    // = 255. The clamp catches samples outside their declared precision.
    if (component.sgnd)
        value += qint64(1) << (component.prec - 1);
    const int precision = int(component.prec);
    if (precision > 8)
        value >>= precision - 8;
    else if (precision < 8)
        value = value * 255 / ((qint64(1) << precision) - 1);
    return uchar(std::clamp<qint64>(value, 0, 255));
}

QImage toImage(const opj_image_t& image, int width, int height, QString* error)
{
    const OPJ_UINT32 channels = image.numcomps;
    // Checked again here against the image OpenJPEG decoded, not just the declared marker.
    if (channels < 1 || channels > 4) {
        *error = QStringLiteral("%1 components").arg(channels);
        return {};
    }
    for (OPJ_UINT32 c = 0; c < channels; ++c) {
        const opj_image_comp_t& component = image.comps[c];
        // Every component must cover the whole picture, since one index is used for all of them;
        // precision is kept within 1 to 31 so the shifts in sample8 stay in range.
        if (!component.data || int(component.w) != width || int(component.h) != height || component.prec < 1
            || component.prec > 31) {
            *error = QStringLiteral("subsampled or empty component");
            return {};
        }
    }
    QImage out(width, height, QImage::Format_ARGB32);
    if (out.isNull()) {
        *error = QStringLiteral("out of memory");
        return {};
    }
    // One component is grey, two grey and alpha, three RGB, four RGBA; alpha is always the last
    // component.
    const bool grey = channels <= 2;
    const bool alpha = channels == 2 || channels == 4;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Row-major index computed in size_t, so width times height cannot overflow int.
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            const uchar r = sample8(image.comps[0], i);
            const uchar g = grey ? r : sample8(image.comps[1], i);
            const uchar b = grey ? r : sample8(image.comps[2], i);
            const uchar a = alpha ? sample8(image.comps[channels - 1], i) : 255;
            line[x] = qRgba(r, g, b, a);
        }
    }
    return out;
}

// No bounds check: each caller has already made sure that at plus bytes lies within data.
quint32 bigEndian(QByteArrayView data, qsizetype at, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | quint32(uchar(data[at + i]));
    return value;
}

// The codestream inside the file format's boxes: the "jp2c" box among the first few.
QByteArrayView codestreamOf(QByteArrayView data)
{
    // The walk is bounded, so data made of many tiny boxes cannot keep it going.
    constexpr int kMostBoxes = 64;
    qsizetype at = 0;
    for (int box = 0; box < kMostBoxes && data.size() - at >= 8; ++box) {
        qint64 length = bigEndian(data, at, 4);
        const QByteArrayView type = data.sliced(at + 4, 4);
        qsizetype header = 8;
        // A length of 1 means a 64-bit length follows the type; a length of 0 means the box runs
        // to the end of the data.
        if (length == 1) { // the length follows, in 64 bits
            if (data.size() - at < 16)
                return {};
            length = (qint64(bigEndian(data, at + 8, 4)) << 32) | bigEndian(data, at + 12, 4);
            header = 16;
        } else if (length == 0) { // to the end
            length = data.size() - at;
        }
        // An empty view makes readJpeg2000Size fail its marker check, so a broken box fails with
        // no size marker.
        if (length < header || length > data.size() - at)
            return {};
        if (type == QByteArrayView("jp2c"))
            return data.sliced(at + header, qsizetype(length) - header);
        // Boxes are stepped over whole: one of length 20 at offset 0 leaves the next starting at
        // 20.
        at += qsizetype(length);
    }
    return {};
}

// A tile count that no picture of up to 1024 pixels a side needs; OpenJPEG keeps a record of a
// few kilobytes per tile and component.
constexpr qint64 kMostTiles = 4096;

} // namespace

std::optional<Jpeg2000Size> readJpeg2000Size(QByteArrayView data)
{
    const QByteArrayView stream = data.startsWith(QByteArrayView(kFileSignature, sizeof kFileSignature - 1)) ? codestreamOf(data) : data;
    // SOC, then SIZ: its length, capabilities, the image and tile grid, the components.
    constexpr qsizetype kFixed = 4 + 2 + 2 + 8 * 4 + 2;
    // The 42 fixed bytes are the two marker codes, the length, the capabilities, eight 32-bit grid
    // fields at offsets 8 to 39, and the 16-bit component count at 40.
    if (!stream.startsWith(QByteArrayView(kCodestreamSignature, sizeof kCodestreamSignature - 1)) || stream.size() < kFixed)
        return std::nullopt;
    const qint64 xSize = bigEndian(stream, 8, 4), ySize = bigEndian(stream, 12, 4);
    const qint64 xOrigin = bigEndian(stream, 16, 4), yOrigin = bigEndian(stream, 20, 4);
    const qint64 xTile = bigEndian(stream, 24, 4), yTile = bigEndian(stream, 28, 4);
    const qint64 xTileOrigin = bigEndian(stream, 32, 4), yTileOrigin = bigEndian(stream, 36, 4);
    Jpeg2000Size size;
    size.width = xSize - xOrigin;
    size.height = ySize - yOrigin;
    size.components = int(bigEndian(stream, 40, 2));
    // Stays at the maximum when the grid cannot be counted, so the kMostTiles check in
    // decodeJpeg2000 refuses it.
    size.tiles = std::numeric_limits<qint64>::max();
    if (xTile > 0 && yTile > 0 && xTileOrigin <= xOrigin && yTileOrigin <= yOrigin) {
        // Rounded-up division: a width of 1000 with 256-pixel tiles from origin 0 gives (1000 +
        // 255) / 256 = 4 tiles across.
        const qint64 across = (xSize - xTileOrigin + xTile - 1) / xTile;
        const qint64 down = (ySize - yTileOrigin + yTile - 1) / yTile;
        // Each at most 2^32: their product is counted only when both are small.
        if (across <= kMostTiles && down <= kMostTiles)
            size.tiles = across * down;
    }
    // Each component takes three bytes: precision, then horizontal and vertical step. Any step
    // other than 1 counts as subsampled, and components past the end of the data are not looked
    // at.
    for (int c = 0; c < size.components && stream.size() >= kFixed + 3 * (c + 1); ++c) {
        const qsizetype at = kFixed + 3 * c;
        size.subsampled = size.subsampled || bigEndian(stream, at + 1, 1) != 1 || bigEndian(stream, at + 2, 1) != 1;
    }
    return size;
}

bool isJpeg2000(QByteArrayView data)
{
    return data.startsWith(QByteArrayView(kFileSignature, sizeof kFileSignature - 1))
        || data.startsWith(QByteArrayView(kCodestreamSignature, sizeof kCodestreamSignature - 1));
}

QImage decodeJpeg2000(QByteArrayView data, int maxSide, QString* error)
{
    QString reason;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = reason.isEmpty() ? why : why + QStringLiteral(": ") + reason;
        return QImage();
    };
    if (!isJpeg2000(data))
        return fail(QStringLiteral("not JPEG 2000"));
    const bool fileFormat = data.startsWith(QByteArrayView(kFileSignature, sizeof kFileSignature - 1));
    // Checked before OpenJPEG reads the header, which sets up every tile and component it declares.
    const auto declared = readJpeg2000Size(data);
    if (!declared)
        return fail(QStringLiteral("no size marker"));
    // A picture larger than maxSide is refused rather than scaled down.
    if (declared->width <= 0 || declared->height <= 0 || declared->width > maxSide || declared->height > maxSide)
        return fail(QStringLiteral("size %1×%2 outside 1…%3").arg(declared->width).arg(declared->height).arg(maxSide));
    if (declared->components < 1 || declared->components > 4)
        return fail(QStringLiteral("%1 components").arg(declared->components));
    if (declared->tiles > kMostTiles)
        return fail(QStringLiteral("more than %1 tiles").arg(kMostTiles));
    if (declared->subsampled)
        return fail(QStringLiteral("subsampled or empty component"));

    // Declared before the stream, so it is destroyed after it and the callbacks never read a
    // source that is gone.
    MemorySource source{reinterpret_cast<const uchar*>(data.data()), OPJ_SIZE_T(data.size())};
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(fileFormat ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!stream || !codec)
        return fail(QStringLiteral("decoder unavailable"));
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(data.size()));
    opj_stream_set_read_function(stream.get(), readSource);
    opj_stream_set_skip_function(stream.get(), skipSource);
    opj_stream_set_seek_function(stream.get(), seekSource);
    // The error handler writes into reason, which fail appends to its own text.
    opj_set_error_handler(codec.get(), keepMessage, &reason);
    opj_set_warning_handler(codec.get(), ignoreMessage, nullptr);
    opj_set_info_handler(codec.get(), ignoreMessage, nullptr);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return fail(QStringLiteral("decoder setup failed"));

    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header))
        return fail(QStringLiteral("unreadable header"));
    std::unique_ptr<opj_image_t, ImageDeleter> image(header);
    const qint64 width = qint64(image->x1) - qint64(image->x0);
    const qint64 height = qint64(image->y1) - qint64(image->y0);
    // Checked again against the header OpenJPEG read, whose grid may differ from the marker parsed
    // above.
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return fail(QStringLiteral("size %1×%2 outside 1…%3").arg(width).arg(height).arg(maxSide));
    if (image->numcomps < 1 || image->numcomps > 4)
        return fail(QStringLiteral("%1 components").arg(image->numcomps));
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return fail(QStringLiteral("undecodable data"));
    QString why;
    // width and height fit in int, since neither exceeds maxSide.
    QImage out = toImage(*image, int(width), int(height), &why);
    if (out.isNull())
        return fail(why);
    return out;
}

} // namespace corvanta
