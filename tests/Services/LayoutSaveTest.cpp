#include "LayoutTestSupport.h"

#include "Platform/FileWriteLock.h"
#include "Services/KeptArrangements.h"
#include "Support/AtomicFile.h"
#include "Support/FileVersion.h"
#include "common/FileCallHooks.h"
#include "common/FsyncHook.h"
#include "common/LogCapture.h"
#include "common/ManualTasks.h"
#include "common/OrdinaryUser.h"

#include <QFileInfo>
#include <QMap>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

QStringList sceneNames(const std::optional<SceneStore>& store)
{
    QStringList names;
    if (store) {
        for (const TilehallScene& scene : store->scenes)
            names << scene.name;
    }
    return names;
}

std::optional<SceneStore> storeIn(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? decodeSceneStore(file.readAll()) : std::nullopt;
}

// Another copy of the program, in a process of its own sharing the folder: it reads the layout
// file as it is now, makes `change`, and saves when told, without waiting for another's lock.
class CopyElsewhere {
public:
    CopyElsewhere(LayoutManager::Dependencies deps, const std::function<void(LayoutManager&)>& change)
    {
        if (::pipe(m_go) != 0 || ::pipe(m_answer) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_go[1]);
            ::close(m_answer[0]);
            deps.writeLockWaitMilliseconds = 0;
            LayoutManager copy(std::move(deps));
            change(copy);
            QByteArray kept;
            QObject::connect(&copy, &LayoutManager::keptAside, [&kept](const QString&, const QString& to) { kept = QFile::encodeName(to); });
            char signal = 'r';
            if (::write(m_answer[1], &signal, 1) == 1 && ::read(m_go[0], &signal, 1) == 1) {
                copy.performSave();
                (void)::write(m_answer[1], kept.constData(), size_t(kept.size()));
            }
            std::_Exit(0);
        }
        ::close(m_go[0]);
        ::close(m_answer[1]);
        char ready = 0;
        m_ready = m_pid > 0 && ::read(m_answer[0], &ready, 1) == 1;
    }
    ~CopyElsewhere()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_go[1]);
        ::close(m_answer[0]);
    }
    bool isReady() const { return m_ready; }
    // Has it save now; where it kept its arrangement (empty: it went over the layout file).
    QString saveNow()
    {
        const char go = 'g';
        EXPECT_EQ(::write(m_go[1], &go, 1), 1);
        QByteArray kept;
        char buffer[512];
        for (ssize_t got; (got = ::read(m_answer[0], buffer, sizeof buffer)) > 0;)
            kept.append(buffer, got);
        int status = -1;
        EXPECT_EQ(::waitpid(std::exchange(m_pid, -1), &status, 0) > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        return QFile::decodeName(kept);
    }

private:
    pid_t m_pid = -1;
    int m_go[2] = {-1, -1};
    int m_answer[2] = {-1, -1};
    bool m_ready = false;
};

// A store whose writes go to a queue the test drains itself (the disk answers when the test says
// so), and which counts the holds it puts on the process's end.
class LayoutSave : public LayoutHarness {
protected:
    LayoutManager::Dependencies queuedDependencies()
    {
        LayoutManager::Dependencies deps = dependencies();
        deps.writer = tasks.runner();
        deps.home = tasks.runner();
        deps.holdEnd = [this] {
            ++holds;
            return std::shared_ptr<void>(nullptr, [this](void*) { --holds; });
        };
        return deps;
    }
    std::unique_ptr<LayoutManager> makeQueuedStore() { return std::make_unique<LayoutManager>(queuedDependencies()); }
    QString folder() const { return support.path() + QStringLiteral("/Corvanta"); }
    // The data folder as a process killed at this moment leaves it: every file as it is now, with
    // its times, none of them held by anyone; in an Application Support folder of its own.
    QString killedNow()
    {
        snapshots.push_back(std::make_unique<QTemporaryDir>());
        const QString to = snapshots.back()->path() + QStringLiteral("/Corvanta/");
        QDir().mkpath(to);
        const QDir from(folder());
        for (const QString& name : from.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            EXPECT_TRUE(QFile::copy(from.filePath(name), to + name)) << name.toStdString();
            struct stat seen {};
            EXPECT_EQ(::stat(QFile::encodeName(from.filePath(name)).constData(), &seen), 0);
            const timespec times[2] = {seen.st_atim, seen.st_mtim};
            EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(to + name).constData(), times, 0), 0);
        }
        return snapshots.back()->path();
    }
    // A copy of the program starting on the Application Support folder `base`.
    std::unique_ptr<LayoutManager> startOn(const QString& base)
    {
        LayoutManager::Dependencies deps = dependencies();
        deps.applicationSupportBase = base;
        return std::make_unique<LayoutManager>(std::move(deps));
    }
    void writeScenes(const QStringList& names)
    {
        QList<TilehallScene> scenes;
        for (const QString& name : names)
            scenes << TilehallScene{QUuid::createUuid(), name, TilehallLayout{{page({app(name)})}, {}}};
        writeLayoutFile(encodeSceneStore(SceneStore{scenes[0].id, scenes}));
    }
    QStringList temporaries() const
    {
        return QDir(support.path() + QStringLiteral("/Corvanta"))
            .entryList({QStringLiteral(".layout.json.*.tmp")}, QDir::Files | QDir::Hidden);
    }
    QStringList besideLayout(const QString& pattern) const
    {
        return QDir(support.path() + QStringLiteral("/Corvanta")).entryList({pattern}, QDir::Files);
    }

    ManualTasks tasks;
    std::atomic<int> holds{0};
    std::vector<std::unique_ptr<QTemporaryDir>> snapshots;
};

} // namespace

// The debounced write is handed off the main thread: the timer returns at once, the file is
// untouched until the writer gets to it, and the process's end is held while it runs.
TEST_F(LayoutSave, TheDebouncedWriteLeavesTheMainThreadAndHoldsTheEndUntilItIsOnDisk)
{
    writeScenes({QStringLiteral("一")});
    const auto s = makeQueuedStore();
    s->createScene(QStringLiteral("二"));
    scheduler.advance(LayoutManager::saveDelay);
    EXPECT_EQ(sceneNames(storedScenes()), QStringList{QStringLiteral("一")});
    EXPECT_EQ(tasks.pending(), 1);
    EXPECT_EQ(holds, 1);
    EXPECT_TRUE(s->hasPendingSave());

    tasks.runAll();
    EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
    EXPECT_EQ(holds, 0);
    EXPECT_FALSE(s->hasPendingSave());

    // Changes made while a write runs go out after it, in order.
    s->createScene(QStringLiteral("三"));
    scheduler.advance(LayoutManager::saveDelay);
    s->createScene(QStringLiteral("四"));
    scheduler.advance(LayoutManager::saveDelay);
    tasks.runAll();
    EXPECT_EQ(sceneNames(storedScenes()).last(), QStringLiteral("四"));
    EXPECT_FALSE(s->hasPendingSave());
}

