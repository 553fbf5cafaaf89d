#include "Services/IconCache.h"

#include "Platform/ThreadPriority.h"

#include "common/BundleBuilder.h"
#include "common/LogCapture.h"
#include "common/ManualTasks.h"
#include "common/QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <atomic>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

AppItem app(const QString& name, const QString& identifier = QString())
{
    return {QUuid::createUuid(), name, identifier, QUrl::fromLocalFile("/Applications/" + name + ".app"), {}, false};
}

AppGroup folder(const QString& name, int count)
{
    AppGroup group{QUuid::createUuid(), name, {}, false};
    for (int i = 0; i < count; ++i)
        group.apps.append(app(QStringLiteral("%1-%2").arg(name).arg(i), QStringLiteral("com.example.%1.%2").arg(name).arg(i)));
    return group;
}

TilehallPage page(QList<PageEntry> entries) { return {QUuid::createUuid(), std::move(entries)}; }

QStringList names(const QList<AppItem>& apps)
{
    QStringList out;
    for (const AppItem& a : apps)
        out << a.name;
    return out;
}

struct Fixture {
    QTemporaryDir root;
    ManualTasks tasks;
    IconDiskCache disk{[this] { return root.filePath("IconCache"); }, tasks.runner()};
    FakeIconProvider icons;
    IconCache cache{disk, icons, tasks.runner()};
    Fixture() { tasks.runAll(); }
};

} // namespace

TEST(IconCache, KeysAreIdentifiersOrPaths)
{
    AppItem noId = app("Tool");
    AppItem otherNoId = app("Tool");
    otherNoId.url = QUrl("file:///Users/Shared/Applications/Tool.app/");
    EXPECT_EQ(IconCache::cacheKey(noId), "/Applications/Tool.app");
    EXPECT_EQ(IconCache::cacheKey(otherNoId), "/Users/Shared/Applications/Tool.app");
    EXPECT_EQ(IconCache::cacheKey(app("A", "com.example.a")), IconCache::cacheKey(app("B", "com.example.a")));
}

TEST(IconCache, FirstFrameAppsTakeNineMembersPerFolder)
{
    const AppItem a = app("a", "com.example.a");
    const AppItem b = app("b", "com.example.b");
    const AppGroup twelve = folder("twelve", 12);
    const AppGroup nine = folder("nine", 9);
    TilehallLayout layout;
    EXPECT_TRUE(IconCache::firstFrameApps(layout).isEmpty());
    layout.pages = {page({a, twelve, nine}), page({b})};
    const QStringList expected = QStringList{"a"} + names(twelve.apps.mid(0, 9)) + names(nine.apps);
    EXPECT_EQ(names(IconCache::firstFrameApps(layout)), expected);
}

TEST(IconCache, LoadsFromMemoryThenDiskThenTheDesktopTrimmed)
{
    Fixture f;
    const QImage padded = iconWithContent({512, 512}, {64, 64, 384, 384});
    f.icons.set("/Applications/Padded.app", padded);

    const QImage loaded = f.cache.loadImage("com.example.padded", "/Applications/Padded.app");
    EXPECT_EQ(loaded.size(), QSize(384, 384));
    EXPECT_EQ(f.cache.cachedImage("com.example.padded")->cacheKey(), loaded.cacheKey());
    f.tasks.runAll();
    EXPECT_TRUE(QFile::exists(f.disk.filePath("com.example.padded")));

    // From memory: the desktop is not asked again.
    f.cache.loadImage("com.example.padded", "/Applications/Padded.app");
    EXPECT_EQ(f.icons.requests().size(), 1);

    // A second cache over the same folder finds the icon on disk.
    IconCache fresh(f.disk, f.icons, f.tasks.runner());
    EXPECT_FALSE(fresh.cachedImage("com.example.padded").has_value());
    EXPECT_EQ(fresh.loadImage("com.example.padded", "/Applications/Padded.app").size(), QSize(256, 256));
    EXPECT_TRUE(fresh.cachedImage("com.example.padded").has_value());
    EXPECT_EQ(f.icons.requests().size(), 1);
}

