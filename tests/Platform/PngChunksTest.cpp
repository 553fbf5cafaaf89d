/*
 * Checks that pngChunksFit accepts bytes only when every chunk's declared length stays inside the
 * data and an end chunk is reached, and that safeForImageReader refuses PNG data failing that
 * check while letting bytes of another format through. It also checks that pngSize takes the size
 * from the header chunk alone and refuses a width of 2^31 or more. Finally, both the image file
 * decoder and the bundle icon provider return a null image for a PNG with an overlong chunk.
 */
#include "Platform/ImageFileDecoder.h"
#include "Platform/PngChunks.h"
#include "Platform/SystemIcons.h"

#include "common/BundleBuilder.h"
#include "common/PngBytes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

TEST(PngChunks, EveryChunkMustLieInsideTheBytesUpToTheEnd)
{
    const QByteArray whole = encodedPng(32);
    const struct {
        const char* name;
        QByteArray data;
        bool fits;
        bool safe;
    } cases[] = {
        {"a whole PNG", whole, true, true},
        {"bytes after the end chunk", whole + "trailing", true, true},
        {"a chunk declaring 1 GiB", pngWithOverlongChunk(32), false, false},
        {"a chunk declaring the most a length can say", pngWithOverlongChunk(32, 0xFFFFFFFF), false, false},
        {"cut inside a chunk", whole.left(whole.size() - 20), false, false},
        {"no end chunk", whole.left(whole.size() - 12), false, false},
        {"the signature alone", whole.left(8), false, false},
        {"another format", QByteArray("GIF89a") + QByteArray(32, '\0'), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes in another format fail the chunk check yet count as safe; among these cases, only
        // that one gives different answers to the two calls.
        EXPECT_EQ(pngChunksFit(c.data), c.fits);
        EXPECT_EQ(safeForImageReader(c.data), c.safe);
    }
}

TEST(PngChunks, SizeComesFromTheHeaderChunk)
{
    // The signature (8), the header's length and type (8), and its width and height (8) end at
    // byte 24, so left(24) still yields 32x32 without the header's CRC, while left(23) cuts the
    // height.
    const QByteArray whole = encodedPng(32);
    QByteArray wide = whole;
    wide[16] = '\x80'; // a width of 2^31 and more is no PNG's
    // Bytes 12 to 15 hold the first chunk's type, after the 8-byte signature and the 4-byte
    // length; renaming it to tEXt leaves no header chunk first.
    QByteArray otherFirst = whole;
    otherFirst.replace(12, 4, "tEXt");
    const struct {
        const char* name;
        QByteArray data;
        QSize size;
    } cases[] = {
        {"a whole PNG", whole, QSize(32, 32)},
        {"the header alone", whole.left(24), QSize(32, 32)},
        {"cut inside the header", whole.left(23), QSize()},
        {"a width out of range", wide, QSize()},
        {"another chunk first", otherFirst, QSize()},
        {"another format", QByteArray("GIF89a") + QByteArray(32, '\0'), QSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pngSize(c.data), c.size);
    }
}

// Desktop pictures and bundle icons in other formats than ICNS go through Qt's readers; none of
// them is handed a PNG whose chunks run past its end.
TEST(PngChunks, PictureReadersRefuseAnOverlongChunk)
{
    EXPECT_EQ(ImageFileDecoder::decodeData(encodedPng(32)).size(), QSize(32, 32));
    EXPECT_TRUE(ImageFileDecoder::decodeData(pngWithOverlongChunk(32)).isNull());

    QTemporaryDir root;
    // Makes a bundle whose CFBundleIconFile names AppIcon.png, writes the picture to its Resources
    // folder, and returns whatever the icon provider makes of it.
    const auto iconOf = [&root](const QString& name, const QByteArray& picture) {
        const QString bundle = makeBundle(root.path(), name, {{QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon.png")}});
        writeFile(bundle + QStringLiteral("/Contents/Resources/AppIcon.png"), picture);
        return BundleIconProvider().bundleIcon(bundle);
    };
    EXPECT_EQ(iconOf(QStringLiteral("Plain.app"), encodedPng(64)).size(), QSize(64, 64));
    EXPECT_TRUE(iconOf(QStringLiteral("Hostile.app"), pngWithOverlongChunk(64)).isNull());
}
