/*
 * Tests how the wallpaper provider turns the desktop's wallpaper index into an image and an
 * identity token for a screen frame. Each test writes pictures and an index into a picture tree,
 * or points the fake workspace at a fallback picture, then checks the decoded colour or size, the
 * token and the captured log lines. Resolved results are cached per screen frame on the virtual
 * clock, so a test that rewrites the index between calls first invalidates the cache or advances
 * the scheduler.
 */
#include "Services/WallpaperProvider.h"
#include "Support/VirtualScheduler.h"
#include "common/WallpaperTestSupport.h"
#include "common/LogCapture.h"
#include "common/PngBytes.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

// Members are built in declaration order, so the tree, workspace and scheduler exist before the
// provider that takes references to them.
struct WallpaperProviderTest : ::testing::Test {
    WallpaperTree tree;
    FakeDesktopWorkspace workspace;
    VirtualScheduler scheduler;
    WallpaperProvider provider{tree.locations, workspace, scheduler.clock()};
    LogCapture log;
    // Translating this frame by 1512 gives a second frame with its own cache entry, which the
    // cache test relies on.
    const QRectF screen{0, 0, 1512, 982};

    static QString mtime(const QString& path)
    {
        // Seconds since the epoch of the last modification, as the decimal suffix after "@" in
        // file and fallback tokens.
        return QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch());
    }
    // A null image maps to an invalid QColor, which never equals an expected colour, so pixel() is
    // never called on an empty image.
    QColor colourOf(const QImage& image) const { return image.isNull() ? QColor() : QColor(image.pixel(1, 1)); }
};

} // namespace

TEST_F(WallpaperProviderTest, IndexInEitherFormNamesAPictureInThePictureFolders)
{
    tree.addPicture("Sunset.png", QColor(48, 96, 192));
    // Each pass replaces the index with the other encoding of the same entry.
    for (const char* form : {"store-xml", "store-binary"}) {
        tree.copyIndex(form);
        // Without this the second form would be answered from the first form's cached result and
        // never parsed.
        provider.invalidateResolveCache();
        log.clear();
        const QImage image = provider.currentWallpaper(screen);
        EXPECT_EQ(colourOf(image), QColor(48, 96, 192)) << form;
        EXPECT_TRUE(log.contains("WallpaperProvider: 从壁纸库文件取图 " + tree.picture("Sunset.png"))) << form;
        EXPECT_EQ(provider.currentWallpaperIdentity(screen).token,
                  "file:" + tree.picture("Sunset.png") + "@" + mtime(tree.picture("Sunset.png")))
            << form;
    }
}

TEST_F(WallpaperProviderTest, TextOfAnIndexEntryIsTriedAsItselfThenInEachFolder)
{
    const QString absolute = tree.addPicture("Absolute.png", Qt::red);
    // A black copy of the name in the first folder, so the expected path shows which folder a bare
    // name reaches first.
    QImage(8, 8, QImage::Format_RGB32).save(tree.locations.pictureFolders.at(0) + "/Both.png");
    tree.addPicture("Both.png", Qt::green);
    struct Case {
        QString relative;
        QString expectedPath;
    };
    // An absolute path resolves as itself, a bare name resolves to the first folder's copy, and a
    // file URL reaches no file, so its text is kept in a "file-ref:" token.
    for (const Case& c : {Case{absolute, absolute}, Case{"Both.png", tree.locations.pictureFolders.at(0) + "/Both.png"},
                          Case{"file://" + absolute, {}}}) {
        tree.writeIndex(WallpaperTree::pictureIndex(c.relative));
        const auto identity = provider.currentWallpaperIdentity(screen);
        // An empty expected path marks the case where nothing is found, so the store resolves no
        // image.
        if (c.expectedPath.isEmpty()) {
            EXPECT_EQ(identity.token, "file-ref:" + c.relative);
            EXPECT_TRUE(provider.resolvedWallpaperFromStore(2048).isNull());
        } else {
            EXPECT_EQ(identity.token, "file:" + c.expectedPath + "@" + mtime(c.expectedPath));
            EXPECT_FALSE(provider.resolvedWallpaperFromStore(2048).isNull());
        }
    }
}

