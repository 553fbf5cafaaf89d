// The X server goes away under the program, at any moment of a start, of use or of an end (a logout
// while it starts at login, later, or just after its SIGTERM): the session has ended, and the
// program ends as a termination does, with status 0.
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <csignal>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/ProgramDriver.h"

namespace {

// The end comes within 2 s of the loss; the sanitizers slow everything several times.
constexpr qint64 kEndWithinMs = 2000 * CORVANTA_TEST_ENDING_BUDGET_MS / 500;

const QString kLossLine = QStringLiteral("X 显示连接已断开 — 按正常终止流程退出");

// A program on a display of its own, its home holding the layout a first start saved.
struct ProgramOnItsOwnDisplay {
    e2e::OwnDisplay display;
    Program program;
    QSet<QString> saved;

    // The first start, on a display of its own too; `display` is up for the next one.
    void prepare()
    {
        ASSERT_NO_FATAL_FAILURE(saveALayout());
        ASSERT_TRUE(display.start());
        program.extraEnvironment.insert(QStringLiteral("DISPLAY"), display.name);
    }

    // A first start, on a display of its own, that saves the layout the next starts find.
    void saveALayout()
    {
        e2e::OwnDisplay first;
        ASSERT_TRUE(first.start());
        program.extraEnvironment.insert(QStringLiteral("DISPLAY"), first.name);
        program.markPinchQuestionAsked();
        program.start();
        ASSERT_TRUE(program.process.waitForStarted(10000));
        ASSERT_TRUE(program.waitForLog(QStringLiteral("Tilehall shown — isVisible=true"))) << program.log().toStdString();
        program.process.terminate();
        ASSERT_TRUE(program.process.waitForFinished(10000));
        saved = e2e::layoutApplications(program.layoutFile());
        ASSERT_GT(saved.size(), 10);
        QFile::remove(program.logFile());
    }

    // Takes the server away and waits for the program's end: how long that took, -1 when the
    // program outlived the wait (it is then ended by force).
    qint64 loseTheDisplay()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        display.server.kill();
        display.server.waitForFinished(5000);
        if (!program.process.waitForFinished(int(kEndWithinMs) + 8000)) {
            program.process.kill();
            program.process.waitForFinished(5000);
            return -1;
        }
        return elapsed.elapsed();
    }

    // The loss is logged once the connection is up: a server gone while Qt sets it up ends the
    // process where no log line can be written.
    void expectATerminationsEnd(qint64 took, bool connected = true)
    {
        const std::string log = program.log().toStdString();
        EXPECT_GE(took, 0) << "the process kept running\n" << log;
        EXPECT_LE(took, kEndWithinMs) << log;
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << log;
        EXPECT_EQ(program.process.exitCode(), 0) << log;
        if (connected) {
            EXPECT_TRUE(program.log().contains(kLossLine)) << log;
        }
    }
};

struct Moment {
    const char* name;
    const char* logLine; // the server goes as soon as the log holds this
    bool pinchQuestion;  // the start asks the one-time pinch question (an alert that runs modally)
    bool ownsLayout;     // by then the program has taken the layout over, and its end writes it
    bool afterConnecting = true;
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

class DisplayLoss : public ::testing::TestWithParam<Moment> {};

} // namespace

