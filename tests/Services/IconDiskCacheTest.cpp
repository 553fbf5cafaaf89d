/*
 * Checks a disk cache of application icons from the outside. Fixture builds the cache over a
 * temporary folder with a ManualTasks runner, so background writes happen only at tasks.runAll().
 * Its clock lambda reads the fixture's now field, which lets file dates be steered. Each test
 * stores images, runs the pending tasks, then checks the files on disk, the images read back and
 * the lines caught by LogCapture. The cases cover file naming, written sizes, reads at a drawn
 * size, when a file is rewritten against the bundle's date, eviction by count and bytes, the
 * bounded pending queue, sweeps, failed writes and a full disk.
 */
#include "Services/IconDiskCache.h"

#include "common/BundleBuilder.h"
#include "common/ChildExit.h"
#include "common/LogCapture.h"
#include "common/ManualTasks.h"
#include "common/MountNamespace.h"
#include "common/PngBytes.h"
#include "common/QtPrinters.h"

#include <QDateTime>
#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

// A single uniform colour keeps every pixel check independent of how the image is scaled or
// resampled.
QImage solid(QSize size, QColor color = Qt::red)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Only the timestamp changes, so a read-only open is enough. An ASSERT failure returns from this
// helper alone, and the calling test goes on.
void setModified(const QString& path, qint64 msecs)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.setFileTime(QDateTime::fromMSecsSinceEpoch(msecs), QFileDevice::FileModificationTime);
}

// A cache over a temporary folder whose background work runs when the test says, with a wall
// clock the test sets.
struct Fixture {
    // Members initialise in declaration order: root must exist before folder is derived from it,
    // and tasks and now must exist before cache uses them.
    QTemporaryDir root;
    QString folder = root.filePath("Corvanta/IconCache");
    ManualTasks tasks;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The folder and clock lambdas read the fields on every call, so later changes to folder or
    // now take effect without rebuilding the cache.
    IconDiskCache cache{[this] { return folder; }, tasks.runner(), [this] { return now; }};
    // The bundle's modification date is the line the rewrite rule compares a file's made time
    // against.
    QString bundle = makeBundle(root.path(), "App.app", infoWith("com.example.app"));

    // Queues the write and runs it at once, so checks made right after see the file on disk.
    void store(const QImage& image, const QString& key = "com.example.app")
    {
        cache.store(image, key, bundle);
        tasks.runAll();
    }
    // A missing or undecodable file yields a null QImage, which callers treat as nothing written.
    QImage onDisk(const QString& key = "com.example.app") const { return QImage(cache.filePath(key)); }
};

} // namespace

// A name is the v4_ prefix, 64 hex digits and .png: 3 + 64 + 4 = 71 characters, whatever the key's
// length or script.
TEST(IconDiskCache, FileNamesHashTheKey)
{
    EXPECT_EQ(IconDiskCache::fileName("com.example.notes"),
              "v4_31e47441814fdcf32380096367ae222bcf1eb1328cb8165c8be8c6fa6bbc44c8.png");
    EXPECT_EQ(IconDiskCache::fileName(QStringLiteral("/Applications/计算器.app")),
              "v4_38506c0f730c7fbabf1229faecf31af38cebe70bbfebc4d42d77ab351defedba.png");
    EXPECT_EQ(IconDiskCache::fileName("a").size(), 71);
    EXPECT_NE(IconDiskCache::fileName("a"), IconDiskCache::fileName("b"));
}

