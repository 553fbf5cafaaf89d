#include "Platform/IcnsFile.h"
#include "Platform/Jpeg2000Decoder.h"
#include "Platform/SystemIcons.h"

#include "common/BundleBuilder.h"
#include "common/LogCapture.h"
#include "common/PngBytes.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

QByteArray icns(const QList<std::pair<QByteArray, QByteArray>>& entries)
{
    QByteArray body;
    for (const auto& [type, data] : entries)
        body += type + bigEndian32(quint32(data.size() + 8)) + data;
    return "icns" + bigEndian32(quint32(body.size() + 8)) + body;
}

// A PNG chunk: its length, type, data and check value.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : type + data) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(~crc);
}

// A 256-pixel picture: a blue square (30, 120, 220) inset 32 pixels on a transparent ground.
QByteArray jpeg2000Fixture()
{
    QFile file(QStringLiteral(CORVANTA_TEST_FIXTURES "/icons/blue-square-256.jp2"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The older form of one channel: literal runs of up to 128 bytes.
QByteArray runLength(const QByteArray& channel)
{
    QByteArray out;
    for (qsizetype at = 0; at < channel.size(); at += 128) {
        const QByteArray run = channel.mid(at, 128);
        out += char(run.size() - 1) + run;
    }
    return out;
}

void expectColor(const QImage& image, QPoint at, QColor expected)
{
    const QColor found = image.pixelColor(at);
    EXPECT_NEAR(found.red(), expected.red(), 3);
    EXPECT_NEAR(found.green(), expected.green(), 3);
    EXPECT_NEAR(found.blue(), expected.blue(), 3);
    EXPECT_NEAR(found.alpha(), expected.alpha(), 3);
}

} // namespace

TEST(IcnsFile, DecodesTheLargestPictureInEveryEncoding)
{
    const QByteArray jp2 = jpeg2000Fixture();
    ASSERT_FALSE(jp2.isEmpty());
    // JPEG 2000 at 256 pixels beside a PNG at 128: the 256 one is used.
    const auto modern = IcnsFile::parse(icns({{"ic07", encodedPng(128, Qt::red)}, {"ic08", jp2}, {"icp4", encodedPng(16, Qt::green)}}));
    ASSERT_TRUE(modern.has_value());
    const QImage large = modern->largestImage();
    ASSERT_EQ(large.size(), QSize(256, 256));
    expectColor(large, {128, 128}, QColor(30, 120, 220));
    expectColor(large, {5, 5}, QColor(0, 0, 0, 0));

    // The older run-length form with its mask.
    const QByteArray red(16 * 16, char(200)), green(16 * 16, char(40)), blue(16 * 16, char(10)), mask(16 * 16, char(128));
    const auto legacy = IcnsFile::parse(icns({{"s8mk", mask}, {"is32", runLength(red) + runLength(green) + runLength(blue)}}));
    ASSERT_TRUE(legacy.has_value());
    const QImage small = legacy->largestImage();
    ASSERT_EQ(small.size(), QSize(16, 16));
    expectColor(small, {3, 3}, QColor(200, 40, 10, 128));
}

// A picture that does not decode is logged with its file, and the next smaller one is used.
TEST(IcnsFile, LogsAPictureThatDoesNotDecodeAndFallsBack)
{
    QByteArray brokenJp2 = jpeg2000Fixture().left(200);
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"truncated JPEG 2000", brokenJp2},
        {"PNG signature and nothing else", QByteArray("\x89PNG\r\n\x1A\n", 8)},
        {"neither PNG nor JPEG 2000", QByteArray(64, 'x')},
        {"PNG with a chunk running past the picture", pngWithOverlongChunk(512)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = IcnsFile::parse(icns({{"ic09", c.data}, {"ic07", encodedPng(128, Qt::red)}}));
        ASSERT_TRUE(file.has_value());
        LogCapture log;
        const QImage image = file->largestImage(QStringLiteral("/Apps/Broken.app/Contents/Resources/AppIcon.icns"));
        EXPECT_EQ(image.size(), QSize(128, 128));
        ASSERT_EQ(log.count(QStringLiteral("图标图片无法解码（ic09，512px")), 1) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("/Apps/Broken.app/Contents/Resources/AppIcon.icns")));
    }
}