// The end comes while the debounced write waits for the disk: the end writes the state of now
// itself, the write under way yields to it (it holds the end no longer, and finds nothing to do
// when its turn comes), and no temporary is left for the next start to find.
TEST_F(LayoutSave, TheEndWritesWhatChangedSinceTheWriteUnderWayInItsStead)
{
    writeScenes({QStringLiteral("一")});
    const auto s = makeQueuedStore();
    s->createScene(QStringLiteral("二"));
    scheduler.advance(LayoutManager::saveDelay);
    s->renameScene(s->currentSceneID(), QStringLiteral("二改"));

    s->performSave();
    EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("二改")}));
    EXPECT_EQ(holds, 0);
    EXPECT_FALSE(s->hasPendingSave());
    EXPECT_TRUE(temporaries().isEmpty());

    // The writer's late turn finds the write done and changes nothing.
    const auto written = FileIdentity::at(layoutPath());
    tasks.runAll();
    EXPECT_EQ(FileIdentity::at(layoutPath()), written);
}

// Two copies of the program on two displays share the layout file. One that changed nothing (or
// only asked for a save, as showing the grid does) writes nothing at its end, whichever ends last,
// and leaves the other's settings as they are.
TEST_F(LayoutSave, ACopyThatChangedNothingLeavesTheOtherCopysNewerFileAlone)
{
    struct Case {
        const char* what;
        std::function<void(LayoutManager&)> second;
    };
    const Case cases[] = {
        {"nothing", [](LayoutManager&) {}},
        {"a save asked for without a change", [this](LayoutManager& b) {
             b.save();
             scheduler.advance(LayoutManager::saveDelay);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeScenes({QStringLiteral("一")});
        defaults.setData(QString::fromLatin1(LayoutManager::settingsKey), encodeLayoutConfig(grid(5, 7)));
        LayoutManager a(dependencies());
        LayoutManager b(dependencies());
        a.createScene(QStringLiteral("甲"));
        a.setConfig(grid(6, 8));
        a.performSave();

        c.second(b);
        int keptAside = 0;
        QObject::connect(&b, &LayoutManager::keptAside, [&] { ++keptAside; });
        b.performSave();
        EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("甲")}));
        EXPECT_EQ(decodeLayoutConfig(*defaults.data(QString::fromLatin1(LayoutManager::settingsKey)))->rows, 6);
        EXPECT_EQ(keptAside, 0);
    }
}

// A copy that changed something of its own does not write over the other copy's newer file: its
// arrangement goes to a file beside it, which a restore reads, the user is told where, and its
// later writes go there too. The other copy's own writes go on as before.
TEST_F(LayoutSave, ACopyThatChangedKeepsItsArrangementBesideTheOtherCopysNewerFile)
{
    writeScenes({QStringLiteral("一")});
    LayoutManager a(dependencies());
    LayoutManager b(dependencies());
    a.createScene(QStringLiteral("甲"));
    a.performSave();

    QString toldFile;
    QString toldCopy;
    QObject::connect(&b, &LayoutManager::keptAside, [&](const QString& file, const QString& copy) {
        toldFile = file;
        toldCopy = copy;
    });
    b.createScene(QStringLiteral("乙"));
    b.performSave();
    EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("甲")}));
    EXPECT_EQ(toldFile, layoutPath());
    ASSERT_EQ(besideLayout(QStringLiteral("layout-kept-*.json")).size(), 1);
    EXPECT_EQ(QFileInfo(toldCopy).fileName(), besideLayout(QStringLiteral("layout-kept-*.json"))[0]);
    const auto readCopy = [&] {
        QFile file(toldCopy);
        return file.open(QIODevice::ReadOnly) ? decodeSceneStore(file.readAll()) : std::nullopt;
    };
    EXPECT_EQ(sceneNames(readCopy()), (QStringList{QStringLiteral("一"), QStringLiteral("乙")}));

    b.createScene(QStringLiteral("丙"));
    b.performSave();
    EXPECT_EQ(sceneNames(readCopy()).last(), QStringLiteral("丙"));
    EXPECT_EQ(besideLayout(QStringLiteral("layout-kept-*.json")).size(), 1);
    EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("甲")}));

    a.createScene(QStringLiteral("丁"));
    a.performSave();
    EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("甲"), QStringLiteral("丁")}));
}

// A write cut short by the end of the process leaves its temporary: the next start keeps what the
// newest one held beside the layout, says whether a restore can read it, and leaves the layout
// file as it was.
TEST_F(LayoutSave, AWriteCutShortIsKeptAndReportedAtTheNextStart)
{
    const TilehallScene scene{QUuid::createUuid(), QStringLiteral("最后"), TilehallLayout{{page({app(QStringLiteral("Mail"))})}, {}}};
    const QByteArray whole = encodeSceneStore(SceneStore{scene.id, {scene}});
    const QByteArray older("{\"older\"");
    struct Case {
        const char* what;
        QByteArray newest;
        // Kept, oldest first: every write cut short that holds anything, each its own file.
        QList<QByteArray> kept;
        QList<bool> restorable;
    };
    const Case cases[] = {
        {"written whole, not yet in place", whole, {older, whole}, {false, true}},
        {"cut in the middle", whole.left(whole.size() / 2), {older, whole.left(whole.size() / 2)}, {false, false}},
        // Cut short before it wrote anything: it holds no arrangement, and goes.
        {"empty", QByteArray(), {older}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(support.path() + QStringLiteral("/Corvanta")).removeRecursively();
        writeScenes({QStringLiteral("一")});
        const QByteArray layoutBefore = readLayoutFile();
        const QString folder = support.path() + QStringLiteral("/Corvanta/");
        QList<ino_t> inodes;
        const auto put = [&](const QString& name, const QByteArray& bytes, time_t age) {
            QFile file(folder + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            const utimbuf times{::time(nullptr) - age, ::time(nullptr) - age};
            ASSERT_EQ(::utime(QFile::encodeName(folder + name).constData(), &times), 0);
            struct stat seen {};
            ASSERT_EQ(::stat(QFile::encodeName(folder + name).constData(), &seen), 0);
            if (!bytes.isEmpty())
                inodes << seen.st_ino;
        };
        put(QStringLiteral(".layout.json.older1.tmp"), older, 600);
        put(QStringLiteral(".layout.json.newest2.tmp"), c.newest, 5);

        const QList<LayoutManager::InterruptedWrite> found = makeStore().takeInterruptedWrites();
        ASSERT_EQ(found.size(), c.kept.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(found[i].restorable, c.restorable[i]);
            QFile kept(found[i].copy);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), c.kept[i]);
            EXPECT_EQ(QFileInfo(kept).fileName().left(19), QStringLiteral("layout-interrupted-"));
            // Kept by its new name, not copied: there is no moment without it.
            struct stat seen {};
            ASSERT_EQ(::stat(QFile::encodeName(found[i].copy).constData(), &seen), 0);
            EXPECT_EQ(seen.st_ino, inodes[i]);
            EXPECT_EQ(seen.st_mode & 0777, 0600u);
        }
        EXPECT_TRUE(temporaries().isEmpty());
        EXPECT_EQ(readLayoutFile(), layoutBefore);
    }

    // A start after a clean end finds nothing to tell.
    EXPECT_TRUE(makeStore().takeInterruptedWrites().isEmpty());
}

