// The bundle goes whole or not at all, and an uninstall cut short by the program's end leaves the
// application in place, to be uninstalled again with what is left. The fixture is built by root and
// judged by the system for an ordinary user (uid 65534): the checks run on a thread with that
// user's ids.
#include "Platform/FileRead.h"
#include "Services/UninstallAdminCheck.h"
#include "Services/UninstallBundleWhole.h"
#include "Services/UninstallExecution.h"
#include "UninstallTestKit.h"
#include "common/FileDigests.h"
#include "common/FileMarks.h"
#include "common/FileOwners.h"
#include "common/LogCapture.h"
#include "common/MountNamespace.h"

#include <iostream>

#include <fcntl.h>
#include <sys/mount.h>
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

// Whether a note names `path`: a path of thousands of characters by its start and its last name.
bool names(const QString& text, const QString& path)
{
    if (path.size() < 200)
        return text.contains(path);
    return text.contains(path.left(60)) && text.contains(u'/' + path.section(u'/', -1));
}

const QString kMarkTitle = QStringLiteral("无法删除应用本体");

class UninstallBundleRemovalTest : public UninstallFixture {
protected:
    void TearDown() override
    {
        clearMarks();
        UninstallFixture::TearDown();
    }
    void clearMarks()
    {
        for (const QString& fixed : std::as_const(marked)) {
            setImmutable(fixed, false);
            setAppendOnly(fixed, false);
        }
        marked.clear();
    }
    // Marks `path` immutable (or append-only); false where this file system or user cannot.
    bool mark(const QString& path, bool appendOnly = false)
    {
        if (!(appendOnly ? setAppendOnly(path, true) : setImmutable(path, true)))
            return false;
        marked << path;
        return true;
    }
    QStringList marked;
};

// The tree on a file system in memory, where a hundred thousand folders come and go in seconds (on
// a shared disk their removal alone took minutes).
class UninstallInMemoryTest : public UninstallFixture {
protected:
    UninstallInMemoryTest() : UninstallFixture(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm") : QString()) {}
};

} // namespace

// However the bundle is kept from this user, with no administrator route nothing of it goes: the
// plan locks it out naming what stands in the way, and an execution asked for it anyway (the plan
// made before the cause came) keeps every file of it and of its neighbour, and its Dock tile; the
// chosen leftovers alone go. The check asks the system, walks raw names by descriptors and counts
// what it cannot examine as in the way.
TEST_F(UninstallBundleRemovalTest, ABundleThisUserMayNotRemoveIsNeverEmptied)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to build a tree of two owners and look at it as the other";
    env.admin = nullptr;
    const QString own = home + QStringLiteral("/Applications");
    const QString apps = sys(QStringLiteral("Applications"));
    using Cause = RemovalBlocker::Cause;
    auto inside = [](const QString& bundle, const char* rest) { return bundle + QStringLiteral("/Contents/") + QLatin1String(rest); };
    // A folder the user owns holding a file, with `mode`.
    auto folderWithMode = [&](const QString& at, mode_t mode) {
        file(at + QStringLiteral("/data"), 70);
        chownTree(at, kNobody);
        EXPECT_EQ(::chmod(QFile::encodeName(at).constData(), mode), 0);
        return at;
    };
    struct Case {
        const char* name;
        QString folder;                                     // where Foo.app lies
        std::function<QString(const QString& bundle)> lock; // locks it; what stands in the way, "" where it cannot be set up
        Cause cause;
    };
    const Case cases[] = {
        {"application folder of root's", apps,
         [&](const QString& bundle) {
             chownTree(bundle, kNobody);
             return apps;
         },
         Cause::folderLocked},
        {"an ACL denying writes on an application folder open to all", apps,
         [&](const QString& bundle) {
             chownTree(bundle, kNobody);
             EXPECT_EQ(::chmod(QFile::encodeName(apps).constData(), 0777), 0);
             return setUserAcl(apps, kNobody, ACL_READ | ACL_EXECUTE) ? apps : QString();
         },
         Cause::folderLocked},
        {"an ACL denying writes inside the bundle", own,
         [&](const QString& bundle) {
             const QString resources = inside(bundle, "Resources");
             file(resources + QStringLiteral("/Foo.icns"), 90);
             chownTree(resources, 0);
             EXPECT_EQ(::chmod(QFile::encodeName(resources).constData(), 0777), 0);
             return setUserAcl(resources, kNobody, ACL_READ | ACL_EXECUTE) ? resources : QString();
         },
         Cause::folderLocked},
        {"Frameworks of root's in the user's own folder", own,
         [&](const QString& bundle) {
             const QString frameworks = inside(bundle, "Frameworks");
             file(frameworks + QStringLiteral("/Core.framework/Core"), 700);
             chownTree(frameworks, 0);
             return frameworks;
         },
         Cause::folderLocked},
        {"a folder of root's deep inside", own,
         [&](const QString& bundle) {
             const QString deep = inside(bundle, "Resources/a/b/c");
             file(deep + QStringLiteral("/data"), 70);
             chownTree(bundle, kNobody);
             chownTree(deep, 0);
             return deep;
         },
         Cause::folderLocked},
        {"a folder readable but not searchable (0644)", own,
         [&](const QString& bundle) { return folderWithMode(inside(bundle, "Resources/en.lproj"), 0644); }, Cause::folderLocked},
        {"a folder only readable (0400)", own,
         [&](const QString& bundle) { return folderWithMode(inside(bundle, "Resources/de.lproj"), 0400); }, Cause::folderLocked},
        {"a folder that cannot be listed (0300)", own,
         [&](const QString& bundle) { return folderWithMode(inside(bundle, "Resources/fr.lproj"), 0300); }, Cause::folderLocked},
        {"a folder named in bytes that are not UTF-8, holding one of root's", own,
         [&](const QString& bundle) {
             const QByteArray path = makeNestedFolders(inside(bundle, "Resources"), {QByteArray("\xff\xfe-plugins"), "locked"}, kNobody, 0);
             return QFile::decodeName(path);
         },
         Cause::folderLocked},
        {"a folder of root's at the end of a path of more than 4,096 bytes", own,
         [&](const QString& bundle) {
             QByteArrayList chain(18, QByteArray(250, 'd'));
             chain << "locked";
             const QByteArray path = makeNestedFolders(inside(bundle, "Resources"), chain, kNobody, 0);
             EXPECT_GT(path.size(), 4096);
             return QFile::decodeName(path);
         },
         Cause::folderLocked},
        {"an immutable file", own,
         [&](const QString& bundle) {
             const QString icon = inside(bundle, "Resources/Foo.icns");
             file(icon, 90);
             return mark(icon) ? icon : QString();
         },
         Cause::fixedFlag},
        {"an append-only file", own,
         [&](const QString& bundle) {
             const QString log = inside(bundle, "Resources/events.log");
             file(log, 90);
             return mark(log, true) ? log : QString();
         },
         Cause::fixedFlag},
        {"an immutable folder above the bundle", own, [&](const QString&) { return mark(own) ? own : QString(); },
         Cause::fixedFlag},
        {"a sticky folder, the bundle another's", own,
         [&](const QString& bundle) {
             chownTree(bundle, 0);
             EXPECT_EQ(::lchown(QFile::encodeName(own).constData(), 0, 0), 0);
             EXPECT_EQ(::chmod(QFile::encodeName(own).constData(), 01777), 0);
             return own;
         },
         Cause::stickyFolder},
    };
    // By descriptors: a path longer than the system takes goes too.
    auto wipe = [&] {
        clearMarks();
        for (const QString& folder : {own, apps})
            SafeFiles::removeNoFollow(folder, std::nullopt);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wipe();
        folder(own);
        folder(apps);
        const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), c.folder, QStringLiteral("Foo"));
        const AppItem bar = app(QStringLiteral("Bar"), QStringLiteral("com.acme.bar"), c.folder, QStringLiteral("Bar"));
        file(foo.path() + QStringLiteral("/Contents/PkgInfo"), 8);
        const QString prefs = lib("Preferences/com.acme.foo.plist");
        file(prefs);
        chownTree(home, kNobody);
        const QString inTheWay = c.lock(foo.path());
        if (inTheWay.isEmpty()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": this file system or user cannot set it up\n";
            continue;
        }
        dock->tiles = QVariantList{QVariantMap{
            {QStringLiteral("tile-data"), QVariantMap{{QStringLiteral("bundle-identifier"), QStringLiteral("com.acme.foo")}}}}};
        dock->writes = 0;
        const bool rights = c.cause != Cause::fixedFlag;
        const auto before = digests({foo.path(), bar.path()});
        ASSERT_GE(before.size(), 5);
        runAsOrdinaryUser([&] {
            SCOPED_TRACE(c.name); // traces are the thread's own
            const auto blocker = removalBlocker(foo.path(), env);
            ASSERT_TRUE(blocker.has_value());
            EXPECT_EQ(blocker->path, inTheWay);
            EXPECT_EQ(blocker->cause, c.cause);

            const UninstallPlan plan = planFor(foo);
            ASSERT_TRUE(plan.appKeptReason.has_value());
            EXPECT_TRUE(names(*plan.appKeptReason, inTheWay)) << plan.appKeptReason->toStdString();
            ASSERT_FALSE(plan.permissionIssues.isEmpty());
            const PermissionIssue& issue = plan.permissionIssues.first();
            EXPECT_TRUE(names(issue.detail, inTheWay)) << issue.detail.toStdString();
            if (rights) {
                EXPECT_EQ(issue.title, QStringLiteral("无法取得管理员授权"));
                EXPECT_TRUE(issue.detail.contains(QStringLiteral("因此无法删除应用本体")));
            } else {
                // No password clears a mark: it is not worded as needing one.
                EXPECT_EQ(issue.title, kMarkTitle);
                EXPECT_TRUE(issue.detail.contains(QStringLiteral("chattr"))) << issue.detail.toStdString();
                EXPECT_FALSE(issue.detail.contains(QStringLiteral("需要管理员"))) << issue.detail.toStdString();
            }

            LogCapture log;
            const UninstallOutcome outcome = run(plan, true);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->error, rights ? EACCES : 0);
            EXPECT_TRUE(names(outcome.error->reason, inTheWay)) << outcome.error->reason.toStdString();
            asAdministrator([&] { EXPECT_TRUE(digests({foo.path(), bar.path()}) == before); }); // all of it, as root sees it
            EXPECT_TRUE(exists(prefs));
            EXPECT_TRUE(running->terminated.isEmpty() && admin->calls.isEmpty());
            EXPECT_FALSE(log.contains(QStringLiteral("Uninstall: app deleted")));
            EXPECT_EQ(dock->writes, 0); // the application stays, and so does its tile

            // Confirmed as the sheet offers it: the chosen leftovers alone.
            const UninstallOutcome leftovers = run(plan, false);
            EXPECT_FALSE(leftovers.error);
            EXPECT_FALSE(exists(prefs));
        });
        EXPECT_TRUE(digests({foo.path(), bar.path()}) == before);
    }
    wipe();
}

