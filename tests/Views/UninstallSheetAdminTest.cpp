// What the uninstall sheet says about administrator rights, from a plan the uninstaller built on a
// fixture machine where nothing belongs to the user.
#include "Services/UninstallAdminCheck.h"
#include "Services/UninstallTestKit.h"
#include "Views/UninstallConfirmationSheet.h"

#include <QLabel>

namespace corvanta {
namespace {

// The fixture's issueLines returns the exact text of each uninstallIssue label, so every case
// compares whole sentences.
class UninstallSheetAdminText : public test::UninstallFixture {
protected:
    // The plan as an ordinary user gets it (nothing in the fixture is theirs), shown in the sheet.
    QStringList issueLines(const AppItem& app)
    {
        Uninstall::UninstallPlan plan;
        // When the switch to an ordinary user fails, a readable line comes back, so the comparison
        // fails with a reason rather than an empty list.
        if (!test::runAsOrdinaryUser([&] { plan = UninstallManager(env).buildPlan(app); }))
            return {QStringLiteral("needs root to look at the tree as another user")};
        UninstallConfirmationSheet sheet(home);
        sheet.resize(1440, 900);
        // The sheet is sized and begun before it gets the plan.
        sheet.begin();
        sheet.setPlan(plan);
        QStringList lines;
        for (QLabel* line : sheet.findChildren<QLabel*>(QStringLiteral("uninstallIssue")))
            lines << line->text();
        return lines;
    }
};

TEST_F(UninstallSheetAdminText, PromisesThePasswordPromptOnlyWhereItWillCome)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    // A system-wide preference file gives one leftover that needs administrator rights, next to
    // the bundle in the system Applications folder.
    file(sys("Library/Preferences/com.acme.foo.plist"));
    // Root is needed to build the plan as another user, so the test is skipped without it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to look at the tree as another user";

    QTemporaryDir tools;
    const QString pkexec = tools.path() + QStringLiteral("/pkexec");
    const QString helper = tools.path() + QStringLiteral("/corvanta-admin-delete");
    // Seen by the ordinary user too.
    QFile::setPermissions(tools.path(), QFileDevice::Permissions(0x7755));
    for (const QString& tool : {pkexec, helper}) {
        test::writeFile(tool, "#!/bin/false\n");
        QFile::setPermissions(tool, QFileDevice::Permissions(0x5555));
    }
    const QString missing = tools.path() + QStringLiteral("/missing");
    // These roots point home, the system root and the application folders outside the fixture, so
    // the helper covers none of the places that Foo and its leftover occupy.
    UninstallRoots elsewhere = env.roots; // the helper's own view: another user's folders
    elsewhere.home = outside;
    elsewhere.systemRoot = outside;
    elsewhere.applicationFolders = {outside + QStringLiteral("/Applications")};

    const QString apps = sys(QStringLiteral("Applications"));
    // Shared middle parts of the two failing lines: each expected line is a bullet, the title,
    // this part, the case's reason and a fixed ending.
    const QString where = QStringLiteral("：「Foo」位于 ") + apps + QStringLiteral("，删除它需要管理员权限，但");
    const QString leftover = QStringLiteral("：com.acme.foo.plist 需要管理员权限才能删除，但");
    struct Case {
        const char* name;
        std::shared_ptr<AdminDeleter> admin;
        std::optional<UninstallRoots> adminRoots;
        QString why; // empty: the route is there
        // Every case keeps this title except the last one, which replaces it.
        QString title = QStringLiteral("无法取得管理员授权");
    } cases[] = {
        {"ready", std::make_shared<PkexecAdminDeleter>(pkexec, helper, runner), std::nullopt, {}},
        {"no pkexec", std::make_shared<PkexecAdminDeleter>(missing, helper, runner), std::nullopt,
         QStringLiteral("本机没有安装 pkexec，无法弹出管理员授权框")},
        {"no helper", std::make_shared<PkexecAdminDeleter>(pkexec, missing, runner), std::nullopt,
         QStringLiteral("未找到 Corvanta 的管理员删除工具 corvanta-admin-delete")},
        {"route off", nullptr, std::nullopt, QStringLiteral("本次运行未启用管理员授权")},
        {"not the helper's folders", std::make_shared<PkexecAdminDeleter>(pkexec, helper, runner), elsewhere,
         QStringLiteral("管理员删除工具只删除应用程序文件夹中的应用和资源库中的残留，不处理此位置"),
         // The password would come and be given in vain: not a missing authorisation.
         QStringLiteral("管理员删除工具不处理此位置")},
    };
    for (const Case& c : cases) {
        // Both fields are set on every pass, so no case inherits the route of the one before;
        // issueLines builds a new UninstallManager from env each time.
        env.admin = c.admin;
        env.adminRoots = c.adminRoots;
        const QStringList lines = issueLines(foo);
        // An empty reason means the route works: the bundle line and the leftover line both
        // promise the password prompt.
        if (c.why.isEmpty()) {
            EXPECT_EQ(lines, QStringList({QStringLiteral("• 需要管理员授权：「Foo」位于 ") + apps
                                              + QStringLiteral("，删除时系统将弹出管理员授权框，输入密码即可继续。"),
                                          QStringLiteral("• 需要管理员授权：有 1 项残留位于系统目录（/Library 等），删除时系统会弹出管理员授权框；若跳过授权，这些项目会清理失败。")}))
                << c.name;
            continue;
        }
        EXPECT_EQ(lines, QStringList({QStringLiteral("• ") + c.title + where + c.why
                                          + QStringLiteral("，因此无法删除应用本体，只会删除勾选的残留。"),
                                      QStringLiteral("• ") + c.title + leftover + c.why
                                          + QStringLiteral("，这些残留将无法清理（不影响应用本体卸载）。")}))
            << c.name;
        // No failing case may still promise that entering the password lets the deletion go on.
        EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("输入密码即可继续"))) << c.name;
    }
}

} // namespace
} // namespace corvanta
