#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <png.h>

#include <vector>

namespace corvanta::test {

// A PNG file's bytes: a square of `side` pixels in one colour.
inline QByteArray encodedPng(int side, QColor color = Qt::red)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A real PNG of `side` pixels with a text chunk before its end that declares `declared` bytes
// while only a few follow. Readers reach text after the pixels, so the picture itself decodes; a
// reader that trusted the length would allocate all of it.
inline QByteArray pngWithOverlongChunk(int side, quint32 declared = 0x40000000)
{
    QByteArray bytes = encodedPng(side);
    QByteArray chunk(4, '\0');
    for (int i = 0; i < 4; ++i)
        chunk[i] = char((declared >> (24 - 8 * i)) & 0xFF);
    chunk += QByteArray("tEXtComment\0note", 16);
    bytes.insert(bytes.size() - 12, chunk); // before IEND
    return bytes;
}

// A libpng writer whose output is appended to `bytes`.
inline png_structp pngWriterInto(QByteArray& bytes)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_set_write_fn(
        png, &bytes, [](png_structp p, png_bytep data, size_t length) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(length));
        },
        nullptr);
    return png;
}

// The bytes of a PNG of any size, written a row at a time so the test never holds the picture:
// its left half in `left`, its right half in `right` (RGB, 8 bits).
inline QByteArray largePng(int width, int height, QColor left, QColor right, bool interlaced = false)
{
    QByteArray bytes;
    png_structp png = pngWriterInto(bytes);
    png_infop info = png_create_info_struct(png);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        const QColor& c = x < width / 2 ? left : right;
        row[size_t(x) * 3] = png_byte(c.red());
        row[size_t(x) * 3 + 1] = png_byte(c.green());
        row[size_t(x) * 3 + 2] = png_byte(c.blue());
    }
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

} // namespace corvanta::test