TEST(IconCache, PrewarmFlagFollowsTheFirstPage)
{
    Fixture f;
    EXPECT_TRUE(f.cache.isPrewarmFinished());

    TilehallLayout empty;
    empty.pages = {page({}), page({app("later", "com.example.later")})};
    f.cache.prewarm(empty);
    EXPECT_TRUE(f.cache.isPrewarmFinished());
    f.tasks.runAll();

    TilehallLayout layout;
    layout.pages = {page({app("first", "com.example.first")})};
    f.cache.prewarm(layout);
    EXPECT_FALSE(f.cache.isPrewarmFinished());
    f.tasks.runAll();
    EXPECT_TRUE(f.cache.isPrewarmFinished());
}

TEST(IconCache, PrewarmPassOrderHitsBackfillAndOrphans)
{
    Fixture f;
    const AppItem inMemory = app("Memory", "com.example.memory");
    const AppItem onDisk = app("Disk", "com.example.disk");
    const AppItem missing = app("Missing", "com.example.missing");
    const AppItem noIdA = app("NoIdA");
    const AppItem noIdB = app("NoIdB");

    f.cache.loadImage(IconCache::cacheKey(inMemory), inMemory.path());
    f.disk.store(QImage(f.icons.iconForFile("x")), IconCache::cacheKey(onDisk), onDisk.path());
    f.disk.store(QImage(f.icons.iconForFile("x")), "com.example.gone", "/Applications/Gone.app");
    f.tasks.runAll();
    const qsizetype requestsBefore = f.icons.requests().size();

    // Memory appears on the first page and again inside a folder: it is loaded once.
    TilehallLayout layout;
    AppGroup group{QUuid::createUuid(), "G", {inMemory, onDisk}, false};
    layout.pages = {page({inMemory, group}), page({missing, noIdA, noIdB})};

    LogCapture log;
    f.cache.prewarm(layout);
    f.tasks.runAll();

    const QStringList lines = log.messages();
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("阶段131：首屏图标预热 2 项，耗时 ")));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("阶段45：图标预热完成 — 命中 2/5，耗时 ")));
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("阶段49：图标磁盘缓存回填 3 项，耗时 ")));
    EXPECT_TRUE(lines.at(2).endsWith("ms"));
    // The orphan sweep is queued behind the pass, as the disk stores are.
    EXPECT_EQ(lines.at(3), QStringLiteral("阶段136：清理布局外孤儿图标缓存 1 个"));

    // The backfill decodes on several threads, so the three requests come in any order.
    QStringList backfilled = f.icons.requests().mid(requestsBefore);
    backfilled.sort();
    EXPECT_EQ(backfilled, QStringList({missing.path(), noIdA.path(), noIdB.path()}));
    for (const AppItem& a : {inMemory, onDisk, missing, noIdA, noIdB}) {
        EXPECT_TRUE(f.cache.cachedImage(IconCache::cacheKey(a)).has_value()) << a.name.toStdString();
        EXPECT_TRUE(QFile::exists(f.disk.filePath(IconCache::cacheKey(a)))) << a.name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(f.disk.filePath("com.example.gone")));
}

namespace {

QImage filledSquare(int side, Qt::GlobalColor color)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// `count` applications on pages of 35.
TilehallLayout pagesOfApps(int count)
{
    TilehallLayout layout;
    for (int i = 0; i < count; i += 35) {
        QList<PageEntry> entries;
        for (int j = i; j < std::min(count, i + 35); ++j)
            entries.append(app(QStringLiteral("App %1").arg(j), QStringLiteral("com.example.app%1").arg(j)));
        layout.pages.append(page(entries));
    }
    return layout;
}

} // namespace

