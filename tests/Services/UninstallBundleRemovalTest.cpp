// The bundle goes whole or not at all, and an uninstall cut short by the program's end leaves the
// application in place, to be uninstalled again with what is left. The fixture is built by root and
// judged for an ordinary user (uid 65534) through the credentials the uninstaller is given.
#include "Services/UninstallAdminCheck.h"
#include "Services/UninstallExecution.h"
#include "UninstallTestKit.h"
#include "common/FileDigests.h"
#include "common/FileOwners.h"
#include "common/ImmutableMark.h"
#include "common/LogCapture.h"


#include <iostream>

#include <unistd.h>

using namespace corvanta;
using namespace corvanta::Uninstall;
using namespace corvanta::test;

namespace {

constexpr quint32 kNobody = 65534;

// Every file below `folders`, by path, with a digest of its bytes.
QMap<QString, QByteArray> digests(const QStringList& folders)
{
    return corvanta::test::fileDigests(folders);
}

SafeFiles::RemoveOutcome denied(quint64 removed = 0)
{
    SafeFiles::RemoveOutcome out;
    out.status = SafeFiles::RemoveOutcome::Status::failed;
    out.error = EACCES;
    out.removedEntries = removed;
    return out;
}

class UninstallBundleRemovalTest : public UninstallFixture {
protected:
    void TearDown() override
    {
        for (const QString& fixed : std::as_const(immutable))
            setImmutable(fixed, false);
        UninstallFixture::TearDown();
    }
    void asOrdinaryUser() { env.credentials = SafeFiles::Credentials{kNobody, {kNobody}}; }
    QStringList immutable;
};

} // namespace

// However the bundle is kept from this user (the folder it lies in, a folder of root's at any depth
// inside it, an immutable file, a sticky folder), with no administrator route nothing of it goes:
// the plan locks it out naming what stands in the way, and an execution asked for it anyway
// (the plan made before the cause came) keeps every file of it and of its neighbour.
TEST_F(UninstallBundleRemovalTest, ABundleThisUserMayNotRemoveIsNeverEmptied)
{
    asOrdinaryUser();
    env.admin = nullptr;
    const QString own = home + QStringLiteral("/Applications");
    struct Case {
        const char* name;
        QString folder;                                  // where Foo.app lies
        std::function<QString(const QString& bundle)> lock; // locks it; returns what stands in the way
        RemovalBlocker::Cause cause;
    };
    const Case cases[] = {
        {"application folder of root's", sys(QStringLiteral("Applications")),
         [&](const QString& bundle) {
             chownTree(bundle, kNobody);
             return sys(QStringLiteral("Applications"));
         },
         RemovalBlocker::Cause::folderLocked},
        {"Frameworks of root's in the user's own folder", own,
         [&](const QString& bundle) {
             chownTree(own, kNobody);
             const QString frameworks = bundle + QStringLiteral("/Contents/Frameworks");
             file(frameworks + QStringLiteral("/Core.framework/Core"), 700);
             chownTree(frameworks, 0);
             return frameworks;
         },
         RemovalBlocker::Cause::folderLocked},
        {"a folder of root's deep inside", own,
         [&](const QString& bundle) {
             const QString deep = bundle + QStringLiteral("/Contents/Resources/a/b/c");
             file(deep + QStringLiteral("/data"), 70);
             chownTree(own, kNobody);
             chownTree(deep, 0);
             return deep;
         },
         RemovalBlocker::Cause::folderLocked},
        {"an immutable file", own,
         [&](const QString& bundle) {
             chownTree(own, kNobody);
             const QString icon = bundle + QStringLiteral("/Contents/Resources/Foo.icns");
             file(icon, 90);
             if (!setImmutable(icon, true))
                 return QString();
             immutable << icon;
             return icon;
         },
         RemovalBlocker::Cause::fixedFlag},
        {"a sticky folder, the bundle another's", own,
         [&](const QString&) {
             EXPECT_TRUE(QFile::setPermissions(own, QFileDevice::Permissions(0x7777)));
             EXPECT_EQ(::chmod(QFile::encodeName(own).constData(), 01777), 0);
             return own;
         },
         RemovalBlocker::Cause::stickyFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(own).removeRecursively();
        QDir(sys(QStringLiteral("Applications"))).removeRecursively();
        folder(own);
        folder(sys(QStringLiteral("Applications")));
        const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), c.folder, QStringLiteral("Foo"));
        const AppItem bar = app(QStringLiteral("Bar"), QStringLiteral("com.acme.bar"), c.folder, QStringLiteral("Bar"));
        file(foo.path() + QStringLiteral("/Contents/PkgInfo"), 8);
        file(lib("Preferences/com.acme.foo.plist"));
        const QString inTheWay = c.lock(foo.path());
        if (inTheWay.isEmpty()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": the file system keeps no immutable marks\n";
            continue;
        }
        EXPECT_EQ(removalBlocker(foo.path(), env), (RemovalBlocker{inTheWay, c.cause}));

        const UninstallPlan plan = planFor(foo);
        ASSERT_TRUE(plan.appKeptReason.has_value());
        EXPECT_TRUE(plan.appKeptReason->contains(inTheWay)) << plan.appKeptReason->toStdString();
        ASSERT_FALSE(plan.permissionIssues.isEmpty());
        EXPECT_EQ(plan.permissionIssues.first().title, QStringLiteral("无法取得管理员授权"));
        EXPECT_TRUE(plan.permissionIssues.first().detail.contains(inTheWay));
        EXPECT_TRUE(plan.permissionIssues.first().detail.contains(QStringLiteral("因此无法删除应用本体")));

        const auto before = digests({foo.path(), bar.path()});
        ASSERT_GE(before.size(), 5);
        LogCapture log;
        const UninstallOutcome outcome = run(plan, true);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->error, EACCES);
        EXPECT_TRUE(outcome.error->reason.contains(inTheWay));
        EXPECT_EQ(digests({foo.path(), bar.path()}), before);
        EXPECT_TRUE(exists(lib("Preferences/com.acme.foo.plist")));
        EXPECT_TRUE(running->terminated.isEmpty() && admin->calls.isEmpty());
        EXPECT_FALSE(log.contains(QStringLiteral("Uninstall: app deleted")));

        // Confirmed as the sheet offers it: the chosen leftovers alone.
        const UninstallOutcome leftovers = run(plan, false);
        EXPECT_FALSE(leftovers.error);
        EXPECT_FALSE(exists(lib("Preferences/com.acme.foo.plist")));
        EXPECT_EQ(digests({foo.path(), bar.path()}), before);
        for (const QString& fixed : std::as_const(immutable))
            setImmutable(fixed, false);
        immutable.clear();
        ::chmod(QFile::encodeName(own).constData(), 0755);
    }
}

