// Leftovers something keeps in their folder: what no password passes is offered locked and left
// whole, what only an administrator may remove goes to the administrator whole, and what went
// since the plan counts as gone. The fixture is built by root and judged for an ordinary user
// (uid 65534) on a thread with that user's ids, or for root as the administrator helper is.
#include "Services/UninstallAdminCheck.h"
#include "Services/UninstallExecution.h"
#include "UninstallTestKit.h"
#include "common/FailingLookup.h"
#include "common/FileDigests.h"
#include "common/FileMarks.h"
#include "common/FileOwners.h"
#include "common/QtPrinters.h"

#include <iostream>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::Uninstall;
using namespace corvanta::test;

namespace {

constexpr quint32 kNobody = 65534;

class UninstallKeptLeftoversTest : public UninstallFixture {
protected:
    void TearDown() override
    {
        for (const QString& path : std::as_const(marked)) {
            setImmutable(path, false);
            setAppendOnly(path, false);
        }
        UninstallFixture::TearDown();
    }
    bool mark(const QString& path, bool appendOnly)
    {
        if (!(appendOnly ? setAppendOnly(path, true) : setImmutable(path, true)))
            return false;
        marked << path;
        return true;
    }
    // The cache folder com.acme.foo, the user's own, with five entries.
    QString userCache()
    {
        const QString cache = lib("Caches/com.acme.foo");
        for (const char* name : {"a.db", "b.db", "logs/today.log"})
            file(cache + u'/' + QLatin1String(name), 40);
        chownTree(cache, kNobody);
        return cache;
    }
    static const ResidualItem* itemAt(const UninstallPlan& plan, const QString& path)
    {
        for (const ResidualItem& item : plan.residuals)
            if (item.path() == path)
                return &item;
        return nullptr;
    }
    // The plan and, executed all the same without the bundle, its outcome: both as the ordinary user.
    std::pair<UninstallPlan, UninstallOutcome> planAndRunAsTheUser(const AppItem& app)
    {
        std::pair<UninstallPlan, UninstallOutcome> done;
        runAsOrdinaryUser([&] {
            done.first = planFor(app);
            done.second = run(done.first, false);
        });
        return done;
    }
    // Whether the plan has a note of `title` whose text begins with `detailStart`.
    static ::testing::AssertionResult tells(const UninstallPlan& plan, const QString& title, const QString& detailStart)
    {
        QString issues;
        for (const PermissionIssue& issue : plan.permissionIssues) {
            if (issue.title == title && issue.detail.startsWith(detailStart))
                return ::testing::AssertionSuccess();
            issues += issue.title + QStringLiteral("：") + issue.detail + u'\n';
        }
        return ::testing::AssertionFailure() << issues.toStdString();
    }
    static const ItemOutcome* outcomeOf(const UninstallOutcome& outcome, const QString& path)
    {
        for (const ItemOutcome& done : outcome.result.residualOutcomes)
            if (done.url.toLocalFile() == path)
                return &done;
        return nullptr;
    }
    QStringList marked;
};

// The sheet's two ways of saying a leftover cannot go: a mark on the folder above it (named
// there, not on the leftover), and a folder of root's whose ACL denies this user, with no
// administrator route. Either way the leftover is locked in the plan and, were it executed all the
// same, keeps all five of its entries; nobody is asked for a password; the other leftover goes.
TEST_F(UninstallKeptLeftoversTest, WhatTheSheetSaysCannotGoKeepsItsContents)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to build a tree of two owners and look at it as the other";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString caches = lib("Caches");
    const QString prefs = lib("Preferences/com.acme.foo.plist");
    struct Case {
        const char* name;
        std::function<bool()> lock; // false: this file system cannot
        bool adminRoute;
        QString title;
        QString detailStart;
        QString keptStart;
    } cases[] = {
        {"an append-only mark on ~/Library/Caches",
         [&] {
             chownTree(caches, kNobody);
             return mark(caches, true);
         },
         true, QStringLiteral("部分残留无法删除"),
         QStringLiteral("com.acme.foo 所在的文件夹 ") + caches + QStringLiteral(" 带有不可更改标记（immutable 或 append-only），输入密码也无法删除"),
         QStringLiteral("com.acme.foo 所在的文件夹 ") + caches + QStringLiteral(" 带有不可更改标记")},
        {"root's 0777 folder whose ACL denies this user writes, no administrator route",
         [&] {
             chownTree(caches, kNobody);
             return ::lchown(QFile::encodeName(caches).constData(), 0, 0) == 0
                 && ::chmod(QFile::encodeName(caches).constData(), 0777) == 0
                 && setUserAcl(caches, kNobody, ACL_READ | ACL_EXECUTE);
         },
         false, QStringLiteral("无法取得管理员授权"),
         QStringLiteral("com.acme.foo 需要管理员权限才能删除，但本次运行未启用管理员授权，这些残留将无法清理（不影响应用本体卸载）。"),
         QStringLiteral("当前用户无权修改文件夹 ") + caches},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cache = userCache();
        file(prefs);
        chownTree(lib("Preferences"), kNobody);
        if (!c.lock()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": this file system cannot set it up\n";
            continue;
        }
        env.admin = c.adminRoute ? admin : nullptr;
        const auto before = fileDigests({cache});
        ASSERT_EQ(before.size(), 3);
        const auto [plan, outcome] = planAndRunAsTheUser(foo);
        const ResidualItem* kept = itemAt(plan, cache);
        ASSERT_NE(kept, nullptr);
        ASSERT_TRUE(kept->keptReason.has_value());
        EXPECT_TRUE(kept->keptReason->startsWith(c.keptStart)) << kept->keptReason->toStdString();
        ASSERT_NE(itemAt(plan, prefs), nullptr);
        EXPECT_FALSE(itemAt(plan, prefs)->keptReason.has_value());
        EXPECT_TRUE(tells(plan, c.title, c.detailStart));

        // Executed all the same: left whole, the folder and all it holds.
        const ItemOutcome* done = outcomeOf(outcome, cache);
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->status, ItemOutcome::Status::failed);
        EXPECT_EQ(done->removedEntries, 0u);
        EXPECT_EQ(fileDigests({cache}), before);
        EXPECT_TRUE(exists(cache + QStringLiteral("/logs")));
        EXPECT_TRUE(admin->calls.isEmpty());
        EXPECT_FALSE(exists(prefs));
        EXPECT_EQ(outcome.result.deletedCount, 1);