// Nothing in the way: nothing is reported, and the bundle goes last.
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

// A mark holds for root too: with the administrator route there, a bundle in root's folder holding
// an immutable file is not handed to the administrator, and the helper itself, run as root, refuses
// it before it touches anything.
TEST_F(UninstallBundleRemovalTest, AMarkKeepsTheAdministratorOutToo)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString icon = foo.path() + QStringLiteral("/Contents/Resources/Foo.icns");
    file(icon, 90);
    file(lib("Preferences/com.acme.foo.plist"));
    if (!mark(icon))
        GTEST_SKIP() << "this file system or user keeps no immutable marks";
    const auto before = digests({foo.path()});
    auto check = [&] {
        const UninstallPlan plan = planFor(foo);
        ASSERT_FALSE(plan.permissionIssues.isEmpty());
        EXPECT_EQ(plan.permissionIssues.first().title, kMarkTitle);
        EXPECT_FALSE(plan.permissionIssues.first().detail.contains(QStringLiteral("输入密码即可继续")));
        EXPECT_TRUE(plan.appKeptReason.has_value());
        const UninstallOutcome outcome = run(plan, true);
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->reason.contains(icon)) << outcome.error->reason.toStdString();
        EXPECT_TRUE(admin->calls.isEmpty());
    };
    // The bundle in root's folder, seen by an ordinary user: the folder alone would send it to
    // the administrator.
    runAsOrdinaryUser(check);
    check(); // and by root
    EXPECT_EQ(digests({foo.path()}), before);

    UninstallGuard guard(env);
    QString why;
    EXPECT_EQ(adminHelperDelete(QFile::encodeName(foo.path()), guard, why), AdminHelperExit::refused);
    EXPECT_TRUE(why.contains(icon)) << why.toStdString();
    EXPECT_EQ(digests({foo.path()}), before);
}