// A layout of thousands of applications whose bundles are gone (the scan's merge is about to
// prune them): the pass makes no icon for them and writes none to disk, and once it is done it
// gives back the memory its lists held for them. A few gone ones are not worth that.
TEST(IconCache, APassMakesNoIconForGoneBundlesAndGivesTheirMemoryBack)
{
    for (const int goneCount : {IconCache::kGoneWorthGivingBack, 10}) {
        SCOPED_TRACE(goneCount);
        QTemporaryDir root;
        ManualTasks tasks;
        IconDiskCache disk{[&root] { return root.filePath("IconCache"); }, tasks.runner()};
        FakeIconProvider icons;
        int givenBack = 0;
        IconCache cache{disk, icons, tasks.runner(), backgroundWorkStopped, {}, [&givenBack] { ++givenBack; }};
        tasks.runAll();
        const TilehallLayout layout = pagesOfApps(goneCount + 1);
        const QList<AppItem> apps = layout.allApps();
        const AppItem there = apps.last();
        for (const AppItem& gone : apps.mid(0, goneCount))
            icons.setGone(gone.path());

        cache.prewarm(layout);
        tasks.runAll();
        EXPECT_EQ(icons.requests(), QStringList{there.path()});
        EXPECT_TRUE(QFile::exists(disk.filePath(IconCache::cacheKey(there))));
        EXPECT_FALSE(QFile::exists(disk.filePath(IconCache::cacheKey(apps.first()))));
        EXPECT_EQ(givenBack, goneCount >= IconCache::kGoneWorthGivingBack ? 1 : 0);
    }
}

// Starts with a layout of 400 applications, over one icon folder. The first start's pass makes
// every icon once: memory keeps what it can hold, and the disk keeps every one of them, so that
// no page shown later decodes an icon, and the next start and the one after make none at all.
TEST(IconCache, LaterStartsReadTheLayoutsIconsFromDiskAndMakeNone)
{
    Fixture f;
    const TilehallLayout layout = pagesOfApps(400);
    const QList<AppItem> apps = layout.allAppsIncludingGroups();
    QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::darkCyan);
    for (const AppItem& a : apps)
        f.icons.set(a.path(), icon);
    {
        LogCapture log;
        f.cache.prewarm(layout);
        f.tasks.runAll();
        EXPECT_EQ(f.icons.requests().size(), 400);
        EXPECT_TRUE(log.contains(QStringLiteral("阶段45：图标预热完成 — 命中 0/400"))) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("阶段49：图标磁盘缓存回填 400 项"))) << log.messages().join('\n').toStdString();
        // Memory holds the first ones only.
        EXPECT_TRUE(f.cache.cachedImage(IconCache::cacheKey(apps.at(IconCache::kMostIcons - 1))).has_value());
        EXPECT_FALSE(f.cache.cachedImage(IconCache::cacheKey(apps.at(IconCache::kMostIcons))).has_value());
        // Every page shown once: the cells read what the pass wrote.
        for (const AppItem& a : apps) {
            f.cache.loadImage(IconCache::cacheKey(a), a.path());
            f.tasks.runAll();
        }
        EXPECT_EQ(f.icons.requests().size(), 400) << "a page shown decoded an icon again";
    }
    EXPECT_EQ(QDir(f.disk.directory()).entryList(QDir::Files).size(), 400);

    for (int start = 2; start <= 3; ++start) {
        SCOPED_TRACE(start);
        IconCache later(f.disk, f.icons, f.tasks.runner());
        LogCapture log;
        later.prewarm(layout);
        f.tasks.runAll();
        EXPECT_EQ(f.icons.requests().size(), 400) << "an icon was made again";
        EXPECT_TRUE(log.contains(QStringLiteral("阶段45：图标预热完成 — 命中 400/400"))) << log.messages().join('\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("阶段49：图标磁盘缓存回填")));
        EXPECT_TRUE(later.cachedImage(IconCache::cacheKey(apps.first())).has_value());
        EXPECT_EQ(QDir(f.disk.directory()).entryList(QDir::Files).size(), 400);
    }
}

