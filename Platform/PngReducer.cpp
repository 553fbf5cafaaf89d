#include "Platform/PngReducer.h"

#include "Support/TaskRunner.h"
#include <QtEndian>

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace corvanta::PngReducer {
namespace {

constexpr int kLastPass = 6; // Adam7's seventh pass holds every odd row whole
constexpr png_uint_32 kStopCheckRows = 256;

// Everything the decoding touches lives here, outside the frame that libpng's error path jumps
// back to, so the jump skips no destructor and leaves nothing half-built.
struct Decoding {
    QByteArrayView data;
    size_t offset = 0;
    int maxSide = 0;
    char error[256] = {};
    png_uint_32 width = 0, height = 0;
    bool interlaced = false;
    int outWidth = 0, outHeight = 0;
    std::vector<png_byte> row;
    std::vector<quint32> columnSpan; // source columns per output column
    std::vector<quint64> sums;      // premultiplied red, green, blue and alpha per output column
    // 1 / (source pixels × 255) of each output column, for reciprocalRows rows: a page of icons
    // emits hundreds of thousands of pixels, and four divisions each cost more than decoding them.
    std::vector<double> reciprocals;
    quint32 reciprocalRows = 0;
    QImage out;
    bool stopped = false;
};

void readBytes(png_structp png, png_bytep into, size_t length)
{
    auto* d = static_cast<Decoding*>(png_get_io_ptr(png));
    if (length > size_t(d->data.size()) - d->offset)
        png_error(png, "the file ends inside the picture");
    std::memcpy(into, d->data.data() + d->offset, length);
    d->offset += length;
}

void onError(png_structp png, png_const_charp message)
{
    auto* d = static_cast<Decoding*>(png_get_error_ptr(png));
    std::snprintf(d->error, sizeof d->error, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void setUpMapping(Decoding& d)
{
    const double longer = double(std::max(d.width, d.height));
    const double scale = std::min(1.0, d.maxSide / longer);
    d.outWidth = std::max(1, int(std::lround(d.width * scale)));
    d.outHeight = std::max(1, int(std::lround(d.height * scale)));
    d.columnSpan.assign(size_t(d.outWidth), 0);
    for (png_uint_32 x = 0; x < d.width; ++x)
        ++d.columnSpan[size_t(quint64(x) * quint64(d.outWidth) / d.width)];
    d.sums.assign(size_t(d.outWidth) * 4, 0);
}

void addRow(Decoding& d, const png_byte* pixels)
{
    // Each output column takes a run of source columns side by side: summed in registers, then
    // added to the column's sums once.
    const png_byte* p = pixels;
    quint64* sum = d.sums.data();
    for (int x = 0; x < d.outWidth; ++x, sum += 4) {
        quint64 red = 0, green = 0, blue = 0, alpha = 0;
        for (quint32 i = d.columnSpan[size_t(x)]; i > 0; --i, p += 4) {
            const quint32 a = p[3];
            red += quint32(p[0]) * a;
            green += quint32(p[1]) * a;
            blue += quint32(p[2]) * a;
            alpha += a;
        }
        sum[0] += red;
        sum[1] += green;
        sum[2] += blue;
        sum[3] += alpha;
    }
}

void emitRow(Decoding& d, int outRow, quint32 rows)
{
    if (rows != d.reciprocalRows) {
        d.reciprocals.resize(size_t(d.outWidth));
        for (int x = 0; x < d.outWidth; ++x)
            d.reciprocals[size_t(x)] = 1.0 / double(quint64(d.columnSpan[size_t(x)]) * rows * 255);
        d.reciprocalRows = rows;
    }
    auto* line = d.out.scanLine(outRow);
    for (int x = 0; x < d.outWidth; ++x) {
        quint64* sum = &d.sums[size_t(x) * 4];
        const double reciprocal = d.reciprocals[size_t(x)];
        // Premultiplied: the colour sums carry alpha × colour, so they divide by 255 as well.
        line[x * 4 + 0] = uchar(double(sum[0]) * reciprocal + 0.5);
        line[x * 4 + 1] = uchar(double(sum[1]) * reciprocal + 0.5);
        line[x * 4 + 2] = uchar(double(sum[2]) * reciprocal + 0.5);
        line[x * 4 + 3] = uchar(double(sum[3]) * 255 * reciprocal + 0.5);
        sum[0] = sum[1] = sum[2] = sum[3] = 0;
    }
}

// Feeds `rows` source rows of the full width, each from `nextRow`, into the output rows.
template <typename NextRow>
void reduceRows(Decoding& d, png_uint_32 rows, NextRow nextRow)
{
    int current = 0;
    quint32 inCurrent = 0;
    for (png_uint_32 r = 0; r < rows; ++r) {
        if (r % kStopCheckRows == 0 && backgroundWorkStopped()) {
            d.stopped = true;
            return;
        }
        const png_byte* pixels = nextRow(r);
        const int target = int(quint64(r) * quint64(d.outHeight) / rows);
        if (target != current && inCurrent > 0) {
            emitRow(d, current, inCurrent);
            inCurrent = 0;
        }
        current = target;
        addRow(d, pixels);
        ++inCurrent;
    }
    if (inCurrent > 0)
        emitRow(d, current, inCurrent);
}

void reduceRows(png_structp png, Decoding& d, png_uint_32 rows)
{
    reduceRows(d, rows, [png, &d](png_uint_32) {
        png_read_row(png, d.row.data(), nullptr);
        return static_cast<const png_byte*>(d.row.data());
    });
}

bool run(png_structp png, png_infop info, Decoding& d)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &d, &readBytes);
    // Each chunk's CRC already checks every compressed byte; the Adler-32 over the inflated bytes
    // would check the inflater itself, at a few per cent of the decoding's time.
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Every form becomes 8-bit red, green, blue and alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(d.width) * 4)
        png_error(png, "unsupported pixel layout");
    const png_uint_32 lastPassRows = PNG_PASS_ROWS(d.height, kLastPass);
    if (d.interlaced && lastPassRows == 0)
        png_error(png, "an interlaced picture one row high cannot be reduced");

    setUpMapping(d);
    d.out = QImage(d.outWidth, d.outHeight, QImage::Format_RGBA8888_Premultiplied);
    if (d.out.isNull())
        png_error(png, "no memory for the reduced picture");
    d.row.resize(size_t(d.width) * 4);
    if (!d.interlaced) {
        reduceRows(png, d, d.height);
        return !d.stopped;
    }
    // Without libpng's interlace handling each pass comes as its own smaller picture; the earlier
    // passes are read past, the last one is every other row at full width.
    for (int pass = 0; pass < kLastPass; ++pass) {
        if (PNG_PASS_COLS(d.width, pass) == 0 || PNG_PASS_ROWS(d.height, pass) == 0)
            continue;
        for (png_uint_32 r = 0; r < PNG_PASS_ROWS(d.height, pass); ++r)
            png_read_row(png, d.row.data(), nullptr);
    }
    reduceRows(png, d, lastPassRows);
    return !d.stopped;
}

// --- Small pictures in the form the icon cache writes, inflated whole -------------------------
// Reading thousands of icons, libpng's streaming inflate and row handling cost about three times
// what inflating the whole stream at once with libdeflate and undoing the row filters here does.
// Only an 8-bit RGBA picture without interlacing, whose rows inflate to at most kMostWholeBytes,
// takes this path, and only when every chunk it reads is whole and its checksums hold; anything
// else, or anything this path does not expect, is left to libpng, which says what is wrong.

constexpr size_t kMostWholeBytes = 1024 * 1024;
constexpr png_byte kColourTypeRgba = 6;

bool isCritical(const uchar* type) { return (type[0] & 0x20) == 0; }

struct Chunk {
    const uchar* type = nullptr;
    const uchar* body = nullptr;
    quint32 length = 0;
};

// The chunk at `offset`, when it lies wholly inside the data and its CRC holds.
std::optional<Chunk> chunkAt(QByteArrayView data, size_t offset)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.data());
    const size_t size = size_t(data.size());
    if (offset > size || size - offset < 12)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(bytes + offset);
    if (length > size - offset - 12)
        return std::nullopt;
    const uchar* type = bytes + offset + 4;
    if (libdeflate_crc32(0, type, size_t(length) + 4) != qFromBigEndian<quint32>(type + 4 + length))
        return std::nullopt;
    return Chunk{type, type + 4, length};
}