// A file may hold many pictures that fail alike: one line per kind of failure, with the count,
// instead of a line per picture.
TEST(IcnsFile, PicturesFailingAlikeAreLoggedOnceWithTheirCount)
{
    QList<std::pair<QByteArray, QByteArray>> entries;
    for (int i = 0; i < 200; ++i)
        entries.append({"ic08", QByteArray()});
    for (const char* type : {"ic07", "icp6", "icp5"})
        entries.append({type, QByteArray("\x89PNG\r\n\x1A\n", 8)});
    const auto file = IcnsFile::parse(icns(entries));
    ASSERT_TRUE(file.has_value());

    LogCapture log;
    EXPECT_TRUE(file->largestImage(QStringLiteral("/Apps/Flood.app/Contents/Resources/AppIcon.icns")).isNull());
    const QStringList lines = log.messages();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("图标图片无法解码（ic08，256px：unknown encoding；同类条目共 200 个）："
                                       "/Apps/Flood.app/Contents/Resources/AppIcon.icns"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("图标图片无法解码（ic07，128px：PNG")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("；同类条目共 3 个）："))) << lines[1].toStdString();
}

// What one icon may cost is bounded before anything is decoded. A file of more entries than the
// budget (a 16 MB file of two million, its one good picture last) is refused whole, from a walk of
// the first entries only, with one line in the log; a picture of more bytes than the budget is not
// read, and a smaller one of the same file serves.
TEST(IcnsFile, AnIconOverItsBudgetIsRefusedBeforeItIsDecoded)
{
    // The budget's edge: 256 entries are read, the picture last among them; one more is refused.
    for (const int entries : {256, 257}) {
        SCOPED_TRACE(entries);
        QList<std::pair<QByteArray, QByteArray>> table(entries - 1, {QByteArray("icnV"), QByteArray()});
        table.append({QByteArray("ic08"), encodedPng(256, Qt::green)});
        const auto file = IcnsFile::parse(icns(table));
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->exceedsBudget(), entries > 256);
        EXPECT_EQ(file->largestImage().size(), entries > 256 ? QSize(0, 0) : QSize(256, 256));
    }

    QTemporaryDir root;
    const QString flood = root.filePath(QStringLiteral("Flood.icns"));
    {
        constexpr int kEntries = 2'000'000;
        QByteArray body;
        body.reserve(8 * qsizetype(kEntries) + 64 * 1024);
        for (int i = 0; i < kEntries; ++i)
            body += QByteArrayLiteral("icp4\0\0\0\x08");
        const QByteArray good = encodedPng(1024, Qt::blue);
        body += "ic10" + bigEndian32(quint32(good.size() + 8)) + good;
        writeFile(flood, "icns" + bigEndian32(quint32(body.size() + 8)) + body);
    }
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "read from its file" : "parsed in memory");
        std::optional<IcnsFile> file;
        if (fromFile) {
            file = IcnsFile::readFile(flood);
        } else {
            QFile bytes(flood);
            ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
            file = IcnsFile::parse(bytes.readAll());
        }
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(file->exceedsBudget());
        EXPECT_TRUE(file->pictures().isEmpty());
        LogCapture log;
        EXPECT_TRUE(file->imageFor(128, flood).isNull());
        ASSERT_EQ(log.messages().size(), 1) << log.messages().join('\n').toStdString();
        EXPECT_EQ(log.messages()[0], QStringLiteral("图标文件超出预算（条目多于 256 个），不予解码：") + flood);
    }

    // A picture that decodes, padded past the budget by a chunk of its own, is not read; the file's
    // smaller picture serves even when the largest is asked for.
    QByteArray heavy = encodedPng(1024, Qt::blue);
    const QByteArray padding(IcnsFile::maxPictureBytes, 'x');
    heavy.insert(heavy.size() - 12, pngChunk("zzZz", padding));
    ASSERT_FALSE(QImage::fromData(heavy, "png").isNull());
    const QString heavyPath = root.filePath(QStringLiteral("Heavy.icns"));
    writeFile(heavyPath, icns({{"ic10", heavy}, {"ic08", encodedPng(256, Qt::red)}}));
    const auto file = IcnsFile::readFile(heavyPath);
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->pictures().size(), 2);
    QString error;
    EXPECT_TRUE(file->decode(file->pictures().front(), &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("over the 4194304 an icon may take"))) << error.toStdString();
    LogCapture log;
    EXPECT_EQ(file->largestImage(heavyPath).size(), QSize(256, 256));
    EXPECT_EQ(log.count(QStringLiteral("图标图片无法解码（ic10，1024px：picture of")), 1);
}