// What a write cut short held is on the disk before it takes its new name, and the new name
// before the start goes on: a power cut soon after the start leaves it under one name or the
// other, never neither, never empty.
TEST_F(LayoutSave, AWriteCutShortIsOnTheDiskBeforeItIsKeptUnderItsNewName)
{
    writeScenes({QStringLiteral("一")});
    const QString temporary = folder() + QStringLiteral("/.layout.json.cut1.tmp");
    QFile cut(temporary);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(readLayoutFile());
    cut.close();
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(temporary).constData(), &written), 0);

    bool dataFlushedBeforeTheRename = false;
    bool folderFlushedAfterIt = false;
    LayoutManager& s = makeStore();
    const FsyncHook disk([&](int fd) {
        struct stat flushed {};
        if (::fstat(fd, &flushed) != 0)
            return 0;
        const bool renamed = !besideLayout(QStringLiteral("layout-interrupted-*.json")).isEmpty();
        if (S_ISREG(flushed.st_mode) && flushed.st_ino == written.st_ino && !renamed)
            dataFlushedBeforeTheRename = true;
        if (S_ISDIR(flushed.st_mode) && renamed)
            folderFlushedAfterIt = true;
        return 0;
    });
    ASSERT_EQ(s.takeInterruptedWrites().size(), 1);
    EXPECT_TRUE(dataFlushedBeforeTheRename);
    EXPECT_TRUE(folderFlushedAfterIt);
}

// A second start while a copy runs reads the layout and quits: the write cut short that it finds
// stays where it is, to be kept and told by the next start that stays.
TEST_F(LayoutSave, ACopyThatQuitsAtItsStartLeavesAWriteCutShortToTheStartThatStays)
{
    writeScenes({QStringLiteral("一")});
    const TilehallScene scene{QUuid::createUuid(), QStringLiteral("最后"), TilehallLayout{{page({app(QStringLiteral("Mail"))})}, {}}};
    const QByteArray whole = encodeSceneStore(SceneStore{scene.id, {scene}});
    QFile cut(support.path() + QStringLiteral("/Corvanta/.layout.json.cut1.tmp"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole);
    cut.close();

    makeStore(); // the copy that quits: it never asks
    EXPECT_EQ(temporaries().size(), 1);

    const QList<LayoutManager::InterruptedWrite> found = makeStore().takeInterruptedWrites();
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].restorable);
    EXPECT_EQ(sceneNames(storeIn(found[0].copy)), QStringList{QStringLiteral("最后")});
    EXPECT_TRUE(temporaries().isEmpty());
}

// The end on a slow disk: a save is being written (its flush to the disk takes long) when the next
// change comes, and then the end. The end writes the newest state itself, beside the slow write,
// without waiting for it; whichever of the two finishes first, the file holds the newest state,
// and the slow write leaves no temporary, no hold on the end, and no belief that another copy
// replaced the file.
TEST_F(LayoutSave, TheEndWritesTheNewestStateBesideASlowWriteAndWinsWhicheverFinishesFirst)
{
    using namespace std::chrono_literals;
    for (const bool slowOneFirst : {false, true}) {
        SCOPED_TRACE(slowOneFirst ? "the slow write finishes first" : "the end's write finishes first");
        QDir(folder()).removeRecursively();
        writeScenes({QStringLiteral("一")});
        std::thread writer;
        std::promise<void> stalled;
        std::promise<void> done;
        const std::shared_future<void> diskDone = done.get_future().share();
        bool stalledOnce = false; // the writer's thread alone
        std::atomic<bool> endWaitedForIt{false};
        const std::thread::id testThread = std::this_thread::get_id();
        LayoutManager::Dependencies deps = queuedDependencies();
        deps.writer = [&writer](Task task) { writer = std::thread(std::move(task)); };
        const FsyncHook disk([&](int) {
            if (std::this_thread::get_id() != testThread) {
                if (!std::exchange(stalledOnce, true)) {
                    stalled.set_value();
                    // Done when the test says so; a store that waits for it meanwhile fails the
                    // test after a while instead of holding it for good.
                    if (diskDone.wait_for(10s) != std::future_status::ready)
                        endWaitedForIt = true;
                }
            } else if (slowOneFirst && writer.joinable()) {
                // The end's write is on the disk, not yet in place: the slow one finishes now.
                done.set_value();
                writer.join();
            }
            return 0;
        });
        LayoutManager s(std::move(deps));
        int keptAside = 0;
        QObject::connect(&s, &LayoutManager::keptAside, [&] { ++keptAside; });
        s.createScene(QStringLiteral("二"));
        scheduler.advance(LayoutManager::saveDelay);
        ASSERT_EQ(stalled.get_future().wait_for(10s), std::future_status::ready);

        s.renameScene(s.currentSceneID(), QStringLiteral("二改"));
        s.performSave();
        EXPECT_FALSE(endWaitedForIt);
        EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("二改")}));
        if (!slowOneFirst) {
            // Still on its way to the disk, the slow write's temporary is gone already: a process
            // that ends now leaves nothing a later start would take for a newer state.
            EXPECT_TRUE(temporaries().isEmpty());
            EXPECT_EQ(holds, 0);
            EXPECT_FALSE(s.hasPendingSave());
            done.set_value();
            writer.join();
        }
        tasks.runAll();
        EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("二改")}));
        EXPECT_TRUE(temporaries().isEmpty());
        EXPECT_EQ(holds, 0);
        EXPECT_FALSE(s.hasPendingSave());
        EXPECT_EQ(keptAside, 0);
        EXPECT_TRUE(besideLayout(QStringLiteral("layout-kept-*.json")).isEmpty());
    }
}

