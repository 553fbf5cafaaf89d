// Icons read from the disk tier at the size they are drawn: every row filter a PNG writer may
// choose reads back to the same averages, and a damaged file is refused, never drawn as noise.
#include "Platform/PngReducer.h"
#include "common/PngBytes.h"

#include <QImage>

#include <libdeflate.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvanta;
using corvanta::test::pngWriterInto;

namespace {

// A picture of scattered colours and alphas, so each filter has something to predict, its every
// rule is met somewhere, and a wrong prediction shows in the averages.
QImage pattern(int width, int height)
{
    // Each byte comes from a fixed-seed linear congruential step whose top byte is taken, so every
    // run and every case draws the same picture.
    QImage image(width, height, QImage::Format_RGBA8888);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width * 4; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = uchar(state >> 24);
        }
        // Every seventh pixel of a row gets alpha 0, which means 32 such pixels in a 220-pixel
        // row, so premultiplied colours of zero occur in every row.
        for (int x = 0; x < width; x += 7)
            line[x * 4 + 3] = 0; // fully transparent pixels among them
    }
    return image;
}

// `image` written by libpng as 8-bit RGBA with only `filters` allowed for its rows.
QByteArray writtenPng(const QImage& image, int filters, bool interlaced = false)
{
    QByteArray bytes;
    png_structp png = pngWriterInto(bytes);
    png_infop info = png_create_info_struct(png);
    // Restricts libpng to the given filter mask for each row; with PNG_ALL_FILTERS the writer
    // picks per row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Returns the number of passes, which is seven for Adam7 and one otherwise; libpng takes the
    // rows each pass needs out of every full row handed to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image.height(); ++y)
            png_write_row(png, image.constScanLine(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// The average of the source pixels each result pixel covers, premultiplied, rounded.
QImage expectedReduction(const QImage& source, QSize size)
{
    QImage out(size, QImage::Format_RGBA8888_Premultiplied);
    for (int oy = 0; oy < size.height(); ++oy) {
        for (int ox = 0; ox < size.width(); ++ox) {
            double sums[4] = {};
            int count = 0;
            // A source pixel belongs to output pixel (x*W/srcW, y*H/srcH) with integer division:
            // for 220 source columns and 72 output columns, x from 0 to 3 map to 0 and x = 4 maps
            // to 1. Output no larger than the source leaves no output pixel uncovered.
            for (int y = 0; y < source.height(); ++y) {
                if (y * size.height() / source.height() != oy)
                    continue;
                const uchar* line = source.constScanLine(y);
                for (int x = 0; x < source.width(); ++x) {
                    if (x * size.width() / source.width() != ox)
                        continue;
                    // Colours are weighted by alpha/255 before summing, which gives premultiplied
                    // averages, while alpha itself is averaged plainly.
                    const double alpha = line[x * 4 + 3];
                    for (int c = 0; c < 3; ++c)
                        sums[c] += line[x * 4 + c] * alpha / 255;
                    sums[3] += alpha;
                    ++count;
                }
            }
            for (int c = 0; c < 4; ++c)
                out.scanLine(oy)[ox * 4 + c] = uchar(std::lround(sums[c] / count));
        }
    }
    return out;
}

// Compares byte by byte over a's size, so callers check that the sizes match first.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x)
            largest = std::max(largest, std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])));
    return largest;
}

// PNG stores chunk lengths and CRCs as big-endian 32-bit values.
quint32 bigEndian(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

QByteArray bigEndianBytes(quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

// Lays out a chunk as its length, type, body, then a CRC-32 over the type and body only.
QByteArray chunk(const char* type, const QByteArray& body)
{
    const QByteArray typed = QByteArray(type, 4) + body;
    const quint32 crc = libdeflate_crc32(0, typed.constData(), size_t(typed.size()));
    return bigEndianBytes(quint32(body.size())) + typed + bigEndianBytes(crc);
}

// The PNG with its picture data replaced by `change` applied to its inflated rows, recompressed in
// one IDAT chunk with every checksum right: only the rows themselves are wrong.
template <typename Change>
QByteArray withRows(const QByteArray& png, QSize size, Change change)
{
    QByteArray compressed, before, after;
    // Chunks start after the 8-byte signature, and each takes 12 bytes of length, type and CRC
    // plus its body. Chunks before the first IDAT go to `before`, later ones to `after`, and every
    // IDAT body is joined into one stream.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = bigEndian(png, at);
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT")
            compressed += png.mid(at + 8, length);
        else
            (compressed.isEmpty() ? before : after) += png.mid(at, 12 + length);
        at += 12 + qsizetype(length);
    }
    // One filter byte plus four bytes per pixel for each row of non-interlaced 8-bit RGBA: 48 rows
    // of 257 bytes for 64x48.
    std::vector<uchar> rows(size_t(size.height()) * (1 + size_t(size.width()) * 4));
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    // With no size pointer, libdeflate reports success only when the inflated data fills `rows`
    // exactly.
    const auto inflated = libdeflate_zlib_decompress(inflater, compressed.constData(), size_t(compressed.size()), rows.data(),
                                                     rows.size(), nullptr);
    libdeflate_free_decompressor(inflater);
    EXPECT_EQ(inflated, LIBDEFLATE_SUCCESS);
    change(rows);
    libdeflate_compressor* deflater = libdeflate_alloc_compressor(6);
    // The buffer is sized to the compressor's bound, then shrunk to the bytes actually written.
    QByteArray deflated(qsizetype(libdeflate_zlib_compress_bound(deflater, rows.size())), '\0');
    deflated.resize(qsizetype(libdeflate_zlib_compress(deflater, rows.data(), rows.size(), deflated.data(), size_t(deflated.size()))));
    libdeflate_free_compressor(deflater);
    return png.left(8) + before + chunk("IDAT", deflated) + after;
}

} // namespace