// Of the pictures a file holds, the smallest that is at least as large as asked is decoded (a cell
// of 72 pixels takes the 128-pixel picture, not the 1024 one); above the largest, the largest; a
// picture that fails gives way to the next larger, then to the smaller ones.
TEST(IcnsFile, TheSmallestPictureAsLargeAsAskedIsDecoded)
{
    const QList<std::pair<QByteArray, QByteArray>> sizes = {{"icp4", encodedPng(16)}, {"icp5", encodedPng(32)}, {"ic07", encodedPng(128)},
        {"ic08", encodedPng(256)}, {"ic09", encodedPng(512)}, {"ic10", encodedPng(1024)}};
    const auto file = IcnsFile::parse(icns(sizes));
    ASSERT_TRUE(file.has_value());
    const struct {
        int asked;
        int decoded;
    } cases[] = {{1, 16}, {72, 128}, {128, 128}, {129, 256}, {200, 256}, {512, 512}, {4000, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(file->imageFor(c.asked).size(), QSize(c.decoded, c.decoded));
    }
    QList<std::pair<QByteArray, QByteArray>> broken = sizes;
    broken[3].second = QByteArray("\x89PNG\r\n\x1A\n", 8); // the 256-pixel picture
    const auto withBroken = IcnsFile::parse(icns(broken));
    ASSERT_TRUE(withBroken.has_value());
    EXPECT_EQ(withBroken->imageFor(200).size(), QSize(512, 512));
    broken[4].second = broken[5].second = broken[3].second;
    const auto onlySmall = IcnsFile::parse(icns(broken));
    ASSERT_TRUE(onlySmall.has_value());
    EXPECT_EQ(onlySmall->imageFor(200).size(), QSize(128, 128));
}

TEST(IcnsFile, HostileTablesEndTheWalkOrAreRefused)
{
    const QByteArray good = icns({{"ic07", encodedPng(128, Qt::red)}});
    EXPECT_FALSE(IcnsFile::parse("icnx" + good.mid(4)).has_value());
    EXPECT_FALSE(IcnsFile::parse("icns").has_value());
    // An entry claiming more than the file, or less than its own header, ends the table there.
    for (quint32 length : {quint32(0), quint32(7), quint32(0xFFFFFFFF)}) {
        QByteArray bytes = good + "ic08" + bigEndian32(length) + encodedPng(256, Qt::red);
        bytes.replace(4, 4, bigEndian32(quint32(bytes.size())));
        const auto file = IcnsFile::parse(bytes);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->largestImage().size(), QSize(128, 128));
    }
    // Pictures larger than any icon are refused from their header.
    const auto huge = IcnsFile::parse(icns({{"ic10", encodedPng(2048, Qt::red)}}));
    ASSERT_TRUE(huge.has_value());
    EXPECT_TRUE(huge->largestImage().isNull());
    // Run-length data that ends early.
    const auto shortRuns = IcnsFile::parse(icns({{"is32", QByteArray("\x05\x01\x02", 3)}}));
    ASSERT_TRUE(shortRuns.has_value());
    EXPECT_TRUE(shortRuns->largestImage().isNull());
}

namespace {

// A JPEG 2000 codestream that is all header: a size marker declaring `side` pixels square in
// tiles of `tile` pixels and `components` components, then a coding style, a quantisation and one
// empty tile. OpenJPEG sets up every tile and component while it reads such a header.
QByteArray jpeg2000Header(quint32 side, quint32 tile, quint16 components)
{
    const auto be16 = [](quint32 v) { return bigEndian32(v).right(2); };
    QByteArray c("\xFF\x4F\xFF\x51", 4);
    c += be16(38 + 3 * components) + be16(0);
    for (const quint32 v : {side, side, 0u, 0u, tile, tile, 0u, 0u})
        c += bigEndian32(v);
    c += be16(components);
    for (int i = 0; i < components; ++i)
        c += QByteArray("\x07\x01\x01", 3);
    c += QByteArray("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x05\x04\x04\x00\x01", 14);
    c += QByteArray("\xFF\x5C\x00\x13\x40", 5) + QByteArray(16, '\x40');
    c += QByteArray("\xFF\x90\x00\x0A\x00\x00\x00\x00\x00\x0E\x00\x01\xFF\x93\xFF\xD9", 16);
    return c;
}

// The same codestream in the file format's boxes.
QByteArray jpeg2000File(const QByteArray& codestream)
{
    const auto box = [](const char* type, const QByteArray& content) { return bigEndian32(quint32(content.size() + 8)) + type + content; };
    const QByteArray header = box("ihdr", QByteArray(14, '\0')) + box("colr", QByteArray("\x01\x00\x00\x00\x00\x00\x10", 7));
    return QByteArray("\x00\x00\x00\x0CjP  \r\n\x87\n", 12) + box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12)) + box("jp2h", header)
        + box("jp2c", codestream);
}

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// How far `call` raises the process's resident memory at its peak.
qint64 peakGrowthKiB(const std::function<void()>& call)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) // the peak starts again from now
        return -1;
    clear.close();
    const qint64 before = statusKiB("VmRSS:");
    call();
    return statusKiB("VmHWM:") - before;
}

} // namespace