// A change of device inside the bundle (a subvolume, a mount the mount table may not list) stands
// in the way of every route: the bundle is kept whole, nobody is asked for a password, and with the
// bundle unchecked the chosen leftovers still go. A real mount inside, where one can be made, too.
TEST_F(UninstallBundleRemovalTest, AnotherFileSystemInsideTheBundleKeepsItWholeNotTheLeftovers)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString volume = foo.path() + QStringLiteral("/Contents/Resources/Volume");
    file(volume + QStringLiteral("/precious.db"), 400);
    const QString prefs = lib("Preferences/com.acme.foo.plist");
    file(prefs);
    const quint64 inode = SafeFiles::linkStat(volume)->inode;
    env.deviceOverride = [inode](quint64 device, quint64 ino) { return ino == inode ? device + 7 : device; };
    EXPECT_EQ(removalBlocker(foo.path(), env), (RemovalBlocker{volume, RemovalBlocker::Cause::otherFileSystem}));

    const UninstallPlan plan = planFor(foo);
    ASSERT_TRUE(plan.appKeptReason.has_value());
    ASSERT_FALSE(plan.permissionIssues.isEmpty());
    EXPECT_EQ(plan.permissionIssues.first().title, kMarkTitle);
    EXPECT_TRUE(plan.permissionIssues.first().detail.contains(volume));
    EXPECT_FALSE(plan.permissionIssues.first().detail.contains(QStringLiteral("需要管理员")));
    const auto before = digests({foo.path()});
    const UninstallOutcome whole = run(plan, true);
    ASSERT_TRUE(whole.error);
    EXPECT_EQ(whole.error->error, 0);
    EXPECT_TRUE(admin->calls.isEmpty());
    EXPECT_EQ(digests({foo.path()}), before);
    EXPECT_TRUE(exists(prefs));
    const UninstallOutcome leftovers = run(plan, false);
    EXPECT_FALSE(leftovers.error);
    EXPECT_FALSE(exists(prefs));
    EXPECT_EQ(digests({foo.path()}), before);

    env.deviceOverride = {};
    file(prefs);
    const NamespaceRun mounted = runInOwnMountNamespace([&]() -> std::string {
        if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m") != 0)
            return std::string("cannot mount: ") + std::strerror(errno);
        writeFile(volume + QStringLiteral("/on-the-mount"), "mounted");
        std::string failures;
        const UninstallPlan seen = planFor(foo);
        if (!seen.appKeptReason)
            failures += "the bundle is offered with a mount inside\n";
        const UninstallOutcome kept = run(seen, false);
        if (kept.error || exists(prefs))
            failures += "the chosen leftovers stayed: " + (kept.error ? kept.error->reason.toStdString() : std::string()) + "\n";
        const UninstallOutcome refused = run(seen, true);
        if (!refused.error || !exists(volume + QStringLiteral("/on-the-mount")) || !exists(foo.path() + QStringLiteral("/Contents/Info.plist")))
            failures += "the bundle or the mount was touched\n";

        // The application folder mounted read-only: found before anything goes, the leftovers too.
        ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
        const std::string apps = sys("Applications").toStdString();
        if (!bindMount(apps, apps) || ::mount(nullptr, apps.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return failures + "cannot mount read-only: " + std::strerror(errno);
        file(prefs);
        if (removalBlocker(foo.path(), env) != RemovalBlocker{sys("Applications"), RemovalBlocker::Cause::readOnlyFileSystem})
            failures += "a read-only application folder not named\n";
        const UninstallOutcome readOnly = run(planFor(foo), true);
        if (!readOnly.error || readOnly.error->error != 0 || !exists(prefs))
            failures += "a read-only application folder found only after the leftovers went\n";
        return failures;
    });
    if (!mounted.ran)
        GTEST_SKIP() << mounted.failures;
    EXPECT_EQ(mounted.failures, "");
    EXPECT_EQ(digests({foo.path()}), before);
}

// The application folder on an overlay whose upper layer is another file system (a live
// session's, a container's layout): its files report other devices than its folders. That is no
// mount inside the bundle: it is measured, offered and removed whole.
TEST_F(UninstallBundleRemovalTest, ABundleOnAnOverlayIsOneFileSystem)
{
    const QString lower = sys("lower");
    const AppItem onDisk = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), lower);
    const qint64 bytes = QFileInfo(onDisk.path() + QStringLiteral("/Contents/Info.plist")).size() + 300;
    AppItem foo = onDisk;
    foo.url = QUrl::fromLocalFile(sys("Applications/Foo.app"));
    folder(sys("scratch"));
    const NamespaceRun mounted = runInOwnMountNamespace([&]() -> std::string {
        if (std::string error = mountOverlay(lower.toStdString(), sys("scratch").toStdString(), sys("Applications").toStdString());
            !error.empty())
            return error;
        std::string failures;
        const UninstallPlan plan = planFor(foo);
        if (plan.appKeptReason)
            failures += "the bundle is kept: " + plan.appKeptReason->toStdString() + "\n";
        for (const PermissionIssue& issue : plan.permissionIssues)
            failures += "an issue: " + issue.detail.toStdString() + "\n";
        if (plan.appSize != bytes)
            failures += "measured " + std::to_string(plan.appSize) + " bytes of " + std::to_string(bytes) + "\n";
        const UninstallOutcome outcome = run(plan, true);
        if (outcome.error || !outcome.result.appDeleted || exists(foo.path()))
            failures += "not removed whole: " + (outcome.error ? outcome.error->description().toStdString() : std::string()) + "\n";
        return failures;
    });
    if (!mounted.ran || mounted.failures.starts_with("cannot mount an overlay"))
        GTEST_SKIP() << mounted.failures;
    EXPECT_EQ(mounted.failures, "");
    EXPECT_TRUE(exists(onDisk.path() + QStringLiteral("/Contents/Info.plist"))) << "the lower layer is never written";
}

// A bundle of more folders than are looked through beforehand: the sheet names the bundle and the
// bound, not the one folder the count happened to pass it at.
TEST_F(UninstallInMemoryTest, MoreFoldersThanTheBoundNamesTheBound)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QByteArray many = QFile::encodeName(foo.path() + QStringLiteral("/Contents/Resources/many"));
    ASSERT_EQ(::mkdir(many.constData(), 0755), 0);
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(::mkdir((many + "/d" + QByteArray::number(i)).constData(), 0755), 0) << i;

    const auto blocker = removalBlocker(foo.path(), env);
    EXPECT_EQ(blocker, (RemovalBlocker{foo.path(), RemovalBlocker::Cause::tooManyFolders}));
    const QString told = foo.path() + QStringLiteral(" 内的文件夹超过 100,000 个，无法事先确认能否完整删除");
    EXPECT_EQ(blocker->text(), told);
    const UninstallPlan plan = planFor(foo);
    ASSERT_TRUE(plan.appKeptReason.has_value());
    ASSERT_EQ(plan.permissionIssues.size(), 1);
    EXPECT_EQ(plan.permissionIssues.first().title, kMarkTitle);
    EXPECT_TRUE(plan.permissionIssues.first().detail.contains(told)) << plan.permissionIssues.first().detail.toStdString();
    EXPECT_FALSE(plan.permissionIssues.first().detail.contains(QStringLiteral("/many/d")));
}