// The longer side is brought down to 256 with the aspect kept: 300x100 becomes 256 by 100*256/300
// = 85.3, written as 85. Sources of 200 or 128 are written as they are. The 127 and 100 squares
// write nothing and must log their source size.
TEST(IconDiskCache, WrittenSizes)
{
    const struct {
        QSize source;
        std::optional<QSize> written;
    } cases[] = {
        {{1024, 1024}, QSize(256, 256)}, {{200, 200}, QSize(200, 200)}, {{100, 100}, std::nullopt},
        {{512, 256}, QSize(256, 128)},   {{300, 100}, QSize(256, 85)},  {{100, 300}, QSize(85, 256)},
        {{128, 128}, QSize(128, 128)},   {{127, 127}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width() << "x" << c.source.height());
        // A fresh fixture per case, because every case stores under the same key and an earlier
        // file would otherwise still be read.
        Fixture f;
        LogCapture log;
        f.store(solid(c.source));
        const QImage written = f.onDisk();
        // A null image maps to nullopt so it compares equal to the cases with no written size.
        EXPECT_EQ(written.isNull() ? std::nullopt : std::optional<QSize>(written.size()), c.written);
        if (!c.written) {
            EXPECT_TRUE(log.contains(QStringLiteral("阶段49：图标源分辨率过低（%1x%2），跳过磁盘缓存")
                                         .arg(c.source.width())
                                         .arg(c.source.height())));
        }
    }
}

TEST(IconDiskCache, ReadsOnlySharpDecodableFilesAndMarksThemUsed)
{
    Fixture f;
    f.store(solid({128, 128}), "sharp");
    // These files are written behind the cache's back: a PNG one pixel too small, bytes that are
    // no image, and a PNG with an overlong chunk.
    writeFile(f.cache.filePath("small"), encodedPng(127));
    writeFile(f.cache.filePath("garbage"), "not an image");
    writeFile(f.cache.filePath("overlong"), pngWithOverlongChunk(128));

    // The date is put far in the past and the clock moved ahead 5 s. The check below then shows a
    // hit stamps the file with the cache's clock.
    setModified(f.cache.filePath("sharp"), 1000);
    f.now += 5000;
    LogCapture log;
    const auto hit = f.cache.image("sharp");
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->size(), QSize(128, 128));
    EXPECT_EQ(QFileInfo(f.cache.filePath("sharp")).lastModified().toMSecsSinceEpoch(), f.now);

    EXPECT_FALSE(f.cache.image("small").has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("阶段49：图标缓存分辨率不达标（127px），当作未命中并安排重写")));
    // A file that is too small is a miss but stays on disk for the store that follows to
    // overwrite. Undecodable files are deleted on the miss.
    EXPECT_TRUE(QFile::exists(f.cache.filePath("small")));

    EXPECT_FALSE(f.cache.image("garbage").has_value());
    EXPECT_FALSE(QFile::exists(f.cache.filePath("garbage")));
    EXPECT_FALSE(f.cache.image("overlong").has_value());
    EXPECT_FALSE(QFile::exists(f.cache.filePath("overlong")));
    EXPECT_FALSE(f.cache.image("absent").has_value());
}

