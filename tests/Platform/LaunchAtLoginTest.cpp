/*
 * Checks the launch-at-login helper inside a temporary folder: each Fixture builds a LaunchAtLogin
 * from an autostart folder path, a stat file path and an executable path, together with the
 * process's arguments and a clock fixed at a given time. The entry it writes, the boot time it
 * reads and the time it compares against are therefore all under the test's control. The tests
 * cover the login argument, the time since boot, writing and removing the entry, quoting of Exec
 * arguments, warnings about where the program lives, entries switched off by the desktop, and
 * entries that are not regular files.
 */
#include "Platform/LaunchAtLogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Each test builds its own Fixture, so every case starts with an empty folder that is removed when
// the Fixture goes.
struct Fixture {
    QTemporaryDir dir;
    // The stat file exists only once writeStat has written it; until then the helper finds no
    // file.
    QString stat = dir.filePath(QStringLiteral("stat"));
    // Neither config nor autostart is created here, so enabling must make the folders itself, and
    // a file put at config stops it.
    QString autostart = dir.filePath(QStringLiteral("config/autostart"));

    // The clock is a lambda returning the fixed now, so every call the helper makes sees the same
    // time.
    LaunchAtLogin make(QStringList arguments = {QStringLiteral("/opt/corvanta/corvanta")}, double now = 1'700'000'100,
                       const QString& executable = QStringLiteral("/opt/corvanta/corvanta"))
    {
        return LaunchAtLogin({autostart, stat, executable}, arguments, [now] { return now; });
    }
    // ASSERT_TRUE here returns only from writeStat on failure, not from the calling test.
    void writeStat(const QByteArray& text)
    {
        QFile f(stat);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // An entry that is missing or unreadable comes back as an empty string.
    QString entry() const
    {
        QFile f(autostart + QStringLiteral("/com.corvanta.app.desktop"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

TEST(LaunchAtLogin, TheLoginMarkIsTheEntrysArgumentOnly)
{
    Fixture f;
    EXPECT_TRUE(f.make({QStringLiteral("corvanta"), QStringLiteral("--launched-at-login")}).wasLaunchedAtLogin());
    EXPECT_FALSE(f.make({QStringLiteral("corvanta")}).wasLaunchedAtLogin());
    // The first argument is taken as the program name, so the mark counts only from the second
    // position on.
    EXPECT_FALSE(f.make({QStringLiteral("--launched-at-login")}).wasLaunchedAtLogin()); // the program name is no argument
}

TEST(LaunchAtLogin, ShortlyAfterBootFromTheBootTime)
{
    const struct {
        const char* what;
        QByteArray stat; // empty: no file
        double now;
        bool expected;
    } cases[] = {
        {"100 s after boot", "cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n", 1'700'000'100, true},
        {"exactly 180 s", "btime 1700000000\n", 1'700'000'180, false},
        {"an hour after", "btime 1700000000\n", 1'700'003'600, false},
        {"a boot time of 0", "btime 0\n", 100, false},
        {"no boot time line", "cpu 1 2 3\n", 1'700'000'100, false},
        {"a garbled boot time", "btime soon\n", 1'700'000'100, false},
        {"no file", "", 1'700'000'100, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (!c.stat.isEmpty())
            f.writeStat(c.stat);
        // No arguments are given, since only the stat file and the clock matter here.
        EXPECT_EQ(f.make({}, c.now).launchedShortlyAfterBoot(), c.expected) << c.what;
    }
}

TEST(LaunchAtLogin, EnablingWritesAnAutostartEntryAndDisablingRemovesIt)
{
    Fixture f;
    // An executable path with a space, to see it quoted in the Exec line.
    LaunchAtLogin login = f.make({}, 0, QStringLiteral("/home/me/My Apps/corvanta"));
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::notRegistered);
    EXPECT_EQ(login.setEnabled(true), std::nullopt);
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::enabled);
    const QString text = f.entry();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/home/me/My Apps/corvanta\" --launched-at-login\n"))) << text.toStdString();

    // Enabling twice gives byte-for-byte the same text and still one file in the folder.
    EXPECT_EQ(login.setEnabled(true), std::nullopt); // re-registering replaces the entry
    EXPECT_EQ(f.entry(), text);
    EXPECT_EQ(QDir(f.autostart).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("com.corvanta.app.desktop")});

    EXPECT_EQ(login.setEnabled(false), std::nullopt);
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::notRegistered);
    EXPECT_EQ(login.setEnabled(false), std::nullopt); // nothing to remove is no error
}

TEST(LaunchAtLogin, AnUnwritableAutostartFolderIsReported)
{
    Fixture f;
    QFile blocker(f.dir.filePath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    // The result is an optional message: empty means success, a value carries the reason.
    const auto error = f.make().setEnabled(true);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    // A fresh helper finds no entry, so the failed enabling left nothing behind.
    EXPECT_EQ(f.make().status(), LaunchAtLogin::Status::notRegistered);
}

TEST(LaunchAtLogin, ExecArgumentsAreQuotedPerTheDesktopEntryRules)
{
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"/usr/bin/corvanta", "/usr/bin/corvanta"},
        {"/opt/My Apps/corvanta", "\"/opt/My Apps/corvanta\""},
        {"/opt/a\"b/c", "\"/opt/a\\\"b/c\""},
        {"/opt/$HOME/`x`", "\"/opt/\\$HOME/\\`x\\`\""},
        {"/opt/back\\slash", "\"/opt/back\\\\slash\""},
        {"/opt/100%/run", "/opt/100%%/run"},
        {"", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchAtLogin::quoteExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.quoted)) << c.argument;

    // In the file the backslashes of the quoted form are escaped once more.
    Fixture f;
    LaunchAtLogin login = f.make({}, 0, QStringLiteral("/opt/back\\slash"));
    // One backslash in the path becomes two when quoted and four once written into the file; the
    // C++ literal here holds those four.
    EXPECT_TRUE(login.entryText().contains(QStringLiteral("Exec=\"/opt/back\\\\\\\\slash\" --launched-at-login\n")));
}

TEST(LaunchAtLogin, LocationWarningsFirstMatchWins)
{
    const struct {
        const char* path;
        // Earlier rules win: the first path is also under /Volumes yet must get the first warning,
        // not the one for an external disk.
        const char* startsWith; // null: no warning
    } cases[] = {
        {"/Volumes/Disk/DerivedData/Build/corvanta", "当前运行的是 Xcode 调试构建"},
        {"/home/me/Library/Mobile Documents/corvanta", "当前 App 在 iCloud 云盘目录里"},
        {"/Volumes/Disk/corvanta", "当前 App 在外接磁盘上"},
        {"/media/me/usb/corvanta", "当前 App 在外接磁盘上"},
        {"/tmp/build/corvanta", "当前 App 在临时目录中"},
        {"/private/tmp/corvanta", nullptr},
        {"/usr/bin/corvanta", nullptr},
    };
    for (const auto& c : cases) {
        const auto warning = LaunchAtLogin::locationWarning(QString::fromUtf8(c.path));
        // A null startsWith means the path must draw no warning at all.
        if (!c.startsWith)
            EXPECT_EQ(warning, std::nullopt) << c.path;
        else
            EXPECT_TRUE(warning && warning->startsWith(QString::fromUtf8(c.startsWith))) << c.path;
    }
}

// The desktop's session settings switch an autostart entry off in place instead of removing it.
TEST(LaunchAtLogin, AnEntrySwitchedOffByTheDesktopIsNotEnabled)
{
    struct Case {
        const char* name;
        const char* extraLines;
        LaunchAtLogin::Status expected;
    };
    // Keys are matched with or without blanks around the equals sign, and only inside the entry's
    // own group: the same keys under a later group header leave it enabled.
    const Case cases[] = {
        {"as written", "", LaunchAtLogin::Status::enabled},
        {"GNOME switch off", "X-GNOME-Autostart-enabled=false\n", LaunchAtLogin::Status::notRegistered},
        {"GNOME switch off with blanks", "X-GNOME-Autostart-enabled = false\n", LaunchAtLogin::Status::notRegistered},
        {"hidden", "Hidden=true\n", LaunchAtLogin::Status::notRegistered},
        {"hidden with blanks", "Hidden = true\n", LaunchAtLogin::Status::notRegistered},
        {"hidden false", "Hidden=false\n", LaunchAtLogin::Status::enabled},
        {"keys of another group do not count", "[Desktop Action off]\nHidden=true\nX-GNOME-Autostart-enabled=false\n",
         LaunchAtLogin::Status::enabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        LaunchAtLogin login = f.make();
        ASSERT_EQ(login.setEnabled(true), std::nullopt);
        // The switch comes after our own "X-GNOME-Autostart-enabled=true" line, where the desktop's
        // settings put it, so the first occurrence must be ours: rewrite that line instead.
        QString text = f.entry();
        const QString extra = QString::fromUtf8(c.extraLines);
        // The switch-off replaces our own enabled line; every other case is appended at the end,
        // where the added group header opens a group of its own.
        if (extra.startsWith(QLatin1String("X-GNOME")))
            text.replace(QStringLiteral("X-GNOME-Autostart-enabled=true\n"), extra);
        else
            text += extra;
        QFile file(f.autostart + QStringLiteral("/com.corvanta.app.desktop"));
        // Truncate, so the rewritten text replaces the old entry completely.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        // The same object made before the rewrite sees the change, so status reads the file at
        // each call.
        EXPECT_EQ(login.status(), c.expected);
    }
}

// The entry is read at every start: a pipe in its place is not waited on, and like a link to a
// device it is no entry of ours.
TEST(LaunchAtLogin, AnEntryThatIsNoRegularFileIsNotRegistered)
{
    Fixture f;
    ASSERT_TRUE(QDir().mkpath(f.autostart));
    const QByteArray entry = QFile::encodeName(f.autostart + QStringLiteral("/com.corvanta.app.desktop"));
    ASSERT_EQ(::mkfifo(entry.constData(), 0600), 0);
    // A pipe with no writer at the entry's path must give notRegistered without blocking.
    EXPECT_EQ(f.make().status(), LaunchAtLogin::Status::notRegistered);
    ASSERT_EQ(::symlink("/dev/zero", entry.constData()), 0);
    EXPECT_EQ(f.make().status(), LaunchAtLogin::Status::notRegistered);
}