// New applications joined the layout (at the first start, all of them): the disk tier gets their
// icons in the background, memory none, and no icon is made twice in a run, not even one too
// small for the disk tier, which a later fill finds missing again.
TEST(IconCache, NewApplicationsIconsAreWrittenToDiskOnceARun)
{
    Fixture f;
    TilehallLayout layout = pagesOfApps(200);
    const QList<AppItem> apps = layout.allAppsIncludingGroups();
    QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::darkCyan);
    QImage tiny(32, 32, QImage::Format_ARGB32_Premultiplied);
    tiny.fill(Qt::darkRed);
    for (const AppItem& a : apps)
        f.icons.set(a.path(), a.name == QStringLiteral("App 7") ? tiny : icon);
    // A first page shown before the fill: its icon is made by its cell and not again.
    f.cache.loadImage(IconCache::cacheKey(apps.at(3)), apps.at(3).path());
    const qsizetype before = f.icons.requests().size();

    LogCapture log;
    f.cache.fillDiskTier(layout);
    f.tasks.runAll();
    EXPECT_EQ(f.icons.requests().size() - before, 199);
    EXPECT_TRUE(log.contains(QStringLiteral("阶段49：图标磁盘缓存回填 199 项"))) << log.messages().join('\n').toStdString();
    // The tiny icon is told once for the pass, not per icon.
    EXPECT_TRUE(log.contains(QStringLiteral("阶段49：回填中 1 个图标源分辨率过低，跳过磁盘缓存")));
    EXPECT_FALSE(log.contains(QStringLiteral("阶段49：图标源分辨率过低（")));
    EXPECT_EQ(QDir(f.disk.directory()).entryList(QDir::Files).size(), 199) << "every icon but the tiny one";
    EXPECT_FALSE(f.cache.cachedImage(IconCache::cacheKey(apps.at(150))).has_value());

    // One more application joined: only its icon is made.
    const AppItem newcomer = app(QStringLiteral("Newcomer"), QStringLiteral("com.example.newcomer"));
    f.icons.set(newcomer.path(), icon);
    layout.pages.append(page({newcomer}));
    f.cache.fillDiskTier(layout);
    f.tasks.runAll();
    EXPECT_EQ(f.icons.requests().size() - before, 200);
    EXPECT_EQ(QDir(f.disk.directory()).entryList(QDir::Files).size(), 200);
}

// Icons too small for the disk tier are told in one line a pass, whether memory keeps them (the
// first 150) or not, and a cell that makes one again later adds no line of its own.
TEST(IconCache, IconsTooSmallForTheDiskAreToldOnceAPass)
{
    const QList<int> tinies{2, 100, 180}; // on the first page, kept in memory, only for the disk
    Fixture f;
    const TilehallLayout layout = pagesOfApps(200);
    const QList<AppItem> apps = layout.allAppsIncludingGroups();
    for (qsizetype i = 0; i < apps.size(); ++i)
        f.icons.set(apps.at(i).path(), tinies.contains(int(i)) ? filledSquare(100, Qt::darkRed) : filledSquare(256, Qt::darkCyan));

    LogCapture log;
    f.cache.prewarm(layout);
    f.tasks.runAll();
    // Cells of a later page, in a cache whose memory lost them, make them again.
    IconCache later(f.disk, f.icons, f.tasks.runner());
    for (const int i : tinies)
        EXPECT_EQ(later.loadImage(IconCache::cacheKey(apps.at(i)), apps.at(i).path()).size(), QSize(100, 100));
    f.tasks.runAll();
    EXPECT_EQ(log.count(QStringLiteral("图标源分辨率过低")), 1) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("阶段49：回填中 3 个图标源分辨率过低，跳过磁盘缓存")));
    EXPECT_EQ(QDir(f.disk.directory()).entryList(QDir::Files).size(), 197) << "every icon but the tiny ones";
}

