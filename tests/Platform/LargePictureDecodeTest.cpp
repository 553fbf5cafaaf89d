// Desktop pictures far larger than anything drawn of them: decoded at the size they are drawn.
#include "Platform/ImageFileDecoder.h"
#include "Platform/PngReducer.h"
#include "common/PngBytes.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

// The two colours handed to largePng; the checks below expect the first near the left edge halfway
// down and the second at the bottom right, so a reduction that mixed up rows or columns would
// fail.
const QColor kRed(200, 50, 50);
const QColor kBlue(40, 60, 220);

::testing::AssertionResult near(QRgb actual, QColor expected, int tolerance = 12)
{
    // d is the largest difference of any one channel: a pixel of (205, 48, 50) against kRed gives
    // d = 5, within the default 12.
    const int d = std::max({std::abs(qRed(actual) - expected.red()), std::abs(qGreen(actual) - expected.green()),
                            std::abs(qBlue(actual) - expected.blue())});
    // The alpha must be exactly 255, so a pixel that came out partly transparent fails even when
    // its colour matches.
    if (d <= tolerance && qAlpha(actual) == 255)
        return ::testing::AssertionSuccess();
    // The message shows the actual pixel with its alpha (#AARRGGBB) beside the expected colour
    // without one.
    return ::testing::AssertionFailure() << QColor::fromRgba(actual).name(QColor::HexArgb).toStdString() << " is not "
                                         << expected.name().toStdString();
}

// The image reader's allocation limit is 128 MB: these are all over it at full size.
struct LargeCase {
    const char* name;
    int width, height;
    bool interlaced;
    QSize expected; // at 2048 pixels on the longer side
};

} // namespace

TEST(LargePictureDecode, PngOverTheReadersLimitIsReducedRowByRow)
{
    // Each expected size scales the longer side to 2048 and rounds the other: 4200 × 2048 / 8000 =
    // 1075.2 gives 1075, and 4100 × 2048 / 8200 gives exactly 1024.
    const LargeCase cases[] = {
        {"wide 8000x4200", 8000, 4200, false, {2048, 1075}},
        {"tall 4100x8200", 4100, 8200, false, {1024, 2048}},
        {"interlaced 8200x4100", 8200, 4100, true, {2048, 1024}},
    };
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray png = largePng(c.width, c.height, kRed, kBlue, c.interlaced);
        // Without a bound, decodeData returns a null image for these sizes; only the bounded call
        // below may succeed.
        EXPECT_TRUE(ImageFileDecoder::decodeData(png).isNull()) << "the reader alone refuses it";
        QString failure;
        const QImage image = ImageFileDecoder::decodeData(png, 2048, &failure);
        // The failure text is printed only when the size is wrong, to show why the decode fell
        // short.
        ASSERT_EQ(image.size(), c.expected) << failure.toStdString();
        EXPECT_TRUE(near(image.pixel(10, image.height() / 2), kRed));
        EXPECT_TRUE(near(image.pixel(image.width() - 10, image.height() - 1), kBlue));
    }
}

TEST(LargePictureDecode, JpegOverTheReadersLimitIsScaledWhileDecoded)
{
    // 8192 x 4200 in one colour, 34 million pixels.
    const QString path = QStringLiteral(CORVANTA_TEST_FIXTURES "/wallpaper/pictures/Large.jpg");
    EXPECT_TRUE(ImageFileDecoder::decodeFile(path).isNull()) << "the reader alone refuses it";
    QString failure;
    const QImage image = ImageFileDecoder::decodeFile(path, 2048, &failure);
    // 4200 × 2048 / 8192 = 1050 exactly.
    ASSERT_EQ(image.size(), QSize(2048, 1050)) << failure.toStdString();
    EXPECT_TRUE(near(image.pixel(1000, 500), QColor(200, 50, 50)));

    // A larger bound (a 4K screen's plain picture) keeps more.
    EXPECT_EQ(ImageFileDecoder::decodeFile(path, 3840, nullptr).size(), QSize(3840, 1969));
}

TEST(LargePictureDecode, PicturesWithinTheBoundAreLeftAsTheyAre)
{
    const QImage small = ImageFileDecoder::decodeData(largePng(300, 200, kRed, kBlue), 2048, nullptr);
    EXPECT_EQ(small.size(), QSize(300, 200));
    // A longer side exactly at the bound is left alone, and 4000 × 3000 below becomes 2048 × (3000
    // × 2048 / 4000) = 1536.
    EXPECT_EQ(ImageFileDecoder::fittedSize({2048, 1000}, 2048), QSize(2048, 1000));
    EXPECT_EQ(ImageFileDecoder::fittedSize({4000, 3000}, 2048), QSize(2048, 1536));
    EXPECT_EQ(ImageFileDecoder::fittedSize({3000, 4000}, 2048), QSize(1536, 2048));
}

TEST(LargePictureDecode, RefusalsSayWhy)
{
    QString failure;
    const QByteArray png = largePng(5000, 4000, kRed, kBlue);
    // Half of a valid PNG: its header promises more rows than the data holds, and the decode must
    // fail with a reason.
    EXPECT_TRUE(ImageFileDecoder::decodeData(png.left(png.size() / 2), 2048, &failure).isNull());
    EXPECT_FALSE(failure.isEmpty());

    failure.clear();
    EXPECT_TRUE(ImageFileDecoder::decodeData("garbage that is no picture", 2048, &failure).isNull());
    EXPECT_FALSE(failure.isEmpty());

    failure.clear();
    EXPECT_TRUE(ImageFileDecoder::decodeFile(QStringLiteral("/nonexistent/picture.png"), 2048, &failure).isNull());
    EXPECT_TRUE(failure.startsWith(QStringLiteral("cannot be opened: "))) << failure.toStdString();

    failure.clear();
    // The root folder exists and opens, so this reaches the regular-file check rather than the
    // opening one.
    EXPECT_TRUE(ImageFileDecoder::decodeFile(QStringLiteral("/"), 2048, &failure).isNull());
    EXPECT_EQ(failure, QStringLiteral("not a regular file"));

    failure.clear();
    // Only the PNG signature with no chunks after it, given straight to the reducer with a bound
    // of 16.
    EXPECT_TRUE(PngReducer::decode("\x89PNG\r\n\x1a\n", 16, &failure).isNull());
    EXPECT_FALSE(failure.isEmpty());
}
