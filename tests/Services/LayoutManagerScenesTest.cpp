/*
 * Checks how the layout store handles scenes: creating them with the first free numbered name,
 * switching, duplicating, renaming and deleting, and backing up to and restoring from files. A
 * fixture derived from the layout harness builds the store through `makeStore` or
 * `storeWithPages`. It then reads back scene names, writes raw backup bytes and builds a backup
 * path inside the support folder. Each test drives the public calls and checks three things: the
 * resulting scenes and working layout, the Chinese log lines, and whether a save is pending.
 * Failing restores and backups are expected to leave every scene, the current id and the
 * pending-save flag as they were.
 */
#include "LayoutTestSupport.h"

#include "common/LogCapture.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

using Pages = QList<QStringList>;

// Adds to the layout harness the helpers these scene tests share, all working on the harness's
// `store` and its support folder.
class LayoutScenes : public LayoutHarness {
protected:
    // Reads names from `store->scenes()` in stored order, so expectations also check where a new
    // or duplicated scene was inserted.
    QStringList sceneNames() const
    {
        QStringList names;
        for (const TilehallScene& scene : store->scenes())
            names << scene.name;
        return names;
    }
    // Every backup in these tests goes to one file in the support folder, so each write replaces
    // the last one.
    QString backupPath() const { return support.path() + QStringLiteral("/backup.json"); }
    // Writes raw bytes so restores can be fed files the store did not make itself.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // A failed ASSERT here returns only from this helper, so the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

} // namespace

// Unnamed and blank-named scenes take the lowest unused number: with 1 and 3 taken, the first gets
// 2 and the next gets 4. Given names are trimmed, and each new scene becomes current with one
// empty page.
TEST_F(LayoutScenes, CreateNamesWithTheFirstFreeNumber)
{
    LayoutManager& s = makeStore();
    LogCapture log;
    // Renaming the starting scene first makes number 1 taken, so numbering cannot begin at 1.
    s.renameScene(s.currentSceneID(), QStringLiteral("场景 1"));
    s.createScene(QStringLiteral("场景 3"));
    s.createScene();
    // Whitespace only counts as no name, so this scene is numbered too.
    s.createScene(QStringLiteral(" \t"));
    const QUuid id = s.createScene(QStringLiteral("  Work  "));
    EXPECT_EQ(sceneNames(), (QStringList{"场景 1", "场景 3", "场景 2", "场景 4", "Work"}));
    EXPECT_EQ(s.currentSceneID(), id);
    ASSERT_EQ(s.layout().pages.size(), 1);
    EXPECT_TRUE(s.layout().pages[0].entries.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("阶段62：新建场景 — 「Work」")));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段62：重命名场景 — 「场景 1」")));
}

// Creating a scene stores the working edits of the scene being left, so switching back shows them.
// Switching to an unknown id, or to the scene already current, does nothing and logs nothing.
TEST_F(LayoutScenes, SwitchingKeepsEachScenesEdits)
{
    LayoutManager& s = storeWithPages({page({app(QStringLiteral("A")), app(QStringLiteral("B"))})});
    const QUuid first = s.currentSceneID();
    // A destination index past the end puts A last.
    s.moveEntry({0, 0}, {0, 9});
    const QUuid second = s.createScene(QStringLiteral("Two"));
    LogCapture log;
    s.switchScene(first);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"B", "A"}}));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段62：切换场景 — 「S」（共 2 个）")));
    s.switchScene(QUuid::createUuid());
    s.switchScene(first);
    // The unknown id and the repeat switch to `first` added no second switch line.
    EXPECT_EQ(log.count(QStringLiteral("切换场景")), 1);
    s.switchScene(second);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{}}));
}

// Duplicating copies the working layout, including edits not yet written into the source scene.
// The copy goes right after the source, named with the copy suffix, and becomes current. Page ids
// are shared with the source's pages.
TEST_F(LayoutScenes, DuplicateCopiesTheWorkingLayoutRightAfterTheSource)
{
    LayoutManager& s = storeWithPages({page({app(QStringLiteral("A")), app(QStringLiteral("B"))})});
    const QUuid first = s.currentSceneID();
    s.createScene(QStringLiteral("Last"));
    s.switchScene(first);
    s.moveEntry({0, 0}, {0, 9}); // not synced into the scene yet
    LogCapture log;
    const std::optional<QUuid> copy = s.duplicateScene();
    ASSERT_TRUE(copy);
    EXPECT_EQ(sceneNames(), (QStringList{"S", "S 副本", "Last"}));
    EXPECT_EQ(s.currentSceneID(), *copy);
    EXPECT_EQ(pageNames(s.scenes()[1].layout), (Pages{{"B", "A"}}));
    EXPECT_EQ(s.scenes()[1].layout.pages[0].id, s.scenes()[0].layout.pages[0].id);
    EXPECT_TRUE(log.contains(QStringLiteral("阶段62：复制场景 — 「S」→「S 副本」")));
    // An unknown id yields an empty optional, not a copy.
    EXPECT_FALSE(s.duplicateScene(QUuid::createUuid()));
}