// A fill holds its thread for as long as it makes icons: never one of the pre-warm's, which the
// caches' writes need while a back-fill holds the other.
TEST(IconCache, AFillRunsOnItsOwnRunner)
{
    QTemporaryDir root;
    ManualTasks writes, fills;
    IconDiskCache disk{[&] { return root.filePath("IconCache"); }, writes.runner()};
    FakeIconProvider icons;
    IconCache cache{disk, icons, writes.runner(), [] { return false; }, fills.runner()};
    writes.runAll();

    cache.fillDiskTier(pagesOfApps(40));
    EXPECT_EQ(writes.pending(), 0);
    EXPECT_EQ(fills.pending(), 1);
    fills.runAll();
    EXPECT_EQ(icons.requests().size(), 40);
}

namespace {

// Notes the nice value of the thread each icon is made on.
class IconsNotingPriority : public FakeIconProvider {
public:
    QImage iconForFile(const QString& path, int side) const override
    {
        {
            QMutexLocker lock(&m_lock);
            m_nice.insert(path, ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))));
        }
        return FakeIconProvider::iconForFile(path, side);
    }
    int niceOf(const QString& path) const
    {
        QMutexLocker lock(&m_lock);
        return m_nice.value(path, -100);
    }

private:
    mutable QMutex m_lock;
    mutable QHash<QString, int> m_nice;
};

} // namespace

// Every icon of the back-fill is made behind the frames, and no further: what only the disk keeps
// is wanted by no one yet, but a thread at the last nice values starves on a busy machine, and
// the end waits for it (an exit under load took a second).
TEST(IconCache, BackFilledIconsAreMadeBehindTheFramesAndNoFurther)
{
    QTemporaryDir root;
    ManualTasks writes, passes;
    IconDiskCache disk{[&] { return root.filePath("IconCache"); }, writes.runner()};
    IconsNotingPriority icons;
    IconCache cache{disk, icons, passes.runner()};
    const TilehallLayout layout = pagesOfApps(IconCache::kMostIcons + 40);
    const QList<AppItem> apps = layout.allAppsIncludingGroups();
    QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::darkCyan);
    for (const AppItem& a : apps)
        icons.set(a.path(), icon);

    // The pass's calling thread belongs to a shared pool: it takes no icon, and keeps its place.
    // (The writes, which lower their own thread, run on another.)
    int callerBefore = 0, callerAfter = 0;
    std::thread([&] {
        callerBefore = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
        cache.prewarm(layout);
        passes.runAll();
        callerAfter = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    }).join();
    std::thread([&] { writes.runAll(); }).join();
    EXPECT_EQ(callerAfter, callerBefore);
    for (qsizetype i = 0; i < apps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(icons.niceOf(apps.at(i).path()), kBehindTheFrames);
    }
    EXPECT_EQ(QDir(disk.directory()).entryList(QDir::Files).size(), apps.size());
}

namespace {

// Holds the first request for `held` until released, or until a second request for it comes (so a
// test of making it once ends either way).
class IconsHeldOnce : public FakeIconProvider {
public:
    explicit IconsHeldOnce(QString held) : m_held(std::move(held)) {}
    QImage iconForFile(const QString& path, int side) const override
    {
        if (path == m_held) {
            std::unique_lock lock(m_lock);
            if (m_asked++ == 0) {
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released || m_asked > 1; });
            } else {
                m_changed.notify_all();
            }
        }
        return FakeIconProvider::iconForFile(path, side);
    }
    void untilAsked() const
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_asked > 0; });
    }
    int asked() const
    {
        std::lock_guard lock(m_lock);
        return m_asked;
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    QString m_held;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable int m_asked = 0;
    bool m_released = false;
};

} // namespace

