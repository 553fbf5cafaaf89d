/*
 * Reads an ICNS icon file's entry table once, through a reader that serves byte ranges either from
 * memory (parse) or from an open file (readFile). Picture entries are kept with their nominal
 * side, and mask entries separately. Pictures are sorted largest first, and imageFor builds a try
 * order from them, decoding entries one by one until one gives an image and logging each kind of
 * failure once. decode picks the decoder by the entry's own bytes: PNG and JPEG 2000 through their
 * decoders, the older run-length form through unpackChannel with its matching mask. All byte
 * access goes through bytesOf, which refuses ranges outside the data held.
 */
#include "Platform/IcnsFile.h"

#include "Platform/FileRead.h"
#include "Platform/Jpeg2000Decoder.h"
#include "Platform/PngChunks.h"
#include "Support/Logger.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <limits>

namespace corvanta {

namespace {

// One known picture entry type: its four-character code, its nominal side in pixels, and, for the
// run-length form, the code of the mask entry its alpha comes from.
struct PictureType {
    const char* type;
    int side;
    bool runLength; // the older 24-bit form, with its mask in `mask`
    const char* mask;
};

// The picture entries we know; others (the table of contents, names, help data) are skipped.
constexpr PictureType kPictureTypes[] = {
    {"ic10", 1024, false, nullptr}, {"ic09", 512, false, nullptr}, {"ic14", 512, false, nullptr},
    {"ic08", 256, false, nullptr},  {"ic13", 256, false, nullptr}, {"ic07", 128, false, nullptr},
    {"it32", 128, true, "t8mk"},    {"icp6", 64, false, nullptr},  {"ic12", 64, false, nullptr},
    {"ih32", 48, true, "h8mk"},     {"icp5", 32, false, nullptr},  {"ic11", 32, false, nullptr},
    {"il32", 32, true, "l8mk"},     {"icp4", 16, false, nullptr},  {"is32", 16, true, "s8mk"},
};

// Linear search of kPictureTypes, null for unknown types such as masks; the returned pointer's
// place in the array also serves as the encoding's rank, since walk and imageFor compare these
// pointers to order pictures of equal side.
const PictureType* pictureType(QByteArrayView type)
{
    for (const PictureType& known : kPictureTypes) {
        if (type == QByteArrayView(known.type, 4))
            return &known;
    }
    return nullptr;
}

// ICNS stores lengths as unsigned big-endian numbers: the bytes 00 00 10 00 give 4096.
quint32 bigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

QImage decodePng(QByteArrayView data, int maxSide, QString* error)
{
    // Checked before Qt sees the data, so a chunk claiming more bytes than the picture holds is
    // refused here.
    if (!pngChunksFit(data)) {
        *error = QStringLiteral("PNG chunk runs past the end of the picture");
        return {};
    }
    // Wraps the caller's bytes without copying; the buffer and reader live only for this call.
    QByteArray bytes = QByteArray::fromRawData(data.data(), data.size());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The size comes from the header before any pixel is decoded, so a picture over maxSide on
    // either side costs no pixel allocation.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide) {
        *error = QStringLiteral("PNG of size %1×%2").arg(size.width()).arg(size.height());
        return {};
    }
    QImage image = reader.read();
    if (image.isNull())
        *error = QStringLiteral("PNG: ") + reader.errorString();
    return image;
}

// The older form's channels: each run either copies the next n+1 bytes (a byte below 0x80) or
// repeats the next byte n-125 times.
bool unpackChannel(const uchar*& at, const uchar* end, uchar* out, qsizetype count)
{
    qsizetype filled = 0;
    // Returns false as soon as the data runs out; `at` is advanced through the caller's reference,
    // so the next channel starts where this one ended.
    while (filled < count) {
        if (at >= end)
            return false;
        const uchar run = *at++;
        // A byte 0x02 copies the next 3 bytes; a byte 0x83 (131) repeats the following byte 6
        // times, so the shortest repeat is 3, at 0x80.
        if (run < 0x80) {
            const qsizetype n = qsizetype(run) + 1;
            // Refused rather than reading past `end` when the data ends mid-run, or writing past
            // `out` when a run is longer than the channel still needs.
            if (end - at < n || count - filled < n)
                return false;
            std::copy(at, at + n, out + filled);
            at += n;
            filled += n;
        } else {
            const qsizetype n = qsizetype(run) - 125;
            if (at >= end || count - filled < n)
                return false;
            std::fill(out + filled, out + filled + n, *at++);
            filled += n;
        }
    }
    return true;
}

} // namespace

