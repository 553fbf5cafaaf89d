// A failure is told with the reason of the step that failed: the folder that could not be made
// or written, or that is not there, each with its own error number, never a reason of a later step
// that only followed from it.
#include "LayoutTestSupport.h"

#include "Platform/SettingsUserDefaults.h"
#include "common/OrdinaryUser.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

class FailureReasons : public LayoutHarness {
protected:
    // What the settings tell after one change, kept at `file`.
    static QString settingsProblem(const QString& file)
    {
        SettingsUserDefaults settings(file);
        settings.setBool(QStringLiteral("com.corvanta.didAskFourFingerPinchTakeover"), true);
        return settings.keepingProblem();
    }
    static void makeReadOnlyFolder(const QString& folder)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    }
};

} // namespace

// Permissions matter here, and root passes them all: the table runs as an ordinary user.
TEST_F(FailureReasons, EachFailureIsToldWithTheReasonOfTheStepThatFailed)
{
    if (reranAsOrdinaryUser())
        return;
    const QString root = support.path();
    const QString keep = QStringLiteral("），本次运行中的设置更改在下次启动时不会保留。");
    struct Case {
        const char* name;
        std::function<QString()> told;
        QString expected;
    };
    const Case cases[] = {
        {"backup into a folder that is not there",
         [&] { return makeStore().backupLayout(root + QStringLiteral("/gone/backup.json"))->message; },
         QStringLiteral("无法写入备份文件“") + root + QStringLiteral("/gone/backup.json”：文件夹不存在")},
        {"backup into a folder this user may not write",
         [&] {
             makeReadOnlyFolder(root + QStringLiteral("/locked"));
             return makeStore().backupLayout(root + QStringLiteral("/locked/backup.json"))->message;
         },
         QStringLiteral("无法写入备份文件“") + root + QStringLiteral("/locked/backup.json”：权限不足")},
        {"data folder that cannot be made",
         [&] {
             LayoutManager::Dependencies deps = dependencies();
             deps.applicationSupportBase = root + QStringLiteral("/sealed/share");
             makeReadOnlyFolder(root + QStringLiteral("/sealed"));
             LayoutManager s(deps);
             QString told;
             QObject::connect(&s, &LayoutManager::saveFailed, [&told](const QString& folder, const QString& reason) { told = folder + u'|' + reason; });
             s.performSave();
             return told;
         },
         root + QStringLiteral("/sealed/share/Corvanta|无法新建这个文件夹（权限不足）")},
        {"settings folder that cannot be made",
         [&] {
             makeReadOnlyFolder(root + QStringLiteral("/home"));
             return settingsProblem(root + QStringLiteral("/home/.config/Corvanta/Corvanta.conf"));
         },
         QStringLiteral("设置无法写入文件夹 ") + root + QStringLiteral("/home/.config/Corvanta（权限不足") + keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.told(), c.expected);
    }
}
