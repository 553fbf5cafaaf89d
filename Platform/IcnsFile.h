#pragma once

#include "Platform/FileRead.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvanta {

// An ICNS icon file read from its table of entries: the entry headers are walked once and only the
// picture used is read and decoded, so an icon file of many entries costs no more than the one
// used. Pictures may be PNG, JPEG 2000 or the older run-length RGB with its separate 8-bit mask.
class IcnsFile {
public:
    // Files larger than this are not read whole: real icon files stay under a few megabytes.
    static constexpr qsizetype maxBytes = 16 * 1024 * 1024;
    // No picture of an icon file is larger.
    static constexpr int maxSide = 1024;
    // What one icon file may cost before a picture of it is decoded. Real files hold a dozen or two
    // entries, their largest picture a megabyte or two: a file of more entries is refused whole,
    // and a larger picture is not read.
    static constexpr int maxEntries = 256;
    static constexpr qsizetype maxPictureBytes = 4 * 1024 * 1024;

    struct Entry {
        QByteArray type; // four characters, e.g. "ic08"
        qsizetype offset = 0; // of the data, after the 8-byte entry header
        qsizetype length = 0; // of the data
        int side = 0;         // the nominal width and height in pixels
    };

    // Nothing when `data` is no ICNS file. A truncated or inconsistent entry ends the table; the
    // entries before it are kept.
    static std::optional<IcnsFile> parse(QByteArray data);
    // The same, from the file: its entry headers are read where they lie, a picture when decoded.
    static std::optional<IcnsFile> readFile(const QString& path);

    // Entries holding pictures, largest first (a PNG or JPEG 2000 entry before an older one of
    // the same size).
    const QList<Entry>& pictures() const { return m_pictures; }
    // The file holds more than maxEntries entries: none of its pictures is used.
    bool exceedsBudget() const { return m_exceedsBudget; }

    // The smallest picture of at least `side` pixels that decodes, else the largest smaller one
    // that does: a cell of 72 pixels needs no 1024-pixel picture. One that does not decode is
    // logged (with `name` for the file) and the next one tried. A null image when none decodes,
    // and with one line in the log when the file is over its budget.
    QImage imageFor(int side, const QString& name = QString()) const;
    // The largest picture that decodes.
    QImage largestImage(const QString& name = QString()) const;
    // One entry's picture, or a null image; `error` then says why.
    QImage decode(const Entry& entry, QString* error = nullptr) const;

private:
    using Reader = std::function<std::optional<QByteArray>(qint64 offset, qsizetype length)>;
    static std::optional<IcnsFile> walk(qint64 size, const Reader& read);
    std::optional<QByteArray> bytesOf(const Entry& entry) const;
    QImage decodeRunLength(const Entry& entry, const QByteArray& data, QString* error) const;

    QByteArray m_data; // the whole file, when parsed from memory
    std::shared_ptr<const FilePieces> m_file; // else the file, open
    QList<Entry> m_pictures;
    QList<Entry> m_masks;
    bool m_exceedsBudget = false;
};

} // namespace corvanta
