#include "common/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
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

// What a test makes for the ordinary user in the temporary folder is within that user's reach: a
// run again as that user makes its home there, and a folder made by root and opened to all can be
// entered by a thread of that user's.
TEST(OrdinaryUserRerun, TheRerunMakesAHomeInTheTemporaryFolder)
{
    if (::geteuid() != 0 && !qEnvironmentVariableIsSet(kOrdinaryUserRerun))
        GTEST_SKIP() << "needs root to become another user";
    if (reranAsOrdinaryUser())
        return;
    QFile probe(QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("probe")));
    EXPECT_TRUE(probe.open(QIODevice::WriteOnly)) << probe.fileName().toStdString() << ": " << probe.errorString().toStdString();
}

TEST(OrdinaryUserRerun, AFolderOpenedToAllInTheTemporaryFolderIsReached)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to look as another user";
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QByteArray path = QFile::encodeName(made.path());
    ASSERT_EQ(::chmod(path.constData(), 0755), 0);
    runAsOrdinaryUser([&] { EXPECT_EQ(::faccessat(AT_FDCWD, path.constData(), R_OK | X_OK, AT_EACCESS), 0) << path.constData(); });
}

// TMPDIR a folder root alone may enter (made by mktemp -d, say): the two above pass all the same.
TEST(OrdinaryUserRerun, TestsForTheOrdinaryUserPassWhereTheTemporaryFolderIsRootsAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    QTemporaryDir closed;
    ASSERT_TRUE(closed.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(closed.path()).constData(), 0700), 0);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), closed.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OrdinaryUserRerun.TheRerunMakesAHomeInTheTemporaryFolder:"
                                "OrdinaryUserRerun.AFolderOpenedToAllInTheTemporaryFolderIsReached")});
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 2 tests")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}

} // namespace
} // namespace corvanta::test