// A leftover of more folders than are looked through beforehand is kept as such a bundle is: offered
// locked with the bound named, and left whole by an execution asked for it anyway.
TEST_F(UninstallInMemoryTest, ALeftoverPastTheFolderBoundIsLockedAndLeftWhole)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString cache = lib("Caches/com.acme.foo");
    const QByteArray many = QFile::encodeName(cache + QStringLiteral("/many"));
    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/many")));
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(::mkdir((many + "/d" + QByteArray::number(i)).constData(), 0755), 0) << i;
    file(cache + QStringLiteral("/first.db"));

    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 1);
    const QString told = QStringLiteral("com.acme.foo 内的文件夹超过 100,000 个，无法事先确认能否完整删除");
    EXPECT_EQ(plan.residuals.first().keptReason, told + QStringLiteral("，请先手动删除其中过深或过多的部分"));
    EXPECT_TRUE(std::any_of(plan.permissionIssues.cbegin(), plan.permissionIssues.cend(),
                            [&](const PermissionIssue& issue) { return issue.detail.startsWith(told); }));

    const UninstallOutcome outcome = run(plan, false);
    ASSERT_EQ(outcome.result.residualOutcomes.size(), 1);
    EXPECT_EQ(outcome.result.residualOutcomes.first().status, ItemOutcome::Status::failed);
    EXPECT_EQ(outcome.result.residualOutcomes.first().removedEntries, 0u);
    EXPECT_TRUE(exists(cache + QStringLiteral("/first.db")));
    EXPECT_TRUE(exists(cache + QStringLiteral("/many/d99999")));
    EXPECT_TRUE(admin->calls.isEmpty());
}

// The end asked for while the bundle is checked, before anything is deleted: nothing is quit or
// deleted, nobody is asked, and the end is told like any other that cuts an uninstall short.
TEST_F(UninstallBundleRemovalTest, AnEndDuringTheCheckIsToldAndTouchesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to look at the tree as another user";
    env.admin = nullptr;
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString prefs = lib("Preferences/com.acme.foo.plist");
    file(prefs);
    chownTree(foo.path(), kNobody);
    chownTree(home, kNobody);
    const UninstallPlan plan = planFor(foo);
    running->alive = {7};
    int asks = 0;
    env.stopRequested = [&asks] { return ++asks > 1; };
    const auto before = digests({foo.path()});
    LogCapture log;
    UninstallOutcome outcome;
    // The bundle lies in root's folder: the check alone would keep it, with an error.
    runAsOrdinaryUser([&] { outcome = run(plan, true); });
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.result.stopped);
    EXPECT_TRUE(running->terminated.isEmpty());
    EXPECT_TRUE(exists(prefs));
    EXPECT_EQ(digests({foo.path()}), before);
    const QStringList told = log.messages().filter(QStringLiteral("卸载被终止"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("卸载被终止 — 程序正在退出，以下项目未删除：")));
    EXPECT_TRUE(told.first().contains(prefs) && told.first().contains(foo.path())) << told.first().toStdString();
}

// The end asked for while the last leftover goes: the bundle's step does not start, and the
// administrator, who was to take the bundle, is not called.
TEST_F(UninstallBundleRemovalTest, OnceTheEndIsAskedTheBundleStaysAndNobodyIsAsked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to look at the tree as another user";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString prefs = lib("Preferences/com.acme.foo.plist");
    file(prefs);
    chownTree(home, kNobody);
    const UninstallPlan plan = planFor(foo);
    bool ending = false;
    QStringList triedPlainly;
    env.stopRequested = [&ending] { return ending; };
    env.remove = [&](const QString& path, std::optional<SafeFiles::Identity> expected) {
        triedPlainly << path;
        const SafeFiles::RemoveOutcome done = SafeFiles::removeNoFollow(path, expected);
        ending = true;
        return done;
    };
    LogCapture log;
    UninstallOutcome outcome;
    runAsOrdinaryUser([&] {
        ASSERT_EQ(recheckBundle(plan, true, env, manager().guard(), AdminRoute(env)).route, BundleRoute::administrator);
        outcome = run(plan, true);
    });
    EXPECT_EQ(triedPlainly, QStringList{prefs});
    EXPECT_FALSE(exists(prefs));
    EXPECT_TRUE(admin->calls.isEmpty());
    EXPECT_TRUE(exists(foo.path() + QStringLiteral("/Contents/Info.plist")));
    EXPECT_TRUE(outcome.result.stopped);
    EXPECT_FALSE(outcome.result.appDeleted);
    EXPECT_TRUE(log.contains(QStringLiteral("卸载被终止 — 程序正在退出，以下项目未删除：") + foo.path()));
}