// The last scene cannot be deleted. Renames to the same name, to a blank name or of an unknown id
// change nothing, log nothing and schedule no save.
TEST_F(LayoutScenes, RenameAndDelete)
{
    LayoutManager& s = makeStore();
    const QUuid only = s.currentSceneID();
    EXPECT_FALSE(s.deleteScene(only));
    LogCapture log;
    // The starting scene already carries this name, so this rename is a no-op.
    s.renameScene(only, QStringLiteral("默认"));
    s.renameScene(only, QStringLiteral("   "));
    s.renameScene(QUuid::createUuid(), QStringLiteral("X"));
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_FALSE(s.hasPendingSave());

    const QUuid second = s.createScene(QStringLiteral("Two"));
    s.createScene(QStringLiteral("Three"));
    s.switchScene(second);
    EXPECT_FALSE(s.deleteScene(QUuid::createUuid()));
    // After deleting the current scene, this case expects the current id to be the starting scene.
    EXPECT_TRUE(s.deleteScene(second));
    EXPECT_EQ(sceneNames(), (QStringList{"默认", "Three"}));
    EXPECT_EQ(s.currentSceneID(), only);
    EXPECT_TRUE(log.contains(QStringLiteral("阶段62：删除场景 — 「Two」（剩 2 个）")));
}

// A backup holds every scene and the current id. Restoring it into another store replaces that
// store's scenes, selects the saved current scene and schedules a save.
TEST_F(LayoutScenes, BackupThenRestoreBringsBackScenesAndCurrent)
{
    LayoutManager& s = storeWithPages({page({app(QStringLiteral("A"))})});
    s.createScene(QStringLiteral("Two"));
    const QUuid current = s.createScene(QStringLiteral("Three"));
    // Both calls return an error optional, so an empty result means success.
    ASSERT_FALSE(s.backupLayout(backupPath()));

    LayoutManager& t = makeStore(); // reads the layout file as first written: scene S alone
    EXPECT_EQ(sceneNames(), QStringList{"S"});
    LogCapture log;
    ASSERT_FALSE(t.restoreLayout(backupPath()));
    EXPECT_EQ(sceneNames(), (QStringList{"S", "Two", "Three"}));
    EXPECT_EQ(t.currentSceneID(), current);
    EXPECT_EQ(pageNames(t.scenes()[0].layout), (Pages{{"A"}}));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段62：恢复备份 — 共 3 个场景，当前「Three」")));
    EXPECT_TRUE(t.hasPendingSave());
}

// A plain single-layout file, not a scene store, restores as one scene named with the default name
// holding that layout.
TEST_F(LayoutScenes, RestoreOfAnOlderSingleLayoutFile)
{
    LayoutManager& s = makeStore();
    writeFile(backupPath(), encodeLayout(TilehallLayout{{page({app(QStringLiteral("A"))})}, {}}));
    ASSERT_FALSE(s.restoreLayout(backupPath()));
    EXPECT_EQ(sceneNames(), QStringList{"默认"});
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"A"}}));
}

// Three unparseable inputs all give domain Corvanta, code 1 and the same parse message: a scene
// store whose current id names none of its scenes, JSON without the expected fields, and non-JSON.
// A missing file gives a read message instead. None of them changes the scenes or schedules a
// save.
TEST_F(LayoutScenes, RestoreOfABadFileLeavesEverythingAsItWas)
{
    const TilehallScene orphan{QUuid::createUuid(), QStringLiteral("O"), {{page({})}, {}}};
    const QList<QByteArray> bad = {encodeSceneStore(SceneStore{QUuid::createUuid(), {orphan}}),
                                   QByteArray("{\"hello\":1}"), QByteArray("garbage")};
    LayoutManager& s = storeWithPages({page({app(QStringLiteral("A"))})});
    const QUuid current = s.currentSceneID();
    for (const QByteArray& bytes : bad) {
        writeFile(backupPath(), bytes);
        const std::optional<LayoutFileError> error = s.restoreLayout(backupPath());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QStringLiteral("Corvanta"));
        EXPECT_EQ(error->code, 1);
        EXPECT_EQ(error->message, QStringLiteral("无法解析备份文件“") + backupPath() + QStringLiteral("”（不是有效的布局或场景备份）"));
    }
    const QString missingPath = support.path() + QStringLiteral("/missing.json");
    const std::optional<LayoutFileError> missing = s.restoreLayout(missingPath);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message, QStringLiteral("无法读取备份文件“") + missingPath + QStringLiteral("”：文件不存在"));
    EXPECT_EQ(s.currentSceneID(), current);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"A"}}));
    EXPECT_FALSE(s.hasPendingSave());
}

