/*
 * Tests for the uninstall plan model and for how UninstallManager builds and delivers plans. The
 * model tests cover the residual kinds' raw and display strings, grouping of residuals by kind,
 * size totals and keeping a subset of residuals. The manager tests cover asynchronous planning
 * through injected background and home runners, including cancellation, and permission issues
 * worked out from folder ownership and rights. They also cover the full disk access notice and the
 * opening and logging of system settings links. Each test sets the fields of the fixture's env
 * that it needs, such as runners, bundle reader, URL opener or catalogue, before it constructs the
 * manager that should use them.
 */
#include "UninstallTestKit.h"
#include "common/FileOwners.h"
#include "common/LogCapture.h"

#include <deque>

using namespace corvanta;
using namespace corvanta::Uninstall;
using namespace corvanta::test;

TEST(UninstallRecords, KindsAndErrors)
{
    // The raw strings and titles are listed in the order of allResidualKinds, so index i pairs
    // each string with the kind at the same position.
    const char* raws[] = {"support", "cache", "preference", "state", "container", "log",
                          "crashReport", "launchItem", "helper", "plugin", "special", "other"};
    const char* titles[] = {"应用支持文件", "缓存", "偏好设置", "窗口状态", "沙盒容器", "日志",
                            "崩溃报告", "后台项目", "特权辅助工具", "插件与扩展", "已知关联件", "其它"};
    // Each of the 12 kinds must survive the round trip rawValue to residualKindFromRaw and come
    // back as itself.
    for (int i = 0; i < 12; ++i) {
        const ResidualKind kind = allResidualKinds[i];
        EXPECT_EQ(rawValue(kind), QString::fromUtf8(raws[i]));
        EXPECT_EQ(displayName(kind), QString::fromUtf8(titles[i]));
        EXPECT_EQ(residualKindFromRaw(QString::fromUtf8(raws[i])), kind);
    }
    // Parsing is case-sensitive: "Support" differs from a valid raw value only in its first letter
    // and is still rejected, as is an empty string.
    EXPECT_FALSE(residualKindFromRaw(QStringLiteral("Support")));
    EXPECT_FALSE(residualKindFromRaw(QString()));

    EXPECT_EQ(UninstallError::appDeleteFailed(QStringLiteral("x")).description(), QStringLiteral("应用删除失败：x"));
    EXPECT_EQ(UninstallError::protectedApp().description(), QStringLiteral("系统应用与 Corvanta 自身不允许卸载"));

    // Every item gets size 10, so the four residuals below total 40 in residualsSize.
    auto item = [](const char* path, ResidualKind kind) {
        ResidualItem out;
        out.url = QUrl::fromLocalFile(QString::fromUtf8(path));
        out.kind = kind;
        out.size = 10;
        return out;
    };
    UninstallPlan plan;
    plan.residuals = {item("/a", ResidualKind::other), item("/b", ResidualKind::cache), item("/c", ResidualKind::support),
                      item("/d", ResidualKind::cache)};
    // Groups follow the order of the kinds, not the order of insertion: /c (support) comes first,
    // then /b and /d (cache) in their list order, then /a (other), which gives three groups.
    const auto groups = plan.residualGroups();
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups.at(0).kind, ResidualKind::support);
    EXPECT_EQ(groups.at(1).items, QList<ResidualItem>({plan.residuals.at(1), plan.residuals.at(3)}));
    EXPECT_EQ(groups.at(2).kind, ResidualKind::other);
    EXPECT_EQ(plan.residualsSize(), 40);
    // The URLs are passed as /d then /a, but the kept residuals come out as /a then /d.
    // keepingResiduals therefore returns a new plan that keeps the listed items in the original
    // plan's order, and the original plan still holds all four.
    const UninstallPlan kept = plan.keepingResiduals({QUrl::fromLocalFile(QStringLiteral("/d")), QUrl::fromLocalFile(QStringLiteral("/a"))});
    EXPECT_EQ(kept.residuals, QList<ResidualItem>({plan.residuals.at(0), plan.residuals.at(3)}));
    // Plans compare unequal once their residual lists differ.
    EXPECT_NE(kept, plan);
}

class UninstallPlanTest : public UninstallFixture {};