// The layout is whole after every end: written again by the end where the program had taken it
// over (the file is removed just before the loss to see that), left as it was before that.
TEST_P(DisplayLoss, EndsAsATerminationWithStatusZeroAndTheLayoutWhole)
{
    const Moment moment = GetParam();
    ProgramOnItsOwnDisplay run;
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    if (moment.pinchQuestion) {
        QSettings settings(run.program.path("config/Corvanta/Corvanta.conf"), QSettings::NativeFormat);
        settings.setValue(QStringLiteral("com.corvanta.didAskFourFingerPinchTakeover"), false);
    }
    run.program.start();
    ASSERT_TRUE(run.program.process.waitForStarted(10000));
    ASSERT_TRUE(run.program.waitForLog(QString::fromUtf8(moment.logLine))) << run.program.log().toStdString();
    if (moment.ownsLayout) {
        ASSERT_TRUE(QFile::remove(run.program.layoutFile()));
    }

    run.expectATerminationsEnd(run.loseTheDisplay(), moment.afterConnecting);
    if (moment.ownsLayout) {
        EXPECT_TRUE(run.program.log().contains(QStringLiteral("=== Corvanta terminating ===")));
    }
    EXPECT_EQ(e2e::layoutApplications(run.program.layoutFile()), run.saved) << run.program.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    AtEveryMoment, DisplayLoss,
    ::testing::Values(Moment{"EnteringMain", "阶段64：main() 进入", false, false, false},
                      Moment{"BeforeTheEventLoop", "阶段64：NSApplication 已就绪，进入 run()", false, false},
                      Moment{"AsTheStartBegins", "=== Corvanta starting ===", false, false},
                      Moment{"WithTheSplashUp", "阶段154/155：展示冷启动进度小窗（0.9s）", false, true},
                      Moment{"AsTheHiddenWindowsAreMade", "Setting up tilehall window...", false, true},
                      Moment{"WithThePinchQuestionOpen", "阶段150：询问是否启用四指捏合", true, true},
                      Moment{"WithTheGridShown", "Tilehall shown — isVisible=true", false, true}),
    [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

// Gone before the program could reach it, the display named is no display: the start says so in
// one line with status 1, as for any display that cannot be reached, before it makes its log, and
// the layout stays as it was.
TEST(DisplayLossBeforeTheStart, EndsWithALineAndStatus1BeforeTheLogAndLeavesTheLayoutAsItWas)
{
    ProgramOnItsOwnDisplay run;
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    QFile before(run.program.layoutFile());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray layout = before.readAll();
    before.close();
    run.display.server.kill();
    ASSERT_TRUE(run.display.server.waitForFinished(5000));

    run.program.channels = QProcess::SeparateChannels;
    run.program.start();
    ASSERT_TRUE(run.program.process.waitForStarted(10000));
    ASSERT_TRUE(run.program.process.waitForFinished(int(kEndWithinMs) + 8000));
    const QString error = QString::fromUtf8(run.program.process.readAllStandardError());
    EXPECT_EQ(run.program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.program.process.exitCode(), 1);
    EXPECT_EQ(error.count(u'\n'), 1) << error.toStdString();
    EXPECT_TRUE(error.contains(run.display.name)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(run.program.logFile()));
    QFile after(run.program.layoutFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), layout);
}

namespace {

struct Ending {
    const char* name;
    bool gridShown;
    bool serverKilled; // SIGKILL, else SIGTERM: the server then says goodbye to its clients first
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class DisplayLossDuringTheEnd : public ::testing::TestWithParam<Ending> {};

} // namespace

// SIGTERM, then the server gone 0-60 ms later, as a logout brings it: whatever the end was doing at
// that moment (ordering the grid out, closing the connections on the way out), the process ends
// with status 0 within the bound and leaves the layout whole. Each end on a server of its own.
TEST_P(DisplayLossDuringTheEnd, EveryEndHasStatusZeroAndTheLayoutWhole)
{
    const Ending ending = GetParam();
    ProgramOnItsOwnDisplay run;
    ASSERT_NO_FATAL_FAILURE(run.saveALayout());
    Program& program = run.program;
    for (const int delayMs : {0, 15, 30, 45, 60}) {
        SCOPED_TRACE(delayMs);
        e2e::OwnDisplay display;
        ASSERT_TRUE(display.start());
        program.extraEnvironment.insert(QStringLiteral("DISPLAY"), display.name);
        QFile::remove(program.logFile());
        program.channels = QProcess::SeparateChannels;
        program.start();
        ASSERT_TRUE(program.process.waitForStarted(10000));
        ASSERT_TRUE(program.waitForLog(QStringLiteral("Tilehall shown — isVisible=true"))) << program.log().toStdString();
        if (!ending.gridShown) {
            // Closed before the server goes: the test's own connection would end the test.
            Keyboard keyboard(display.name);
            ASSERT_NE(keyboard.display, nullptr);
            keyboard.tap(XK_F4);
            ASSERT_TRUE(program.waitForLog(QStringLiteral("Tilehall hidden"))) << program.log().toStdString();
        }

        QElapsedTimer elapsed;
        elapsed.start();
        program.process.terminate();
        QThread::msleep(delayMs);
        if (ending.serverKilled)
            display.server.kill();
        else
            display.server.terminate();
        const bool ended = program.process.waitForFinished(int(kEndWithinMs) + 8000);
        const qint64 took = ended ? elapsed.elapsed() : -1;
        if (!ended) {
            program.process.kill();
            program.process.waitForFinished(5000);
        }
        // The loss may come after the end's last log line.
        run.expectATerminationsEnd(took, false);
        // The program's own line (in the log) says the display went: Qt's, in English, never comes.
        const QString error = QString::fromUtf8(program.process.readAllStandardError());
        EXPECT_FALSE(error.contains(QStringLiteral("X11 connection broke"))) << error.toStdString();
        EXPECT_EQ(e2e::layoutApplications(program.layoutFile()), run.saved) << program.log().toStdString();
        display.server.waitForFinished(5000);
    }
}

INSTANTIATE_TEST_SUITE_P(SigtermThenLogout, DisplayLossDuringTheEnd,
                         ::testing::Values(Ending{"GridShown", true, true}, Ending{"GridHidden", false, true},
                                           Ending{"GridShownServerTerminated", true, false}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

namespace {

// Whether `pid` catches SIGPIPE (a handler of its own: neither the default action, which ends the
// process, nor ignored, which the programs it starts would inherit), as the system says.
bool catchesBrokenPipes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const quint64 pipeBit = quint64(1) << (SIGPIPE - 1);
    quint64 caught = 0;
    quint64 ignored = pipeBit;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
        else if (line.startsWith("SigIgn:"))
            ignored = line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return (caught & pipeBit) && !(ignored & pipeBit);
}

} // namespace

// A write on the X connection after the server has gone raises SIGPIPE, at whatever moment the
// server goes: from the program's first log line on, through its start and its use, the signal is
// caught (never left to its default, which ends the process unsaved), so the write fails and the
// loss is noticed as any other.
TEST(DisplayLossBySigpipe, TheSignalIsCaughtFromTheFirstLogLineOn)
{
    Program program;
    program.markPinchQuestionAsked();
    program.start();
    ASSERT_TRUE(program.process.waitForStarted(10000));
    const qint64 pid = program.process.processId();
    for (const char* moment : {"阶段64：main() 进入", "Setting up shortcuts", "Tilehall shown — isVisible=true"}) {
        SCOPED_TRACE(moment);
        ASSERT_TRUE(program.waitForLog(QString::fromUtf8(moment))) << program.log().toStdString();
        EXPECT_TRUE(catchesBrokenPipes(pid));
    }
    program.process.terminate();
    EXPECT_TRUE(program.process.waitForFinished(10000));
    EXPECT_EQ(program.process.exitCode(), 0);
}