// The grid asks for its icons at the size it draws them: a file larger than that comes decoded to
// it, its colours and transparency where they were; the file's own size still decides whether
// it is sharp enough, and a file no larger comes whole.
TEST(IconDiskCache, ReadsAtTheSizeDrawn)
{
    Fixture f;
    // Four 128-pixel quarters: red, green, half-transparent blue and fully transparent. Sampled
    // after scaling, they show colour and alpha stay where they were.
    QImage quarters(256, 256, QImage::Format_ARGB32_Premultiplied);
    quarters.fill(Qt::transparent);
    {
        QPainter painter(&quarters);
        painter.fillRect(0, 0, 128, 128, Qt::red);
        painter.fillRect(128, 0, 128, 128, QColor(0, 255, 0));
        painter.fillRect(0, 128, 128, 128, QColor(0, 0, 255, 128));
    }
    f.store(quarters, "large");
    f.store(solid({200, 100}, Qt::blue), "wide");
    f.store(solid({128, 128}), "sharp");
    writeFile(f.cache.filePath("small"), encodedPng(127));
    writeFile(f.cache.filePath("garbage"), "not an image");

    // 72 out of 256 makes each quarter 36 pixels, so 18 and 54 are the centres of the quarters.
    const auto drawn = f.cache.image("large", 72);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->size(), QSize(72, 72));
    EXPECT_EQ(drawn->pixelColor(18, 18), QColor(Qt::red));
    EXPECT_EQ(drawn->pixelColor(54, 18), QColor(0, 255, 0));
    const QColor halfBlue = drawn->pixelColor(18, 54);
    EXPECT_EQ(halfBlue.blue(), 255);
    // One unit of alpha is allowed for rounding in scaling and in premultiplied storage.
    EXPECT_NEAR(halfBlue.alpha(), 128, 1);
    EXPECT_EQ(drawn->pixelColor(54, 54).alpha(), 0);

    // Wide is 200x100: at 50 its longer side fits 50, giving 50x25, while at 200 it is no larger
    // than drawn and comes whole. At 256 the 128 file comes whole, a draw size of 0 gives the full
    // file, and the small and garbage files miss.
    const struct {
        const char* key;
        int drawPixels;
        std::optional<QSize> size;
    } cases[] = {
        {"wide", 50, QSize(50, 25)},    {"wide", 200, QSize(200, 100)}, {"sharp", 256, QSize(128, 128)},
        {"large", 0, QSize(256, 256)}, {"small", 64, std::nullopt},    {"garbage", 64, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " at " << c.drawPixels);
        const auto image = f.cache.image(c.key, c.drawPixels);
        EXPECT_EQ(image ? std::optional<QSize>(image->size()) : std::nullopt, c.size);
    }
    EXPECT_TRUE(QFile::exists(f.cache.filePath("small"))); // rewritten by the store the miss brings
    EXPECT_FALSE(QFile::exists(f.cache.filePath("garbage")));
}

namespace {

// A read that the program's end cuts short is a miss, and the file it was reading stays.
[[noreturn]] void readAtTheEnd()
{
    Fixture f;
    f.store(solid({256, 256}), "large");
    // Background work is stopped after the store has written, so the read below starts after the
    // end. Each exit code names the check that failed in the child.
    stopBackgroundWork();
    if (f.cache.image("large", 72).has_value())
        test::finishChild(3, "a picture came after the end");
    if (!QFile::exists(f.cache.filePath("large")))
        test::finishChild(4, "the file was removed");
    test::finishChild(0, "the file stayed");
}

} // namespace

TEST(IconDiskCache, AReadCutShortByTheEndKeepsItsFile)
{
    // The threadsafe style re-executes the test binary for the death test instead of forking the
    // running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readAtTheEnd(), ::testing::ExitedWithCode(0), "the file stayed");
}

TEST(IconDiskCache, RewritesOnlyWhenTheBundleChangedOrTheFileIsTooSmall)
{
    Fixture f;
    // Files are stamped through the fixture's clock, set 60 s on either side of this date.
    const qint64 bundleDate = QFileInfo(f.bundle).lastModified().toMSecsSinceEpoch();

    // Made after the bundle's last change: a later store leaves the file alone.
    f.now = bundleDate + 60'000;
    f.store(solid({512, 512}, Qt::red));
    f.store(solid({512, 512}, Qt::blue));
    // Red still on disk shows the blue store was skipped, because the file was made after the
    // bundle's last change.
    EXPECT_EQ(f.onDisk().pixelColor(0, 0), QColor(Qt::red));

    // Made before the bundle changed: rewritten, even after a read moved the file's date past the
    // bundle's.
    f.now = bundleDate - 60'000;
    f.store(solid({512, 512}, Qt::red), "older");
    f.now = bundleDate + 120'000;
    // The read moves the file's modification time past the bundle's date. The blue rewrite that
    // follows shows the made time, not the modification date, decides.
    ASSERT_TRUE(f.cache.image("older").has_value());
    f.store(solid({512, 512}, Qt::blue), "older");
    EXPECT_EQ(f.onDisk("older").pixelColor(0, 0), QColor(Qt::blue));

    // A fresh but too small file is rewritten, with a note.
    LogCapture log;
    writeFile(f.cache.filePath("com.example.app"), [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QImageWriter writer(&buffer, "png");
        // The made time is kept as PNG text under kMadeTextKey. Setting it an hour ahead makes the
        // file fresh by date, so only its 127-pixel size can bring the rewrite.
        writer.setText(IconDiskCache::kMadeTextKey, QString::number(QDateTime::currentMSecsSinceEpoch() + 3'600'000));
        writer.write(solid({127, 127}));
        return bytes;
    }());
    f.store(solid({512, 512}, Qt::green));
    EXPECT_EQ(f.onDisk().size(), QSize(256, 256));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段49：现存缓存分辨率不达标（127px），重写")));
}

