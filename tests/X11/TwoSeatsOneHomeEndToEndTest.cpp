// Two copies on two displays with one home (two seats of one user): the second seat's copy changes
// the arrangement after the first seat's copy saved a change of its own, and is ended within its
// half-second save delay (a logout right after a change). Its arrangement goes beside the first's
// newer file, never over it, and the user is told where it is: at once, or at the next start.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <csignal>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/GridOnScreen.h"
#include "X11/ProgramDriver.h"

namespace {

// Presses on the icon in slot `from` and drags it onto the edge of the one in slot `onto`, until
// that one has made room for it: a change of the layout. The button stays down.
void dragAnIconOntoTheEdgeOfAnother(Program& program, Keyboard& keyboard, int from, int onto)
{
    const std::optional<QRectF> dragged = iconRect(program.log(), from);
    const std::optional<QRectF> target = iconRect(program.log(), onto);
    ASSERT_TRUE(dragged && target) << program.log().toStdString();
    const int hits = program.logCount(QStringLiteral("mouseDown hit entry"));
    keyboard.moveTo(dragged->center());
    keyboard.button(true);
    ASSERT_TRUE(program.waitForLogCount(QStringLiteral("mouseDown hit entry"), hits + 1)) << program.log().toStdString();
    const QPointF edge(target->left() + target->width() * 0.1, target->center().y());
    for (int step = 1; step <= 10; ++step) {
        keyboard.moveTo(dragged->center() + (edge - dragged->center()) * step / 10.0);
        QThread::msleep(30);
    }
    ASSERT_TRUE(program.waitForLog(QStringLiteral("InteractionManager: reorder drag started"))) << program.log().toStdString();
    ASSERT_TRUE(program.waitForLog(QStringLiteral("空隙避让去抖到期，提交"))) << program.log().toStdString();
}

// The ids of the first page of a layout file's current scene.
QStringList firstPage(const QString& file)
{
    QStringList ids;
    const QJsonArray pages = e2e::currentSceneLayout(file).value(QStringLiteral("pages")).toArray();
    for (const QJsonValue& entry : pages.first().toObject().value(QStringLiteral("entries")).toArray()) {
        const QJsonObject object = entry.toObject();
        // {"app": {"_0": {...}}} or {"group": {"_0": {...}}}
        const QJsonObject held = object.value(object.contains(QStringLiteral("app")) ? QStringLiteral("app") : QStringLiteral("group"))
                                     .toObject()
                                     .value(QStringLiteral("_0"))
                                     .toObject();
        ids << held.value(QStringLiteral("id")).toString();
    }
    return ids;
}

QByteArray contentOf(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

TEST(TwoSeatsOneHome, AnArrangementKeptAsideAtAQuickEndIsToldWithWhereItIs)
{
    const QString told = QStringLiteral("告知用户：布局已另存 — ");
    const QString shown = QStringLiteral("弹窗显示");
    Program first;
    e2e::OwnDisplay secondDisplay;
    secondDisplay.screen = QStringLiteral("1440x900x24");
    ASSERT_TRUE(secondDisplay.start());
    // The second seat: a display and a log of its own, everything else the first seat's home.
    Program second;
    const QProcessEnvironment shared = first.environment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "CORVANTA_APPLICATION_DIRS"})
        second.extraEnvironment.insert(QString::fromLatin1(name), shared.value(QString::fromLatin1(name)));
    second.extraEnvironment.insert(QStringLiteral("DISPLAY"), secondDisplay.name);
    Keyboard firstKeyboard;
    Keyboard secondKeyboard(secondDisplay.name);
    ASSERT_NE(secondKeyboard.display, nullptr);

    startAndShow(first, firstKeyboard);
    if (HasFatalFailure())
        return;
    // The first start's scan is saved before the second seat starts: both begin from that file.
    ASSERT_TRUE(firstKeyboard.waitFor([&] { return !firstPage(first.layoutFile()).isEmpty(); }, 15000)) << first.log().toStdString();
    QThread::msleep(1500);
    startAndShow(second, secondKeyboard);
    if (HasFatalFailure())
        return;
    QThread::msleep(1500);
    const QStringList before = firstPage(first.layoutFile());
    ASSERT_GE(before.size(), 4);

    // The first seat makes a change, and it is saved.
    dragAnIconOntoTheEdgeOfAnother(first, firstKeyboard, 0, 1);
    firstKeyboard.button(false);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(firstKeyboard.waitFor([&] { return firstPage(first.layoutFile()) != before; }, 15000)) << first.log().toStdString();
    const QByteArray firstSeats = contentOf(first.layoutFile());

    // The second seat makes another, and its session ends at once: a logout in the middle of it.
    dragAnIconOntoTheEdgeOfAnother(second, secondKeyboard, 2, 3);
    const bool changed = !HasFatalFailure();
    ::kill(pid_t(second.process.processId()), SIGTERM);
    const bool ended = second.process.waitForFinished(15000);
    secondKeyboard.button(false);
    ASSERT_TRUE(changed);
    ASSERT_TRUE(ended) << second.log().toStdString();
    EXPECT_EQ(second.process.exitCode(), 0);

    EXPECT_EQ(contentOf(first.layoutFile()), firstSeats);
    const QString folder = QFileInfo(first.layoutFile()).absolutePath();
    const QStringList kept = QDir(folder).entryList({QStringLiteral("layout-kept-*.json")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << second.log().toStdString();
    const QString copy = folder + u'/' + kept[0];
    const QStringList secondSeats = firstPage(copy);
    EXPECT_NE(secondSeats, before);
    EXPECT_NE(secondSeats, firstPage(first.layoutFile()));

    // Told at once (the alert shown before the end), or else at the next start of the seat.
    const QString log = second.log();
    const bool toldAtOnce = log.contains(told + copy) && log.indexOf(shown, log.indexOf(told + copy)) >= 0;
    if (!toldAtOnce) {
        const int shownBefore = second.logCount(shown);
        second.start();
        ASSERT_TRUE(second.process.waitForStarted(10000));
        ASSERT_TRUE(second.waitForLog(told + copy)) << second.log().toStdString();
        ASSERT_TRUE(second.waitForLogCount(shown, shownBefore + 1)) << second.log().toStdString();
        ASSERT_TRUE(secondKeyboard.waitFor([&] { return secondKeyboard.keyboardInASmallWindow(); })) << "the alert has not the keyboard";
        secondKeyboard.tap(XK_Escape);
        ASSERT_TRUE(second.waitForLog(QStringLiteral("弹窗关闭"))) << second.log().toStdString();
        second.process.terminate();
        ASSERT_TRUE(second.process.waitForFinished(15000));
        EXPECT_EQ(second.process.exitCode(), 0);
    }
    first.process.terminate();
    ASSERT_TRUE(first.process.waitForFinished(15000));
    EXPECT_EQ(first.process.exitCode(), 0);
    // Told once: no start tells it again.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".layout-kept-*.untold")}, QDir::Files | QDir::Hidden).isEmpty());
}