// Four bytes added each modulo 256: the low seven bits of each sum, then each top bit.
quint32 bytewiseSum(quint32 a, quint32 b)
{
    return ((a & 0x7f7f7f7fu) + (b & 0x7f7f7f7fu)) ^ ((a ^ b) & 0x80808080u);
}

uchar paeth(uchar left, uchar up, uchar upLeft)
{
    const int p = int(left) + int(up) - int(upLeft);
    const int pa = std::abs(p - int(left)), pb = std::abs(p - int(up)), pc = std::abs(p - int(upLeft));
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? up : upLeft;
}

// Undoes one row's filter in place; `prior` is the row above, already undone (zeros for the first).
bool unfilter(uchar filter, uchar* row, const uchar* prior, size_t length)
{
    constexpr size_t bpp = 4;
    switch (filter) {
    case 0:
        return true;
    case 1: {
        // The filter the icon cache writes: a pixel at a time, its four bytes added at once.
        quint32 left = 0;
        for (size_t i = 0; i < length; i += bpp) {
            quint32 pixel;
            std::memcpy(&pixel, row + i, bpp);
            pixel = bytewiseSum(pixel, left);
            std::memcpy(row + i, &pixel, bpp);
            left = pixel;
        }
        return true;
    }
    case 2:
        for (size_t i = 0; i < length; ++i)
            row[i] = uchar(row[i] + prior[i]);
        return true;
    case 3:
        for (size_t i = 0; i < length; ++i)
            row[i] = uchar(row[i] + ((i >= bpp ? row[i - bpp] : 0) + prior[i]) / 2);
        return true;
    case 4:
        for (size_t i = 0; i < length; ++i)
            row[i] = uchar(row[i] + (i >= bpp ? paeth(row[i - bpp], prior[i], prior[i - bpp]) : prior[i]));
        return true;
    default:
        return false;
    }
}

