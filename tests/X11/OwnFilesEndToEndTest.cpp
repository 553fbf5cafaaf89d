// The program's own files replaced by something that never ends or never answers (a link to a
// device, a pipe nobody writes to): the start goes on without reading them, and a termination
// signal ends the process at once, its layout written and the odd file set aside as it was.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <csignal>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/ProgramDriver.h"

namespace {

constexpr qint64 kEndWithinMs = 2000;

mode_t typeAt(const QString& path)
{
    struct stat seen {};
    return ::lstat(QFile::encodeName(path).constData(), &seen) == 0 ? (seen.st_mode & S_IFMT) : 0;
}

} // namespace

TEST(OwnFilesEndToEnd, AnOwnFileThatIsALinkToADeviceOrAPipeStallsNeitherTheStartNorTheEnd)
{
    struct Case {
        const char* name;
        const char* file; // under the test's home
        std::function<int(const QByteArray& path)> make;
        mode_t type;
        const char* asideFolder;
        const char* asidePattern;
        const char* told = nullptr; // the alert's title, for what the start itself finds
    };
    const auto link = [](const QByteArray& path) { return ::symlink("/dev/zero", path.constData()); };
    const auto pipe = [](const QByteArray& path) { return ::mkfifo(path.constData(), 0600); };
    const auto folder = [](const QByteArray& path) { return ::mkdir(path.constData(), 0700); };
    const auto dangling = [](const QByteArray& path) { return ::symlink("gone", path.constData()); };
    const char* unreadLayout = "布局无法读取";
    const char* oddSettings = "设置文件异常";
    const Case cases[] = {
        {"layout linked to /dev/zero", "data/Corvanta/layout.json", link, S_IFLNK, "data/Corvanta", "layout-rejected-*.json", unreadLayout},
        {"layout as a pipe", "data/Corvanta/layout.json", pipe, S_IFIFO, "data/Corvanta", "layout-rejected-*.json", unreadLayout},
        // Written through, a link to nothing would put the file wherever it points, unseen.
        {"layout as a link to nothing", "data/Corvanta/layout.json", dangling, S_IFLNK, "data/Corvanta", "layout-rejected-*.json", unreadLayout},
        {"settings as a pipe", "config/Corvanta/Corvanta.conf", pipe, S_IFIFO, "config/Corvanta", "Corvanta-rejected-*.conf", oddSettings},
        {"settings as a link to nothing", "config/Corvanta/Corvanta.conf", dangling, S_IFLNK, "config/Corvanta", "Corvanta-rejected-*.conf",
         oddSettings},
        // Every start writes a setting, and QSettings would wait for its lock for ever.
        {"settings lock as a pipe", "config/Corvanta/Corvanta.conf.lock", pipe, S_IFIFO, "config/Corvanta", "Corvanta-rejected-*.conf.lock"},
        {"settings lock as a folder", "config/Corvanta/Corvanta.conf.lock", folder, S_IFDIR, "config/Corvanta",
         "Corvanta-rejected-*.conf.lock"},
        // Opened for its first line, before anything else.
        {"log as a pipe", "state/Corvanta/Corvanta.log", pipe, S_IFIFO, "state/Corvanta", "Corvanta-rejected-*.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        program.extraEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString file = program.path(c.file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_EQ(c.make(QFile::encodeName(file)), 0);

        program.start();
        ASSERT_TRUE(program.process.waitForStarted(10000));
        // Logged once the layout and the settings have been loaded and the windows made.
        ASSERT_TRUE(program.waitForLog(QStringLiteral("Tilehall window created (hidden until shown)"))) << program.log().toStdString();

        QElapsedTimer elapsed;
        elapsed.start();
        ::kill(pid_t(program.process.processId()), SIGTERM);
        const bool ended = program.process.waitForFinished(10000);
        const qint64 took = elapsed.elapsed();
        if (!ended) {
            program.process.kill();
            program.process.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << program.log().toStdString();
        EXPECT_LE(took, kEndWithinMs) << program.log().toStdString();
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process.exitCode(), 0);

        // The layout written at the end is a regular file holding scenes; the odd file lies beside
        // it, set aside as it was.
        EXPECT_EQ(typeAt(program.layoutFile()), mode_t(S_IFREG));
        QFile layout(program.layoutFile());
        ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QJsonDocument::fromJson(layout.readAll()).object().contains(QStringLiteral("scenes")));
        const QStringList aside = QDir(program.path(c.asideFolder)).entryList({QString::fromLatin1(c.asidePattern)}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(aside.size(), 1) << program.log().toStdString();
        EXPECT_EQ(typeAt(program.path(c.asideFolder) + u'/' + aside[0]), c.type);
        // Set aside, the settings are still kept: that is never told as settings that cannot be.
        const QString told = QStringLiteral("告知用户：");
        if (c.told) {
            EXPECT_EQ(program.logCount(told + QString::fromUtf8(c.told)), 1) << program.log().toStdString();
        }
        EXPECT_EQ(program.logCount(told + QStringLiteral("设置无法保存")), 0) << program.log().toStdString();
    }
}

// A file where the data folder and the settings folder should be: nothing can be kept, root
// included. Each start tells it once each, in an alert over the grid that Esc closes; the pinch
// question, whose answer could not be kept, is not asked; the end stays prompt.
TEST(OwnFilesEndToEnd, AnArrangementAndSettingsThatCannotBeKeptAreToldOncePerStart)
{
    Program program;
    for (const char* folder : {"data/Corvanta", "config/Corvanta"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program.path(folder)).path()));
        QFile blocker(program.path(folder));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString told = QStringLiteral("告知用户：");
    const QString shown = QStringLiteral("弹窗显示");
    const QString closed = QStringLiteral("弹窗关闭");
    Keyboard keyboard;
    ASSERT_NE(keyboard.display, nullptr);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const int alertsBefore = program.logCount(shown);
        const int closedBefore = program.logCount(closed);
        program.start();
        ASSERT_TRUE(program.process.waitForStarted(10000));
        ASSERT_TRUE(program.waitForLog(QStringLiteral("Tilehall shown — isVisible=true"))) << program.log().toStdString();
        for (int alert = 1; alert <= 2; ++alert) {
            ASSERT_TRUE(program.waitForLogCount(shown, alertsBefore + alert)) << program.log().toStdString();
            ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.keyboardInASmallWindow(); })) << "the alert has not the keyboard";
            keyboard.tap(XK_Escape);
            ASSERT_TRUE(program.waitForLogCount(closed, closedBefore + alert)) << "the alert stays open";
        }
        ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.smallWindowsShown() == 0; })) << "an alert stays open";
        ASSERT_TRUE(keyboard.overlayMapped());
        EXPECT_EQ(program.logCount(told + QStringLiteral("布局无法保存")), start);
        EXPECT_EQ(program.logCount(told + QStringLiteral("设置无法保存")), start);
        EXPECT_EQ(program.logCount(QStringLiteral("阶段150：询问是否启用四指捏合")), 0);

        QElapsedTimer elapsed;
        elapsed.start();
        ::kill(pid_t(program.process.processId()), SIGTERM);
        ASSERT_TRUE(program.process.waitForFinished(10000)) << program.log().toStdString();
        EXPECT_LE(elapsed.elapsed(), kEndWithinMs);
        EXPECT_EQ(program.process.exitCode(), 0);
        EXPECT_EQ(program.logCount(shown), alertsBefore + 2) << "told more than once";
    }
}