// Nothing in the way: nothing is reported, root's own marks hold for root too.
TEST_F(UninstallBundleRemovalTest, ARemovableBundleHasNoBlockerAndGoesLast)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    file(lib("Preferences/com.acme.foo.plist"));
    EXPECT_EQ(removalBlocker(foo.path(), env), std::nullopt);
    const UninstallPlan plan = planFor(foo);
    EXPECT_FALSE(plan.appKeptReason.has_value());
    EXPECT_EQ(recheckBundle(plan, true, env, manager().guard(), AdminRoute(env)).route, BundleRoute::plain);
    EXPECT_EQ(recheckBundle(plan, false, env, manager().guard(), AdminRoute(env)).route, BundleRoute::kept);

    QStringList order;
    env.remove = [&order](const QString& path, std::optional<SafeFiles::Identity> expected) {
        order << path;
        return SafeFiles::removeNoFollow(path, expected);
    };
    const UninstallOutcome outcome = run(plan);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(order, QStringList({lib("Preferences/com.acme.foo.plist"), foo.path()}));
}

// The end asked for while a large leftover goes: the removal stops between two files, says what it
// left, and keeps the application whole, in the grid; uninstalling it again removes the rest.
// Asked for before the start, nothing is touched at all.
TEST_F(UninstallBundleRemovalTest, AnUninstallCutShortLeavesTheApplicationToBeUninstalledAgain)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    for (int i = 0; i < 200; ++i)
        file(lib(QStringLiteral("Caches/com.acme.foo/") + QString::number(i)));
    file(lib("Preferences/com.acme.foo.plist"));
    dock->tiles = QVariantList{QVariantMap{
        {QStringLiteral("tile-data"), QVariantMap{{QStringLiteral("bundle-identifier"), QStringLiteral("com.acme.foo")}}}}};
    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 2);

    int asks = 0;
    bool ending = false;
    env.stopRequested = [&] { return ending || ++asks > 60; };
    {
        // The pass on its own: the first leftover stops part-way, the second is not begun.
        UninstallManager m(env);
        const LeftoverPass pass = removeLeftovers(plan, env, m.guard(), AdminRoute(env));
        EXPECT_TRUE(pass.stopped);
        ASSERT_EQ(pass.outcomes.size(), 2);
        EXPECT_EQ(pass.outcomes.at(0).status, ItemOutcome::Status::stopped);
        EXPECT_EQ(pass.outcomes.at(1).status, ItemOutcome::Status::skipped);
        const int left = int(QDir(lib("Caches/com.acme.foo")).entryList(QDir::Files).size());
        EXPECT_GT(left, 0);
        EXPECT_LT(left, 200);
    }
    asks = 0;
    LogCapture log;
    const UninstallOutcome outcome = run(planFor(foo));
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.result.stopped);
    EXPECT_FALSE(outcome.result.appDeleted);
    EXPECT_TRUE(exists(foo.path() + QStringLiteral("/Contents/Info.plist")));
    EXPECT_TRUE(exists(foo.path() + QStringLiteral("/Contents/MacOS/Foo")));
    EXPECT_TRUE(exists(lib("Preferences/com.acme.foo.plist")));
    EXPECT_TRUE(admin->calls.isEmpty());
    EXPECT_EQ(dock->writes, 0);
    const QStringList told = log.messages().filter(QStringLiteral("卸载被终止"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("卸载被终止 — 程序正在退出，以下项目未删除：")));
    for (const QString& path : {lib("Caches/com.acme.foo"), lib("Preferences/com.acme.foo.plist"), foo.path()})
        EXPECT_TRUE(told.first().contains(path)) << told.first().toStdString();

    // Uninstalled again, the rest is found and goes.
    env.stopRequested = {};
    const UninstallPlan again = planFor(foo);
    EXPECT_EQ(again.residuals.size(), 2);
    const UninstallOutcome finished = run(again);
    ASSERT_FALSE(finished.error);
    EXPECT_TRUE(finished.result.appDeleted);
    EXPECT_FALSE(exists(foo.path()));
    EXPECT_FALSE(exists(lib("Caches/com.acme.foo")));
    EXPECT_FALSE(exists(lib("Preferences/com.acme.foo.plist")));
    EXPECT_EQ(dock->writes, 1);

    // The end already asked for: not even the application is quit.
    const AppItem bar = app(QStringLiteral("Bar"), QStringLiteral("com.acme.bar"));
    file(lib("Preferences/com.acme.bar.plist"));
    running->alive = {7};
    env.stopRequested = [&] { return ending; };
    ending = true;
    const UninstallOutcome none = run(planFor(bar));
    EXPECT_TRUE(none.result.stopped);
    EXPECT_TRUE(running->terminated.isEmpty());
    EXPECT_TRUE(exists(bar.path() + QStringLiteral("/Contents/Info.plist")));
    EXPECT_TRUE(exists(lib("Preferences/com.acme.bar.plist")));
}