// A copy no look-up found (root's, started through a hard link, or hidden by /proc's hidepid)
// makes a folder of its own in the bundle while this user removes it: the bundle left its place
// whole before anything went, so no application without its Info.plist stays behind. The rest,
// set aside beside it, is named and never sent to the administrator (who takes bundles where they
// are installed); it is no longer what is left of an application at the bundle's path, so it is
// not remembered as such. While root's folder is in it only an administrator may remove it, which
// is said with what is in the way; once the copy is gone, the next uninstall removes it.
TEST_F(UninstallBundleRemovalTest, AWriterNoCheckFoundLeavesNoBundleWithoutItsInfoPlist)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to write into the bundle as another user than the one removing it";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const AppItem bar = app(QStringLiteral("Bar"), QStringLiteral("com.acme.bar"));
    file(foo.path() + QStringLiteral("/Contents/Data/state"));
    env.remnantsFile = sys("state/Corvanta/uninstall-remnants.json");
    folder(sys("state/Corvanta"));
    chownTree(sys("state"), kNobody);
    chownTree(sys("Applications"), kNobody);
    chownTree(home, kNobody);
    const UninstallPlan plan = planFor(foo);
    const quint64 inode = SafeFiles::linkStat(foo.path())->inode;
    const QString aside = sys("Applications/") + QFile::decodeName(SafeFiles::setAsideName(inode));

    // The writer holds the bundle's Contents open and, once the removal is under way, makes a
    // folder of root's there.
    const int contents = ::open(QFile::encodeName(foo.path() + QStringLiteral("/Contents")).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(contents, 0);
    bool wrote = false;
    env.stopRequested = [&] {
        const bool underWay = !exists(foo.path()) || !exists(foo.path() + QStringLiteral("/Contents/Data/state"))
            || !exists(foo.path() + QStringLiteral("/Contents/Info.plist"))
            || !exists(foo.path() + QStringLiteral("/Contents/MacOS/Foo"));
        if (underWay && !wrote) {
            wrote = true;
            asAdministrator([contents] {
                ::mkdirat(contents, "Journal", 0755);
                ::close(::openat(contents, "Journal/today", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            });
        }
        return false;
    };
    LogCapture log;
    UninstallOutcome outcome;
    runAsOrdinaryUser([&] { outcome = run(plan); });
    ::close(contents);
    ASSERT_TRUE(wrote);
    EXPECT_FALSE(exists(foo.path()) && !exists(foo.path() + QStringLiteral("/Contents/Info.plist")))
        << "a bundle without its Info.plist was left in place";
    EXPECT_FALSE(exists(foo.path()));
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.result.appDeleted);
    EXPECT_FALSE(outcome.result.appPartlyRemoved);
    EXPECT_EQ(outcome.result.appSetAsidePath, aside);
    EXPECT_EQ(outcome.error->blockedAt, aside + QStringLiteral("/Contents/Journal/today"));
    EXPECT_TRUE(exists(aside + QStringLiteral("/Contents/Journal/today")));
    EXPECT_TRUE(admin->calls.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstall: app bundle set aside but not emptied — ") + aside));
    EXPECT_TRUE(exists(bar.path() + QStringLiteral("/Contents/Info.plist")));
    const auto remembered = readWholeFile(env.remnantsFile);
    ASSERT_TRUE(remembered.has_value()) << "the bundle was never remembered while it went";
    EXPECT_FALSE(remembered->contains("Foo.app")) << remembered->toStdString();
    EXPECT_TRUE(outcome.result.appSetAsideNeedsAdministrator);
    EXPECT_TRUE(outcome.result.appSetAsideKeptBy.contains(aside + QStringLiteral("/Contents/Journal")))
        << outcome.result.appSetAsideKeptBy.toStdString();

    // The copy gone, the next uninstall, of whatever application, takes what was set aside.
    SafeFiles::removeNoFollow(aside + QStringLiteral("/Contents/Journal"), std::nullopt);
    env.stopRequested = {};
    runAsOrdinaryUser([&] { outcome = run(planFor(bar)); });
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(exists(aside));
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstall: removed what an earlier uninstall set aside — ") + aside));
}

// What the administrator's helper set aside in root's application folder (its emptying stopped by
// a copy writing into it) belongs where only root may remove things: the outcome says that only an
// administrator may remove it and what is in the way, never that a later attempt of this user's
// will. What this user set aside and may remove itself (its emptying cut short by the end) is
// left to the next uninstall or start, and no longer remembered as what is left of an
// application at the bundle's path.
TEST_F(UninstallBundleRemovalTest, WhoMayRemoveWhatWasSetAsideIsSaid)
{
    env.remnantsFile = sys("state/Corvanta/uninstall-remnants.json");
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    for (int i = 0; i < 20; ++i)
        file(foo.path() + QStringLiteral("/Contents/Resources/") + QString::number(i));
    const QString aside = sys("Applications/") + QFile::decodeName(SafeFiles::setAsideName(SafeFiles::linkStat(foo.path())->inode));
    // The end comes once the bundle has left its place and a few of its files went.
    int asks = 0;
    env.stopRequested = [&] { return !exists(foo.path()) && ++asks > 5; };
    const UninstallOutcome cut = run(planFor(foo));
    EXPECT_TRUE(cut.result.stopped);
    EXPECT_EQ(cut.result.appSetAsidePath, aside);
    EXPECT_TRUE(exists(aside));
    EXPECT_TRUE(cut.result.appSetAsideKeptBy.isEmpty());
    EXPECT_FALSE(cut.result.appSetAsideNeedsAdministrator);
    const auto remembered = readWholeFile(env.remnantsFile);
    ASSERT_TRUE(remembered.has_value()) << "the bundle was never remembered while it went";
    EXPECT_FALSE(remembered->contains("Foo.app")) << remembered->toStdString();
    env.stopRequested = {};
    SafeFiles::removeNoFollow(aside, std::nullopt);

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to look at root's application folder as another user";
    const AppItem bar = app(QStringLiteral("Bar"), QStringLiteral("com.acme.bar"));
    const QString barAside = sys("Applications/") + QFile::decodeName(SafeFiles::setAsideName(SafeFiles::linkStat(bar.path())->inode));
    // The helper took the bundle out of its place, and a copy kept its emptying from the end.
    admin->deletes = false;
    admin->reportsSuccess = false;
    admin->afterwards = [&](const QString& path) {
        if (path == bar.path())
            ::rename(QFile::encodeName(path).constData(), QFile::encodeName(barAside).constData());
    };
    folder(sys("state/Corvanta"));
    chownTree(sys("state"), kNobody);
    chownTree(home, kNobody);
    LogCapture log;
    UninstallOutcome outcome;
    runAsOrdinaryUser([&] { outcome = run(planFor(bar)); });
    ASSERT_EQ(admin->calls, QList<QStringList>({QStringList{bar.path()}}));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.result.appSetAsidePath, barAside);
    EXPECT_TRUE(outcome.result.appSetAsideNeedsAdministrator);
    EXPECT_TRUE(outcome.result.appSetAsideKeptBy.contains(sys("Applications"))) << outcome.result.appSetAsideKeptBy.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Uninstall: what was set aside cannot be removed by this user — ") + barAside), 1);
}

// The name a bundle is set aside under is taken (a file, a link or a folder of someone else's
// there): the bundle stays whole in its place, and the error names that entry as what stood in
// the way, whether this user's removal met it or the administrator's helper did.
TEST_F(UninstallBundleRemovalTest, ATakenSetAsideNameIsWhatStoodInTheWayOnEitherRoute)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString aside = sys("Applications/") + QFile::decodeName(SafeFiles::setAsideName(SafeFiles::linkStat(foo.path())->inode));
    file(aside, 14);
    const auto before = digests({foo.path()});
    const UninstallOutcome plain = run(planFor(foo));
    ASSERT_TRUE(plain.error);
    EXPECT_EQ(plain.error->blockedAt, aside);
    EXPECT_EQ(plain.error->error, EEXIST);
    EXPECT_EQ(plain.error->reason, QStringLiteral("a file holds the name it is set aside under"));
    EXPECT_FALSE(plain.result.appPartlyRemoved);
    EXPECT_EQ(digests({foo.path()}), before);

    // Denied to this user, the bundle goes to the helper, which meets the same name.
    env.remove = [](const QString&, std::optional<SafeFiles::Identity>) { return denied(); };
    admin->deletes = false;
    admin->reportsSuccess = false;
    QFile::remove(aside);
    folder(aside + QStringLiteral("/someone"));
    const UninstallOutcome helped = run(planFor(foo));
    ASSERT_EQ(admin->calls.size(), 1);
    ASSERT_TRUE(helped.error);
    EXPECT_EQ(helped.error->blockedAt, aside);
    EXPECT_EQ(helped.error->reason, QStringLiteral("a folder holds the name it is set aside under"));
    EXPECT_EQ(digests({foo.path()}), before);
}