TEST(IconDiskCache, EvictsLeastRecentlyUsedBeyondCountOrSize)
{
    {
        Fixture f;
        QDir().mkpath(f.folder);
        // Fills the folder to exactly kMostFiles files with rising dates, file 0 the oldest, so
        // one more store must push out only file 0.
        for (int i = 0; i < IconDiskCache::kMostFiles; ++i) {
            const QString path = f.cache.filePath(QString::number(i));
            writeFile(path, "x");
            setModified(path, 1'000'000 + i * 1000);
        }
        f.store(solid({256, 256}), "new");
        EXPECT_FALSE(QFile::exists(f.cache.filePath("0")));
        EXPECT_TRUE(QFile::exists(f.cache.filePath("1")));
        EXPECT_TRUE(QFile::exists(f.cache.filePath("new")));
        EXPECT_EQ(QDir(f.folder).entryList(QDir::Files).size(), IconDiskCache::kMostFiles);
    }
    {
        Fixture f;
        QDir().mkpath(f.folder);
        // Three 10 MiB files make 30 MiB, over the 26,214,400-byte (25 MiB) default. Dropping the
        // oldest leaves 20 MiB plus the new icon, which fits.
        const QByteArray tenMiB(10 * 1024 * 1024, 'x');
        for (int i = 0; i < 3; ++i) {
            writeFile(f.cache.filePath(QString::number(i)), tenMiB);
            setModified(f.cache.filePath(QString::number(i)), 1'000'000 + i * 1000);
        }
        f.store(solid({256, 256}), "new");
        EXPECT_FALSE(QFile::exists(f.cache.filePath("0")));
        EXPECT_TRUE(QFile::exists(f.cache.filePath("1")));
        EXPECT_TRUE(QFile::exists(f.cache.filePath("2")));
        EXPECT_TRUE(QFile::exists(f.cache.filePath("new")));
    }
}

// Sized to a layout of 400 applications, the folder keeps all of their icons, and only beyond
// that does the oldest go.
TEST(IconDiskCache, BoundsGrowToHoldTheWholeLayout)
{
    Fixture f;
    EXPECT_EQ(f.cache.mostFiles(), 150);
    EXPECT_EQ(f.cache.mostBytes(), 26'214'400);
    f.cache.fitLayout(400);
    EXPECT_EQ(f.cache.mostFiles(), 400);
    // The per-file share is 26,214,400 / 150 = 174,762 in integer division, times 400 =
    // 69,904,800.
    EXPECT_EQ(f.cache.mostBytes(), 400 * (26'214'400 / 150));
    // A layout smaller than 150 brings the defaults back rather than shrinking below them.
    f.cache.fitLayout(20);
    EXPECT_EQ(f.cache.mostFiles(), 150);
    EXPECT_EQ(f.cache.mostBytes(), 26'214'400);

    f.cache.fitLayout(400);
    QDir().mkpath(f.folder);
    // 399 files plus the new icon make exactly 400, so nothing is evicted. The next store is the
    // 401st and pushes out file 0, the oldest.
    for (int i = 0; i < 399; ++i) {
        const QString path = f.cache.filePath(QString::number(i));
        writeFile(path, "x");
        setModified(path, 1'000'000 + i * 1000);
    }
    f.store(solid({256, 256}), "new");
    EXPECT_EQ(QDir(f.folder).entryList(QDir::Files).size(), 400);
    EXPECT_TRUE(QFile::exists(f.cache.filePath("0")));
    f.store(solid({256, 256}), "one more");
    EXPECT_EQ(QDir(f.folder).entryList(QDir::Files).size(), 400);
    EXPECT_FALSE(QFile::exists(f.cache.filePath("0")));
    EXPECT_TRUE(QFile::exists(f.cache.filePath("one more")));
}