// A process killed during a save, or hung in one past its end, leaves its temporaries. A start
// keeps each and says what it holds, from the notes the writes left before their slow part: the
// last change of that copy (no change came after the state it carries), or an earlier state; and
// whether it is newer than the file that start loaded (a start that took over while that copy hung
// has written the file since, and a start after it loads that).
TEST_F(LayoutSave, TheNextStartSaysWhetherAWriteCutShortHeldTheLastChange)
{
    using During = std::map<int, std::function<void()>>;
    using Holds = LayoutManager::InterruptedWrite::Holds;
    using Newer = LayoutManager::InterruptedWrite::Newer;
    QString killed;
    const auto kill = [&] { killed = killedNow(); };
    // Which start looks: the next, the one that took over while the killed copy still held its
    // files (once they are let go), or the start after that one.
    enum class Looks { nextStart, takingOverStart, startAfterTheTakeOver };
    struct Kept {
        QString last;
        Holds holds;
        Newer newer;
    };
    struct Case {
        const char* what;
        // Leads up to the kill: what runs during which fsync call (counted from 1).
        std::function<void(LayoutManager&, During&)> run;
        Looks looks;
        QList<Kept> kept; // oldest first
    };
    const auto endBesideASave = [&](LayoutManager& s, During& during) {
        s.createScene(QStringLiteral("二"));
        scheduler.advance(LayoutManager::saveDelay);
        during[1] = [&s] {
            s.renameScene(s.currentSceneID(), QStringLiteral("二改"));
            s.performSave();
        };
        during[2] = kill;
        tasks.runAll();
    };
    const QString two = QStringLiteral("二");
    const QString twoRenamed = QStringLiteral("二改");
    const Case cases[] = {
        {"in the end's write, beside a save still under way", endBesideASave, Looks::nextStart,
         {{two, Holds::earlierState, Newer::kept}, {twoRenamed, Holds::lastChange, Newer::kept}}},
        {"in the save under way that carries the end's state", [&](LayoutManager& s, During& during) {
             s.createScene(two);
             scheduler.advance(LayoutManager::saveDelay);
             during[1] = kill;
             s.performSave();
         }, Looks::nextStart, {{two, Holds::lastChange, Newer::kept}}},
        {"in a save, with no end after it", [&](LayoutManager& s, During& during) {
             s.createScene(two);
             scheduler.advance(LayoutManager::saveDelay);
             during[1] = kill;
             tasks.runAll();
         }, Looks::nextStart, {{two, Holds::lastChange, Newer::kept}}},
        {"in a save, with a change made after it began", [&](LayoutManager& s, During& during) {
             s.createScene(two);
             scheduler.advance(LayoutManager::saveDelay);
             during[1] = [&] {
                 s.renameScene(s.currentSceneID(), twoRenamed);
                 kill();
             };
             tasks.runAll();
         }, Looks::nextStart, {{two, Holds::earlierState, Newer::kept}}},
        {"in the end's write, told by the start that took over", endBesideASave, Looks::takingOverStart,
         {{two, Holds::earlierState, Newer::kept}, {twoRenamed, Holds::lastChange, Newer::kept}}},
        {"in the end's write, found by the start after the one that took over", endBesideASave, Looks::startAfterTheTakeOver,
         {{two, Holds::earlierState, Newer::loaded}, {twoRenamed, Holds::lastChange, Newer::loaded}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder()).removeRecursively();
        writeScenes({QStringLiteral("一")});
        killed.clear();
        {
            LayoutManager s(queuedDependencies());
            During during;
            int calls = 0;
            const FsyncHook disk([&](int) {
                if (const auto step = during.find(++calls); step != during.end())
                    std::exchange(step->second, nullptr)();
                return 0;
            });
            c.run(s, during);
        }
        ASSERT_FALSE(killed.isEmpty());
        QList<LayoutManager::InterruptedWrite> found;
        if (c.looks == Looks::nextStart) {
            found = startOn(killed)->takeInterruptedWrites();
        } else {
            // The hung copy still holds its files while the next start takes over and saves.
            QList<int> held;
            const QDir copied(killed + QStringLiteral("/Corvanta"));
            for (const QString& name : copied.entryList({QStringLiteral(".layout.json.*")}, QDir::Files | QDir::Hidden)) {
                held << ::open(QFile::encodeName(copied.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(::flock(held.last(), LOCK_EX | LOCK_NB), 0);
            }
            const auto next = startOn(killed);
            EXPECT_TRUE(next->takeInterruptedWrites().isEmpty());
            next->createScene(QStringLiteral("丙"));
            next->performSave();
            for (const int fd : held)
                ::close(fd);
            found = c.looks == Looks::takingOverStart ? next->takeInterruptedWrites() : startOn(killed)->takeInterruptedWrites();
        }
        ASSERT_EQ(found.size(), c.kept.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(c.kept[i].last.toStdString());
            EXPECT_TRUE(found[i].restorable);
            EXPECT_EQ(sceneNames(storeIn(found[i].copy)).last(), c.kept[i].last);
            EXPECT_EQ(found[i].holds, c.kept[i].holds);
            EXPECT_EQ(found[i].newer, c.kept[i].newer);
            EXPECT_EQ(found[i].writer, qint64(::getpid()));
            EXPECT_FALSE(found[i].otherSeat);
        }
    }
}

// Two seats on one home, both ended on a slow disk, both cut short: each seat's last arrangement is
// kept, in a file of its own, and each is said to be its seat's last change.
TEST_F(LayoutSave, EachSeatsWriteCutShortIsKeptAndSaidWhoseItIs)
{
    writeScenes({QStringLiteral("一")});
    QString killed;
    {
        LayoutManager::Dependencies here = dependencies();
        here.seat = QStringLiteral(":0");
        LayoutManager::Dependencies there = dependencies();
        there.seat = QStringLiteral(":1");
        LayoutManager a(here);
        LayoutManager b(there);
        a.createScene(QStringLiteral("甲"));
        b.createScene(QStringLiteral("乙"));
        int calls = 0;
        const FsyncHook disk([&](int) {
            // Each end is in its flush when the power goes.
            if (++calls == 1)
                b.performSave();
            else if (calls == 2)
                killed = killedNow();
            return 0;
        });
        a.performSave();
    }
    ASSERT_FALSE(killed.isEmpty());
    LayoutManager::Dependencies seatZero = dependencies();
    seatZero.applicationSupportBase = killed;
    seatZero.seat = QStringLiteral(":0");
    const QList<LayoutManager::InterruptedWrite> found = LayoutManager(seatZero).takeInterruptedWrites();
    ASSERT_EQ(found.size(), 2);
    QMap<QString, LayoutManager::InterruptedWrite> bySeat;
    for (const LayoutManager::InterruptedWrite& one : found) {
        EXPECT_TRUE(one.restorable);
        EXPECT_EQ(one.holds, LayoutManager::InterruptedWrite::Holds::lastChange);
        EXPECT_EQ(one.newer, LayoutManager::InterruptedWrite::Newer::kept);
        bySeat.insert(one.seat, one);
    }
    ASSERT_EQ(bySeat.keys(), (QStringList{QStringLiteral(":0"), QStringLiteral(":1")}));
    EXPECT_EQ(sceneNames(storeIn(bySeat[QStringLiteral(":0")].copy)).last(), QStringLiteral("甲"));
    EXPECT_FALSE(bySeat[QStringLiteral(":0")].otherSeat);
    EXPECT_EQ(sceneNames(storeIn(bySeat[QStringLiteral(":1")].copy)).last(), QStringLiteral("乙"));
    EXPECT_TRUE(bySeat[QStringLiteral(":1")].otherSeat);
    EXPECT_NE(bySeat[QStringLiteral(":0")].copy, bySeat[QStringLiteral(":1")].copy);
    EXPECT_TRUE(temporaries().isEmpty());
}

// Two seats, one home: a copy that wrote first meets the newer file of a copy started after that
// write. Its next write leaves that file as it is and keeps its own arrangement beside it, with no
// temporary left behind; that arrangement stays to be told until an alert has named it.
TEST_F(LayoutSave, ACopyThatWroteFirstKeepsTheNewerFileOfACopyStartedLater)
{
    writeScenes({QStringLiteral("一")});
    LayoutManager a(dependencies());
    a.createScene(QStringLiteral("甲"));
    a.performSave();
    LayoutManager b(dependencies());
    b.createScene(QStringLiteral("乙"));
    b.performSave();

    QStringList kept;
    QObject::connect(&a, &LayoutManager::keptAside, [&](const QString&, const QString& copy, bool lockHeld) {
        kept << copy;
        EXPECT_FALSE(lockHeld);
    });
    a.createScene(QStringLiteral("丙"));
    a.performSave();
    EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("甲"), QStringLiteral("乙")}));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(sceneNames(storeIn(kept[0])), (QStringList{QStringLiteral("一"), QStringLiteral("甲"), QStringLiteral("丙")}));
    EXPECT_TRUE(temporaries().isEmpty());
    EXPECT_TRUE(makeStore().takeInterruptedWrites().isEmpty());

    EXPECT_EQ(KeptArrangements::untold(folder()), kept);
    KeptArrangements::markTold(kept[0]);
    EXPECT_TRUE(KeptArrangements::untold(folder()).isEmpty());
    // One the user removed before being told is not told, and its mark goes.
    ASSERT_EQ(KeptArrangements::UntoldMark(kept[0]).made(), KeptArrangements::UntoldMark::Made::made);
    ASSERT_TRUE(QFile::remove(kept[0]));
    EXPECT_TRUE(KeptArrangements::untold(folder()).isEmpty());
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral(".*.untold")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Two copies' writes of the file exclude each other: the look at the file and the rename are made
// holding a lock every copy takes. A copy that finds it held for the whole wait (the other hung in
// its rename) writes nothing over the file: its arrangement goes beside it, and the log says why.
// The lock file is one of the program's own: a pipe or a link in its place is set aside as it is.
TEST_F(LayoutSave, TwoCopiesPutTheirWritesInPlaceOneAtATime)
{
    struct Case {
        const char* what;
        std::function<int(const QByteArray& lock)> make; // a descriptor to close afterwards, or -1
        bool held;
    };
    const Case cases[] = {
        {"held by another copy", [](const QByteArray& lock) {
             const int fd = ::open(lock.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
             EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             return fd;
         }, true},
        {"a pipe in its place", [](const QByteArray& lock) {
             EXPECT_EQ(::mkfifo(lock.constData(), 0644), 0);
             return -1;
         }, false},
        {"a link in its place", [this](const QByteArray& lock) {
             EXPECT_EQ(::symlink(QFile::encodeName(layoutPath()).constData(), lock.constData()), 0);
             return -1;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder()).removeRecursively();
        writeScenes({QStringLiteral("一")});
        const QByteArray before = readLayoutFile();
        LayoutManager::Dependencies deps = dependencies();
        deps.writeLockWaitMilliseconds = 0;
        LayoutManager s(std::move(deps));
        QStringList kept;
        QObject::connect(&s, &LayoutManager::keptAside, [&](const QString&, const QString& copy, bool lockHeld) {
            kept << copy;
            EXPECT_TRUE(lockHeld);
        });
        const int holder = c.make(QFile::encodeName(FileWriteLock::lockPathOf(layoutPath())));
        s.createScene(QStringLiteral("二"));
        LogCapture log;
        s.performSave();
        if (holder >= 0)
            ::close(holder);
        if (c.held) {
            EXPECT_EQ(readLayoutFile(), before);
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(sceneNames(storeIn(kept[0])), (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
            EXPECT_TRUE(log.contains(QStringLiteral("layout.json 的写入锁一直被另一个进程占用"))) << log.messages().join('\n').toStdString();
        } else {
            EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("layout-lock-rejected-*.lock")}, QDir::Files | QDir::System).size(), 1);
        }
        EXPECT_TRUE(temporaries().isEmpty());
    }
}

// A layout file removed while the program runs is written again by a copy that changed nothing.
TEST_F(LayoutSave, ALayoutFileRemovedWhileRunningIsWrittenAgainWithNothingChanged)
{
    writeScenes({QStringLiteral("一")});
    LayoutManager& s = makeStore();
    s.performSave();
    ASSERT_TRUE(QFile::remove(layoutPath()));
    s.performSave();
    EXPECT_EQ(sceneNames(storedScenes()), QStringList{QStringLiteral("一")});
}

// The arrangement comes before any cache: a save that finds the quota full has room made and is
// tried once more, as one that finds the disk full.
TEST_F(LayoutSave, AFullQuotaMakesRoomAsAFullDiskDoes)
{
    for (const int error : {ENOSPC, EDQUOT}) {
        SCOPED_TRACE(std::strerror(error));
        QDir(folder()).removeRecursively();
        writeScenes({QStringLiteral("一")});
        int madeRoom = 0;
        LayoutManager::Dependencies deps = dependencies();
        deps.makeRoom = [&madeRoom] { ++madeRoom; };
        LayoutManager s(std::move(deps));
        s.createScene(QStringLiteral("二"));
        int calls = 0;
        const FsyncHook disk([&](int) { return ++calls == 1 ? error : 0; });
        s.performSave();
        EXPECT_EQ(madeRoom, 1);
        EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
        EXPECT_TRUE(temporaries().isEmpty());
    }
}

// Two copies keep their arrangements beside a third's newer file at the same moment, in the same
// second: one puts its file in place while the other (which finds the lock held) keeps its own.
// Each arrangement is kept in a file of its own, neither replacing the other, each copy names its
// own, and both stay to be told until an alert has named them.
TEST_F(LayoutSave, TwoCopiesKeepingInTheSameSecondKeepBothArrangementsInFilesOfTheirOwn)
{
    writeScenes({QStringLiteral("一")});
    LayoutManager here(dependencies());
    CopyElsewhere elsewhere(dependencies(), [](LayoutManager& copy) { copy.createScene(QStringLiteral("乙")); });
    ASSERT_TRUE(elsewhere.isReady());
    // A third copy's write, newer than what both read.
    writeScenes({QStringLiteral("一"), QStringLiteral("丙")});
    const QByteArray thirds = readLayoutFile();

    here.createScene(QStringLiteral("甲"));
    QStringList toldHere;
    QObject::connect(&here, &LayoutManager::keptAside, [&](const QString&, const QString& copy) { toldHere << copy; });
    std::optional<QString> toldElsewhere;
    {
        const RenameHook atTheSameMoment([&](const char*, const char* to) {
            if (!toldElsewhere && QFileInfo(QFile::decodeName(to)).fileName().startsWith(QStringLiteral("layout-kept-")))
                toldElsewhere = elsewhere.saveNow();
        });
        here.performSave();
    }
    ASSERT_TRUE(toldElsewhere.has_value());
    ASSERT_EQ(toldHere.size(), 1);
    ASSERT_FALSE(toldElsewhere->isEmpty());
    EXPECT_NE(toldHere[0], *toldElsewhere);
    EXPECT_EQ(sceneNames(storeIn(toldHere[0])), (QStringList{QStringLiteral("一"), QStringLiteral("甲")}));
    EXPECT_EQ(sceneNames(storeIn(*toldElsewhere)), (QStringList{QStringLiteral("一"), QStringLiteral("乙")}));
    EXPECT_EQ(readLayoutFile(), thirds);
    QStringList both{toldHere[0], *toldElsewhere};
    both.sort();
    EXPECT_EQ(KeptArrangements::untold(folder()), both);
}

// A copy's later writes go to the file it kept its arrangement in only while that is still the file
// it wrote: one found replaced meanwhile (by a copy that took the same name) stays as it is, and the
// arrangement goes to a file of its own again, told as the first was.
TEST_F(LayoutSave, AKeptFileReplacedMeanwhileIsNeverWrittenOver)
{
    writeScenes({QStringLiteral("一")});
    LayoutManager s(dependencies());
    writeScenes({QStringLiteral("一"), QStringLiteral("丙")});
    QStringList kept;
    QObject::connect(&s, &LayoutManager::keptAside, [&](const QString&, const QString& copy) { kept << copy; });
    s.createScene(QStringLiteral("甲"));
    s.performSave();
    ASSERT_EQ(kept.size(), 1);
    const TilehallScene theirs{QUuid::createUuid(), QStringLiteral("别处"), TilehallLayout{{page({app(QStringLiteral("Mail"))})}, {}}};
    ASSERT_TRUE(writeFileAtomically(kept[0], encodeSceneStore(SceneStore{theirs.id, {theirs}})));

    s.createScene(QStringLiteral("丁"));
    s.performSave();
    EXPECT_EQ(sceneNames(storeIn(kept[0])), QStringList{QStringLiteral("别处")});
    ASSERT_EQ(kept.size(), 2);
    EXPECT_NE(kept[1], kept[0]);
    EXPECT_EQ(sceneNames(storeIn(kept[1])), (QStringList{QStringLiteral("一"), QStringLiteral("甲"), QStringLiteral("丁")}));
    EXPECT_TRUE(KeptArrangements::untold(folder()).contains(kept[1]));
}

// An arrangement kept aside stays to be told until an alert names it: its mark is never taken for
// one whose arrangement has gone, not by a start that looks while the copy puts it in place, and
// something in the mark's own place (a pipe, a folder, a link) sends the arrangement to a name
// whose mark can be made, leaving what is there as it is.
TEST_F(LayoutSave, AnArrangementKeptAsideIsMarkedToBeToldWhateverMeetsItsMark)
{
    const auto markOf = [this](const QDateTime& at) {
        return QDir(folder()).filePath(QStringLiteral(".layout-kept-") + at.toString(QStringLiteral("yyyy-MM-dd-HHmmss")) + QStringLiteral(".json.untold"));
    };
    struct Case {
        const char* what;
        std::function<void(const QByteArray& mark)> inPlace; // none: a start looks meanwhile
    };
    const Case cases[] = {
        {"a start that looks meanwhile", nullptr},
        {"a pipe in the mark's place", [](const QByteArray& mark) { ASSERT_EQ(::mkfifo(mark.constData(), 0600), 0); }},
        {"a folder in the mark's place", [](const QByteArray& mark) { ASSERT_EQ(::mkdir(mark.constData(), 0700), 0); }},
        {"a link in the mark's place", [](const QByteArray& mark) { ASSERT_EQ(::symlink("elsewhere", mark.constData()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder()).removeRecursively();
        writeScenes({QStringLiteral("一")});
        LayoutManager s(dependencies());
        writeScenes({QStringLiteral("一"), QStringLiteral("丙")});
        s.createScene(QStringLiteral("甲"));
        QStringList obstacles;
        if (c.inPlace) {
            // The arrangement is kept within a second from now: both seconds' first marks are taken.
            const QDateTime now = QDateTime::currentDateTime();
            for (const QDateTime& at : {now, now.addSecs(1)}) {
                obstacles << markOf(at);
                c.inPlace(QFile::encodeName(obstacles.last()));
            }
        }
        QStringList kept;
        QObject::connect(&s, &LayoutManager::keptAside, [&](const QString&, const QString& copy) { kept << copy; });
        QStringList lookedMeanwhile;
        {
            const RenameHook aStartLooks([&](const char*, const char* to) {
                if (!c.inPlace && QFileInfo(QFile::decodeName(to)).fileName().startsWith(QStringLiteral("layout-kept-")))
                    lookedMeanwhile = KeptArrangements::untold(folder());
            });
            s.performSave();
        }
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(sceneNames(storeIn(kept[0])), (QStringList{QStringLiteral("一"), QStringLiteral("甲")}));
        EXPECT_TRUE(lookedMeanwhile.isEmpty());
        EXPECT_EQ(KeptArrangements::untold(folder()), kept);
        for (const QString& obstacle : std::as_const(obstacles)) {
            struct stat seen {};
            EXPECT_EQ(::lstat(QFile::encodeName(obstacle).constData(), &seen), 0) << obstacle.toStdString();
            EXPECT_FALSE(S_ISREG(seen.st_mode));
        }
    }
}

// Every name of the moment is taken already: the arrangement is not kept, none of those files is
// replaced, and the failure is told as a failed save.
TEST_F(LayoutSave, AnArrangementIsNeverKeptOverAnotherFile)
{
    writeScenes({QStringLiteral("一")});
    LayoutManager s(dependencies());
    writeScenes({QStringLiteral("一"), QStringLiteral("丙")});
    const QByteArray thirds = readLayoutFile();
    s.createScene(QStringLiteral("甲"));
    // Within a second from now: both seconds' names, each file holding its own name.
    QStringList taken;
    const QDateTime now = QDateTime::currentDateTime();
    for (const QDateTime& at : {now, now.addSecs(1)}) {
        const QString base = folder() + QStringLiteral("/layout-kept-") + at.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
        for (int n = 1; n <= 1000; ++n) {
            taken << (n == 1 ? base + QStringLiteral(".json") : base + u'-' + QString::number(n) + QStringLiteral(".json"));
            QFile file(taken.last());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QFile::encodeName(taken.last()));
        }
    }
    QStringList failures;
    QObject::connect(&s, &LayoutManager::saveFailed, [&](const QString&, const QString& reason) { failures << reason; });
    int keptAside = 0;
    QObject::connect(&s, &LayoutManager::keptAside, [&] { ++keptAside; });
    s.performSave();

    EXPECT_EQ(keptAside, 0);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(readLayoutFile(), thirds);
    int replaced = 0;
    for (const QString& name : std::as_const(taken)) {
        QFile file(name);
        replaced += file.open(QIODevice::ReadOnly) && file.readAll() == QFile::encodeName(name) ? 0 : 1;
    }
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(besideLayout(QStringLiteral("layout-kept-*.json")).size(), taken.size());
    EXPECT_TRUE(temporaries().isEmpty());
}

// The end on a slow disk, while this copy's own earlier write holds the lock of the writes through
// its slow rename: that hold is this copy's, not another's, and is waited for however long it
// takes (another process's would send the arrangement aside at once here). The file ends with the
// end's newest state; nothing is kept aside and nothing is said of another copy.
TEST_F(LayoutSave, TheEndIsNeverSetAsideByItsOwnCopysEarlierWrite)
{
    using namespace std::chrono_literals;
    writeScenes({QStringLiteral("一")});
    std::thread writer;
    const std::thread::id testThread = std::this_thread::get_id();
    std::promise<void> stagedEarlier;
    std::promise<void> releaseStage;
    std::promise<void> renaming;
    std::promise<void> releaseRename;
    const std::shared_future<void> stageGoes = releaseStage.get_future().share();
    const std::shared_future<void> renameGoes = releaseRename.get_future().share();
    const std::shared_future<void> inRename = renaming.get_future().share();
    std::atomic<int> writerFlushes{0};
    std::atomic<bool> renameHeld{false};
    bool endFlushed = false;  // the test's thread alone
    bool endMetTheLock = false;
    LayoutManager::Dependencies deps = queuedDependencies();
    deps.writer = [&writer](Task task) { writer = std::thread(std::move(task)); };
    deps.writeLockWaitMilliseconds = 0;
    const FsyncHook disk([&](int) {
        if (std::this_thread::get_id() != testThread) {
            if (++writerFlushes == 1) {
                stagedEarlier.set_value();
                EXPECT_EQ(stageGoes.wait_for(10s), std::future_status::ready);
            }
        } else if (!std::exchange(endFlushed, true)) {
            // The end's state is on the disk: the earlier write now takes the lock and renames.
            releaseStage.set_value();
            EXPECT_EQ(inRename.wait_for(10s), std::future_status::ready);
        }
        return 0;
    });
    const RenameHook slowRename([&](const char*, const char* to) {
        if (std::this_thread::get_id() != testThread && QFile::decodeName(to) == layoutPath() && !renameHeld.exchange(true)) {
            renaming.set_value();
            EXPECT_EQ(renameGoes.wait_for(10s), std::future_status::ready);
        }
    });
    // The end meets the earlier write's hold; from then on the earlier write may finish.
    const FlockHook lockSeen([&](int, int, int result, int) {
        if (std::this_thread::get_id() == testThread && result != 0 && renameHeld && !std::exchange(endMetTheLock, true))
            releaseRename.set_value();
    });
    LayoutManager s(std::move(deps));
    int keptAside = 0;
    QObject::connect(&s, &LayoutManager::keptAside, [&] { ++keptAside; });
    s.createScene(QStringLiteral("二"));
    scheduler.advance(LayoutManager::saveDelay);
    ASSERT_EQ(stagedEarlier.get_future().wait_for(10s), std::future_status::ready);

    s.renameScene(s.currentSceneID(), QStringLiteral("二改"));
    s.performSave();
    if (!endMetTheLock)
        releaseRename.set_value();
    writer.join();
    tasks.runAll();
    EXPECT_TRUE(endMetTheLock);
    EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("二改")}));
    EXPECT_EQ(keptAside, 0);
    EXPECT_TRUE(besideLayout(QStringLiteral("layout-kept-*.json")).isEmpty());
    EXPECT_TRUE(temporaries().isEmpty());
    EXPECT_EQ(holds, 0);
    EXPECT_FALSE(s.hasPendingSave());
}

// A save on a full disk has room made and is tried again; the end comes meanwhile and settles a
// newer state. The earlier save yields to it: it never puts its older state over the end's file,
// says no failure, and leaves at no moment after the end a temporary that a start after a process
// ended there would offer as a write cut short.
TEST_F(LayoutSave, ASaveRetriedAfterMakingRoomYieldsToTheEndThatCameMeanwhile)
{
    using namespace std::chrono_literals;
    for (const bool duringTheRetry : {false, true}) {
        SCOPED_TRACE(duringTheRetry ? "the end comes while the retried save flushes" : "the end comes while room is made");
        QDir(folder()).removeRecursively();
        writeScenes({QStringLiteral("一")});
        std::thread writer;
        const std::thread::id testThread = std::this_thread::get_id();
        std::promise<void> endsNow;
        std::promise<void> ended;
        const std::shared_future<void> endDone = ended.get_future().share();
        std::atomic<int> writerFlushes{0};
        QString killed;
        LayoutManager::Dependencies deps = queuedDependencies();
        deps.writer = [&writer](Task task) { writer = std::thread(std::move(task)); };
        deps.makeRoom = [&] {
            if (!duringTheRetry) {
                endsNow.set_value();
                EXPECT_EQ(endDone.wait_for(10s), std::future_status::ready);
            }
        };
        const FsyncHook disk([&](int) {
            if (std::this_thread::get_id() == testThread)
                return 0;
            const int flush = ++writerFlushes;
            if (flush == 1)
                return ENOSPC;
            if (duringTheRetry && flush == 2) {
                endsNow.set_value();
                EXPECT_EQ(endDone.wait_for(10s), std::future_status::ready);
            } else if (killed.isEmpty() && endDone.wait_for(0s) == std::future_status::ready) {
                // The process ends here, the end's write done, the earlier one still under way.
                killed = killedNow();
            }
            return 0;
        });
        LayoutManager s(std::move(deps));
        QStringList failures;
        QObject::connect(&s, &LayoutManager::saveFailed, [&](const QString&, const QString& reason) { failures << reason; });
        s.createScene(QStringLiteral("二"));
        scheduler.advance(LayoutManager::saveDelay);
        ASSERT_EQ(endsNow.get_future().wait_for(10s), std::future_status::ready);
        s.renameScene(s.currentSceneID(), QStringLiteral("二改"));
        s.performSave();
        ended.set_value();
        writer.join();
        tasks.runAll();
        if (killed.isEmpty())
            killed = killedNow();

        EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("二改")}));
        EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
        EXPECT_TRUE(temporaries().isEmpty());
        EXPECT_EQ(holds, 0);
        EXPECT_FALSE(s.hasPendingSave());
        EXPECT_TRUE(startOn(killed)->takeInterruptedWrites().isEmpty());
    }
}