// The first start's pages are shown while the fill runs through the same applications: an icon a
// cell is making is left to it, neither made twice nor waited for.
TEST(IconCache, TheFillLeavesAnIconACellIsMakingToIt)
{
    QTemporaryDir root;
    ManualTasks writes, fills;
    IconDiskCache disk{[&] { return root.filePath("IconCache"); }, writes.runner()};
    const TilehallLayout layout = pagesOfApps(40);
    const AppItem shown = layout.allAppsIncludingGroups().at(3);
    IconsHeldOnce icons(shown.path());
    IconCache cache{disk, icons, writes.runner(), [] { return false; }, fills.runner()};
    writes.runAll();

    std::thread cell([&] { cache.loadImage(IconCache::cacheKey(shown), shown.path()); });
    icons.untilAsked();
    cache.fillDiskTier(layout);
    fills.runAll();
    EXPECT_EQ(icons.asked(), 1) << "the fill made the cell's icon too";
    EXPECT_EQ(icons.requests().size(), 39) << "the fill's own icons";
    icons.release();
    cell.join();
    EXPECT_EQ(icons.requests().size(), 40);
    std::thread([&] { writes.runAll(); }).join();
    EXPECT_TRUE(cache.cachedImage(IconCache::cacheKey(shown)));
    EXPECT_EQ(QDir(disk.directory()).entryList(QDir::Files).size(), 40);
}

// The disk is full (or the layout's save needed its room): icons that would only have been
// written to disk are not decoded at all, neither by a fill nor by the pre-warm's back-fill.
TEST(IconCache, NoIconIsMadeForADiskThatTakesNoMoreWrites)
{
    Fixture f;
    const TilehallLayout layout = pagesOfApps(400);
    QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::darkCyan);
    for (const AppItem& a : layout.allAppsIncludingGroups())
        f.icons.set(a.path(), icon);
    f.disk.giveUpSpace();

    f.cache.fillDiskTier(layout);
    f.tasks.runAll();
    EXPECT_EQ(f.icons.requests().size(), 0);
    // The pre-warm still makes what memory holds, for the first pages.
    f.cache.prewarm(layout);
    f.tasks.runAll();
    EXPECT_EQ(f.icons.requests().size(), IconCache::kMostIcons);
}

TEST(IconCache, HoldsIconsInMemoryAtTheSizeTheyAreDrawn)
{
    Fixture f;
    QImage wide(1024, 512, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::red);
    f.icons.set("/Applications/Wide.app", wide);

    // Before the views know their size, an icon is kept as decoded; the disk gets it whole.
    const QImage early = f.cache.loadImage("com.example.big", "/Applications/Big.app");
    EXPECT_EQ(early.size(), QSize(1024, 1024));
    // Once they do, what is held shrinks to it, keeping its proportions, and new icons arrive at it.
    f.cache.setDrawPixels(96);
    EXPECT_EQ(f.cache.cachedImage("com.example.big")->size(), QSize(96, 96));
    EXPECT_EQ(f.cache.loadImage("com.example.wide", "/Applications/Wide.app").size(), QSize(96, 48));
    EXPECT_EQ(f.cache.cachedImage("com.example.wide")->size(), QSize(96, 48));
    f.tasks.runAll();
    EXPECT_EQ(f.disk.image("com.example.wide")->width(), IconDiskCache::kLargestSide);

    // A smaller icon than the draw size is kept as it is.
    QImage small(64, 64, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::blue);
    f.icons.set("/Applications/Small.app", small);
    EXPECT_EQ(f.cache.loadImage("com.example.small", "/Applications/Small.app").size(), QSize(64, 64));

    // Drawn larger later, the held icons are too small: memory starts again.
    f.cache.setDrawPixels(192);
    EXPECT_FALSE(f.cache.cachedImage("com.example.wide"));
    EXPECT_EQ(f.cache.loadImage("com.example.wide", "/Applications/Wide.app").size(), QSize(192, 96));
}