        setAppendOnly(caches, false);
        ::removexattr(QFile::encodeName(caches).constData(), "system.posix_acl_access");
        SafeFiles::removeNoFollow(caches, std::nullopt);
        folder(caches);
    }
}

// A leftover of the user's own, in a folder of the user's own, with what this user may not remove
// deep inside it: a sub-folder of root's, open to all by its mode but denied to this user by an
// ACL, a mark on that sub-folder or on a file in it, or the sub-folder on another file system. The plan looks through the leftover as the
// removal walks it: what no password passes, or rights with no administrator route, lock it with
// the reason; rights with a route send it to the administrator whole, before anything of it is
// touched. Never are three of its five files deleted and the rest left.
TEST_F(UninstallKeptLeftoversTest, WhatLiesDeepInsideALeftoverKeepsItWholeOrSendsItWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to build a tree of two owners and look at it as the other";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString cache = lib("Caches/com.acme.foo");
    const QString inner = cache + QStringLiteral("/inner");
    const QString prefs = lib("Preferences/com.acme.foo.plist");
    const auto rootsDeniedFolder = [&] {
        return ::lchown(QFile::encodeName(inner).constData(), 0, 0) == 0 && ::chmod(QFile::encodeName(inner).constData(), 0777) == 0
            && setUserAcl(inner, kNobody, ACL_READ | ACL_EXECUTE);
    };
    const QString markText = QStringLiteral(" 带有不可更改标记（immutable 或 append-only）");
    const QString remedy = QStringLiteral("，输入密码也无法删除它；请先清除该标记（chattr -i -a）");
    struct Case {
        const char* name;
        std::function<bool()> lock; // false: this file system cannot
        bool adminRoute;
        std::optional<QString> kept; // the locked row's reason; nothing: offered for the administrator
        QString title;               // of the sheet's note about it
        QString detailStart;
    } cases[] = {
        {"root's 0777 sub-folder whose ACL denies this user writes, no administrator route", rootsDeniedFolder, false,
         QStringLiteral("当前用户无权修改文件夹 ") + inner + QStringLiteral("，且本次运行未启用管理员授权"),
         QStringLiteral("无法取得管理员授权"),
         QStringLiteral("com.acme.foo 需要管理员权限才能删除，但本次运行未启用管理员授权")},
        {"root's 0777 sub-folder whose ACL denies this user writes, the administrator route there", rootsDeniedFolder, true,
         std::nullopt, QStringLiteral("部分残留无写入权限"),
         QStringLiteral("com.acme.foo 中的 ") + inner + QStringLiteral(" 无写入权限，删除时系统可能要求管理员授权")},
        {"an append-only mark on the sub-folder", [&] { return mark(inner, true); }, true,
         QStringLiteral("com.acme.foo 中的 ") + inner + markText + remedy, QStringLiteral("部分残留无法删除"),
         QStringLiteral("com.acme.foo 中的 ") + inner + markText + QStringLiteral("，输入密码也无法删除")},
        {"an immutable mark on a file two levels down", [&] { return mark(inner + QStringLiteral("/y.log"), false); }, true,
         QStringLiteral("com.acme.foo 中的 ") + inner + QStringLiteral("/y.log") + markText + remedy,
         QStringLiteral("部分残留无法删除"),
         QStringLiteral("com.acme.foo 中的 ") + inner + QStringLiteral("/y.log") + markText},
        {"the sub-folder on another file system",
         [&] {
             const quint64 inode = SafeFiles::linkStat(inner)->inode;
             env.deviceOverride = [inode](quint64 device, quint64 ino) { return ino == inode ? device + 7 : device; };
             return true;
         },
         true,
         QStringLiteral("com.acme.foo 中的 ") + inner
             + QStringLiteral(" 位于另一个文件系统上（子卷或挂载点），为保护其中的数据，输入密码也不会删除；请先卸载其中的挂载点或子卷"),
         QStringLiteral("部分残留无法删除"),
         QStringLiteral("com.acme.foo 中的 ") + inner + QStringLiteral(" 位于另一个文件系统上（子卷或挂载点），输入密码也无法删除")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"a.db", "b.db", "c.db", "inner/x.log", "inner/y.log"})
            file(cache + u'/' + QLatin1String(name), 40);
        file(prefs);
        chownTree(home + QStringLiteral("/Library"), kNobody);
        if (!c.lock()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": this file system cannot set it up\n";
            continue;
        }
        env.admin = c.adminRoute ? admin : nullptr;
        admin->calls.clear();
        admin->deletes = false; // whatever reaches the administrator stays, to be counted
        const auto before = fileDigests({cache});
        ASSERT_EQ(before.size(), 5);
        const auto [plan, outcome] = planAndRunAsTheUser(foo);
        const ResidualItem* item = itemAt(plan, cache);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->keptReason, c.kept);
        EXPECT_TRUE(tells(plan, c.title, c.detailStart));

        // Executed all the same: every file of it stays, and the administrator, when it is asked,
        // is asked for all of it in one go, before anything of it went.
        EXPECT_EQ(fileDigests({cache}), before);
        EXPECT_EQ(admin->calls, c.kept ? QList<QStringList>() : QList<QStringList>{QStringList{cache}});
        const ItemOutcome* done = outcomeOf(outcome, cache);
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->removedEntries, 0u);
        EXPECT_FALSE(exists(prefs));

        for (const QString& path : std::as_const(marked)) {
            setImmutable(path, false);
            setAppendOnly(path, false);
        }
        marked.clear();
        env.deviceOverride = {};
        ::removexattr(QFile::encodeName(inner).constData(), "system.posix_acl_access");
        SafeFiles::removeNoFollow(cache, std::nullopt);
    }
}

