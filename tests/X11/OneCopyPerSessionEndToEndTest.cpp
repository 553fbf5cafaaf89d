// The real program keeps exactly one copy per session: a start during the running copy's end waits
// for that end and goes on; a start on another name of the same display, or after the lock's file
// was replaced or removed, finds the running copy and asks it to show the grid.
#include "Platform/InstanceLock.h"
#include "common/InPlaceOfAFile.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/ProgramDriver.h"

using corvanta::InstanceLock;
using Outcome = InstanceLock::Claim::Outcome;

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

QString lockFolder(const Program& program) { return program.path("runtime/corvanta-bus"); }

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
    // Never taken for a copy in another session (copies of other sessions may run meanwhile).
    EXPECT_FALSE(program.seenElsewhere(program.process.processId())) << program.log().toStdString();
}

} // namespace

// The running copy is asked to end and its end is held up (a slow disk) just after it began; a
// start meanwhile waits for it rather than asking it for the grid, and goes on once it is gone.
TEST(OneCopyPerSession, AStartDuringTheRunningCopysEndWaitsForItAndGoesOn)
{
    Program program;
    ASSERT_NO_FATAL_FAILURE(startRunning(program));
    const pid_t first = pid_t(program.process.processId());
    InstanceLock lock(lockFolder(program), qEnvironmentVariable("DISPLAY"));

    ::kill(first, SIGTERM);
    // Its end has begun once it no longer serves; it is stopped right there.
    QDeadlineTimer deadline(15000);
    bool ending = false;
    while (!ending && !deadline.hasExpired()) {
        const InstanceLock::Claim seen = lock.lookAtHolder();
        ending = seen.outcome == Outcome::held && seen.holderEnding;
    }
    ::kill(first, SIGSTOP);
    ASSERT_TRUE(ending) << program.log().toStdString();

    QProcess second;
    program.start(second);
    ASSERT_TRUE(second.waitForStarted(10000));
    const bool waits = program.waitForLog(QStringLiteral("）正在退出 — 等它结束后再启动"), 30000);
    ::kill(first, SIGCONT);
    EXPECT_TRUE(waits) << program.log().toStdString();
    EXPECT_TRUE(program.process.waitForFinished(15000));
    EXPECT_TRUE(program.waitForLogCount(QStringLiteral("Setting up shortcuts"), 2, 30000)) << program.log().toStdString();
    EXPECT_EQ(second.state(), QProcess::Running) << "no copy stayed\n" << program.log().toStdString();
    EXPECT_FALSE(program.log().contains(QStringLiteral("检测到已有实例在运行"))) << program.log().toStdString();
    const InstanceLock::Claim now = lock.lookAtHolder();
    EXPECT_EQ(now.outcome, Outcome::held);
    EXPECT_EQ(now.holder, second.processId());
    second.kill();
    second.waitForFinished(10000);
}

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

// Whatever takes the place of the running copy's lock file, or its absence, leaves it the one
// copy: the next start finds it all the same, and the copy puts its file back.
TEST(OneCopyPerSession, AReplacedOrRemovedLockFileLeavesTheRunningCopyTheOne)
{
    Program program;
    ASSERT_NO_FATAL_FAILURE(startRunning(program));
    const qint64 first = program.process.processId();
    InstanceLock lock(lockFolder(program), qEnvironmentVariable("DISPLAY"));
    const QByteArray path = QFile::encodeName(lock.path());
    ASSERT_EQ(lock.lookAtHolder().holder, first);

    enum class Kind { pipe, folder, link, socket, newFile, newFileWithoutMode, removed };
    int shown = program.logCount(QStringLiteral("收到新实例请求：显示瓦厅"));
    int putBack = 0;
    for (const Kind kind : {Kind::pipe, Kind::folder, Kind::link, Kind::socket, Kind::newFile, Kind::newFileWithoutMode, Kind::removed}) {
        SCOPED_TRACE(int(kind));
        corvanta::test::BoundSocket bound;
        if (kind != Kind::newFile && kind != Kind::newFileWithoutMode) {
            ASSERT_EQ(::unlink(path.constData()), 0);
        }
        using corvanta::test::InPlace;
        switch (kind) {
        case Kind::pipe:
        case Kind::folder:
        case Kind::link:
        case Kind::socket: {
            const InPlace made = kind == Kind::pipe ? InPlace::pipe
                : kind == Kind::folder              ? InPlace::folder
                : kind == Kind::link                ? InPlace::danglingLink
                                                    : InPlace::socket;
            ASSERT_TRUE(corvanta::test::putInPlace(made, path, bound));
            break;
        }
        case Kind::newFile:
        case Kind::newFileWithoutMode:
            ASSERT_TRUE(corvanta::test::putNewFileInPlace(path, kind == Kind::newFile ? 0600 : 0));
            break;
        case Kind::removed:
            break;
        }
        ASSERT_NO_FATAL_FAILURE(startYields(program, qEnvironmentVariable("DISPLAY"), shown));
        shown = program.logCount(QStringLiteral("收到新实例请求：显示瓦厅"));
        // The running copy looks at its file with its heartbeat.
        EXPECT_TRUE(program.waitForLogCount(QStringLiteral("单实例锁文件被移走或替换 — 已放回"), ++putBack, 10000)) << program.log().toStdString();
        const InstanceLock::Claim seen = lock.lookAtHolder();
        EXPECT_EQ(seen.outcome, Outcome::held);
        EXPECT_EQ(seen.holder, first);
        if (HasFailure())
            break;
    }
    program.process.kill();
    program.process.waitForFinished(10000);
}