struct Inflater {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ~Inflater() { libdeflate_free_decompressor(decompressor); }
};

// The reduced picture, or nothing when the data is not a small picture this path reads.
std::optional<QImage> decodeWhole(QByteArrayView data, int maxSide, bool& stopped)
{
    Decoding d;
    d.data = data;
    d.maxSide = maxSide;
    const auto header = chunkAt(data, 8);
    if (!header || std::memcmp(header->type, "IHDR", 4) != 0 || header->length != 13)
        return std::nullopt;
    const uchar* h = header->body;
    d.width = qFromBigEndian<quint32>(h);
    d.height = qFromBigEndian<quint32>(h + 4);
    if (d.width == 0 || d.height == 0 || d.width > 0x7fffffffu || d.height > 0x7fffffffu || h[8] != 8
        || h[9] != kColourTypeRgba || h[10] != 0 || h[11] != 0 || h[12] != 0)
        return std::nullopt;
    const size_t stride = 1 + size_t(d.width) * 4;
    if (stride > kMostWholeBytes || size_t(d.height) > kMostWholeBytes / stride)
        return std::nullopt;

    // The picture's data: the IDAT chunks, which follow one another, joined.
    std::vector<uchar> compressed;
    size_t offset = 8 + 12 + 13;
    bool inData = false;
    for (;;) {
        const auto chunk = chunkAt(data, offset);
        if (!chunk)
            return std::nullopt;
        const bool isData = std::memcmp(chunk->type, "IDAT", 4) == 0;
        if (isData) {
            compressed.insert(compressed.end(), chunk->body, chunk->body + chunk->length);
            inData = true;
        } else if (inData) {
            break;
        } else if (isCritical(chunk->type)) {
            return std::nullopt; // a palette, a second header or the end before any data
        }
        offset += 12 + size_t(chunk->length);
    }

    std::vector<uchar> rows(stride * d.height);
    Inflater inflater;
    if (!inflater.decompressor
        || libdeflate_zlib_decompress(inflater.decompressor, compressed.data(), compressed.size(), rows.data(), rows.size(), nullptr)
               != LIBDEFLATE_SUCCESS)
        return std::nullopt;
    const std::vector<uchar> zeros(stride - 1, 0);
    for (size_t r = 0; r < d.height; ++r) {
        uchar* row = rows.data() + r * stride;
        const uchar* prior = r == 0 ? zeros.data() : row - stride + 1;
        if (!unfilter(row[0], row + 1, prior, stride - 1))
            return std::nullopt;
    }

    setUpMapping(d);
    d.out = QImage(d.outWidth, d.outHeight, QImage::Format_RGBA8888_Premultiplied);
    if (d.out.isNull())
        return std::nullopt;
    reduceRows(d, d.height, [&rows, stride](png_uint_32 r) { return static_cast<const png_byte*>(rows.data() + r * stride + 1); });
    stopped = d.stopped;
    return d.out;
}

} // namespace

QImage decode(QByteArrayView data, int maxSide, QString* failure)
{
    const auto fail = [failure](const QString& why) {
        if (failure)
            *failure = why;
        return QImage();
    };
    if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, 8) != 0)
        return fail(QStringLiteral("not a PNG"));
    bool stopped = false;
    if (auto whole = decodeWhole(data, std::max(1, maxSide), stopped))
        return stopped ? fail(QStringLiteral("stopped: the program is ending")) : *whole;
    Decoding d;
    d.data = data;
    d.maxSide = std::max(1, maxSide);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, &onError, &onWarning);
    if (!png)
        return fail(QStringLiteral("no memory for the PNG reader"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return fail(QStringLiteral("no memory for the PNG reader"));
    }
    const bool ok = run(png, info, d);
    png_destroy_read_struct(&png, &info, nullptr);
    if (d.stopped)
        return fail(QStringLiteral("stopped: the program is ending"));
    if (!ok)
        return fail(QString::fromUtf8(d.error));
    return d.out;
}

} // namespace corvanta::PngReducer
