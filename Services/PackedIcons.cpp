/*
 * Keeps packed icons in one ring block. put converts an icon to 32-bit pixels and packs it outside
 * the lock. Under m_lock it then writes the bytes at m_head, evicts whatever of the previous lap
 * that write covers, and records the icon in m_entries and, in write order, in m_order. get copies
 * an entry's bytes out under the lock and unpacks them outside it. clear drops everything and
 * advances the generation, which lets a put begun before the clear discard its icon.
 */
#include "Services/PackedIcons.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace corvanta {

namespace {

// Fast enough to pack every icon the grid loads (about 80 µs), to about a third of its bytes; the
// faster levels leave icons at 40 % and more.
constexpr int kLevel = 1;

// One zstd context per thread, so threads never share compression state; the pointer is null if
// zstd could not create one.
struct CompressContext {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context{ZSTD_createCCtx(), &ZSTD_freeCCtx};
};
struct DecompressContext {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context{ZSTD_createDCtx(), &ZSTD_freeDCtx};
};

// One byte per pixel, multiplied in qsizetype so width × height cannot overflow int.
qsizetype planeBytes(QSize size) { return qsizetype(size.width()) * size.height(); }

} // namespace

PackedIcons::PackedIcons(qint64 capacity) : m_capacity(std::max<qint64>(0, capacity)) {}

PackedIcons::~PackedIcons() = default;

QByteArray PackedIcons::pack(const QImage& image)
{
    // Each pixel is read as four bytes; put converts other depths before calling this.
    if (image.isNull() || image.depth() != 32)
        return {};
    const int w = image.width();
    const int h = image.height();
    const qsizetype plane = planeBytes(image.size());
    // Icons are smooth within a row, so the differences are mostly small and alike, and each
    // channel's plane compresses far better than the pixels interleaved.
    QByteArray planes(plane * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(planes.data());
    // Each byte becomes its difference from its left neighbour, modulo 256, starting from 0: the
    // values 200, 10 are stored as 200, 66. Only the first w × 4 bytes of a scan line are read, so
    // row padding is left out.
    for (int y = 0; y < h; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int c = 0; c < 4; ++c) {
            uchar* to = out + c * plane + qsizetype(y) * w;
            uchar previous = 0;
            for (int x = 0; x < w; ++x) {
                const uchar value = row[x * 4 + c];
                to[x] = uchar(value - previous);
                previous = value;
            }
        }
    }
    thread_local CompressContext compress;
    if (!compress.context)
        return {};
    // Sized to zstd's worst case so one call always has room; the result is then cut to what was
    // written and the spare capacity let go.
    QByteArray packed(qsizetype(ZSTD_compressBound(size_t(planes.size()))), Qt::Uninitialized);
    const size_t written = ZSTD_compressCCtx(compress.context.get(), packed.data(), size_t(packed.size()), planes.constData(),
                                             size_t(planes.size()), kLevel);
    if (ZSTD_isError(written))
        return {};
    packed.truncate(qsizetype(written));
    packed.squeeze();
    return packed;
}

QImage PackedIcons::unpack(const char* bytes, qsizetype length, QSize size, QImage::Format format)
{
    // Sides of at most 256 cap the planes at 262,144 bytes, whatever the bytes claim.
    if (!bytes || length <= 0 || size.isEmpty() || size.width() > kLargestSide || size.height() > kLargestSide)
        return {};
    const qsizetype plane = planeBytes(size);
    // The frame must declare exactly the four planes' size; zstd's unknown and error values are
    // huge and fail this test too.
    const unsigned long long content = ZSTD_getFrameContentSize(bytes, size_t(length));
    if (content != static_cast<unsigned long long>(plane * 4))
        return {};
    thread_local DecompressContext decompress;
    if (!decompress.context)
        return {};
    thread_local QByteArray planes;
    planes.resize(plane * 4);
    const size_t read = ZSTD_decompressDCtx(decompress.context.get(), planes.data(), size_t(planes.size()), bytes, size_t(length));
    if (ZSTD_isError(read) || read != size_t(plane * 4))
        return {};
    QImage image(size, format);
    if (image.isNull() || image.depth() != 32)
        return {};
    const int w = size.width();
    const auto* in = reinterpret_cast<const uchar*>(planes.constData());
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int c = 0; c < 4; ++c) {
            const uchar* from = in + c * plane + qsizetype(y) * w;
            uchar previous = 0;
            for (int x = 0; x < w; ++x) {
                // Adds the differences back modulo 256: 200 then 66 restores 200 and 10.
                previous = uchar(previous + from[x]);
                row[x * 4 + c] = previous;
            }
        }
    }
    return image;
}