// Stores that arrive faster than they are written wait as pictures at the written size, at most
// 48 MiB of them; beyond that a store is dropped (said once), and room comes back as they are
// written.
TEST(IconDiskCache, TheQueueOfPendingStoresIsBounded)
{
    Fixture f;
    // The file bound is raised above 250 so eviction cannot explain missing files. runAll empties
    // the task queue so pending() counts only the stores below.
    f.cache.fitLayout(250);
    f.tasks.runAll();
    LogCapture log;
    for (int i = 0; i < 250; ++i)
        f.cache.store(solid({1024, 1024}), QStringLiteral("k%1").arg(i), f.bundle);
    // A 1024-pixel icon waits at 256 × 256: 256 KiB each.
    EXPECT_EQ(f.tasks.pending(), 192);
    f.tasks.runAll();
    EXPECT_EQ(QDir(f.folder).entryList(QDir::Files).size(), 192);
    EXPECT_TRUE(QFile::exists(f.cache.filePath("k191")));
    EXPECT_FALSE(QFile::exists(f.cache.filePath("k192")));
    EXPECT_EQ(f.onDisk("k0").size(), QSize(256, 256));
    // The 58 dropped stores produce a single log line between them.
    EXPECT_EQ(log.messages().count(QStringLiteral("阶段45：图标磁盘缓存待写队列已满，超出的图标本次不写入（下次未命中时再写）")), 1);

    // Once the queue has drained, its room is back and a new store is queued again.
    f.cache.store(solid({1024, 1024}), "after", f.bundle);
    EXPECT_EQ(f.tasks.pending(), 1);
    f.tasks.runAll();
    EXPECT_TRUE(QFile::exists(f.cache.filePath("after")));
}

TEST(IconDiskCache, SweepsLegacyFilesAndOrphans)
{
    QTemporaryDir root;
    const QString folder = root.filePath("IconCache");
    // old.png and v3_abc.png lack the v4_ prefix and are swept. The expected listing keeps OLD.PNG
    // and notes.txt.
    for (const char* name : {"old.png", "v3_abc.png", "notes.txt", "OLD.PNG"})
        writeFile(folder + "/" + name, "x");
    ManualTasks tasks;
    LogCapture log;
    // The sweep runs as a background task at runAll, after the two v4 files below are written, and
    // it leaves both of them.
    IconDiskCache cache([&] { return folder; }, tasks.runner());
    writeFile(cache.filePath("kept"), "x");
    writeFile(cache.filePath("orphan"), "x");
    tasks.runAll();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              QStringList({"OLD.PNG", "notes.txt", IconDiskCache::fileName("kept"), IconDiskCache::fileName("orphan")}));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段49：清理旧版图标缓存 2 个（非 v4 前缀）")));

    // Keys not listed lose their files. The key that was never stored has no file and changes
    // nothing, so only orphan goes.
    cache.keepOnly({"kept", "never stored"});
    tasks.runAll();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              QStringList({"OLD.PNG", "notes.txt", IconDiskCache::fileName("kept")}));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段136：清理布局外孤儿图标缓存 1 个")));
}

TEST(IconDiskCache, FailedWriteIsLogged)
{
    QTemporaryDir root;
    // A regular file where a folder is needed makes the cache folder impossible to create, so the
    // write fails.
    writeFile(root.filePath("blocker"), "a file where the folder should be");
    ManualTasks tasks;
    LogCapture log;
    IconDiskCache cache([&] { return root.filePath("blocker/IconCache"); }, tasks.runner());
    cache.store(solid({256, 256}), "com.example.app", root.path());
    tasks.runAll();
    EXPECT_TRUE(log.contains(QStringLiteral("阶段45：图标磁盘缓存写入失败 com.example.app: ")));
    // The failure is logged as the last entry, at warning level.
    EXPECT_EQ(log.entries().last().level, LogLevel::Warning);
}