// Another process holds the lock of the writes for a moment (its own rename): the save waits for
// it and puts the arrangement in place, not beside, and the later saves go there too.
TEST_F(LayoutSave, ALockHeldForAMomentIsWaitedFor)
{
    writeScenes({QStringLiteral("一")});
    LayoutManager s(dependencies());
    int keptAside = 0;
    QObject::connect(&s, &LayoutManager::keptAside, [&] { ++keptAside; });
    int holder = ::open(QFile::encodeName(FileWriteLock::lockPathOf(layoutPath())).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    {
        // It lets go just after the save first found it held.
        const FlockHook letsGo([&](int, int, int result, int) {
            if (result != 0 && holder >= 0)
                ::close(std::exchange(holder, -1));
        });
        s.createScene(QStringLiteral("二"));
        s.performSave();
    }
    EXPECT_EQ(holder, -1);
    s.createScene(QStringLiteral("三"));
    s.performSave();
    EXPECT_EQ(sceneNames(storedScenes()), (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
    EXPECT_EQ(keptAside, 0);
    EXPECT_TRUE(besideLayout(QStringLiteral("layout-kept-*.json")).isEmpty());
}

// The lock file every copy opens is root's (0600) and the copies an ordinary user's: the writes
// are still locked, through the folder, and nothing is said. Where the folder cannot be locked
// either (it may be written, not read), the writes go on, guarded by the look at the file alone,
// and the user is told once.
TEST_F(LayoutSave, WithNoLockOfTheWritesToBeHadTheUserIsToldOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a lock file of root's";
    struct Case {
        const char* what;
        mode_t folderMode;
        int told;
    };
    const Case cases[] = {
        {"the folder's lock had", 0777, 0},
        {"no lock to be had", 0733, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every user reaches /tmp, whatever the test's own temporary folder is.
        QTemporaryDir own(QStringLiteral("/tmp/corvanta-layout-lock-XXXXXX"));
        ASSERT_TRUE(own.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(own.path()).constData(), 0755), 0);
        const QString data = own.path() + QStringLiteral("/Corvanta");
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), c.folderMode), 0);
        const int lock = ::open(QFile::encodeName(data + QStringLiteral("/.layout.json.lock")).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ::close(lock);
        QStringList told;
        runAsOrdinaryUser([&] {
            LayoutManager::Dependencies deps = dependencies();
            deps.applicationSupportBase = own.path();
            LayoutManager s(std::move(deps));
            QObject::connect(&s, &LayoutManager::writesUnguarded, [&](const QString&, const QString& problem) { told << problem; });
            s.createScene(QStringLiteral("二"));
            s.performSave();
            s.createScene(QStringLiteral("三"));
            s.performSave();
        });
        EXPECT_EQ(told.size(), c.told) << told.join(u'\n').toStdString();
        QFile written(data + QStringLiteral("/layout.json"));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(sceneNames(decodeSceneStore(written.readAll())).last(), QStringLiteral("三"));
        ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    }
}