// A layout cut in half (a crash of another writer, a full disk elsewhere): the start uses the
// default arrangement and tells it in an alert over the grid, once; the user's file lies beside
// the new one as it was, for the restore. The next start reads the file this one wrote and tells
// nothing.
TEST(OwnFilesEndToEnd, ALayoutCutInHalfIsSetAsideAndToldOnce)
{
    Program program;
    program.markPinchQuestionAsked();
    const QByteArray cut = R"({"currentSceneID":"6A3D0E63-3B0A-4D7B-8F7E-2C7B1C0F5A11","scenes":[{"id":"6A3D0E63-3B0A-4D7B-8F7E-2C7B1C)";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program.layoutFile()).path()));
    {
        QFile layout(program.layoutFile());
        ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
        layout.write(cut);
    }
    const QString told = QStringLiteral("告知用户：布局无法读取");
    Keyboard keyboard;
    ASSERT_NE(keyboard.display, nullptr);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        program.start();
        ASSERT_TRUE(program.process.waitForStarted(10000));
        ASSERT_TRUE(program.waitForLog(QStringLiteral("Tilehall shown — isVisible=true"))) << program.log().toStdString();
        if (start == 1) {
            ASSERT_TRUE(program.waitForLog(QStringLiteral("弹窗显示"))) << program.log().toStdString();
            ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.keyboardInASmallWindow(); })) << "the alert has not the keyboard";
            keyboard.tap(XK_Escape);
            ASSERT_TRUE(program.waitForLog(QStringLiteral("弹窗关闭"))) << "the alert stays open";
        }
        ::kill(pid_t(program.process.processId()), SIGTERM);
        ASSERT_TRUE(program.process.waitForFinished(10000)) << program.log().toStdString();
        EXPECT_EQ(program.logCount(told), 1) << program.log().toStdString();
        const QStringList aside = QDir(program.path("data/Corvanta")).entryList({QStringLiteral("layout-rejected-*.json")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile copy(program.path("data/Corvanta") + u'/' + aside[0]);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), cut);
    }
}

