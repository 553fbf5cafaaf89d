// The data folder becomes unwritable while an icon is dragged: the save that fails then is told
// only once the icon is dropped and has landed in its slot, never in the middle of the drag; and a
// termination signal with that alert still waiting ends the program as promptly as ever.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/GridOnScreen.h"
#include "X11/ProgramDriver.h"

namespace {

constexpr qint64 kEndWithinMs = 2000;

// The data folder swapped for a file: no save gets through, root's included. Undone by restore().
struct BlockedDataFolder {
    explicit BlockedDataFolder(const Program& program)
        : folder(program.path("data/Corvanta")), away(program.path("data/Corvanta.away"))
    {
        EXPECT_TRUE(QDir().rename(folder, away));
        QFile blocker(folder);
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void restore() const
    {
        EXPECT_TRUE(QFile::remove(folder));
        EXPECT_TRUE(QDir().rename(away, folder));
    }
    QString folder;
    QString away;
};

// Presses on the first cell's icon and drags it onto the edge of the second one, which makes room
// for it there (a change of the layout, saved half a second later); the button stays down.
void dragTheFirstIconOntoTheSecond(Program& program, Keyboard& keyboard, const std::function<void()>& whilePressed)
{
    const std::optional<QRectF> first = iconRect(program.log(), 0);
    const std::optional<QRectF> second = iconRect(program.log(), 1);
    ASSERT_TRUE(first && second) << program.log().toStdString();
    const int hits = program.logCount(QStringLiteral("mouseDown hit entry"));
    keyboard.moveTo(first->center());
    keyboard.button(true);
    ASSERT_TRUE(program.waitForLogCount(QStringLiteral("mouseDown hit entry"), hits + 1)) << program.log().toStdString();
    whilePressed();
    const QPointF target(second->left() + second->width() * 0.1, second->center().y());
    for (int step = 1; step <= 10; ++step) {
        keyboard.moveTo(first->center() + (target - first->center()) * step / 10.0);
        QThread::msleep(30);
    }
    ASSERT_TRUE(program.waitForLog(QStringLiteral("InteractionManager: reorder drag started"))) << program.log().toStdString();
}

} // namespace

TEST(AlertAfterDragEndToEnd, ASaveThatFailsDuringADragIsToldOnceTheIconHasLanded)
{
    const QString told = QStringLiteral("告知用户：布局无法保存");
    const QString shown = QStringLiteral("弹窗显示");
    Program program;
    Keyboard keyboard;
    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    // The start's own saves are behind it.
    QThread::msleep(1500);
    std::optional<BlockedDataFolder> blocked;
    dragTheFirstIconOntoTheSecond(program, keyboard, [&] { blocked.emplace(program); });
    if (HasFatalFailure()) {
        keyboard.button(false);
        return;
    }
    ASSERT_TRUE(program.waitForLog(told)) << program.log().toStdString();
    // Held still, the icon stays lifted, and no alert comes to take the release.
    QThread::msleep(1500);
    EXPECT_EQ(program.logCount(shown), 0) << program.log().toStdString();
    EXPECT_EQ(keyboard.smallWindowsShown(), 0);
    keyboard.button(false);
    ASSERT_TRUE(program.waitForLog(shown)) << program.log().toStdString();
    const QString log = program.log();
    EXPECT_LT(log.indexOf(QStringLiteral("InteractionManager: reorder drop")), log.indexOf(shown)) << log.toStdString();
    ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.keyboardInASmallWindow(); })) << "the alert has not the keyboard";
    keyboard.tap(XK_Escape);
    ASSERT_TRUE(program.waitForLog(QStringLiteral("弹窗关闭"))) << program.log().toStdString();
    EXPECT_TRUE(keyboard.overlayMapped());

    // The next start: the alert is still waiting for the drag when the signal comes.
    ::kill(pid_t(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.process.waitForFinished(10000));
    blocked->restore();
    blocked.reset();
    const int toldBefore = program.logCount(told);
    program.start();
    ASSERT_TRUE(program.process.waitForStarted(10000));
    ASSERT_TRUE(program.waitForLogCount(QStringLiteral("Tilehall shown — isVisible=true"), 2)) << program.log().toStdString();
    ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.overlayMapped(); }));
    QThread::msleep(1500);
    const int shownBefore = program.logCount(shown);
    dragTheFirstIconOntoTheSecond(program, keyboard, [&] { blocked.emplace(program); });
    const bool toldAgain = program.waitForLogCount(told, toldBefore + 1);
    QElapsedTimer elapsed;
    elapsed.start();
    ::kill(pid_t(program.process.processId()), SIGTERM);
    const bool ended = program.process.waitForFinished(10000);
    keyboard.button(false); // never left down for the tests after this one on the same display
    ASSERT_TRUE(toldAgain) << program.log().toStdString();
    ASSERT_TRUE(ended) << program.log().toStdString();
    EXPECT_LE(elapsed.elapsed(), kEndWithinMs);
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
    EXPECT_EQ(program.logCount(shown), shownBefore) << program.log().toStdString();
}