// Leftovers held in place at more places than a note names: each locked row's reason ends with
// what to do about it, and the sheet's note names three places (at most three leftovers each),
// counts the rest and says what to do.
TEST_F(UninstallKeptLeftoversTest, TheKeptReasonKeepsItsRemedyAndNamesThreePlacesAtMost)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to set marks";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString prefs = lib("Preferences");
    for (const char* name : {"com.acme.foo.plist", "com.acme.foo.a.plist", "com.acme.foo.b.plist", "com.acme.foo.c.plist"})
        file(prefs + u'/' + QLatin1String(name));
    const QStringList ownMarks{lib("Saved Application State/com.acme.foo.savedState"), lib("WebKit/com.acme.foo"),
                               lib("WebKit/Foo")};
    for (const QString& path : ownMarks)
        file(path + QStringLiteral("/data"));
    if (!mark(prefs, true))
        GTEST_SKIP() << "this file system keeps no marks";
    for (const QString& path : ownMarks)
        ASSERT_TRUE(mark(path, false));

    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 7) << residualPaths(plan).join(u' ').toStdString();
    for (const ResidualItem& item : plan.residuals) {
        ASSERT_TRUE(item.keptReason.has_value()) << item.path().toStdString();
        EXPECT_TRUE(item.keptReason->endsWith(QStringLiteral("，输入密码也无法删除它；请先清除该标记（chattr -i -a）")))
            << item.keptReason->toStdString();
    }
    const auto issue = std::find_if(plan.permissionIssues.cbegin(), plan.permissionIssues.cend(),
                                    [](const PermissionIssue& i) { return i.title == QStringLiteral("部分残留无法删除"); });
    ASSERT_NE(issue, plan.permissionIssues.cend());
    const QString& detail = issue->detail;
    EXPECT_EQ(detail.count(QStringLiteral("带有不可更改标记")), 3) << detail.toStdString();
    EXPECT_TRUE(detail.startsWith(QStringLiteral("com.acme.foo.a.plist、com.acme.foo.b.plist、com.acme.foo.c.plist 等 4 项 所在的文件夹 ")
                                  + prefs))
        << detail.toStdString();
    EXPECT_TRUE(detail.contains(QStringLiteral("；另有 1 项同样无法删除，"))) << detail.toStdString();
    EXPECT_TRUE(detail.endsWith(QStringLiteral("请先清除该标记（chattr -i -a）或以可写方式重新挂载（不影响应用本体卸载）。")))
        << detail.toStdString();
}