// The header is "icns" and the file's total length, and entries follow from offset 8, each with an
// 8-byte header: its type, then its length including that header.
std::optional<IcnsFile> IcnsFile::walk(qint64 size, const Reader& read)
{
    const auto head = read(0, 8);
    if (!head || !head->startsWith("icns"))
        return std::nullopt;
    IcnsFile file;
    // The walk stops at the smaller of the declared and the actual size: a header declaring 100000
    // bytes on a file of 40000 walks only the first 40000.
    const qint64 end = std::min<qint64>(size, qint64(bigEndian32(head->constData() + 4)));
    int walked = 0;
    for (qint64 at = 8; at + 8 <= end;) {
        // The 257th entry sets the flag; what was gathered so far is cleared below, so an
        // over-budget file offers no picture at all.
        if (++walked > maxEntries) {
            file.m_exceedsBudget = true;
            break;
        }
        const auto header = read(at, 8);
        if (!header)
            break;
        const qint64 length = qint64(bigEndian32(header->constData() + 4));
        // A length below 8 would not advance past its own header, and one beyond `end` would run
        // past the table; either one ends the walk.
        if (length < 8 || length > end - at)
            break;
        const QByteArray type = header->left(4);
        // Offsets and lengths exclude the header: an entry at 8 of length 4096 has its data at 16,
        // 4088 bytes long.
        const Entry entry{type, qsizetype(at + 8), qsizetype(length - 8), 0};
        if (const PictureType* known = pictureType(type)) {
            Entry picture = entry;
            picture.side = known->side;
            file.m_pictures.append(picture);
        } else if (type.endsWith("8mk")) {
            file.m_masks.append(entry);
        }
        at += length;
    }
    if (file.m_exceedsBudget) {
        file.m_pictures.clear();
        file.m_masks.clear();
    }
    // Largest first; at equal sizes the newer encodings (earlier in the type table) first.
    std::stable_sort(file.m_pictures.begin(), file.m_pictures.end(), [](const Entry& a, const Entry& b) {
        if (a.side != b.side)
            return a.side > b.side;
        // Comparing the table pointers ranks equal sides by their place in kPictureTypes: at 512,
        // ic09 comes before ic14.
        return pictureType(a.type) < pictureType(b.type);
    });
    return file;
}

std::optional<IcnsFile> IcnsFile::parse(QByteArray data)
{
    if (data.size() < 8)
        return std::nullopt;
    // Written as offset > size - length so the check cannot overflow; `data` is moved into the
    // result only after the walk, which reads it through this reference.
    auto file = walk(data.size(), [&data](qint64 offset, qsizetype length) -> std::optional<QByteArray> {
        if (offset < 0 || length < 0 || offset > data.size() - length)
            return std::nullopt;
        return data.mid(offset, length);
    });
    if (file)
        file->m_data = std::move(data);
    return file;
}

std::optional<IcnsFile> IcnsFile::readFile(const QString& path)
{
    // The file stays open in the result, and copies of the result share it, so pictures are read
    // later from where the table says they lie.
    auto pieces = FilePieces::open(path);
    if (!pieces)
        return std::nullopt;
    auto file = walk(pieces->size(), [&pieces](qint64 offset, qsizetype length) { return pieces->read(offset, length); });
    if (file)
        file->m_file = std::move(pieces);
    return file;
}

std::optional<QByteArray> IcnsFile::bytesOf(const Entry& entry) const
{
    // A file-backed object leaves the range to FilePieces::read, which gives nothing when the file
    // does not hold it; a memory-backed one checks the range here.
    if (m_file)
        return m_file->read(entry.offset, entry.length);
    if (entry.offset < 0 || entry.length < 0 || entry.offset > m_data.size() - entry.length)
        return std::nullopt;
    // The entry's own bytes, not a copy: the file's data lives as long as this object.
    return QByteArray::fromRawData(m_data.constData() + entry.offset, entry.length);
}

// No picture reaches the maximum int, so every picture falls in the smaller group and they are
// tried in the stored largest-first order.
QImage IcnsFile::largestImage(const QString& name) const { return imageFor(std::numeric_limits<int>::max(), name); }

