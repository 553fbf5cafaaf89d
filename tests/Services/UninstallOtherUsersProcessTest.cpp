// A copy of the application run by another user, which this user cannot end: the bundle stays
// whole, and the sheet and the error name what runs. The fixture is built by root and looked at by
// an ordinary user (uid 65534) on a thread with that user's ids, through a process table laid out
// like /proc.
#include "UninstallTestKit.h"
#include "common/FileDigests.h"
#include "common/FileOwners.h"
#include "common/LogCapture.h"

#include <unistd.h>

using namespace corvanta;
using namespace corvanta::Uninstall;
using namespace corvanta::test;

namespace {

constexpr quint32 kNobody = 65534;
constexpr quint32 kStranger = 43210; // no name in the user database

using UninstallOtherUsersProcessTest = UninstallFixture;

} // namespace

// Root's or another user's process runs Foo.app/Contents/MacOS/Foo and writes into the bundle. Its
// executable cannot be read by this user, its command line can. With no administrator route the
// plan locks the bundle out naming the process; an execution asked for the bundle anyway keeps
// every file of it and says why in Chinese; the chosen leftovers alone go.
TEST_F(UninstallOtherUsersProcessTest, AnInstanceThisUserCannotEndKeepsTheBundleWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to build a tree for another user and look at it as that user";
    env.admin = nullptr;
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), home + QStringLiteral("/Applications"),
                            QStringLiteral("Foo"));
    const QString executable = foo.path() + QStringLiteral("/Contents/MacOS/Foo");
    file(foo.path() + QStringLiteral("/Contents/Resources/Foo.icns"), 90);
    file(foo.path() + QStringLiteral("/Contents/Resources/logs/today.log"), 40);
    const QString prefs = lib("Preferences/com.acme.foo.plist");
    file(prefs);
    chownTree(home, kNobody);

    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    ASSERT_TRUE(QFile::setPermissions(proc.path(), QFileDevice::Permissions(0x7755)));
    const QString process = proc.path() + QStringLiteral("/4242");
    writeFile(process + QStringLiteral("/cmdline"), QFile::encodeName(executable) + QByteArray("\0--verbose\0", 11));
    writeFile(process + QStringLiteral("/status"), "Name:\tFoo\nUid:\t43210\t43210\t43210\t43210\nGid:\t43210\t43210\t43210\t43210\n");
    env.running = std::make_shared<ProcRunningApplications>(proc.path());

    const auto before = fileDigests({foo.path()});
    ASSERT_GE(before.size(), 4);
    runAsOrdinaryUser([&] {
        const UninstallPlan plan = planFor(foo);
        ASSERT_TRUE(plan.appKeptReason.has_value());
        ASSERT_FALSE(plan.permissionIssues.isEmpty());
        const PermissionIssue& issue = plan.permissionIssues.first();
        EXPECT_EQ(issue.title, QStringLiteral("无法删除应用本体"));
        for (const QString& said : {*plan.appKeptReason, issue.detail}) {
            EXPECT_TRUE(said.contains(QStringLiteral("进程 4242")) && said.contains(QString::number(kStranger))
                        && said.contains(executable))
                << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("输入密码即可继续"))) << said.toStdString();
        }

        LogCapture log;
        const UninstallOutcome outcome = run(plan, true);
        ASSERT_TRUE(outcome.error);
        const QString told = outcome.error->description();
        EXPECT_TRUE(told.startsWith(QStringLiteral("应用删除失败：进程 4242")) && told.contains(executable)) << told.toStdString();
        EXPECT_FALSE(outcome.result.appPartlyRemoved);
        EXPECT_TRUE(fileDigests({foo.path()}) == before);
        EXPECT_TRUE(exists(prefs));
        EXPECT_TRUE(log.contains(QStringLiteral("Uninstall: app bundle kept whole — ")));
        EXPECT_FALSE(log.contains(QStringLiteral("Uninstall: app deleted")));

        // Confirmed as the sheet offers it: the chosen leftovers alone.
        const UninstallOutcome leftovers = run(plan, false);
        EXPECT_FALSE(leftovers.error);
        EXPECT_FALSE(exists(prefs));
    });
    EXPECT_TRUE(fileDigests({foo.path()}) == before);
}

// However many copies others run, the sheet names the first three and how many there are, and an
// execution asked for the bundle keeps it without signalling any of them; the user's own copy is
// still asked to quit.
TEST_F(UninstallOtherUsersProcessTest, ManyCopiesAreNamedByTheFirstAndCounted)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString executable = foo.path() + QStringLiteral("/Contents/MacOS/Foo");
    for (qint64 pid = 501; pid <= 505; ++pid)
        running->othersRun << ProcessOutOfReach{pid, QStringLiteral("root"), executable};
    running->alive = {42};

    const UninstallPlan plan = planFor(foo);
    ASSERT_TRUE(plan.appKeptReason.has_value());
    EXPECT_TRUE(plan.appKeptReason->startsWith(QStringLiteral("进程 501（由用户 root 运行：") + executable
                                               + QStringLiteral("）、进程 502（由用户 root 运行：")))
        << plan.appKeptReason->toStdString();
    EXPECT_TRUE(plan.appKeptReason->contains(QStringLiteral("）、进程 503（")));
    EXPECT_FALSE(plan.appKeptReason->contains(QStringLiteral("进程 504")));
    EXPECT_TRUE(plan.appKeptReason->contains(QStringLiteral(" 等 5 项仍在运行，当前用户无法结束它们")))
        << plan.appKeptReason->toStdString();

    const UninstallOutcome outcome = run(plan, true);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(exists(foo.path() + QStringLiteral("/Contents/Info.plist")));
    EXPECT_TRUE(running->terminated.isEmpty() && running->forced.isEmpty());
    EXPECT_FALSE(run(plan, false).error);
    EXPECT_EQ(running->terminated, QList<qint64>({42}));
    EXPECT_TRUE(exists(executable));
}