// A program that makes the bundle's path again once the bundle left it (a copy writing by path):
// the application is gone, and the folder now at its path, which the grid lists, is said and
// remembered, so that it is uninstalled in turn, in a later run too, as what is left of the
// application. On the administrator's route as on this user's.
TEST_F(UninstallBundleRemovalTest, AFolderMadeAtTheBundlesPathMeanwhileIsToldAndCanBeUninstalled)
{
    env.remnantsFile = sys("state/Corvanta/uninstall-remnants.json");
    for (const bool helper : {false, true}) {
        SCOPED_TRACE(helper ? "the administrator's route" : "this user's route");
        const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
        file(lib("Preferences/com.acme.foo.plist"));
        const auto remake = [&] {
            file(foo.path() + QStringLiteral("/Contents/Data/state"));
            return false;
        };
        if (helper) {
            env.remove = [](const QString&, std::optional<SafeFiles::Identity>) { return denied(); };
            admin->afterwards = [&](const QString& path) {
                if (path == foo.path())
                    remake();
            };
        } else {
            env.stopRequested = [&] { return !exists(foo.path()) && remake(); };
        }
        const UninstallOutcome outcome = run(planFor(foo));
        env.remove = {};
        env.stopRequested = {};
        admin->afterwards = {};
        ASSERT_FALSE(outcome.error) << outcome.error->description().toStdString();
        EXPECT_TRUE(outcome.result.appDeleted);
        EXPECT_EQ(outcome.result.appRemadeAt, foo.path());
        ASSERT_TRUE(exists(foo.path() + QStringLiteral("/Contents/Data/state")));
        EXPECT_FALSE(exists(foo.path() + QStringLiteral("/Contents/Info.plist")));
        EXPECT_EQ(QDir(sys("Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Foo.app")});

        // A later run lists it without an identifier; its delete badge is offered and it goes.
        UninstallManager later(env);
        AppItem listed = foo;
        listed.bundleIdentifier.clear();
        EXPECT_TRUE(later.acceptsForUninstall(listed));
        const UninstallPlan again = later.buildPlan(listed);
        EXPECT_EQ(again.app.bundleIdentifier, QStringLiteral("com.acme.foo"));
        // Refused whole once (this user denied, the administrator declining), it is still what is
        // left of the application, in this run and the next.
        env.remove = [](const QString&, std::optional<SafeFiles::Identity>) { return denied(); };
        admin->deletes = false;
        admin->reportsSuccess = false;
        EXPECT_TRUE(UninstallManager(env).executeUninstall(again, true).error);
        env.remove = {};
        admin->deletes = true;
        admin->reportsSuccess = true;
        EXPECT_TRUE(UninstallManager(env).acceptsForUninstall(listed));
        const UninstallOutcome removed = later.executeUninstall(again, true);
        ASSERT_FALSE(removed.error) << removed.error->description().toStdString();
        EXPECT_TRUE(removed.result.appDeleted);
        EXPECT_TRUE(removed.result.appRemadeAt.isEmpty());
        EXPECT_FALSE(exists(foo.path()));
    }
}

// On an overlay's lower layer no folder can be renamed (EXDEV): the bundle is emptied where it
// lies, everything else first, then its executable, its Info.plist last. Cut short at any point,
// what is left is still the application, listed by its Info.plist, and it still starts until its
// executable's turn.
TEST_F(UninstallBundleRemovalTest, AnEmptyingInPlaceKeepsTheInfoPlistAndTheExecutableToTheLast)
{
    const QString lower = sys("lower");
    const AppItem onDisk = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), lower);
    for (const char* rest : {"Resources/a", "Resources/b/c", "Frameworks/Core/lib", "PkgInfo", "_CodeSignature/CodeResources"})
        file(onDisk.path() + QStringLiteral("/Contents/") + QLatin1String(rest));
    file(onDisk.path() + QStringLiteral("/Icon"));
    const QString merged = sys("Applications");
    const QString bundle = merged + QStringLiteral("/Foo.app");
    const QString contents = bundle + QStringLiteral("/Contents");
    folder(sys("scratch"));
    const NamespaceRun mounted = runInOwnMountNamespace([&]() -> std::string {
        std::string failures;
        for (int stopAt = 1; stopAt < 100; ++stopAt) {
            ::umount2(QFile::encodeName(merged).constData(), MNT_DETACH);
            ::umount2(QFile::encodeName(sys("scratch")).constData(), MNT_DETACH);
            if (std::string error = mountOverlay(lower.toStdString(), sys("scratch").toStdString(), merged.toStdString()); !error.empty())
                return error;
            int asks = 0;
            const SafeFiles::RemoveOutcome out =
                removeBundleWhole(bundle, std::nullopt, {}, {}, [&asks, stopAt] { return ++asks >= stopAt; });
            const std::string at = " (stopped at ask " + std::to_string(stopAt) + ")\n";
            if (!out.setAsidePath.isEmpty())
                return "cannot mount an overlay that refuses to rename its lower folders: it renamed one";
            if (out.status == SafeFiles::RemoveOutcome::Status::removed) {
                if (exists(bundle))
                    failures += "removed, yet still there" + at;
                return stopAt > 3 ? failures : failures + "removed at once: the stops were never asked\n";
            }
            if (out.status != SafeFiles::RemoveOutcome::Status::stopped)
                failures += "not stopped: " + out.message.toStdString() + at;
            if (!exists(bundle))
                continue;
            if (!exists(contents + QStringLiteral("/Info.plist")))
                failures += "Info.plist gone while the rest is there" + at;
            const QStringList top = QDir(bundle).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            const QStringList inside = QDir(contents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            if (!exists(contents + QStringLiteral("/MacOS/Foo"))
                && (top != QStringList{QStringLiteral("Contents")} || inside != QStringList{QStringLiteral("Info.plist")}))
                failures += "the executable gone before " + (top + inside).join(u' ').toStdString() + at;
        }
        return failures + "never removed\n";
    });
    if (!mounted.ran || mounted.failures.starts_with("cannot mount"))
        GTEST_SKIP() << mounted.failures;
    EXPECT_EQ(mounted.failures, "");
    EXPECT_TRUE(exists(onDisk.path() + QStringLiteral("/Contents/Info.plist"))) << "the lower layer is never written";
}

