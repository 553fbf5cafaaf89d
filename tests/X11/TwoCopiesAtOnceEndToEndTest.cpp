// Two copies of the program started at the same moment in one session, by hand or one of them
// with the session: exactly one goes on, and the other asks it to show the grid.
#include <QDeadlineTimer>
#include <QProcess>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/ProgramDriver.h"

namespace {

// The copy of the two that has ended, once one has (none when both still run at the deadline).
QProcess* firstToEnd(QProcess& one, QProcess& other, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        // Waiting is how a process without an event loop hears of its child's end.
        for (QProcess* copy : {&one, &other}) {
            if (copy->state() == QProcess::NotRunning || copy->waitForFinished(5))
                return copy;
        }
    }
    return nullptr;
}

} // namespace

TEST(TwoCopiesAtOnce, ExactlyOneGoesOnEveryTimeAndTheOtherAsksItToShow)
{
    constexpr int kTries = 20;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        SCOPED_TRACE(attempt);
        Program program;
        // A small catalogue: the start is about the copies, not the applications.
        program.extraEnvironment.insert(QStringLiteral("CORVANTA_APPLICATION_DIRS"), program.extraApplications());
        program.markPinchQuestionAsked();
        // Every fourth time the second copy is the one started with the session.
        const bool secondAtLogin = attempt % 4 == 3;
        QProcess second;
        program.start();
        if (secondAtLogin)
            program.arguments = QStringList{QStringLiteral("--launched-at-login")};
        program.start(second);

        QProcess* ended = firstToEnd(program.process, second, 15000);
        ASSERT_NE(ended, nullptr) << "both copies stayed\n" << program.log().toStdString();
        QProcess& survivor = ended == &second ? program.process : second;
        EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ended->exitCode(), 0);
        EXPECT_TRUE(program.waitForLog(QStringLiteral("Setting up shortcuts"), 15000)) << program.log().toStdString();
        EXPECT_EQ(survivor.state(), QProcess::Running) << "no copy stayed\n" << program.log().toStdString();
        EXPECT_EQ(program.logCount(QStringLiteral("Setting up shortcuts")), 1) << program.log().toStdString();
        // The copy that yielded named the one that goes on, and reached it.
        const bool askedToShow = !(secondAtLogin && ended == &second);
        EXPECT_TRUE(program.log().contains(QStringLiteral("检测到已有实例在运行：[") + QString::number(survivor.processId())
                                           + (askedToShow ? QStringLiteral("]，请求它显示瓦厅") : QStringLiteral("]（本次为登录自启动，不请求显示）"))))
            << program.log().toStdString();
        EXPECT_FALSE(program.log().contains(QStringLiteral("显示请求无法送达已有实例"))) << program.log().toStdString();
        if (askedToShow && attempt >= kTries - 4) {
            EXPECT_TRUE(program.waitForLog(QStringLiteral("收到新实例请求：显示瓦厅"))) << program.log().toStdString();
        }

        // Known, the survivor is ended at once: the next try starts afresh.
        survivor.kill();
        survivor.waitForFinished(10000);
        if (HasFailure())
            return;
    }
}