void PackedIcons::put(const QString& key, const QImage& image, std::optional<quint64> since)
{
    // The unlocked contains() spares packing an icon already kept; the key is checked again under
    // the lock because another thread may put it in between.
    if (image.isNull() || image.width() > kLargestSide || image.height() > kLargestSide || contains(key))
        return;
    const QImage source = image.depth() == 32 ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Packed outside the lock: lookups from the main thread never wait for it.
    const QByteArray packed = pack(source);
    const qsizetype length = packed.size();
    // An empty result means packing failed; an icon larger than the whole block could never fit.
    if (length == 0 || length > m_capacity)
        return;
    QMutexLocker lock(&m_lock);
    // A `since` unequal to m_generation means clear() ran after the caller read generation().
    if (m_entries.contains(key) || (since && *since != m_generation))
        return;
    if (!m_block)
        m_block.reset(new char[size_t(m_capacity)]);
    // E.g. capacity 100, head 90, length 20. The previous lap's icons from 90 on are dropped, the
    // head returns to 0 and the lap advances. The loop below then drops that lap's icons starting
    // before 20. m_order is sorted by lap, then offset, so its front is always what the write
    // covers.
    if (m_head + length > m_capacity) {
        // What is left of the last lap beyond the head goes with the wrap: the oldest.
        while (!m_order.empty() && m_order.front().lap < m_lap && m_order.front().offset >= m_head)
            evictOldest();
        m_head = 0;
        ++m_lap;
    }
    // The last lap's icons this one overwrites: the oldest, in the order they were written.
    while (!m_order.empty() && m_order.front().lap < m_lap && m_order.front().offset < m_head + length)
        evictOldest();
    std::memcpy(m_block.get() + m_head, packed.constData(), size_t(length));
    m_entries.insert(key, Entry{m_head, length, m_lap, source.size(), source.format(), source.devicePixelRatio()});
    m_order.push_back({key, m_head, m_lap});
    m_head += length;
    m_bytes += length;
}

void PackedIcons::evictOldest()
{
    const Written oldest = m_order.front();
    m_order.pop_front();
    const auto it = m_entries.constFind(oldest.key);
    // Erases the entry only while it is still the one this record wrote; otherwise only the record
    // goes.
    if (it != m_entries.cend() && it->offset == oldest.offset && it->lap == oldest.lap) {
        m_bytes -= it->length;
        m_entries.erase(it);
    }
}

std::optional<QImage> PackedIcons::get(const QString& key) const
{
    thread_local QByteArray copy;
    Entry entry;
    {
        QMutexLocker lock(&m_lock);
        const auto it = m_entries.constFind(key);
        if (it == m_entries.cend())
            return std::nullopt;
        entry = *it;
        // Copied out: a put may overwrite the block once the lock is let go.
        copy.resize(entry.length);
        std::memcpy(copy.data(), m_block.get() + entry.offset, size_t(entry.length));
    }
    // Bytes that do not unpack to the recorded size and format give nullopt, as a missing key
    // does.
    QImage image = unpack(copy.constData(), copy.size(), entry.size, entry.format);
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(entry.devicePixelRatio);
    return image;
}

bool PackedIcons::contains(const QString& key) const
{
    QMutexLocker lock(&m_lock);
    return m_entries.contains(key);
}

void PackedIcons::clear()
{
    QMutexLocker lock(&m_lock);
    m_entries.clear();
    m_order.clear();
    m_block.reset();
    m_head = 0;
    m_bytes = 0;
    // Any put begun with the old generation() now drops its icon.
    ++m_generation;
}

quint64 PackedIcons::generation() const
{
    QMutexLocker lock(&m_lock);
    return m_generation;
}

qint64 PackedIcons::bytes() const
{
    QMutexLocker lock(&m_lock);
    return m_bytes;
}

} // namespace corvanta
