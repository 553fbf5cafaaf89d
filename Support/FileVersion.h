#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvanta {

// Which file sits at a path: its device, inode, size and change time. A write through a temporary
// and a rename gives a new inode; a write in place changes the size or the time.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool regularFile = true;

    bool operator==(const FileIdentity&) const = default;
    // What is at `path` now (a link is not followed); none when nothing is, or it cannot be seen.
    static std::optional<FileIdentity> at(const QString& path);
    static std::optional<FileIdentity> ofDescriptor(int fd);
};

// What a process knows of a file it last read or wrote, to tell later whether another process has
// replaced it since: the identity when known, and a digest of the contents.
struct FileVersion {
    enum class Kind { unknown, missing, known };
    Kind kind = Kind::unknown;
    std::optional<FileIdentity> identity;
    QByteArray digest;

    static FileVersion missing() { return {Kind::missing, std::nullopt, {}}; }
    static FileVersion ofContent(const QByteArray& bytes, std::optional<FileIdentity> identity = std::nullopt);
    static QByteArray digestOf(const QByteArray& bytes);
    // Whatever is at `path` now, by identity alone (contents not read).
    static FileVersion whatIsAt(const QString& path);

    // Whether these bytes are what the file held.
    bool holds(const QByteArray& bytes) const { return kind == Kind::known && digest == digestOf(bytes); }
    // Whether the file at `path` is still this version: the same identity, else the same contents
    // (read, up to `maxBytes`). An unknown version matches nothing.
    bool isStillAt(const QString& path, qsizetype maxBytes) const;
};

} // namespace corvanta