TEST(PngReducer, EveryRowFilterReadsBackToTheAveragesOfItsPixels)
{
    struct Case {
        const char* name;
        int filters;
        QSize source;
        int maxSide;
        QSize expected;
    };
    // The expected sizes keep the aspect ratio with the longer side at maxSide, rounded:
    // 216*72/220 is about 70.7, which gives 71, and 133*72/201 is about 47.6, which gives 48.
    const Case cases[] = {
        {"none", PNG_FILTER_NONE, {220, 216}, 72, {72, 71}},
        {"sub", PNG_FILTER_SUB, {220, 216}, 72, {72, 71}},
        {"up", PNG_FILTER_UP, {192, 216}, 72, {64, 72}},
        {"average", PNG_FILTER_AVG, {220, 216}, 144, {144, 141}},
        {"paeth", PNG_FILTER_PAETH, {256, 256}, 75, {75, 75}},
        {"the writer's choice per row", PNG_ALL_FILTERS, {201, 133}, 72, {72, 48}},
        {"smaller than the bound: kept whole", PNG_ALL_FILTERS, {37, 53}, 72, {37, 53}},
        {"paeth, each pixel kept", PNG_FILTER_PAETH, {64, 61}, 64, {64, 61}},
        {"average, each pixel kept", PNG_FILTER_AVG, {64, 61}, 64, {64, 61}},
        {"one pixel", PNG_ALL_FILTERS, {1, 1}, 72, {1, 1}},
        {"wider than a megabyte of rows: read a row at a time", PNG_FILTER_PAETH, {600, 500}, 72, {72, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = pattern(c.source.width(), c.source.height());
        QString failure;
        const QImage reduced = PngReducer::decode(writtenPng(source, c.filters), c.maxSide, &failure);
        ASSERT_EQ(reduced.size(), c.expected) << failure.toStdString();
        ASSERT_EQ(reduced.format(), QImage::Format_RGBA8888_Premultiplied);
        // One step of difference allows for rounding in the averages.
        EXPECT_LE(largestDifference(reduced, expectedReduction(source, c.expected)), 1);
    }
}

TEST(PngReducer, DamagedPicturesAreRefusedWithAReason)
{
    const QSize size(64, 48);
    const QByteArray png = writtenPng(pattern(size.width(), size.height()), PNG_ALL_FILTERS);
    // The undamaged file decodes, so each case below fails only through its own damage.
    ASSERT_FALSE(PngReducer::decode(png, 32).isNull());
    // Points at the first byte of the IDAT body, just past its type.
    const qsizetype idatBody = png.indexOf("IDAT") + 4;

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray badCrc = png;
    // Flipping one bit 20 bytes into the compressed data leaves the stored CRC stale.
    badCrc[idatBody + 20] = char(badCrc[idatBody + 20] ^ 0x40);
    const Case cases[] = {
        {"a byte of the picture data changed, its chunk's CRC not", badCrc},
        {"a row filter that does not exist", withRows(png, size, [](std::vector<uchar>& rows) { rows[5 * (1 + 64 * 4)] = 9; })},
        {"a row short", withRows(png, size, [](std::vector<uchar>& rows) { rows.resize(rows.size() - (1 + 64 * 4)); })},
        {"no picture data", png.left(png.indexOf("IDAT") - 4) + chunk("IEND", {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString failure;
        EXPECT_TRUE(PngReducer::decode(c.bytes, 32, &failure).isNull());
        EXPECT_FALSE(failure.isEmpty());
    }
}