// On an overlay's lower layer, a writer nobody found (root's) makes a folder of its own in the
// bundle while this user empties it in place: the emptying stops with the Info.plist and the
// executable still there. The application still starts, and the outcome says so, so that it
// keeps its tile; it is still that application, to be uninstalled again.
TEST_F(UninstallBundleRemovalTest, AnEmptyingInPlaceStoppedByAWriterLeavesAnApplicationThatStillStarts)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to write into the bundle as another user than the one removing it";
    const QString lower = sys("lower");
    const AppItem onDisk = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), lower);
    for (int i = 0; i < 20; ++i)
        file(onDisk.path() + QStringLiteral("/Contents/Resources/") + QString::number(i));
    chownTree(lower, kNobody);
    chownTree(home, kNobody);
    AppItem foo = onDisk;
    foo.url = QUrl::fromLocalFile(sys("Applications/Foo.app"));
    const QString resources = foo.path() + QStringLiteral("/Contents/Resources");
    folder(sys("scratch"));
    const NamespaceRun mounted = runInOwnMountNamespace([&]() -> std::string {
        if (std::string error = mountOverlay(lower.toStdString(), sys("scratch").toStdString(), sys("Applications").toStdString());
            !error.empty())
            return error;
        // The overlay's own folder is its upper layer's: this user's, as the lower one is.
        if (::chown(QFile::encodeName(sys("Applications")).constData(), kNobody, kNobody) != 0)
            return "cannot give the overlay to the user";
        bool wrote = false;
        const auto emptying = [&] { return exists(resources) && QDir(resources).entryList(QDir::Files).size() < 20; };
        env.stopRequested = [&] {
            if (!wrote && emptying()) {
                wrote = true;
                asAdministrator([&] { file(resources + QStringLiteral("/roots/journal")); });
            }
            return false;
        };
        UninstallOutcome outcome;
        runAsOrdinaryUser([&] { outcome = run(planFor(foo)); });
        std::string failures;
        auto expect = [&failures](bool held, const std::string& what) {
            if (!held)
                failures += what + "\n";
        };
        if (!outcome.result.appSetAsidePath.isEmpty())
            return "cannot mount an overlay that refuses to rename its lower folders: it renamed one";
        expect(wrote, "the writer never wrote");
        expect(outcome.error.has_value(), "no error");
        expect(outcome.result.appPartlyRemoved, "not partly removed");
        expect(outcome.result.appStillStarts, "not told that it still starts");
        expect(!outcome.result.appDeleted, "said deleted");
        for (const char* kept : {"/Contents/Info.plist", "/Contents/MacOS/Foo", "/Contents/Resources/roots/journal"})
            expect(exists(foo.path() + QLatin1String(kept)), std::string("gone: ") + kept);
        expect(emptying(), "nothing went");
        return failures;
    });
    if (!mounted.ran || mounted.failures.starts_with("cannot mount"))
        GTEST_SKIP() << mounted.failures;
    EXPECT_EQ(mounted.failures, "");
    EXPECT_TRUE(exists(onDisk.path() + QStringLiteral("/Contents/Resources/0"))) << "the lower layer is never written";
}

// A leftover this user may not take out of its folder (root's), with the administrator route
// there, goes to the administrator without a plain attempt: that would empty what it could of it.
TEST_F(UninstallBundleRemovalTest, ALeftoverTheUserMayNotTakeOutIsNeverRemovedPlainlyFirst)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to look at the tree as another user";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), home + QStringLiteral("/Applications"));
    const QString cache = sys("Library/Caches/com.acme.foo");
    file(cache + QStringLiteral("/index.db"), 60);
    chownTree(home, kNobody);
    chownTree(cache, kNobody); // the user's own, in root's folder
    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 1);
    QStringList triedPlainly;
    env.remove = [&triedPlainly](const QString& path, std::optional<SafeFiles::Identity> expected) {
        triedPlainly << path;
        return SafeFiles::removeNoFollow(path, expected);
    };
    UninstallOutcome outcome;
    runAsOrdinaryUser([&] { outcome = run(plan, true); });
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(triedPlainly, QStringList{foo.path()});
    EXPECT_EQ(admin->calls, QList<QStringList>({QStringList{cache}}));
    EXPECT_EQ(outcome.result.residualOutcomes.at(0).status, ItemOutcome::Status::deletedAsAdmin);
}

// The end asked for while a large leftover goes: the removal stops between two files, says what it
// left, and keeps the application whole, in the grid. The leftover had left its place first: what
// is left of it lies set aside, remembered, and the next uninstall removes it with the rest.
// Asked for before the start, nothing is touched at all.
TEST_F(UninstallBundleRemovalTest, AnUninstallCutShortLeavesTheApplicationToBeUninstalledAgain)
{
    env.setAsideFile = home + QStringLiteral("/.local/share/Corvanta/uninstall-set-aside.json");
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    for (int i = 0; i < 200; ++i)
        file(lib(QStringLiteral("Caches/com.acme.foo/") + QString::number(i)));
    file(lib("Preferences/com.acme.foo.plist"));
    dock->tiles = QVariantList{QVariantMap{
        {QStringLiteral("tile-data"), QVariantMap{{QStringLiteral("bundle-identifier"), QStringLiteral("com.acme.foo")}}}}};
    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 2);

    // The end comes once the removal has begun, the first file of the large leftover gone: the
    // checks before it ask too, as often as there are entries to look at. The leftover's files
    // are counted where it is and where it is set aside.
    const QString cache = lib("Caches/com.acme.foo");
    const auto setAside = [this] {
        return QDir(lib("Caches")).entryList({QStringLiteral(".corvanta-removing-*")}, QDir::Dirs | QDir::Hidden);
    };
    const auto leftoverFiles = [&] {
        qsizetype count = QDir(cache).entryList(QDir::Files).size();
        for (const QString& name : setAside())
            count += QDir(lib(QStringLiteral("Caches/") + name)).entryList(QDir::Files).size();
        return count;
    };
    bool ending = false;
    env.stopRequested = [&] { return ending || leftoverFiles() < 200; };
    {
        // The pass on its own: the first leftover stops part-way, out of its place, the second
        // is not begun.
        UninstallManager m(env);
        const LeftoverPass pass = removeLeftovers(plan, env, m.guard(), AdminRoute(env));
        EXPECT_TRUE(pass.stopped);
        ASSERT_EQ(pass.outcomes.size(), 2);
        EXPECT_EQ(pass.outcomes.at(0).status, ItemOutcome::Status::stopped);
        EXPECT_EQ(pass.outcomes.at(1).status, ItemOutcome::Status::skipped);
        EXPECT_FALSE(exists(cache));
        ASSERT_EQ(setAside().size(), 1);
        EXPECT_EQ(pass.outcomes.at(0).setAsidePath, lib(QStringLiteral("Caches/") + setAside().first()));
        const qsizetype left = leftoverFiles();
        EXPECT_GT(left, 0);
        EXPECT_LT(left, 200);
    }
    for (int i = 0; i < 200; ++i)
        file(cache + u'/' + QString::number(i));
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
    // The first pass's rest went first; the leftover is set aside anew.
    EXPECT_EQ(log.messages().filter(QStringLiteral("Uninstall: removed what an earlier uninstall set aside — ")).size(), 1);
    ASSERT_EQ(outcome.result.residualOutcomes.size(), 2);
    const QString aside = outcome.result.residualOutcomes.at(0).setAsidePath;
    EXPECT_EQ(setAside(), QStringList{aside.section(u'/', -1)});
    const QStringList told = log.messages().filter(QStringLiteral("卸载被终止"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("卸载被终止 — 程序正在退出，以下项目未删除：")));
    for (const QString& path : {aside, lib("Preferences/com.acme.foo.plist"), foo.path()})
        EXPECT_TRUE(told.first().contains(path)) << told.first().toStdString();

    // Uninstalled again, the rest is found and goes: what was set aside by the next uninstall's
    // sweep, the leftover still in its place by the plan.
    env.stopRequested = {};
    const UninstallPlan again = planFor(foo);
    EXPECT_EQ(again.residuals.size(), 1);
    const UninstallOutcome finished = run(again);
    ASSERT_FALSE(finished.error);
    EXPECT_TRUE(finished.result.appDeleted);
    EXPECT_FALSE(exists(foo.path()));
    EXPECT_FALSE(exists(lib("Caches/com.acme.foo")));
    EXPECT_TRUE(setAside().isEmpty());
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
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString prefs = lib("Preferences/com.acme.foo.plist");
    file(prefs, 40);
    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 1);
    // Another file under the same name: written beside it, then put in its place.
    file(lib("Preferences/swap"), 41);
    ASSERT_EQ(::rename(QFile::encodeName(lib("Preferences/swap")).constData(), QFile::encodeName(prefs).constData()), 0);

    UninstallOutcome outcome;
    if (!runAsOrdinaryUser([&] { outcome = run(plan); }))
        GTEST_SKIP() << "needs root to look at the tree as another user";
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(admin->calls, QList<QStringList>({QStringList{foo.path()}}));
    EXPECT_EQ(QFileInfo(prefs).size(), 41);
    ASSERT_EQ(outcome.result.residualOutcomes.size(), 1);
    EXPECT_EQ(outcome.result.residualOutcomes.at(0).status, ItemOutcome::Status::refused);
    EXPECT_EQ(outcome.result.failedURLs, QList<QUrl>({QUrl::fromLocalFile(prefs)}));
}

