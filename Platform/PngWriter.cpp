#include "Platform/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace corvanta::PngWriter {
namespace {

// Everything the encoding touches lives here, outside the frame that libpng's error path jumps
// back to, so the jump skips no destructor.
struct Encoding {
    QImage rows;
    const QList<std::pair<QByteArray, QByteArray>>* texts = nullptr;
    std::vector<png_text> entries;
    QByteArray out;
};

void writeBytes(png_structp png, png_bytep data, size_t length)
{
    static_cast<Encoding*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void flush(png_structp) {}

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void onWarning(png_structp, png_const_charp) {}

bool run(png_structp png, png_infop info, Encoding& e)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &e, &writeBytes, &flush);
    // Each row taken as the difference from its left neighbour: what icons and flat artwork
    // compress well with, at a fifth of the cost of trying every filter on every row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(e.rows.width()), png_uint_32(e.rows.height()), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (const auto& [key, value] : *e.texts) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(key.constData());
        text.text = const_cast<png_charp>(value.constData());
        text.text_length = size_t(value.size());
        e.entries.push_back(text);
    }
    if (!e.entries.empty())
        png_set_text(png, info, e.entries.data(), int(e.entries.size()));
    png_write_info(png, info);
    for (int y = 0; y < e.rows.height(); ++y)
        png_write_row(png, e.rows.constScanLine(y));
    png_write_end(png, info);
    return true;
}

} // namespace

std::optional<QByteArray> encodeFast(const QImage& image, const QList<std::pair<QByteArray, QByteArray>>& texts)
{
    if (image.isNull())
        return std::nullopt;
    Encoding e;
    e.rows = image.convertToFormat(QImage::Format_RGBA8888);
    e.texts = &texts;
    if (e.rows.isNull())
        return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, &onError, &onWarning);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    const bool ok = run(png, info, e);
    png_destroy_write_struct(&png, &info);
    if (!ok)
        return std::nullopt;
    return std::move(e.out);
}

} // namespace corvanta::PngWriter