QImage IcnsFile::imageFor(int side, const QString& name) const
{
    if (m_exceedsBudget) {
        CLOG_WARN(QStringLiteral("图标文件超出预算（条目多于 ") + QString::number(maxEntries) + QStringLiteral(" 个），不予解码：") + name);
        return {};
    }
    // The smallest that is large enough, then the larger of those too small.
    QList<const Entry*> order;
    // With pictures of 1024, 512, 256, 128, 64 and 32 and a side of 72, this gathers 128 up to
    // 1024, and the loop below adds 64, then 32: the order becomes 128, 256, 512, 1024, 64, 32.
    for (auto it = m_pictures.crbegin(); it != m_pictures.crend(); ++it) {
        if (it->side >= side)
            order.append(&*it);
    }
    // Reversed, equal sizes came out older encoding first: put the newer first again.
    std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
        if (a->side != b->side)
            return a->side < b->side;
        return pictureType(a->type) < pictureType(b->type);
    });
    for (const Entry& entry : m_pictures) {
        if (entry.side < side)
            order.append(&entry);
    }
    // A file may hold many entries that fail alike: each kind of failure (its reason without the
    // numbers in it) is logged once, for its first entry, with how many failed so.
    struct Failure {
        QString kind;
        QString first;
        qsizetype count = 0;
    };
    QList<Failure> failures;
    QImage found;
    for (const Entry* entry : std::as_const(order)) {
        QString error;
        QImage image = decode(*entry, &error);
        if (!image.isNull()) {
            found = std::move(image);
            break;
        }
        QString kind = error;
        // Digits are removed so that "PNG of size 2000×2000" and "PNG of size 3000×3000" count as
        // one kind, while the first entry's full message is kept for the log.
        kind.removeIf([](QChar c) { return c.isDigit(); });
        const auto same = std::find_if(failures.begin(), failures.end(), [&kind](const Failure& f) { return f.kind == kind; });
        if (same != failures.end()) {
            ++same->count;
            continue;
        }
        failures.append({kind, QString::fromLatin1(entry->type) + QStringLiteral("，") + QString::number(entry->side)
                                   + QStringLiteral("px：") + error, 1});
    }
    // Logged after the loop, so failures of entries tried before one that decoded are reported
    // too.
    for (const Failure& failure : std::as_const(failures)) {
        const QString more = failure.count > 1
            ? QStringLiteral("；同类条目共 ") + QString::number(failure.count) + QStringLiteral(" 个")
            : QString();
        CLOG_WARN(QStringLiteral("图标图片无法解码（") + failure.first + more + QStringLiteral("）：") + name);
    }
    return found;
}

QImage IcnsFile::decode(const Entry& entry, QString* error) const
{
    QString reason;
    QImage image;
    const PictureType* known = pictureType(entry.type);
    // Not read at all beyond the budget: a picture that large is no icon.
    const std::optional<QByteArray> bytes = entry.length <= maxPictureBytes ? bytesOf(entry) : std::nullopt;
    const QByteArrayView data = bytes ? QByteArrayView(*bytes) : QByteArrayView();
    // The order of the tests matters: an entry of a run-length type whose bytes start as PNG is
    // decoded as PNG, and only otherwise is the type's run-length form assumed.
    if (entry.length > maxPictureBytes)
        reason = QStringLiteral("picture of %1 bytes, over the %2 an icon may take").arg(entry.length).arg(maxPictureBytes);
    else if (!bytes)
        reason = QStringLiteral("cannot be read");
    else if (known && known->runLength && !isPng(data))
        image = decodeRunLength(entry, *bytes, &reason);
    else if (isPng(data))
        image = decodePng(data, maxSide, &reason);
    else if (isJpeg2000(data))
        image = decodeJpeg2000(data, maxSide, &reason);
    else
        reason = QStringLiteral("unknown encoding");
    // The reason is written only on failure, so a caller's `error` keeps its value when the
    // picture decodes.
    if (image.isNull() && error)
        *error = reason;
    return image;
}

QImage IcnsFile::decodeRunLength(const Entry& entry, const QByteArray& data, QString* error) const
{
    const PictureType* known = pictureType(entry.type);
    // `known` is not null here, since decode calls this only for a known run-length type.
    const int side = known->side;
    // Red, green and blue follow one another as planes of side×side bytes: at 128×128 that is
    // 16384 bytes per plane, 49152 in all.
    const qsizetype pixels = qsizetype(side) * side;
    const auto* at = reinterpret_cast<const uchar*>(data.constData());
    const uchar* end = at + data.size();
    // The 128-pixel form starts with four zero bytes.
    if (entry.type == "it32")
        at = std::min(at + 4, end);
    QByteArray channels(3 * pixels, Qt::Uninitialized);
    auto* planes = reinterpret_cast<uchar*>(channels.data());
    for (int c = 0; c < 3; ++c) {
        if (!unpackChannel(at, end, planes + c * pixels, pixels)) {
            *error = QStringLiteral("truncated run-length data");
            return {};
        }
    }
    std::optional<QByteArray> maskBytes;
    for (const Entry& candidate : m_masks) {
        // A mask is used only when it holds at least a byte per pixel and stays within the picture
        // budget; each match that reads replaces the one before, so the last one wins.
        if (candidate.type == known->mask && candidate.length >= pixels && candidate.length <= maxPictureBytes) {
            if (auto read = bytesOf(candidate))
                maskBytes = std::move(read);
        }
    }
    const uchar* mask = maskBytes ? reinterpret_cast<const uchar*>(maskBytes->constData()) : nullptr;
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const qsizetype i = qsizetype(y) * side + x;
            // Pixel i takes one byte from each plane, and is opaque when there is no mask.
            line[x] = qRgba(planes[i], planes[pixels + i], planes[2 * pixels + i], mask ? mask[i] : 255);
        }
    }
    return image;
}

} // namespace corvanta
