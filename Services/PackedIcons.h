#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

namespace corvanta {

// Icons at the size the views draw them, kept packed in memory: about a third of their pixels'
// bytes, unpacked in some 30 µs where decoding the disk tier's file takes over half a
// millisecond. So paging back through thousands of applications finds most icons here after
// the memory tier has let them go. Any thread.
//
// The packed bytes go one after another into a single block of a fixed size, and a new icon
// overwrites the oldest: the memory held is that block and no more, and the many small pieces
// never scatter through the heap, where they would keep the pages around them from being given
// back.
class PackedIcons {
public:
    explicit PackedIcons(qint64 capacity = kCapacity);
    ~PackedIcons();

    // Keeps `image` under `key`, unless it is already kept. Images of more than kLargestSide
    // pixels on a side are not kept: the views draw nothing that large. With `since`, a put is
    // dropped when a clear came after that generation(): an icon made for what was cleared.
    void put(const QString& key, const QImage& image, std::optional<quint64> since = std::nullopt);
    std::optional<QImage> get(const QString& key) const;
    bool contains(const QString& key) const;
    // Lets every icon go and gives the block back.
    void clear();
    // How many clears there have been.
    quint64 generation() const;
    // The bytes of the icons kept.
    qint64 bytes() const;

    // About 10,000 icons of the size drawn at 1440 × 900.
    static constexpr qint64 kCapacity = 64 * 1024 * 1024;
    static constexpr int kLargestSide = 256;

    // The packing itself, exposed for its tests: each colour channel's plane row by row, each
    // byte as its difference from its left neighbour, compressed.
    static QByteArray pack(const QImage& image);
    // A null image when `bytes` do not unpack to exactly `size` in `format`.
    static QImage unpack(const char* bytes, qsizetype length, QSize size, QImage::Format format);

private:
    struct Entry {
        qint64 offset = 0;
        qsizetype length = 0;
        quint64 lap = 0;
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
        qreal devicePixelRatio = 1;
    };
    struct Written {
        QString key;
        qint64 offset;
        quint64 lap;
    };
    void evictOldest();

    const qint64 m_capacity;
    mutable QMutex m_lock;
    std::unique_ptr<char[]> m_block; // made at the first put
    qint64 m_head = 0;
    quint64 m_lap = 0;
    quint64 m_generation = 0;
    qint64 m_bytes = 0;
    QHash<QString, Entry> m_entries;
    std::deque<Written> m_order; // oldest first
};

} // namespace corvanta