// A leftover of root's in root's folder, marked immutable, with the administrator route there: the
// folder's rights stop this user first, but the mark stops root too, so no password is asked for
// in vain; the helper itself, run as root, refuses it untouched.
TEST_F(UninstallKeptLeftoversTest, AMarkedLeftoverIsNeverSentToTheAdministrator)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to build a tree of two owners and look at it as the other";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString prefs = sys("Library/Preferences/com.acme.foo.plist");
    file(prefs);
    if (!mark(prefs, false))
        GTEST_SKIP() << "this file system keeps no immutable marks";
    UninstallPlan plan;
    UninstallOutcome outcome;
    runAsOrdinaryUser([&] {
        plan = planFor(foo);
        outcome = run(plan, false);
    });
    const ResidualItem* kept = itemAt(plan, prefs);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->keptReason.has_value());
    EXPECT_TRUE(kept->keptReason->startsWith(QStringLiteral("com.acme.foo.plist 带有不可更改标记"))) << kept->keptReason->toStdString();
    // Not counted among the leftovers a password prompt will come for.
    for (const PermissionIssue& issue : plan.permissionIssues)
        EXPECT_FALSE(issue.detail.startsWith(QStringLiteral("有 "))) << issue.detail.toStdString();

    const ItemOutcome* done = outcomeOf(outcome, prefs);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->status, ItemOutcome::Status::failed);
    EXPECT_TRUE(done->fixedMark);
    EXPECT_TRUE(admin->calls.isEmpty());
    EXPECT_TRUE(exists(prefs));

    const UninstallGuard guard(env);
    QString why;
    EXPECT_EQ(adminHelperDelete(QFile::encodeName(prefs), guard, why), AdminHelperExit::refused);
    EXPECT_TRUE(why.contains(QStringLiteral("不可更改标记"))) << why.toStdString();
    EXPECT_TRUE(exists(prefs));
}