// The cells' size changes while a file is read for the old one (another screen, a grid setting):
// the icon read goes to the cell that asked, and no tier keeps it smaller than the cells now draw.
TEST(IconCache, AnIconReadForASizeThatChangedMeanwhileIsNotKept)
{
    QTemporaryDir root;
    ManualTasks tasks;
    std::function<void()> whileReading;
    IconDiskCache disk{[&] {
                           if (whileReading)
                               std::exchange(whileReading, {})();
                           return root.filePath("IconCache");
                       },
                       tasks.runner()};
    FakeIconProvider icons;
    IconCache cache{disk, icons, tasks.runner()};
    tasks.runAll();
    QImage big(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::red);
    icons.set("/Applications/Big.app", big);
    cache.setDrawPixels(72);
    cache.loadImage("com.example.big", "/Applications/Big.app");
    tasks.runAll(); // on disk at 256 px
    cache.setDrawPixels(0);
    cache.setDrawPixels(72);
    ASSERT_FALSE(cache.cachedImage("com.example.big"));

    whileReading = [&cache] { cache.setDrawPixels(144); };
    EXPECT_EQ(cache.loadImage("com.example.big", "/Applications/Big.app").size(), QSize(72, 72));
    EXPECT_FALSE(cache.cachedImage("com.example.big"));
    EXPECT_EQ(cache.loadImage("com.example.big", "/Applications/Big.app").size(), QSize(144, 144));
    EXPECT_EQ(cache.cachedImage("com.example.big")->size(), QSize(144, 144));
}

// Paging back through more applications than memory holds at full size: an icon memory let go of
// is still there packed, at its exact pixels, and neither the disk nor the desktop is asked.
TEST(IconCache, IconsMemoryLetGoOfComeBackUnpacked)
{
    Fixture f;
    f.cache.setDrawPixels(200);
    const int count = int(IconCache::kMostKilobytes * 1024 / (200 * 200 * 4)) + 40;
    QList<QImage> loaded;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("/Applications/App%1.app").arg(i);
        f.icons.set(path, iconWithContent({256, 256}, {0, 0, 256, 256}, QColor::fromHsv(i % 360, 200, 100 + i % 150)));
        loaded.append(f.cache.loadImage(QStringLiteral("com.example.%1").arg(i), path));
    }
    // The disk tier's writes never ran: it holds nothing.
    ASSERT_FALSE(f.disk.contains("com.example.0"));
    ASSERT_EQ(f.icons.requests().size(), count);

    for (int i : {0, 1, count / 2, count - 1}) {
        SCOPED_TRACE(i);
        const std::optional<QImage> back = f.cache.cachedImage(QStringLiteral("com.example.%1").arg(i));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, loaded[i]);
    }
    EXPECT_EQ(f.cache.loadImage("com.example.2", "/Applications/App2.app"), loaded[2]);
    EXPECT_EQ(f.icons.requests().size(), count);

    // Drawn at another size, the packed icons are of no use: they go.
    f.cache.setDrawPixels(100);
    EXPECT_FALSE(f.cache.cachedImage("com.example.3").has_value());
}

namespace {

// An icon file holding the artwork at 128, 256 and 512 pixels, each with a transparent margin of a
// tenth of its side: the picture given is the smallest at least the side asked.
class PaddedPictures : public FakeIconProvider {
public:
    QImage iconForFile(const QString& path, int side) const override
    {
        FakeIconProvider::iconForFile(path, side);
        const int picture = side <= 128 ? 128 : side <= 256 ? 256 : 512;
        const int margin = picture / 10;
        return iconWithContent({picture, picture}, {margin, margin, picture - 2 * margin, picture - 2 * margin});
    }
};

} // namespace

// A missing icon is decoded from the smallest picture that serves both its cell and the disk tier:
// at a draw size of 75 pixels the 128-pixel one is asked first, and since its margin trims it
// below 128, the next larger once, never the 512-pixel one.
TEST(IconCache, DecodesTheSmallestPictureTheCellAndTheDiskTierNeed)
{
    QTemporaryDir root;
    ManualTasks tasks;
    IconDiskCache disk{[&root] { return root.filePath("IconCache"); }, tasks.runner()};
    PaddedPictures icons;
    IconCache cache{disk, icons, tasks.runner()};
    cache.setDrawPixels(75);
    const QImage held = cache.loadImage("com.example.padded", "/Applications/Padded.app");
    EXPECT_EQ(held.size(), QSize(75, 75));
    const QList<int> sides = icons.sides();
    ASSERT_EQ(sides.size(), 2);
    EXPECT_EQ(sides[0], 128);
    EXPECT_GT(sides[1], 128); // the 256-pixel picture
    EXPECT_LE(sides[1], 256);
    tasks.runAll();
    const auto written = disk.image("com.example.padded");
    ASSERT_TRUE(written.has_value());
    EXPECT_GE(std::max(written->width(), written->height()), IconDiskCache::kSmallestSide);
    EXPECT_LT(written->width(), 256);

    // Drawn at 300 pixels, the 512 picture is the one asked.
    cache.setDrawPixels(300);
    cache.loadImage("com.example.large", "/Applications/Large.app");
    EXPECT_EQ(icons.sides().mid(2), (QList<int>{300}));
}

