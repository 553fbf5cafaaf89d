#include "LayoutTestSupport.h"

#include "Support/FileVersion.h"
#include "common/ManualTasks.h"

#include <QFileInfo>

#include <sys/stat.h>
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

// A store whose writes go to a queue the test drains itself (the disk answers when the test says
// so), and which counts the holds it puts on the process's end.
class LayoutSave : public LayoutHarness {
protected:
    std::unique_ptr<LayoutManager> makeQueuedStore()
    {
        LayoutManager::Dependencies deps = dependencies();
        deps.writer = tasks.runner();
        deps.home = tasks.runner();
        deps.holdEnd = [this] {
            ++holds;
            return std::shared_ptr<void>(nullptr, [this](void*) { --holds; });
        };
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
    int holds = 0;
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

// The end comes while the debounced write waits for the disk: it finishes that write, then writes
// what changed after it, and leaves no temporary for the next start to find.
TEST_F(LayoutSave, TheEndFinishesTheWriteUnderWayThenWritesWhatChangedSince)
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
    struct Case {
        const char* what;
        QByteArray newest;
        bool restorable;
    };
    const Case cases[] = {
        {"written whole, not yet in place", whole, true},
        {"cut in the middle", whole.left(whole.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(support.path() + QStringLiteral("/Corvanta")).removeRecursively();
        writeScenes({QStringLiteral("一")});
        const QByteArray layoutBefore = readLayoutFile();
        const QString folder = support.path() + QStringLiteral("/Corvanta/");
        const auto put = [&](const QString& name, const QByteArray& bytes, time_t age) {
            QFile file(folder + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            const utimbuf times{::time(nullptr) - age, ::time(nullptr) - age};
            ASSERT_EQ(::utime(QFile::encodeName(folder + name).constData(), &times), 0);
        };
        put(QStringLiteral(".layout.json.older1.tmp"), QByteArray("{\"older\""), 600);
        put(QStringLiteral(".layout.json.newest2.tmp"), c.newest, 5);

        LayoutManager& s = makeStore();
        ASSERT_TRUE(s.interruptedWrite().has_value());
        EXPECT_EQ(s.interruptedWrite()->restorable, c.restorable);
        QFile kept(s.interruptedWrite()->copy);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.newest);
        EXPECT_EQ(QFileInfo(kept).fileName().left(19), QStringLiteral("layout-interrupted-"));
        EXPECT_TRUE(temporaries().isEmpty());
        EXPECT_EQ(readLayoutFile(), layoutBefore);
    }

    // A start after a clean end finds nothing to tell.
    EXPECT_FALSE(makeStore().interruptedWrite().has_value());
}