// With the bundle going to the administrator, a leftover this user may take out of its folder but
// not empty (a read-only folder inside, made so after the check) is denied on its plain removal:
// the one call to the administrator, made last, carries it after the bundle. One call in all. One
// read-only inside before the check goes to that call without a plain attempt.
TEST_F(UninstallBundleRemovalTest, ALeftoverDeniedInsideJoinsTheOneAdministratorCall)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString cache = lib("Caches/com.acme.foo");
    file(cache + QStringLiteral("/readonly/data"));
    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 1);
    chownTree(lib("Caches"), kNobody);
    QStringList triedPlainly;
    env.remove = [&](const QString& path, std::optional<SafeFiles::Identity>) {
        triedPlainly << path;
        if (path == cache)
            asAdministrator([&] { chownTree(cache + QStringLiteral("/readonly"), 0); });
        return denied();
    };
    UninstallOutcome outcome;
    if (!runAsOrdinaryUser([&] {
            ASSERT_TRUE(userMayRemove(cache, env));
            outcome = run(plan);
        }))
        GTEST_SKIP() << "needs root to look at the tree as another user";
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
    UninstallOutcome declined;
    runAsOrdinaryUser([&] { declined = run(planFor(bar)); });
    ASSERT_TRUE(declined.error);
    EXPECT_EQ(admin->calls.size(), 1);
    EXPECT_EQ(declined.result.failedURLs, QList<QUrl>({QUrl::fromLocalFile(lib("Caches/com.acme.bar"))}));
    EXPECT_EQ(declined.result.residualOutcomes.at(0).error, EACCES);
}

// An end that cuts an uninstall short names what it left in one line, however many leftovers the
// receipt listed: the application first (it stays whole), the first leftovers, then how many in
// all; a name's control characters are escaped, never a line of their own.
TEST_F(UninstallBundleRemovalTest, AnEndNamesWhatItLeftInOneBoundedLine)
{
    const QString bundle = sys("Applications/Foo.app");
    const auto leftover = [this](int i) { return lib("Caches/f") + QString::number(i); };
    const QString prefix = QStringLiteral("卸载被终止 — 程序正在退出，以下项目未删除：");
    const struct {
        int leftovers;
        bool includeApp;
        QString named;
    } cases[] = {
        {1, true, bundle + QStringLiteral("、") + leftover(0)},
        {2, true, bundle + QStringLiteral("、") + leftover(0) + QStringLiteral("、") + leftover(1)},
        {3, true, bundle + QStringLiteral("、") + leftover(0) + QStringLiteral("、") + leftover(1) + QStringLiteral(" 等 4 项")},
        {60000, false,
         leftover(0) + QStringLiteral("、") + leftover(1) + QStringLiteral("、") + leftover(2) + QStringLiteral(" 等 60000 项")},
    };
    for (const auto& c : cases) {
        UninstallPlan plan;
        plan.app.name = QStringLiteral("Foo");
        plan.app.url = QUrl::fromLocalFile(bundle);
        LeftoverPass pass;
        pass.stopped = true;
        for (int i = 0; i < c.leftovers; ++i) {
            ResidualItem item;
            item.url = QUrl::fromLocalFile(leftover(i));
            plan.residuals << item;
            pass.outcomes << ItemOutcome{item.url, i == 0 ? ItemOutcome::Status::stopped : ItemOutcome::Status::skipped, {}, 0, 0};
        }
        LogCapture log;
        UninstallOutcome outcome;
        reportOutcome(plan, c.includeApp, pass, outcome);
        EXPECT_TRUE(outcome.result.stopped);
        const QStringList told = log.messages().filter(QStringLiteral("卸载被终止"));
        ASSERT_EQ(told.size(), 1) << c.leftovers;
        EXPECT_EQ(told.first(), prefix + c.named) << c.leftovers;
    }

    UninstallPlan plan;
    plan.app.name = QStringLiteral("Foo");
    plan.app.url = QUrl::fromLocalFile(bundle);
    ResidualItem odd;
    odd.url = QUrl::fromLocalFile(lib("Caches/line\nbreak"));
    plan.residuals << odd;
    LeftoverPass pass;
    pass.stopped = true;
    pass.outcomes << ItemOutcome{odd.url, ItemOutcome::Status::skipped, {}, 0, 0};
    LogCapture log;
    UninstallOutcome outcome;
    reportOutcome(plan, false, pass, outcome);
    const QStringList told = log.messages().filter(QStringLiteral("卸载被终止"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_FALSE(told.first().contains(u'\n'));
    EXPECT_TRUE(told.first().contains(QStringLiteral("line\\u000abreak"), Qt::CaseInsensitive)) << told.first().toStdString();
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