// The user reads in Chinese what failed, on which file and why; the system's English never shows.
TEST_F(LayoutScenes, BackupThatCannotBeWrittenSaysWhyInChinese)
{
    // The plain file makes a path that goes through it fail with ENOTDIR.
    LayoutManager& s = makeStore();
    writeFile(support.path() + QStringLiteral("/plain-file"), "x");
    const struct {
        QString path;
        int code;
        QString reason;
    } cases[] = {
        {support.path() + QStringLiteral("/no/such/folder/b.json"), ENOENT, QStringLiteral("文件夹不存在")},
        {support.path() + QStringLiteral("/plain-file/b.json"), ENOTDIR, QStringLiteral("路径中有一项不是文件夹")},
    };
    for (const auto& c : cases) {
        // The error code carries the system errno, while the message replaces the system text with
        // a Chinese reason.
        const std::optional<LayoutFileError> error = s.backupLayout(c.path);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->message, QStringLiteral("无法写入备份文件“") + c.path + QStringLiteral("”：") + c.reason);
    }
    EXPECT_FALSE(s.hasPendingSave());
}

// Records the order of signals. A move emits layoutChanged once for removing and once for
// inserting. Creating a scene emits scenesChanged twice, then currentSceneIDChanged, then
// layoutChanged. Config and the current id are reachable through the Qt property system.
TEST_F(LayoutScenes, ObserversSeeEveryPublishedChange)
{
    LayoutManager& s = storeWithPages({page({app(QStringLiteral("A")), app(QStringLiteral("B"))})});
    QStringList seen;
    QObject::connect(&s, &LayoutManager::layoutChanged, [&seen] { seen << QStringLiteral("layout"); });
    QObject::connect(&s, &LayoutManager::scenesChanged, [&seen] { seen << QStringLiteral("scenes"); });
    QObject::connect(&s, &LayoutManager::currentSceneIDChanged, [&seen] { seen << QStringLiteral("current"); });
    QObject::connect(&s, &LayoutManager::configChanged, [&seen] { seen << QStringLiteral("config"); });

    s.moveEntry({0, 0}, {0, 1}); // removal and insertion
    EXPECT_EQ(seen, (QStringList{"layout", "layout"}));
    seen.clear();
    s.createScene(QStringLiteral("Two"));
    EXPECT_EQ(seen, (QStringList{"scenes", "scenes", "current", "layout"}));

    LayoutConfig config = s.config();
    config.rows = 3;
    // Setting through the property system must reach the same setter that emits configChanged.
    s.setProperty("config", QVariant::fromValue(config));
    EXPECT_EQ(s.property("config").value<LayoutConfig>().rows, 3);
    EXPECT_EQ(s.property("currentSceneID").toUuid(), s.currentSceneID());
    EXPECT_TRUE(seen.endsWith(QStringLiteral("config")));
}

// A restore file typed in the dialog may name a device that never ends or a pipe nobody writes
// to: it is refused at once, unread, and the scenes stay.
TEST_F(LayoutScenes, RestoreFromSomethingThatIsNotARegularFileIsRefusedUnread)
{
    // The symlink, the FIFO and /dev/zero itself are each refused before any read. Reading one
    // could block or never reach an end. Scenes, layout and pending save stay untouched.
    LayoutManager& s = storeWithPages({page({app(QStringLiteral("A"))})});
    const QString zero = support.path() + QStringLiteral("/zero.json");
    const QString pipe = support.path() + QStringLiteral("/pipe.json");
    // A link to a device under a .json name shows the check looks at the target, not the path's
    // name.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zero).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : {zero, pipe, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<LayoutFileError> error = s.restoreLayout(path);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QStringLiteral("Corvanta"));
        EXPECT_EQ(error->message, QStringLiteral("所选项目“") + path + QStringLiteral("”不是普通文件，未读取"));
        EXPECT_EQ(sceneNames(), QStringList{"S"});
        EXPECT_EQ(pageNames(s.layout()), (Pages{{"A"}}));
        EXPECT_FALSE(s.hasPendingSave());
    }
}