// A disk that fills up: the icon that found it full is the last one written in this run, even once
// room comes back, since that room is the layout's. Any other failure stops nothing.
TEST(IconDiskCache, StopsWritingForTheRunOnceTheDiskIsFull)
{
    QTemporaryDir root;
    const QString folder = root.filePath("disk");
    QDir().mkpath(folder);
    // The child gets its own mount namespace so a 64 KiB tmpfs can cover the folder. When that is
    // refused, ran is false and the test is skipped.
    const test::NamespaceRun run = test::runInOwnMountNamespace([&]() -> std::string {
        std::string failures;
        const auto expect = [&](bool held, const std::string& what) {
            if (!held)
                failures += what + "\n";
        };
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        ManualTasks tasks;
        LogCapture log;
        IconDiskCache cache([&] { return folder + "/IconCache"; }, tasks.runner());
        const QString bundle = makeBundle(root.path(), "App.app", infoWith("com.example.app"));
        QFile filler(folder + "/filler");
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(1024, 'f');
        // Writes 1 KiB blocks until a write or flush falls short, leaving the tmpfs all but full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // Noise does not compress: each icon needs far more than the few bytes left.
        QImage noisy(256, 256, QImage::Format_ARGB32);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                noisy.setPixel(x, y, qRgba((x * 7919 + y * 104729) % 251, (x * y) % 253, (x ^ y) % 255, 255));
        cache.store(noisy, "com.example.first", bundle);
        tasks.runAll();
        expect(!QFileInfo::exists(cache.filePath("com.example.first")), "written to a full disk");
        expect(log.count(QStringLiteral("磁盘空间不足，本次运行不再写入图标磁盘缓存")) == 1, "no line for the full disk");

        // Freeing the filler gives the room back, yet the second store must still write nothing
        // and log no second full-disk line.
        QFile::remove(folder + "/filler");
        cache.store(noisy, "com.example.second", bundle);
        tasks.runAll();
        expect(!QFileInfo::exists(cache.filePath("com.example.second")), "written after the disk was full");
        expect(log.count(QStringLiteral("磁盘空间不足")) == 1, "the full disk said more than once");
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << run.failures;
    EXPECT_EQ(run.failures, "");
}

TEST(IconDiskCache, OtherWriteFailuresStopNothing)
{
    QTemporaryDir root;
    writeFile(root.filePath("blocker"), "a file where the folder should be");
    ManualTasks tasks;
    QString folder = root.filePath("blocker/IconCache");
    IconDiskCache cache([&] { return folder; }, tasks.runner());
    cache.store(solid({256, 256}), "com.example.first", root.path());
    tasks.runAll();
    // The folder lambda captures folder by reference. Pointing it at a folder that can be created
    // shows a failure other than a full disk leaves later writes on.
    folder = root.filePath("IconCache");
    cache.store(solid({256, 256}), "com.example.second", root.path());
    tasks.runAll();
    EXPECT_TRUE(QFileInfo::exists(cache.filePath("com.example.second")));
}

// For the layout's save on a full disk the cache empties itself and writes nothing more.
TEST(IconDiskCache, GivesUpItsSpaceForTheLayout)
{
    Fixture f;
    f.store(solid({256, 256}), "com.example.first");
    ASSERT_TRUE(QFileInfo::exists(f.cache.filePath("com.example.first")));
    // A file without the cache's naming must survive giveUpSpace.
    writeFile(f.folder + "/notes.txt", "not ours");
    LogCapture log;
    f.cache.giveUpSpace();
    EXPECT_FALSE(QFileInfo::exists(f.cache.filePath("com.example.first")));
    EXPECT_TRUE(QFileInfo::exists(f.folder + "/notes.txt"));
    EXPECT_TRUE(log.contains(QStringLiteral("磁盘空间不足：为保存布局清空图标磁盘缓存 1 个")));
    // After the cache has given up its space, a later store writes nothing.
    f.store(solid({256, 256}), "com.example.second");
    EXPECT_FALSE(QFileInfo::exists(f.cache.filePath("com.example.second")));
}
