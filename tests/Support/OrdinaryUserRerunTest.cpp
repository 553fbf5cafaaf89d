#include "common/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::test {
namespace {

TEST(OrdinaryUserRerun, TheBodyRunsWithTheOrdinaryUsersIdsAndNoGroups)
{
    if (::geteuid() != 0 && !qEnvironmentVariableIsSet(kOrdinaryUserRerun))
        GTEST_SKIP() << "needs root to become another user";
    if (reranAsOrdinaryUser())
        return;
    uid_t real, effective, saved;
    ::getresuid(&real, &effective, &saved);
    EXPECT_EQ(real, 65534u);
    EXPECT_EQ(effective, 65534u);
    EXPECT_EQ(saved, 65534u);
    EXPECT_EQ(::getgid(), 65534u);
    EXPECT_EQ(::getgroups(0, nullptr), 0);
}

// A checkout under /root, or in a folder made by mktemp -d, lies where the ordinary user may not
// enter: the rerun must still start there. The test program is linked into such a folder and runs
// the test above from it.
TEST(OrdinaryUserRerun, StartsFromAFolderTheOrdinaryUserCannotEnter)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    QTemporaryDir closed(QStringLiteral(CORVANTA_BINARY_DIR "/closed-XXXXXX"));
    ASSERT_TRUE(closed.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(closed.path()).constData(), 0700), 0);
    const QString program = closed.filePath(QStringLiteral("tests"));
    // A link costs nothing where the build folder allows it; a copy elsewhere.
    if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(), QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    }

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, {QStringLiteral("--gtest_filter=OrdinaryUserRerun.TheBodyRunsWithTheOrdinaryUsersIdsAndNoGroups")});
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}

} // namespace
} // namespace corvanta::test
