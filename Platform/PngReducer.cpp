#include "Platform/PngReducer.h"

#include "Support/TaskRunner.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

// Feeds `rows` source rows of the full width, read one at a time, into the output rows.
void reduceRows(png_structp png, Decoding& d, png_uint_32 rows)
{
    int current = 0;
    quint32 inCurrent = 0;
    for (png_uint_32 r = 0; r < rows; ++r) {
        if (r % kStopCheckRows == 0 && backgroundWorkStopped()) {
            d.stopped = true;
            return;
        }
        png_read_row(png, d.row.data(), nullptr);
        const int target = int(quint64(r) * quint64(d.outHeight) / rows);
        if (target != current && inCurrent > 0) {
            emitRow(d, current, inCurrent);
            inCurrent = 0;
        }
        current = target;
        addRow(d, d.row.data());
        ++inCurrent;
    }
    if (inCurrent > 0)
        emitRow(d, current, inCurrent);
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