TEST_F(UninstallPlanTest, PlanRunsInTheBackgroundAndCancelledTicketsAreDropped)
{
    // The runners only queue tasks, so the test decides when background work and home delivery
    // happen and can cancel in between.
    std::deque<Task> background, home;
    env.background = [&](Task task) { background.push_back(std::move(task)); };
    env.home = [&](Task task) { home.push_back(std::move(task)); };
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    // The hidden file inside the bundle has to count toward appSize, which the expected sum below
    // checks.
    writeFile(foo.path() + QStringLiteral("/Contents/Resources/.hidden"), QByteArray(1000, 'h'));
    file(lib("Caches/com.acme.foo/data"), 2000);
    UninstallManager m(env);

    QList<UninstallManager::PlanTicket> delivered;
    UninstallPlan received;
    auto done = [&](UninstallManager::PlanTicket ticket, UninstallPlan plan) {
        delivered << ticket;
        received = std::move(plan);
    };
    // Two requests for the same application must get distinct PlanTicket values, or the later
    // cancellation could not single out the first request.
    const auto first = m.makePlan(foo, done);
    const auto second = m.makePlan(foo, done);
    EXPECT_NE(first, second);
    // The first plan is cancelled before any queued work runs, so the done callback cannot have
    // been called yet.
    m.cancelPlan(first);
    EXPECT_TRUE(delivered.isEmpty());
    // Plan building happens while this queue drains, but delivery is only queued on the home
    // runner.
    while (!background.empty()) {
        background.front()();
        background.pop_front();
    }
    EXPECT_TRUE(delivered.isEmpty()); // results come home on the home runner only
    // Draining the home queue delivers only the plan that was not cancelled, so delivered holds
    // just the second value.
    while (!home.empty()) {
        home.front()();
        home.pop_front();
    }
    EXPECT_EQ(delivered, QList<UninstallManager::PlanTicket>({second}));
    EXPECT_EQ(received.app, foo);
    // The expected size adds the 1000-byte hidden file, 300 bytes and the bundle's Info.plist
    // size, so appSize counts every file in the bundle, hidden ones included.
    EXPECT_EQ(received.appSize, 1000 + 300 + QFileInfo(foo.path() + QStringLiteral("/Contents/Info.plist")).size());
    ASSERT_EQ(received.residuals.size(), 1);
    EXPECT_EQ(received.residuals.first().size, 2000);
    // An identity of the application is recorded while the plan is built.
    EXPECT_TRUE(received.appIdentity.isValid());
    EXPECT_TRUE(received.permissionIssues.isEmpty());
}

namespace {

// Bundles read from their files, counted, with `onRead` run before each.
class CountingBundles : public BundleReader {
public:
    // The counter is raised before onRead runs, so a hook that tests for reads == n fires on the
    // nth read, before that bundle is returned from the real reader.
    std::optional<Bundle> bundle(const QString& path) const override
    {
        ++reads;
        if (onRead)
            onRead();
        return m_files.bundle(path);
    }
    // This is mutable because bundle() is const; the test resets it between the synchronous and
    // the asynchronous runs.
    mutable int reads = 0;
    std::function<void()> onRead;

private:
    FileBundleReader m_files;
};

} // namespace

// Closing the sheet cancels its plan: the reading of the other bundles on disk (a suite's many,
// one folder down) stops at the next bundle rather than at the end of the pass, so a sheet opened
// again at once does not wait behind it.
TEST_F(UninstallPlanTest, ACancelledPlanStopsReadingTheOtherBundles)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    file(lib("Caches/com.acme.foo/data")); // a leftover, which the others are asked about
    // Sixty bundles sit one folder down in Applications/Suite, so that a full plan must read more
    // than 60 bundles.
    for (int i = 0; i < 60; ++i)
        app(QStringLiteral("Other %1").arg(i), QStringLiteral("com.vendor.other%1").arg(i), sys("Applications/Suite"));
    // The same reader is shared through env, so the synchronous manager here and the asynchronous
    // one below both update this counter.
    const auto bundles = std::make_shared<CountingBundles>();
    env.bundles = bundles;
    UninstallManager(env).buildPlan(foo);
    EXPECT_GT(bundles->reads, 60) << "a plan reads every other bundle";

    std::deque<Task> background, home;
    env.background = [&](Task task) { background.push_back(std::move(task)); };
    env.home = [&](Task task) { home.push_back(std::move(task)); };
    UninstallManager m(env);
    // The hook reads this value by reference. It is assigned from makePlan before any queued task
    // runs, because tasks only run when the queues are drained.
    UninstallManager::PlanTicket ticket = UninstallManager::kNoTicket;
    bundles->reads = 0;
    // Cancelling on the 10th read plays the part of closing the sheet while planning is under way.
    bundles->onRead = [&] {
        if (bundles->reads == 10)
            m.cancelPlan(ticket); // the sheet is closed
    };
    bool delivered = false;
    ticket = m.makePlan(foo, [&](UninstallManager::PlanTicket, UninstallPlan) { delivered = true; });
    // The background queue is drained first and then the home queue, so any delivery that survived
    // the cancellation would have arrived by the end.
    for (auto* queue : {&background, &home})
        while (!queue->empty()) {
            queue->front()();
            queue->pop_front();
        }
    EXPECT_FALSE(delivered);
    // The limit of 12 leaves room for a read or two after the cancellation at read 10, far fewer
    // than the 60-plus reads of a full pass.
    EXPECT_LE(bundles->reads, 12);
}

