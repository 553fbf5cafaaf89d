// How the checks before a removal judge an entry they cannot look up, and a path as long as the
// system takes: as the removal itself will meet them.
#include "Platform/SafeFiles.h"
#include "common/BundleBuilder.h"
#include "common/FailingLookup.h"
#include "common/FileMarks.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::SafeFiles;
using corvanta::test::writeFile;

namespace {

class SafeFilesLookupTest : public ::testing::Test {
protected:
    void SetUp() override { root = QDir(m_dir.path()).canonicalPath(); }
    QString path(const QString& rest) const { return root + u'/' + rest; }

    QString root;

private:
    QTemporaryDir m_dir;
};

// An entry whose look-up fails for another reason than its absence (a failing disk: EIO) stands
// in the way, where it lies: the removal could not examine it either and would stop there, the
// rest of the tree gone. Only its absence lets the check pass.
TEST_F(SafeFilesLookupTest, AnEntryThatCannotBeLookedUpStandsInTheWay)
{
    for (const char* name : {"a", "broken", "z"})
        writeFile(path("tree/") + QLatin1String(name), "x");
    writeFile(path("tree/inner/broken"), "x");
    {
        const test::FailingLookup failing("broken");
        const auto inside = removalObstacle(path("tree"));
        ASSERT_TRUE(inside.has_value());
        EXPECT_EQ(inside->kind, Obstacle::Kind::unexaminable);
        EXPECT_TRUE(inside->path == path("tree/broken") || inside->path == path("tree/inner/broken")) << qPrintable(inside->path);
        EXPECT_EQ(inside->error, EIO);
        // Only this user's look-up failed: an administrator may try.
        EXPECT_TRUE(inside->rootPasses());

        // The entry itself, alone and through the memo a plan keeps.
        EntryObstacles memo;
        for (const auto& top : {entryObstacle(path("tree/broken")), memo.of(path("tree/broken"))}) {
            ASSERT_TRUE(top.has_value());
            EXPECT_EQ(top->kind, Obstacle::Kind::unexaminable);
            EXPECT_EQ(top->path, path("tree/broken"));
        }
    }
    // Looked up again, nothing is in the way; an entry that is simply gone never was.
    EXPECT_EQ(removalObstacle(path("tree")), std::nullopt);
    // Nor an entry whose very folder went.
    for (const QString& gone : {path("tree/gone"), path("no-folder/entry")}) {
        EXPECT_EQ(entryObstacle(gone), std::nullopt) << qPrintable(gone);
        EXPECT_EQ(EntryObstacles().of(gone), std::nullopt) << qPrintable(gone);
        EXPECT_EQ(removalObstacle(gone), std::nullopt) << qPrintable(gone);
    }
}

// A path of exactly PATH_MAX (4,096) bytes is more than one call of the system takes; the removal
// opens its folder and takes the entry by its name, and the checks judge it the same way: a file
// this user may remove is in nobody's way.
TEST_F(SafeFilesLookupTest, APathOfExactly4096BytesIsJudgedAsTheRemovalMeetsIt)
{
    static_assert(PATH_MAX == 4096);
    // Folders of 250 bytes, then one that makes the whole path, its file "data" included, 4,096.
    const qsizetype folderRoom = 4096 - QFile::encodeName(path("deep")).size() - qsizetype(sizeof "/data" - 1);
    QByteArrayList chain;
    qsizetype left = folderRoom;
    while (left > 256) {
        chain << QByteArray(250, 'd');
        left -= 251;
    }
    chain << QByteArray(left - 1, 'e');
    QDir().mkpath(path("deep"));
    const QByteArray folder = test::makeNestedFolders(path("deep"), chain, ::geteuid(), ::geteuid());
    ASSERT_FALSE(folder.isEmpty());
    const QString file = QFile::decodeName(folder + "/data");
    ASSERT_EQ(QFile::encodeName(file).size(), 4096);

    EXPECT_EQ(entryObstacle(file), std::nullopt);
    EXPECT_EQ(EntryObstacles().of(file), std::nullopt);

    const RemoveOutcome removed = removeNoFollow(file, std::nullopt);
    EXPECT_EQ(removed.status, RemoveOutcome::Status::removed);
    EXPECT_EQ(removeNoFollow(path("deep"), std::nullopt).status, RemoveOutcome::Status::removed);
}

} // namespace