namespace {

// The desktop's icons, with the process's ending asked for once `stopAfter` of them have been made.
class IconsUntilTheEnd : public FakeIconProvider {
public:
    IconsUntilTheEnd(std::atomic_bool& stopped, int stopAfter) : m_stopped(stopped), m_stopAfter(stopAfter) {}
    QImage iconForFile(const QString& path, int side) const override
    {
        if (m_made.fetch_add(1) + 1 >= m_stopAfter)
            m_stopped.store(true);
        return FakeIconProvider::iconForFile(path, side);
    }

private:
    std::atomic_bool& m_stopped;
    int m_stopAfter;
    mutable std::atomic_int m_made{0};
};

TilehallLayout pageOfMissingApps(int count)
{
    TilehallLayout layout;
    QList<PageEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append(app(QStringLiteral("App %1").arg(i), QStringLiteral("com.example.app%1").arg(i)));
    layout.pages = {page(entries)};
    return layout;
}

} // namespace

// The ending comes in the middle of the back-fill: the icons being made when it comes are
// finished, no further one is fetched, and the pass ends at once instead of making them all.
TEST(IconCache, TheProcesssEndStopsTheBackfillBetweenTwoIcons)
{
    QTemporaryDir root;
    ManualTasks tasks;
    IconDiskCache disk{[&] { return root.filePath("IconCache"); }, tasks.runner()};
    std::atomic_bool stopped{false};
    IconsUntilTheEnd icons(stopped, 5);
    IconCache cache{disk, icons, tasks.runner(), [&] { return stopped.load(); }};
    tasks.runAll();

    LogCapture log;
    cache.prewarm(pageOfMissingApps(300));
    tasks.runAll();

    // Each back-fill thread may finish the icon it holds; none starts another.
    const qsizetype made = icons.requests().size();
    EXPECT_GE(made, 5);
    EXPECT_LE(made, 5 + QThread::idealThreadCount()) << made;
    EXPECT_TRUE(cache.isPrewarmFinished());
    EXPECT_TRUE(log.contains(QStringLiteral("阶段49：图标磁盘缓存回填因程序退出而停止 — 完成 %1/300 项").arg(made)))
        << log.messages().join('\n').toStdString();
}

// Ended before the pass runs through the layout: nothing is read or swept, and the flag that the
// first show waits on is set all the same.
TEST(IconCache, TheProcesssEndStopsThePassBeforeItsNextIcon)
{
    Fixture f;
    f.disk.store(QImage(f.icons.iconForFile("x")), "com.example.gone", "/Applications/Gone.app");
    f.tasks.runAll();
    bool stopped = false;
    IconCache cache{f.disk, f.icons, f.tasks.runner(), [&] { return stopped; }};

    LogCapture log;
    cache.prewarm(pageOfMissingApps(3));
    stopped = true;
    f.tasks.runAll();

    EXPECT_TRUE(cache.isPrewarmFinished());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("阶段45：图标预热因程序退出而停止 — 已处理 0/3")});
    EXPECT_TRUE(QFile::exists(f.disk.filePath("com.example.gone"))) << "the orphan sweep ran after the end";
    EXPECT_FALSE(cache.cachedImage(QStringLiteral("com.example.app0")));
}