TEST_F(UninstallPlanTest, PermissionIssuesFollowFolderRights)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    // These two residuals lie under the system Library, which produces the administrator notice
    // that counts "2" items below.
    file(sys("Library/Preferences/com.acme.foo.plist"));
    file(sys("Library/Caches/com.acme.foo/x"));
    // Four preference files in one user folder that the ordinary user cannot write. The issue text
    // names the first three and gives the total of 4.
    for (const char* name : {"com.acme.foo.a.plist", "com.acme.foo.b.plist", "com.acme.foo.c.plist", "com.acme.foo.d.plist"})
        file(lib("Preferences/") + QString::fromUtf8(name));
    // Seen by an ordinary user, who owns nothing in the fixture: everything is root's.
    UninstallPlan plan;
    // runAsOrdinaryUser returns false when it cannot switch users, and the test is then skipped
    // rather than failed.
    if (!runAsOrdinaryUser([&] { plan = UninstallManager(env).buildPlan(foo); }))
        GTEST_SKIP() << "needs root to look at the tree as another user";
    // The issues come in a fixed order: the application's own location, then the residuals in
    // system folders, then the residuals in unwritable folders.
    ASSERT_EQ(plan.permissionIssues.size(), 3);
    EXPECT_EQ(plan.permissionIssues.at(0).title, QStringLiteral("需要管理员授权"));
    EXPECT_EQ(plan.permissionIssues.at(0).detail, QStringLiteral("「Foo」位于 ") + sys("Applications")
                                                      + QStringLiteral("，删除时系统将弹出管理员授权框，输入密码即可继续。"));
    EXPECT_EQ(plan.permissionIssues.at(1).detail,
              QStringLiteral("有 2 项残留位于系统目录（/Library 等），删除时系统会弹出管理员授权框；若跳过授权，这些项目会清理失败。"));
    EXPECT_EQ(plan.permissionIssues.at(2).title, QStringLiteral("部分残留无写入权限"));
    EXPECT_EQ(plan.permissionIssues.at(2).detail,
              QStringLiteral("com.acme.foo.a.plist、com.acme.foo.b.plist、com.acme.foo.c.plist 等 4 项 所在的文件夹 ")
                  + lib("Preferences")
                  + QStringLiteral(" 无写入权限，删除时系统可能要求管理员授权，或该项清理失败（不影响应用本体卸载）。"));
    // None of these issues blocks the uninstall; they only warn that authorization may be asked
    // for or that an item may fail.
    for (const auto& issue : plan.permissionIssues)
        EXPECT_FALSE(issue.isBlocking);

    // The owner may remove everything in its folders, whatever the files' own modes.
    chownTree(root, 65534);
    // Once the ordinary user owns the tree, a read-only file no longer causes the
    // unwritable-folder issue, because the check looks at the rights of the containing folder.
    QFile::setPermissions(lib("Preferences/com.acme.foo.a.plist"), QFile::ReadOwner);
    QList<PermissionIssue> issues;
    runAsOrdinaryUser([&] { issues = UninstallManager(env).buildPlan(foo).permissionIssues; });
    EXPECT_EQ(issues.size(), 1); // only the administrator notice for the system folders
}

TEST_F(UninstallPlanTest, UnreadableCookiesAskForFullDiskAccess)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    UninstallManager m(env);
    EXPECT_TRUE(m.buildPlan(foo).permissionIssues.isEmpty()); // no Cookies folder: no issue
    file(lib("Cookies")); // there, but cannot be listed
    // When the Cookies entry cannot be listed, the plan gets exactly one issue, and it is blocking
    // and carries a settings URL to open.
    const auto issues = m.buildPlan(foo).permissionIssues;
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues.first().title, QStringLiteral("完全磁盘访问权限"));
    EXPECT_EQ(issues.first().settingsURL, QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    EXPECT_TRUE(issues.first().isBlocking);
}

TEST_F(UninstallPlanTest, SettingsLinksOpenAndAreLogged)
{
    QStringList opened;
    // URLs are recorded instead of opened, so the test can see which links reached the opener.
    env.openUrl = [&](const QString& url) { opened << url; };
    UninstallManager m(env);
    LogCapture log;
    m.openSystemSettings(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    // A malformed URL is neither passed to the opener nor logged, so the opened list and the log
    // count each hold only the first link.
    m.openSystemSettings(QStringLiteral("http://[bad"));
    EXPECT_EQ(opened, QStringList({QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles")}));
    EXPECT_EQ(log.count(QStringLiteral("Uninstall: opened system settings — ")), 1);
}