// A JPEG 2000 picture's header is checked by us before OpenJPEG reads it: one that declares more
// than an icon's size, more tiles than such a picture needs or more components than pixels have
// is refused without the decoder setting up what it declares (hundreds of megabytes, or
// gigabytes, from a few bytes).
TEST(IcnsFile, AJpeg2000HeaderOverTheBudgetIsRefusedBeforeTheDecoderSetsItUp)
{
    const struct {
        const char* name;
        QByteArray data;
        QString reason;
    } cases[] = {
        {"16,384 tiles of 8 pixels", jpeg2000Header(1024, 8, 4), QStringLiteral("more than 4096 tiles")},
        {"the same in its file format", jpeg2000File(jpeg2000Header(1024, 8, 4)), QStringLiteral("more than 4096 tiles")},
        {"16,384 components", jpeg2000Header(256, 16, 16384), QStringLiteral("16384 components")},
        {"4,096 pixels square", jpeg2000Header(4096, 4096, 4), QStringLiteral("size 4096×4096 outside 1…1024")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(isJpeg2000(c.data));
        QString error;
        QImage image;
        const qint64 growth = peakGrowthKiB([&] { image = decodeJpeg2000(c.data, IcnsFile::maxSide, &error); });
        EXPECT_TRUE(image.isNull());
        EXPECT_TRUE(error.startsWith(c.reason)) << error.toStdString();
        EXPECT_LT(growth, 16 * 1024);
    }
    // A header within the budget still reaches the decoder.
    QString error;
    EXPECT_TRUE(decodeJpeg2000(jpeg2000Header(1024, 1024, 4), IcnsFile::maxSide, &error).isNull());
    EXPECT_TRUE(error.startsWith(QStringLiteral("undecodable data"))) << error.toStdString();
}

// A repeat run may fill the channel to its last pixel, never beyond: one that would write past
// the pixels left is refused, whichever channel it is in.
TEST(IcnsFile, ARunLengthRepeatLongerThanThePixelsLeftIsRefused)
{
    // 16×16: 256 bytes a channel, 250 of them copied, then a repeat of the 6 (0x83) left or of 7.
    const QByteArray head = runLength(QByteArray(128, '\x10')) + runLength(QByteArray(122, '\x10'));
    const QByteArray exact = head + QByteArray("\x83\x20", 2);
    const QByteArray over = head + QByteArray("\x84\x20", 2);
    const QByteArray longest = runLength(QByteArray(128, '\x10')) + QByteArray("\xFF\x30", 2);
    const struct {
        const char* name;
        QByteArray data;
        bool decodes;
    } cases[] = {
        {"repeats fill every channel exactly", exact + exact + exact, true},
        {"a repeat one past the red channel", over + exact + exact, false},
        {"a repeat one past the blue channel", exact + exact + over, false},
        {"the longest repeat (130) with 128 pixels left", longest + exact + exact, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = IcnsFile::parse(icns({{"is32", c.data}}));
        ASSERT_TRUE(file.has_value());
        ASSERT_EQ(file->pictures().size(), 1);
        QString error;
        const QImage image = file->decode(file->pictures().front(), &error);
        EXPECT_EQ(image.isNull(), !c.decodes);
        EXPECT_EQ(error.isEmpty(), c.decodes) << error.toStdString();
        if (c.decodes) {
            expectColor(image, QPoint(0, 0), QColor(0x10, 0x10, 0x10));
            expectColor(image, QPoint(15, 15), QColor(0x20, 0x20, 0x20));
        }
    }
}

// The bundle icon goes through the same reader: a JPEG 2000 picture is what the grid gets.
TEST(IcnsFile, BundleIconsUseIt)
{
    QTemporaryDir root;
    const QString bundle = makeBundle(root.path(), QStringLiteral("Blue.app"),
                                      {{QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon")}});
    writeFile(bundle + QStringLiteral("/Contents/Resources/AppIcon.icns"),
              icns({{"ic07", encodedPng(128, Qt::red)}, {"ic08", jpeg2000Fixture()}}));
    const QImage icon = BundleIconProvider().bundleIcon(bundle);
    ASSERT_EQ(icon.size(), QSize(256, 256));
    expectColor(icon, {128, 128}, QColor(30, 120, 220));
}
