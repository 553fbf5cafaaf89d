// The real program keeps exactly one copy per session: a start on another name of the same display
// finds the running copy and asks it to show the grid.
#include <QDeadlineTimer>
#include <QProcess>


// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/ProgramDriver.h"

namespace {

// The number of the test's display (":99" → "99").
QString displayNumber()
{
    QString number = qEnvironmentVariable("DISPLAY");
    number = number.mid(number.lastIndexOf(QLatin1Char(':')) + 1);
    return number.left(number.indexOf(QLatin1Char('.')) >= 0 ? number.indexOf(QLatin1Char('.')) : number.size());
}

// The program started by hand, on a small catalogue, running once its triggers are set up.
void startRunning(Program& program)
{
    program.extraEnvironment.insert(QStringLiteral("CORVANTA_APPLICATION_DIRS"), program.extraApplications());
    program.markPinchQuestionAsked();
    program.start();
    ASSERT_TRUE(program.process.waitForStarted(10000));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Setting up shortcuts"), 30000)) << program.log().toStdString();
}

// A second start on this home, under `display`: it must find the running copy, ask it to show the
// grid and end.
void startYields(Program& program, const QString& display, int shownBefore)
{
    QProcess second;
    program.extraEnvironment.insert(QStringLiteral("DISPLAY"), display);
    program.start(second);
    program.extraEnvironment.remove(QStringLiteral("DISPLAY"));
    const bool ended = second.waitForFinished(30000);
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "a second copy runs\n" << program.log().toStdString();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(program.process.state(), QProcess::Running);
    EXPECT_TRUE(program.log().contains(QStringLiteral("检测到已有实例在运行：[") + QString::number(program.process.processId())
                                       + QStringLiteral("]，请求它显示瓦厅")))
        << program.log().toStdString();
    EXPECT_TRUE(program.waitForLogCount(QStringLiteral("收到新实例请求：显示瓦厅"), shownBefore + 1)) << program.log().toStdString();
    EXPECT_FALSE(program.log().contains(QStringLiteral("其它会话中已有实例在运行"))) << program.log().toStdString();
}

} // namespace

// The local display under each of its names is the one the running copy serves.
TEST(OneCopyPerSession, EveryNameOfTheDisplayFindsTheRunningCopy)
{
    Program program;
    ASSERT_NO_FATAL_FAILURE(startRunning(program));
    const QString number = displayNumber();
    int shown = program.logCount(QStringLiteral("收到新实例请求：显示瓦厅"));
    for (const QString& name : {QStringLiteral("unix:") + number, QStringLiteral("unix:") + number + QStringLiteral(".0"),
                                QStringLiteral("unix/:") + number, QLatin1Char(':') + number + QStringLiteral(".0")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NO_FATAL_FAILURE(startYields(program, name, shown));
        shown = program.logCount(QStringLiteral("收到新实例请求：显示瓦厅"));
    }
    program.process.kill();
    program.process.waitForFinished(10000);
}
