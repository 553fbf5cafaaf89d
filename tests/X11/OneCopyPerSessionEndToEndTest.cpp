// The real program keeps exactly one copy per session: a start during the running copy's end waits
// for that end and goes on, or, past the wait, takes over and tells what the hung copy's write held;
// a start on another name of the same display, or after the lock's file was replaced or removed,
// finds the running copy and asks it to show the grid.
#include "Models/LayoutJson.h"
#include "Platform/InstanceLock.h"
#include "common/InPlaceOfAFile.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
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

// A copy hangs in its end with a write of the layout under way (a frozen disk), past the start's
// wait: the start waits for it once, ten seconds, takes over, and once that copy is gone keeps what
// its write held and tells it itself, as the last change of the copy it took over from. Here the
// test is that copy: it holds the session's lock in its end, and the write's temporary and note.
TEST(OneCopyPerSession, AStartThatTakesOverFromAHungCopyWaitsOnceAndTellsItsLastChange)
{
    using namespace corvanta;
    Program program;
    program.extraEnvironment.insert(QStringLiteral("CORVANTA_APPLICATION_DIRS"), program.extraApplications());
    program.markPinchQuestionAsked();
    const QString data = program.path("data/Corvanta");
    ASSERT_TRUE(QDir().mkpath(data));
    const auto storeOf = [](const QString& sceneName) {
        const TilehallScene scene{QUuid::createUuid(), sceneName, TilehallLayout{{TilehallPage{QUuid::createUuid(), {}}}, {}}};
        return encodeSceneStore(SceneStore{scene.id, {scene}});
    };
    {
        QFile layout(program.layoutFile());
        ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
        layout.write(storeOf(QStringLiteral("较早")));
    }
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(program.layoutFile()).constData(), anHourAgo, 0), 0);

    // The hung copy: the session's lock, its end begun, and its write's files, held.
    QDir().mkpath(lockFolder(program));
    QFile::setPermissions(program.path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(lockFolder(program), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto hung = std::make_unique<InstanceLock>(lockFolder(program), qEnvironmentVariable("DISPLAY"));
    ASSERT_EQ(hung->claim().outcome, Outcome::taken);
    hung->markEnding();
    const QByteArray last = storeOf(QStringLiteral("最后"));
    const auto holdFile = [&](const char* name, const QByteArray& bytes) {
        const int fd = ::open(QFile::encodeName(data + u'/' + QLatin1String(name)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    };
    const int temporary = holdFile(".layout.json.hung1.tmp", last);
    const int note = holdFile(".layout.json.hung1.note",
                              QCryptographicHash::hash(last, QCryptographicHash::Sha1).toHex() + "\npid " + QByteArray::number(::getpid()) + '\n');

    program.start();
    ASSERT_TRUE(program.process.waitForStarted(10000));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Setting up shortcuts"), 40000)) << program.log().toStdString();
    const QString pid = QString::number(::getpid());
    EXPECT_EQ(program.logCount(QStringLiteral("（进程 ") + pid + QStringLiteral("）正在退出 — 等它结束后再启动")), 1) << program.log().toStdString();
    EXPECT_EQ(program.logCount(QStringLiteral("10 秒后仍未退出 — 不再等待")), 1) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("（进程 ") + pid + QStringLiteral("）正在退出 — 本实例接替它"))) << program.log().toStdString();
    // Still held by the hung copy: nothing of it is touched yet.
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/.layout.json.hung1.tmp")));
    EXPECT_FALSE(program.log().contains(QStringLiteral("告知用户：上次的布局未保存完")));

    // The hung copy is ended at last: its files and its lock go with it.
    ::close(note);
    ::close(temporary);
    hung.reset();
    ASSERT_TRUE(program.waitForLog(QStringLiteral("告知用户：上次的布局未保存完"), 15000)) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("一个副本（进程 ") + pid + QStringLiteral("）退出时 layout.json 的写入未完成")))
        << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("（包含那个副本最后的更改，比本次启动读入的 layout.json 新）"))) << program.log().toStdString();
    const QStringList kept = QDir(data).entryList({QStringLiteral("layout-interrupted-*.json")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile copy(data + u'/' + kept[0]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), last);
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/.layout.json.hung1.tmp")));
    // And the session's lock is this copy's now.
    const InstanceLock::Claim now = InstanceLock(lockFolder(program), qEnvironmentVariable("DISPLAY")).lookAtHolder();
    EXPECT_EQ(now.outcome, Outcome::held);
    EXPECT_EQ(now.holder, program.process.processId());

    program.process.terminate();
    EXPECT_TRUE(program.process.waitForFinished(15000));
    EXPECT_EQ(program.process.exitCode(), 0);
}
