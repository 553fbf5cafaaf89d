#include "App/StorageProblemAlerts.h"

#include "Support/VirtualScheduler.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

struct AlertsFixture {
    VirtualScheduler scheduler{0};
    QStringList shown;
    bool busy = false;
    bool terminating = false;
    StorageProblemAlerts alerts{dependencies()};

    StorageProblemAlerts::Dependencies dependencies()
    {
        StorageProblemAlerts::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.isBusy = [this] { return busy; };
        deps.isTerminating = [this] { return terminating; };
        deps.present = [this](const QString& title, const QString& text) { shown << title + u'|' + text; };
        return deps;
    }
};

} // namespace

// Every failed save reports itself; the user is told once per start, after the write that failed,
// naming the folder and the reason, and once about the settings.
TEST(StorageProblemAlerts, EachProblemIsToldOncePerStartOutsideTheWriteThatFoundIt)
{
    AlertsFixture f;
    f.alerts.layoutNotSaved(QStringLiteral("/home/u/.local/share/Corvanta"), QStringLiteral("权限不足"));
    EXPECT_TRUE(f.shown.isEmpty());
    f.scheduler.runPending();
    ASSERT_EQ(f.shown.size(), 1);
    EXPECT_TRUE(f.shown[0].startsWith(QStringLiteral("布局无法保存|"))) << f.shown[0].toStdString();
    EXPECT_TRUE(f.shown[0].contains(QStringLiteral("/home/u/.local/share/Corvanta：权限不足"))) << f.shown[0].toStdString();

    f.alerts.layoutNotSaved(QStringLiteral("/home/u/.local/share/Corvanta"), QStringLiteral("权限不足"));
    f.alerts.settingsNotKept(QStringLiteral("设置无法写入"));
    f.alerts.settingsNotKept(QStringLiteral("设置无法写入"));
    f.scheduler.advance(10);
    EXPECT_EQ(f.shown, (QStringList{f.shown[0], QStringLiteral("设置无法保存|设置无法写入")}));
}

// The splash or another alert holds the screen: the alert waits for it; once the process is ending
// nothing more is told.
TEST(StorageProblemAlerts, AnAlertWaitsWhileTheScreenIsHeldAndNeverComesDuringTheEnd)
{
    AlertsFixture f;
    f.busy = true;
    f.alerts.settingsNotKept(QStringLiteral("设置无法写入"));
    f.scheduler.advance(5);
    EXPECT_TRUE(f.shown.isEmpty());
    f.busy = false;
    f.scheduler.advance(StorageProblemAlerts::retryInterval);
    EXPECT_EQ(f.shown.size(), 1);

    f.alerts.layoutNotSaved(QStringLiteral("/d"), QStringLiteral("只读文件系统"));
    f.terminating = true;
    f.scheduler.advance(5);
    EXPECT_EQ(f.shown.size(), 1);
}