// A sticky folder of another user's inside the bundle holding a third user's entry: the user may
// not empty it, the administrator may (root passes the sticky rule), so the bundle goes to the
// administrator, and the helper, run as root, removes it whole.
TEST_F(UninstallKeptLeftoversTest, RootEmptiesAStickyFolderInsideTheBundle)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to build a tree of three owners";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString shared = foo.path() + QStringLiteral("/Contents/Resources/shared");
    file(shared + QStringLiteral("/theirs.db"));
    chownTree(foo.path(), kNobody);
    ASSERT_EQ(::lchown(QFile::encodeName(shared).constData(), kNobody - 1, kNobody - 1), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(shared + QStringLiteral("/theirs.db")).constData(), kNobody - 2, kNobody - 2), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sys("Applications")).constData(), 0777), 0);

    std::optional<RemovalBlocker> forUser;
    runAsOrdinaryUser([&] { forUser = removalBlocker(foo.path(), env); });
    ASSERT_TRUE(forUser.has_value());
    EXPECT_EQ(forUser->cause, RemovalBlocker::Cause::stickyFolder);
    EXPECT_TRUE(forUser->administratorClears());

    EXPECT_EQ(removalBlocker(foo.path(), env), std::nullopt);
    const UninstallGuard guard(env);
    QString why;
    EXPECT_EQ(adminHelperDelete(QFile::encodeName(foo.path()), guard, why), AdminHelperExit::deleted) << why.toStdString();
    EXPECT_FALSE(exists(foo.path()));
}

// The folder of a leftover went between the plan and the deletion: the leftover is gone, counted
// as deleted, refused by nobody and no password asked for; the helper says the same of it.
TEST_F(UninstallKeptLeftoversTest, ALeftoverWhoseFolderWentCountsAsGone)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString cache = lib("Caches/com.acme.foo");
    file(cache + QStringLiteral("/a.db"));
    file(lib("Application Support/com.acme.foo/state"));
    if (::geteuid() == 0)
        chownTree(home + QStringLiteral("/Library"), kNobody);
    const UninstallPlan plan = planFor(foo);
    ASSERT_NE(itemAt(plan, cache), nullptr);
    ASSERT_EQ(SafeFiles::removeNoFollow(lib("Caches"), std::nullopt).status, SafeFiles::RemoveOutcome::Status::removed);

    // As the user, with the administrator route there.
    UninstallOutcome outcome;
    if (!runAsOrdinaryUser([&] { outcome = run(plan, false); }))
        outcome = run(plan, false);
    const ItemOutcome* done = outcomeOf(outcome, cache);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->status, ItemOutcome::Status::alreadyGone);
    EXPECT_TRUE(outcome.result.failedURLs.isEmpty());
    EXPECT_EQ(outcome.result.deletedCount, 2);
    EXPECT_TRUE(admin->calls.isEmpty());

    const UninstallGuard guard(env);
    QString why;
    EXPECT_EQ(adminHelperDelete(QFile::encodeName(cache), guard, why), AdminHelperExit::deleted) << why.toStdString();
}

// What this user cannot even look up (a failing disk) is for the administrator to try: the bundle
// holding such a file goes to the administrator whole, and so does a leftover that is one, in the
// one call of the uninstall.
TEST_F(UninstallKeptLeftoversTest, AnEntryThatCannotBeExaminedIsOfferedToTheAdministrator)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString cache = lib("Caches/com.acme.foo");
    file(cache + QStringLiteral("/a.db"));
    file(foo.path() + QStringLiteral("/Contents/Resources/com.acme.foo"));
    const UninstallPlan plan = planFor(foo);
    ASSERT_NE(itemAt(plan, cache), nullptr);
    admin->deletes = false; // the stand-in would meet the failing look-up as well

    const FailingLookup failing("com.acme.foo");
    const UninstallOutcome outcome = run(plan, true);
    EXPECT_EQ(admin->calls, QList<QStringList>({QStringList{foo.path(), cache}}));
    EXPECT_TRUE(exists(cache + QStringLiteral("/a.db")));
}

} // namespace