// With the bundle going to the administrator, a leftover in a folder this user cannot write that
// was swapped for another file since the plan never reaches the helper: it stays, refused.
TEST_F(UninstallBundleRemovalTest, ASwappedLeftoverNeverReachesTheAdministrator)
{
    asOrdinaryUser();
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString prefs = lib("Preferences/com.acme.foo.plist");
    file(prefs, 40);
    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 1);
    // Another file under the same name: written beside it, then put in its place.
    file(lib("Preferences/swap"), 41);
    ASSERT_EQ(::rename(QFile::encodeName(lib("Preferences/swap")).constData(), QFile::encodeName(prefs).constData()), 0);

    const UninstallOutcome outcome = run(plan);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(admin->calls, QList<QStringList>({QStringList{foo.path()}}));
    EXPECT_EQ(QFileInfo(prefs).size(), 41);
    ASSERT_EQ(outcome.result.residualOutcomes.size(), 1);
    EXPECT_EQ(outcome.result.residualOutcomes.at(0).status, ItemOutcome::Status::refused);
    EXPECT_EQ(outcome.result.failedURLs, QList<QUrl>({QUrl::fromLocalFile(prefs)}));
}

// With the bundle going to the administrator, a leftover this user may take out of its folder but
// not empty (a read-only folder inside) is denied on its plain removal: the one call to the
// administrator, made last, carries it after the bundle. One call in all.
TEST_F(UninstallBundleRemovalTest, ALeftoverDeniedInsideJoinsTheOneAdministratorCall)
{
    asOrdinaryUser();
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString cache = lib("Caches/com.acme.foo");
    file(cache + QStringLiteral("/readonly/data"));
    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 1);
    chownTree(lib("Caches"), kNobody);
    chownTree(cache + QStringLiteral("/readonly"), 0);
    ASSERT_TRUE(userMayRemove(cache, env));
    QStringList triedPlainly;
    env.remove = [&](const QString& path, std::optional<SafeFiles::Identity>) {
        triedPlainly << path;
        return denied();
    };
    const UninstallOutcome outcome = run(plan);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(triedPlainly, QStringList({cache}));
    EXPECT_EQ(admin->calls, QList<QStringList>({QStringList{foo.path(), cache}}));
    EXPECT_EQ(outcome.result.appOutcome->status, ItemOutcome::Status::deletedAsAdmin);
    EXPECT_EQ(outcome.result.residualOutcomes.at(0).status, ItemOutcome::Status::deletedAsAdmin);

    // The administrator declines: the leftover is reported failed with the plain removal's denial.
    const AppItem bar = app(QStringLiteral("Bar"), QStringLiteral("com.acme.bar"));
    file(lib("Caches/com.acme.bar/readonly/data"));
    admin->calls.clear();
    admin->reportsSuccess = false;
    admin->deletes = false;
    const UninstallOutcome declined = run(planFor(bar));
    ASSERT_TRUE(declined.error);
    EXPECT_EQ(admin->calls.size(), 1);
    EXPECT_EQ(declined.result.failedURLs, QList<QUrl>({QUrl::fromLocalFile(lib("Caches/com.acme.bar"))}));
    EXPECT_EQ(declined.result.residualOutcomes.at(0).error, EACCES);
}

