#include "Platform/RunningInstances.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvanta;

namespace {

// A process table with one folder per process and its "exe" link.
void addProcess(const QString& root, const QString& pid, const QString& executable)
{
    ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + pid));
    ASSERT_TRUE(QFile::link(executable, root + QLatin1Char('/') + pid + QStringLiteral("/exe")));
}

} // namespace

TEST(RunningInstances, OnlyOtherProcessesOfOurUserRunningOurExecutableCount)
{
    QTemporaryDir proc;
    const QString ours = QStringLiteral("/opt/corvanta/corvanta");
    addProcess(proc.path(), QStringLiteral("900"), ours);
    addProcess(proc.path(), QStringLiteral("77"), ours + QStringLiteral(" (deleted)")); // rebuilt since it started
    addProcess(proc.path(), QStringLiteral("500"), ours);                               // this process
    addProcess(proc.path(), QStringLiteral("501"), QStringLiteral("/usr/bin/corvanta")); // same name, other program
    addProcess(proc.path(), QStringLiteral("502"), ours + QStringLiteral("-helper"));
    addProcess(proc.path(), QStringLiteral("self"), ours);
    ASSERT_TRUE(QDir().mkpath(proc.path() + QStringLiteral("/503"))); // a process whose link is unreadable
    // Children of this process between their fork and their exec run our executable; another
    // copy's child, or one whose status cannot be read, still counts.
    const auto withStatus = [&](const QString& pid, const QByteArray& status) {
        addProcess(proc.path(), pid, ours);
        QFile file(proc.path() + QLatin1Char('/') + pid + QStringLiteral("/stat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(status);
    };
    withStatus(QStringLiteral("904"), "904 (corvanta) R 500 904 31 0 -1 4194624 93 0 0 0\n");
    withStatus(QStringLiteral("905"), "905 (gdbus) S) x (y) S 500 905 31\n"); // a name with parentheses and spaces
    withStatus(QStringLiteral("906"), "906 (corvanta) S 900 906 31 0 -1\n");
    withStatus(QStringLiteral("907"), "907 (corvanta\n");

    EXPECT_EQ(RunningInstances(proc.path(), ours, 500, ::geteuid()).others(), (QList<qint64>{77, 900, 906, 907}));
    // Processes of another user are never ours, whatever they run.
    EXPECT_TRUE(RunningInstances(proc.path(), ours, 500, ::geteuid() + 1).others().isEmpty());
    // Without knowing our own executable nothing is recognised.
    EXPECT_TRUE(RunningInstances(proc.path(), QString(), 500, ::geteuid()).others().isEmpty());
}

// A user logged in twice runs one copy per session: the runtime folder and the display tell them
// apart; a copy whose environment cannot be read counts as one of this session.
TEST(RunningInstances, CopiesAreToldApartByTheirRuntimeFolderAndDisplay)
{
    QTemporaryDir proc;
    const QString ours = QStringLiteral("/opt/corvanta/corvanta");
    const auto withEnvironment = [&](const QString& pid, const QByteArray& environment) {
        addProcess(proc.path(), pid, ours);
        QFile file(proc.path() + QLatin1Char('/') + pid + QStringLiteral("/environ"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(environment);
    };
    withEnvironment(QStringLiteral("10"), QByteArrayLiteral("HOME=/home/u\0XDG_RUNTIME_DIR=/run/user/1000\0DISPLAY=:0.0\0"));
    withEnvironment(QStringLiteral("11"), QByteArrayLiteral("XDG_RUNTIME_DIR=/run/user/1000\0DISPLAY=:1\0"));
    withEnvironment(QStringLiteral("12"), QByteArrayLiteral("XDG_RUNTIME_DIR=/tmp/other\0DISPLAY=:0\0"));
    addProcess(proc.path(), QStringLiteral("13"), ours); // no environment to read

    const RunningInstances::Session session{QStringLiteral("/run/user/1000"), QStringLiteral(":0")};
    const RunningInstances::Found found = RunningInstances(proc.path(), ours, 500, ::geteuid()).find(session);
    EXPECT_EQ(found.inSession, (QList<qint64>{10, 13}));
    EXPECT_EQ(found.elsewhere, (QList<qint64>{11, 12}));
}

// One display has one name, however the session names it: the local server's socket is reached as
// ":0", "unix:0" or "unix/:0", the screen number and leading zeros change nothing. A display
// reached over the network keeps its host: "localhost:10" is the port of a forwarded display as
// often as a local server's, so it is not taken for ":10".
TEST(RunningInstances, EveryNameOfADisplayIsOneSession)
{
    const struct {
        const char* named;
        const char* display;
    } cases[] = {
        {":0", ":0"},
        {":0.0", ":0"},
        {":0.1", ":0"},
        {":00", ":0"},
        {"unix:0", ":0"},
        {"unix:0.0", ":0"},
        {"unix/:0", ":0"},
        {"unix/:0.0", ":0"},
        {"UNIX:0", ":0"},
        {"local/:0", ":0"},
        {":12", ":12"},
        {"unix:12.3", ":12"},
        {"localhost:10.0", "localhost:10"},
        {"tcp/localhost:10", "localhost:10"},
        {"Example.org:1.0", "example.org:1"},
        {"/tmp/launch-x/org.xquartz:0.0", "/tmp/launch-x/org.xquartz:0"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        EXPECT_EQ(RunningInstances::canonicalDisplay(QString::fromLatin1(c.named)), QString::fromLatin1(c.display));
    }
    const QString runtime = QStringLiteral("/run/user/1000");
    EXPECT_EQ((RunningInstances::Session{runtime, QStringLiteral("unix/:0")}), (RunningInstances::Session{runtime, QStringLiteral(":0.0")}));
    EXPECT_FALSE((RunningInstances::Session{runtime, QStringLiteral("localhost:0")}) == (RunningInstances::Session{runtime, QStringLiteral(":0")}));
}

// Without the session's lock, copies started together must not all yield to each other: each
// counts only the copies of its session that started before it (ties in the clock go by process
// number; a start that cannot be read counts), so the first of them goes on.
TEST(RunningInstances, OfThisSessionOnlyCopiesStartedBeforeThisOneCount)
{
    QTemporaryDir proc;
    const QString ours = QStringLiteral("/opt/corvanta/corvanta");
    const auto started = [&](const QString& pid, const QByteArray& start, const QByteArray& display = ":0") {
        addProcess(proc.path(), pid, ours);
        QFile stat(proc.path() + QLatin1Char('/') + pid + QStringLiteral("/stat"));
        ASSERT_TRUE(stat.open(QIODevice::WriteOnly));
        stat.write(pid.toLatin1() + " (corvanta) S 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " + start + " 0 0\n");
        QFile environment(proc.path() + QLatin1Char('/') + pid + QStringLiteral("/environ"));
        ASSERT_TRUE(environment.open(QIODevice::WriteOnly));
        environment.write(QByteArrayLiteral("XDG_RUNTIME_DIR=/run/user/1000\0DISPLAY=") + display + '\0');
    };
    started(QStringLiteral("500"), "1000"); // this process
    started(QStringLiteral("20"), "900");
    started(QStringLiteral("21"), "1000");  // the same tick, a lower number
    started(QStringLiteral("600"), "1000"); // the same tick, a higher number
    started(QStringLiteral("22"), "1100");
    started(QStringLiteral("23"), "garbled");
    started(QStringLiteral("24"), "1100", ":1"); // another session's copies are all listed
    const RunningInstances::Session session{QStringLiteral("/run/user/1000"), QStringLiteral(":0")};

    RunningInstances::Found found = RunningInstances(proc.path(), ours, 500, ::geteuid()).find(session);
    EXPECT_EQ(found.inSession, (QList<qint64>{20, 21, 23}));
    EXPECT_EQ(found.elsewhere, (QList<qint64>{24}));
    // Seen from the copy started last, every other one of the session was there first.
    found = RunningInstances(proc.path(), ours, 22, ::geteuid()).find(session);
    EXPECT_EQ(found.inSession, (QList<qint64>{20, 21, 23, 500, 600}));
    // Not knowing its own start, a process yields to every copy, as without the rule.
    ASSERT_TRUE(QFile::remove(proc.path() + QStringLiteral("/500/stat")));
    found = RunningInstances(proc.path(), ours, 500, ::geteuid()).find(session);
    EXPECT_EQ(found.inSession, (QList<qint64>{20, 21, 22, 23, 600}));
}
