// The icon cache's files are read back at the size they are drawn, and a file in its folder may be
// anything: whatever the bytes, reading one gives no picture and a reason, or one within the size
// asked for, without a crash or a hang. Checksums would stop almost every mutation at the door, so
// each input is read twice: as a file with its chunks' CRCs made right, and as rows (after a byte
// of width and one of height) packed into an RGBA file whose every checksum holds, so the mutations
// reach the row filters.
#include "FuzzCheck.h"

#include "Platform/PngChunks.h"
#include "Platform/PngReducer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kDrawn = 72;

quint32 bigEndian(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

QByteArray bigEndianBytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    putBigEndian(bytes, 0, value);
    return bytes;
}

void fixCrcs(QByteArray& png)
{
    for (qsizetype at = 8; png.size() - at >= 12;) {
        const quint32 length = bigEndian(png, at);
        if (length > quint32(png.size() - at - 12))
            return;
        putBigEndian(png, at + 8 + qsizetype(length), libdeflate_crc32(0, png.constData() + at + 4, size_t(length) + 4));
        at += 12 + qsizetype(length);
    }
}

QByteArray chunk(const char* type, const QByteArray& body)
{
    const QByteArray typed = QByteArray(type, 4) + body;
    return bigEndianBytes(quint32(body.size())) + typed + bigEndianBytes(libdeflate_crc32(0, typed.constData(), size_t(typed.size())));
}

QByteArray packedRows(const uint8_t* data, size_t size)
{
    if (size < 2)
        return {};
    QByteArray header = bigEndianBytes(std::max(1, int(data[0]))) + bigEndianBytes(std::max(1, int(data[1])));
    header += QByteArray("\x08\x06\x00\x00\x00", 5);
    // Exactly the rows the header asks for, so the mutations go to their contents.
    QByteArray rows(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    rows.resize(qsizetype(std::max(1, int(data[1]))) * (1 + 4 * std::max(1, int(data[0]))), '\0');
    libdeflate_compressor* deflater = libdeflate_alloc_compressor(1);
    if (!deflater)
        return {};
    QByteArray deflated(qsizetype(libdeflate_zlib_compress_bound(deflater, size_t(rows.size()))), '\0');
    deflated.resize(qsizetype(libdeflate_zlib_compress(deflater, rows.constData(), size_t(rows.size()), deflated.data(), size_t(deflated.size()))));
    libdeflate_free_compressor(deflater);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", deflated) + chunk("IEND", {});
}

void read(const QByteArray& png)
{
    if (!corvanta::pngChunksFit(png))
        return;
    QString failure;
    const QImage image = corvanta::PngReducer::decode(png, kDrawn, &failure);
    FUZZ_CHECK(image.isNull() ? !failure.isEmpty() : std::max(image.width(), image.height()) <= kDrawn);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    fixCrcs(file);
    read(file);
    read(packedRows(data, size));
    return 0;
}