// The last steps on their own: the report counts what went (vanished items too), names failures
// but not the guard's refusals a second time, and says nothing of an end that did not come; the
// Dock loses the application's tiles only, and is left alone when it has none.
TEST_F(UninstallBundleRemovalTest, TheReportAndTheDockStepsOnTheirOwn)
{
    UninstallPlan plan;
    plan.app.name = QStringLiteral("Foo");
    plan.app.bundleIdentifier = QStringLiteral("com.acme.foo");
    plan.app.url = QUrl::fromLocalFile(sys("Applications/Foo.app"));
    LeftoverPass pass;
    const QStringList paths{lib("Caches/a"), lib("Caches/b"), lib("Caches/c"), lib("Caches/d")};
    for (const QString& path : paths) {
        ResidualItem item;
        item.url = QUrl::fromLocalFile(path);
        plan.residuals << item;
    }
    pass.outcomes = {{plan.residuals[0].url, ItemOutcome::Status::deleted, {}, 3},
                     {plan.residuals[1].url, ItemOutcome::Status::alreadyGone, {}, 0},
                     {plan.residuals[2].url, ItemOutcome::Status::refused, QStringLiteral("拒绝删除挂载点"), 0},
                     {plan.residuals[3].url, ItemOutcome::Status::failed, {}, 0, EROFS}};
    LogCapture log;
    UninstallOutcome outcome;
    reportOutcome(plan, true, pass, outcome);
    EXPECT_EQ(outcome.result.deletedCount, 2);
    EXPECT_EQ(outcome.result.failedURLs, QList<QUrl>({plan.residuals[2].url, plan.residuals[3].url}));
    EXPECT_EQ(outcome.result.residualOutcomes, pass.outcomes);
    EXPECT_FALSE(outcome.result.stopped);
    EXPECT_EQ(log.count(QStringLiteral("Uninstall: residual delete failed — ")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstall: residual delete failed — ") + paths[3] + QStringLiteral(": ")
                             + QString::fromLocal8Bit(std::strerror(EROFS))));
    EXPECT_FALSE(log.contains(QStringLiteral("卸载被终止")));
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstall: done — Foo, residuals 2 deleted / 2 failed")));

    const QVariantMap foo{{QStringLiteral("tile-data"), QVariantMap{{QStringLiteral("bundle-identifier"), QStringLiteral("com.acme.foo")}}}};
    const QVariantMap bar{{QStringLiteral("tile-data"), QVariantMap{{QStringLiteral("bundle-identifier"), QStringLiteral("com.acme.bar")}}}};
    dock->tiles = QVariantList{foo, bar, foo};
    EXPECT_TRUE(removeDockTiles(plan.app, env));
    EXPECT_EQ(dock->tiles, QVariantList{bar});
    EXPECT_EQ(dock->restarts, 1);
    EXPECT_FALSE(removeDockTiles(plan.app, env));
    EXPECT_EQ(dock->writes, 1);
    EXPECT_EQ(dock->restarts, 1);
}
