// An X server that stops answering (stopped, as a debugger or a frozen session leaves it): the
// program still ends within 2 s of SIGTERM, with every change the user made on disk, and a start
// on such a server does not wait for it for ever.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <csignal>
#include <memory>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/GridOnScreen.h"
#include "X11/ProgramDriver.h"

namespace {

// The end comes within 2 s of the signal; the sanitizers slow the end's own steps.
constexpr qint64 kEndWithinMs = CORVANTA_TEST_ENDING_BUDGET_MS > 500 ? 3000 : 2000;

// A program on a display of its own, which the test can stop.
struct ProgramOnAStoppableDisplay {
    e2e::OwnDisplay display;
    Program program;

    bool startTheServer()
    {
        display.screen = QStringLiteral("1440x900x24"); // the screen the grid's geometry is read for
        if (!display.start())
            return false;
        program.extraEnvironment.insert(QStringLiteral("DISPLAY"), display.name);
        return true;
    }
    void stopTheServer() { ::kill(pid_t(display.server.processId()), SIGSTOP); }
    ~ProgramOnAStoppableDisplay()
    {
        ::kill(pid_t(display.server.processId()), SIGCONT);
        if (program.process.state() != QProcess::NotRunning) {
            program.process.kill();
            program.process.waitForFinished(5000);
        }
    }
    // Sends SIGTERM and waits for the end: how long it took, -1 when the process outlived the wait.
    qint64 terminate()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        program.process.terminate();
        if (!program.process.waitForFinished(int(kEndWithinMs) + 5000))
            return -1;
        return elapsed.elapsed();
    }
};

// The folders of the saved layout's current scene: name and member count.
QMap<QString, int> savedFolders(const QString& file)
{
    QMap<QString, int> folders;
    for (const QJsonValue page : e2e::currentSceneLayout(file).value(QStringLiteral("pages")).toArray()) {
        for (const QJsonValue entry : page[QStringLiteral("entries")].toArray()) {
            const QJsonValue group = entry[QStringLiteral("group")][QStringLiteral("_0")];
            if (group.isObject())
                folders.insert(group[QStringLiteral("name")].toString(), int(group[QStringLiteral("apps")].toArray().size()));
        }
    }
    return folders;
}

} // namespace

// A folder made by a drag, the server stopped before the delayed save, then SIGTERM: the end
// writes the folder before anything that needs the server, and ends the process with status 0
// within 2 s although the server answers nothing.
TEST(StoppedDisplay, AFolderMadeJustBeforeTheServerStopsIsOnDiskAndSigtermEndsWithinTwoSeconds)
{
    ProgramOnAStoppableDisplay run;
    ASSERT_TRUE(run.startTheServer());
    Program& program = run.program;
    program.markPinchQuestionAsked();
    program.start();
    ASSERT_TRUE(program.process.waitForStarted(10000));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Tilehall shown — isVisible=true"))) << program.log().toStdString();
    // Closed before the server stops: closing waits for the server's answer.
    auto input = std::make_unique<Keyboard>(run.display.name);
    Keyboard& keyboard = *input;
    ASSERT_NE(keyboard.display, nullptr);
    ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.overlayMapped(); }));
    // The scan's merge is saved: the sample applications, none in a folder.
    ASSERT_TRUE(keyboard.waitFor([&] { return !e2e::layoutApplications(program.layoutFile()).isEmpty(); }))
        << program.log().toStdString();
    const QMap<QString, int> before = savedFolders(program.layoutFile());

    // A long press on the second application, then a drag onto the first, which becomes a folder
    // of the two.
    const std::optional<QRectF> dragged = iconRect(program.log(), 1);
    const std::optional<QRectF> target = iconRect(program.log(), 0);
    ASSERT_TRUE(dragged && target) << program.log().toStdString();
    keyboard.moveTo(dragged->center());
    keyboard.button(true);
    ASSERT_TRUE(program.waitForLog(QStringLiteral("— entering jiggle mode"))) << program.log().toStdString();
    for (int step = 1; step <= 12; ++step) {
        keyboard.moveTo(dragged->center() + (target->center() - dragged->center()) * step / 12);
        QThread::msleep(30);
    }
    const bool merged = program.waitForLog(QStringLiteral("InteractionManager: 合并 — "), 5000);
    keyboard.button(false);
    ASSERT_TRUE(merged) << program.log().toStdString();
    input.reset();

    run.stopTheServer();
    const qint64 took = run.terminate();
    const std::string log = program.log().toStdString();
    EXPECT_GE(took, 0) << "the process kept running\n" << log;
    EXPECT_LE(took, kEndWithinMs) << log;
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << log;
    EXPECT_EQ(program.process.exitCode(), 0) << log;
    const QMap<QString, int> after = savedFolders(program.layoutFile());
    EXPECT_EQ(after.size(), before.size() + 1) << log;
    int newFolderMembers = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            newFolderMembers = it.value();
    }
    EXPECT_EQ(newFolderMembers, 2) << log;
}

// A server that takes the connection and never answers: the start gives up after 5 s with a line
// that says so, on standard error and in the log, and a status that is not a crash; SIGTERM in the
// meantime ends it within 2 s.
TEST(StoppedDisplay, AStartOnAServerThatNeverAnswersEndsWithALineOrWithinTwoSecondsOfSigterm)
{
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated);
        ProgramOnAStoppableDisplay run;
        ASSERT_TRUE(run.startTheServer());
        Program& program = run.program;
        program.channels = QProcess::SeparateChannels;
        run.stopTheServer();
        QElapsedTimer elapsed;
        elapsed.start();
        program.start();
        ASSERT_TRUE(program.process.waitForStarted(10000));
        ASSERT_TRUE(program.waitForLog(QStringLiteral("阶段64：main() 进入"))) << program.log().toStdString();
        if (terminated) {
            QThread::msleep(300);
            const qint64 took = run.terminate();
            EXPECT_GE(took, 0) << "the process kept running\n" << program.log().toStdString();
            EXPECT_LE(took, kEndWithinMs) << program.log().toStdString();
            EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.process.exitCode(), 0);
        } else {
            ASSERT_TRUE(program.process.waitForFinished(15000)) << program.log().toStdString();
            EXPECT_GE(elapsed.elapsed(), 5000);
            EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.process.exitCode(), 1);
            const QString line = QStringLiteral("X 显示 ") + run.display.name + QStringLiteral(" 在 5 秒内没有应答 — 退出");
            EXPECT_TRUE(QString::fromUtf8(program.process.readAllStandardError()).contains(line));
            EXPECT_TRUE(program.log().contains(line)) << program.log().toStdString();
        }
        EXPECT_FALSE(program.log().contains(QStringLiteral("阶段64：NSApplication 已就绪"))) << program.log().toStdString();
        EXPECT_FALSE(QFile::exists(program.layoutFile()));
    }
}