// The image walk goes past a text that names no file; the identity stops at it.
TEST_F(WallpaperProviderTest, MissingPictureEndsTheIdentityWalkButNotTheImageWalk)
{
    tree.addPicture("Default.png", Qt::yellow);
    tree.addPicture("Broken.png", Qt::blue);
    QFile(tree.picture("Broken.png")).resize(20); // undecodable: also "not found"
    QVariantMap index = WallpaperTree::pictureIndex("Gone.png");
    // The entry order of the walk is the top-level entry, then the spaces, then the system
    // default.
    index["Spaces"] = QVariantMap{{"a", WallpaperTree::pictureIndex("Broken.png")}};
    index["SystemDefault"] = WallpaperTree::pictureIndex("Default.png");
    tree.writeIndex(index);
    // The identity stops at the first entry whose text names no file, while the image walk skips
    // it and the undecodable picture and lands on the default.
    EXPECT_EQ(provider.currentWallpaperIdentity(screen).token, "file-ref:Gone.png");
    EXPECT_EQ(colourOf(provider.currentWallpaper(screen)), QColor(Qt::yellow));
}

TEST_F(WallpaperProviderTest, AerialTakesTheVideoFrameElseTheThumbnail)
{
    tree.copyIndex("store-aerial"); // asset A1B2, named inside the serialized "Configuration"
    EXPECT_EQ(provider.currentWallpaperIdentity(screen).token, "aerial:A1B2");
    const QImage frame = provider.currentWallpaper(screen);
    EXPECT_EQ(frame.size(), QSize(16, 32));
    EXPECT_TRUE(log.contains("WallpaperProvider: 航拍壁纸抽帧 A1B2 16x32px"));

    // Truncating the video makes frame extraction fail; the cache is invalidated so the damaged
    // file is actually read.
    QFile(tree.locations.aerialBase + "/videos/A1B2.mov").resize(300); // a damaged download
    provider.invalidateResolveCache();
    log.clear();
    const QImage thumbnail = provider.currentWallpaper(screen);
    EXPECT_EQ(thumbnail.size(), QSize(20, 10));
    // ASSERT guarantees the log holds an entry before entries().at(0) is read; the log was cleared
    // just before, so that entry is the warning.
    ASSERT_EQ(log.count("WallpaperProvider: 航拍抽帧失败，退用低分辨率缩略图 A1B2"), 1);
    EXPECT_EQ(log.entries().at(0).level, LogLevel::Warning);

    // A plain assetID works too, and an id that is a path reaches nothing outside the folder.
    tree.writeIndex(QVariantMap{{"SystemDefault", QVariantMap{{"assetID", "../thumbnails/A1B2"}}}});
    provider.invalidateResolveCache();
    // The token keeps the raw id text, yet no image is found from it.
    EXPECT_EQ(provider.currentWallpaperIdentity(screen).token, "aerial:../thumbnails/A1B2");
    EXPECT_TRUE(provider.currentWallpaper(screen).isNull());
}

TEST_F(WallpaperProviderTest, FallsBackToTheDesktopPictureThenToNothing)
{
    // An unparsable index makes the provider log the read failure and use the workspace's picture.
    tree.writeIndex(QByteArray("<plist><dict><key>broken"));
    const QString desktop = tree.addPicture("Desktop.png", Qt::magenta);
    workspace.path = desktop;
    EXPECT_EQ(colourOf(provider.currentWallpaper(screen)), QColor(Qt::magenta));
    EXPECT_TRUE(log.contains("WallpaperProvider: 读取壁纸库 Index.plist 失败"));
    EXPECT_TRUE(log.contains("WallpaperProvider: 使用兜底 API 取壁纸 " + desktop));
    EXPECT_EQ(provider.currentWallpaperIdentity(screen).token, "fallback:" + desktop + "@" + mtime(desktop));
    // Without a screen the identity is "unknown" even though a fallback picture exists.
    EXPECT_EQ(provider.currentWallpaperIdentity(std::nullopt).token, "unknown");

    QFile::remove(tree.locations.indexPlistPath);
    workspace.path.clear();
    provider.invalidateResolveCache();
    log.clear();
    EXPECT_TRUE(provider.currentWallpaper(screen).isNull());
    EXPECT_EQ(log.count("WallpaperProvider: 壁纸库与兜底 API 均未取到壁纸，保留渐变兜底"), 1);
    EXPECT_EQ(provider.currentWallpaperIdentity(screen).token, "unknown");
}