// Relative base-directory values (a script's mistake) are ignored, all of them alike: the
// settings, the layout, the log and the message bus go under the home, nothing under the folder
// the program was started from.
TEST(OwnFilesEndToEnd, RelativeXdgValuesLeaveNothingInTheLaunchFolder)
{
    Program program;
    program.extraEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        program.extraEnvironment.insert(QString::fromLatin1(variable), QStringLiteral("rel/") + QString::fromLatin1(variable).toLower());
    const QString launchFolder = program.path("launch");
    ASSERT_TRUE(QDir().mkpath(launchFolder));
    program.process.setWorkingDirectory(launchFolder);
    program.start();
    ASSERT_TRUE(program.process.waitForStarted(10000));
    const QString log = program.path(".local/state/Corvanta/Corvanta.log");
    const auto logged = [&log](const QString& text) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
    };
    QElapsedTimer waited;
    waited.start();
    while (!logged(QStringLiteral("Tilehall window created (hidden until shown)")) && waited.elapsed() < 20000)
        QThread::msleep(50);
    ASSERT_TRUE(logged(QStringLiteral("Tilehall window created (hidden until shown)")));
    ::kill(pid_t(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.process.waitForFinished(10000));
    EXPECT_EQ(program.process.exitCode(), 0);

    EXPECT_TRUE(QDir(launchFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        << QDir(launchFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    QSettings settings(program.path(".config/Corvanta/Corvanta.conf"), QSettings::NativeFormat);
    EXPECT_TRUE(settings.contains(QStringLiteral("com.corvanta.settings")));
    EXPECT_TRUE(QFile::exists(program.path(".local/share/Corvanta/layout.json")));
    EXPECT_TRUE(logged(QStringLiteral("忽略相对路径的 XDG_CONFIG_HOME、XDG_DATA_HOME、XDG_STATE_HOME、XDG_CACHE_HOME、XDG_RUNTIME_DIR")));
}

// Started with HOME empty (a service manager, a session started by hand), the program takes the
// user's home from the user database instead of the root folder.
TEST(OwnFilesEndToEnd, AnEmptyHomeIsTakenFromTheUserDatabase)
{
    Program program;
    program.extraEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.extraEnvironment.insert(QStringLiteral("HOME"), QString());
    program.start();
    ASSERT_TRUE(program.process.waitForStarted(10000));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Tilehall window created (hidden until shown)"))) << program.log().toStdString();
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(program.log().contains(QStringLiteral("HOME 未设置 — 按用户数据库使用主目录 ") + QFile::decodeName(user->pw_dir)))
        << program.log().toStdString();
    ::kill(pid_t(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.process.waitForFinished(10000));
    EXPECT_EQ(program.process.exitCode(), 0);
}