// Desktop pictures larger than the reader's allocation limit are decoded at the size the backdrop
// needs: what the blur works on, or the screen where that is larger. A picture that gives nothing
// is named with the reason.
TEST_F(WallpaperProviderTest, LargePicturesAreDecodedAtTheSizeTheBackdropNeeds)
{
    const QString large = tree.picture("Large.png");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(largePng(8000, 4500, Qt::red, Qt::red));
    }
    tree.writeIndex(WallpaperTree::pictureIndex("Large.png"));
    // 8000x4500 decoded at side 2048 keeps 16:9: 4500 × 2048 / 8000 = 1152.
    EXPECT_EQ(provider.currentWallpaper(screen).size(), QSize(2048, 1152));
    const QRectF screen4k(1512, 0, 3840, 2160);
    EXPECT_EQ(provider.currentWallpaper(screen4k).size(), QSize(3840, 2160));
    // Blurred, it is made smaller first whatever the screen: it is decoded at that size.
    EXPECT_EQ(provider.currentWallpaper(screen4k, WallpaperProvider::decodeSide(screen4k, 0.8)).size(), QSize(2048, 1152));
    // A weak blur leaves the screen as the larger need, so the side is the screen's width.
    EXPECT_EQ(WallpaperProvider::decodeSide(screen4k, 0.05), 3840);
    // Even at strength zero a 1512-wide screen gets 2048, the blur's working size.
    EXPECT_EQ(WallpaperProvider::decodeSide(screen, 0), 2048);
    EXPECT_FALSE(log.contains("WallpaperProvider: 壁纸库与兜底 API 均未取到壁纸，保留渐变兜底"));

    QFile::remove(tree.locations.indexPlistPath);
    const QString broken = tree.picture("Broken.png");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the first 60 bytes of the PNG are kept, so decoding fails and the log names the
        // path and a reason after the colon.
        file.write(largePng(400, 300, Qt::red, Qt::blue).left(60));
    }
    workspace.path = broken;
    provider.invalidateResolveCache();
    EXPECT_TRUE(provider.currentWallpaper(screen).isNull());
    EXPECT_TRUE(log.contains("WallpaperProvider: 壁纸图片无法解码 " + broken + "："));
}

TEST_F(WallpaperProviderTest, ResolveCacheHoldsThreeSecondsPerScreenFrame)
{
    tree.addPicture("A.png", Qt::red);
    tree.addPicture("B.png", Qt::blue);
    tree.writeIndex(WallpaperTree::pictureIndex("A.png"));
    EXPECT_EQ(colourOf(provider.currentWallpaper(screen)), QColor(Qt::red));
    tree.writeIndex(WallpaperTree::pictureIndex("B.png"));
    // At 2.9 s the red result is still served although the index now names B.
    scheduler.advance(2.9);
    EXPECT_EQ(colourOf(provider.currentWallpaper(screen)), QColor(Qt::red)); // cached
    EXPECT_EQ(colourOf(provider.currentWallpaper(screen.translated(1512, 0))), QColor(Qt::blue)); // own key
    // Now 3.1 s after the first entry, but the second frame's entry is only 0.2 s old, so it still
    // holds.
    scheduler.advance(0.2);
    EXPECT_EQ(colourOf(provider.currentWallpaper(screen.translated(1512, 0))), QColor(Qt::blue));
    tree.writeIndex(WallpaperTree::pictureIndex("A.png"));
    // The index change goes unseen until the entry expires or is invalidated.
    EXPECT_EQ(colourOf(provider.currentWallpaper(screen.translated(1512, 0))), QColor(Qt::blue));
    provider.invalidateResolveCache();
    EXPECT_EQ(colourOf(provider.currentWallpaper(screen.translated(1512, 0))), QColor(Qt::red));
    tree.writeIndex(WallpaperTree::pictureIndex("B.png"));
    // The entry made just after the invalidation is exactly 3.0 s old here and counts as expired.
    scheduler.advance(3.0); // expired
    EXPECT_EQ(colourOf(provider.currentWallpaper(screen.translated(1512, 0))), QColor(Qt::blue));
    // The permission line is written once per process, with what the desktop says.
    EXPECT_EQ(log.count("WallpaperProvider: 屏幕录制授权=false（本项目不需要该权限，仅作诊断记录）"), 1);
}
