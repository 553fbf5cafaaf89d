#include "Platform/RunningApplications.h"

#include "common/BundleBuilder.h"
#include "common/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanta;
using corvanta::test::writeFile;

namespace {

// A user with no name in the user database: told by its number.
constexpr quint32 kStranger = 43210;

// Runs `body` as an ordinary user (uid 65534 on a thread of its own where the test is root,
// without the right to signal every process), or as this one.
void asOrdinaryUser(const std::function<void()>& body)
{
    if (!corvanta::test::runAsOrdinaryUser(body))
        body();
}

} // namespace

// A process table laid out like /proc. The instances are the processes whose executable lies
// inside the bundle folder (not in a sibling whose name merely begins the same way); where the
// executable cannot be read, a full path first on the command line names it. Those the user may
// signal by the kernel's rule (its real or effective id is the process's real or saved one) are
// ended; the others are named, with their owner and program.
TEST(ProcRunningApplications, FindsTheInstancesAndWhichOfThemThisUserMayEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString proc = dir.path();
    ASSERT_TRUE(QFile::setPermissions(proc, QFileDevice::Permissions(0x7755)));
    const QString foo = QStringLiteral("/Applications/Foo.app/Contents/MacOS/Foo");
    const QByteArray fooLine = QFile::encodeName(foo) + QByteArray("\0--log\0", 7);

    // The one who looks: the ordinary user where the test is root.
    const quint32 me = ::geteuid() == 0 ? 65534 : ::geteuid();
    const quint32 other = me == kStranger ? kStranger + 1 : kStranger;
    struct Process {
        const char* pid;
        QString exe;        // the "exe" link; none when empty (it cannot be read)
        QByteArray cmdline; // the command line, words ended by NULs
        QList<quint32> ids; // real, effective, saved, file system; no "status" when empty
    };
    const QList<Process> table = {
        {"101", foo, fooLine, {me, me, me, me}},
        {"102", QStringLiteral("/Applications/Foo.app2/Contents/MacOS/Foo"), {}, {me, me, me, me}},
        {"103", QStringLiteral("/Applications/Foo.app/Contents/Helpers/Agent"), {}, {me, me, me, me}},
        {"104", {}, {}, {}},
        // Another user's: only its command line is there to read.
        {"105", {}, fooLine, {other, other, other, other}},
        {"106", {}, QByteArray("/Applications/Foo.app2/Contents/MacOS/Foo\0", 42), {other, other, other, other}},
        {"107", {}, QByteArray("Foo.app/Contents/MacOS/Foo\0", 27), {other, other, other, other}},
        {"108", {}, QByteArray("/usr/bin/env\0", 13) + fooLine, {other, other, other, other}},
        {"109", QStringLiteral("/usr/bin/python3"), fooLine, {other, other, other, other}},
        {"110", {}, QByteArray("/Applications/./Foo.app//Contents/MacOS/Foo", 43), {other, other, other, other}},
        // Started by this user and running with another's rights: this user may still end it.
        {"111", {}, fooLine, {me, 0, 0, 0}},
        {"112", {}, fooLine, {other, other, me, other}},
        {"113", {}, {}, {other, other, other, other}},
        {"self", foo, fooLine, {me, me, me, me}},
        {nullptr, foo, fooLine, {me, me, me, me}},
    };
    for (const Process& process : table) {
        const QString folder = proc + u'/' + (process.pid ? QString::fromLatin1(process.pid) : QString::number(::getpid()));
        ASSERT_TRUE(QDir().mkpath(folder));
        if (!process.exe.isEmpty()) {
            ASSERT_EQ(::symlink(QFile::encodeName(process.exe).constData(), QFile::encodeName(folder + QStringLiteral("/exe")).constData()), 0);
        }
        writeFile(folder + QStringLiteral("/cmdline"), process.cmdline);
        if (process.ids.size() == 4)
            writeFile(folder + QStringLiteral("/status"),
                      "Name:\tFoo\nUmask:\t0022\nState:\tS (sleeping)\nPid:\t1\nUid:\t" + QByteArray::number(process.ids[0]) + '\t'
                          + QByteArray::number(process.ids[1]) + '\t' + QByteArray::number(process.ids[2]) + '\t'
                          + QByteArray::number(process.ids[3]) + "\nGid:\t0\t0\t0\t0\n");
    }

    asOrdinaryUser([&] {
        const ProcRunningApplications running(proc);
        const QString bundle = QStringLiteral("/Applications/Foo.app");
        QList<qint64> found = running.processes(QStringLiteral("com.acme.foo"), bundle);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, QList<qint64>({101, 103, 111, 112}));
        QList<ProcessOutOfReach> beyond = running.outOfReach(QStringLiteral("com.acme.foo"), bundle);
        std::sort(beyond.begin(), beyond.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
        const QString otherName = QString::number(other);
        // 108 and 109 run another program with the bundle's on their command lines: they use it too.
        EXPECT_EQ(beyond, QList<ProcessOutOfReach>(
                              {{105, otherName, foo}, {108, otherName, foo}, {109, otherName, foo}, {110, otherName, foo}}));
        EXPECT_TRUE(running.processes(QStringLiteral("com.acme.foo"), QString()).isEmpty());
        EXPECT_TRUE(running.outOfReach(QStringLiteral("com.acme.foo"), QString()).isEmpty());
    });
}

// However a copy was started, it is found as far as this user may look: a process of this user's
// by its executable, every full path on its command line (an interpreter running the bundle's
// script, an option naming a folder of it), its working folder, an open file (deleted ones too)
// and a mapped one; another user's by every path on its command line, read through a link that
// leads into the bundle. A rewritten first word, or only a sibling whose name begins the same way,
// ties nothing.
TEST(ProcRunningApplications, ACopyIsFoundByEveryPathItUsesTheBundleBy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const QString proc = dir.path() + QStringLiteral("/proc");
    const QString bundle = dir.path() + QStringLiteral("/Applications/Foo.app");
    const QString script = bundle + QStringLiteral("/Contents/MacOS/Foo");
    const QString data = bundle + QStringLiteral("/Contents/Data");
    writeFile(script, "#!/bin/sh\n");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/Applications/Foo.app2")));
    // A link outside the bundle that another user's copy was started through.
    const QString linked = dir.path() + QStringLiteral("/bin/foo");
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/bin")));
    ASSERT_EQ(::symlink(QFile::encodeName(script).constData(), QFile::encodeName(linked).constData()), 0);

    const quint32 me = ::geteuid() == 0 ? 65534 : ::geteuid();
    const quint32 other = me == kStranger ? kStranger + 1 : kStranger;
    const QByteArray mine = "Uid:\t" + QByteArray::number(me) + '\t' + QByteArray::number(me) + '\t' + QByteArray::number(me) + '\t'
        + QByteArray::number(me) + '\n';
    const QByteArray theirs = "Uid:\t" + QByteArray::number(other) + '\t' + QByteArray::number(other) + '\t'
        + QByteArray::number(other) + '\t' + QByteArray::number(other) + '\n';
    const auto words = [](std::initializer_list<QString> list) {
        QByteArray out;
        for (const QString& word : list)
            out += QFile::encodeName(word) + '\0';
        return out;
    };
    struct Process {
        qint64 pid;
        bool own;
        QString exe, cwd, fd, mapped; // links and the one mapped path; none when empty
        QByteArray cmdline;
    };
    const QString sh = QStringLiteral("/bin/sh");
    const QList<Process> table = {
        {201, true, sh, {}, {}, {}, words({sh, script})},
        {202, true, QStringLiteral("/usr/bin/python3"), {}, {}, {}, words({QStringLiteral("python3"), QStringLiteral("--data=") + data})},
        {203, true, QStringLiteral("/usr/bin/cat"), data, {}, {}, words({QStringLiteral("cat")})},
        {204, true, QStringLiteral("/usr/bin/tail"), {}, data + QStringLiteral("/log (deleted)"), {}, words({QStringLiteral("tail")})},
        {205, true, QStringLiteral("/usr/bin/viewer"), {}, {}, bundle + QStringLiteral("/Contents/Frameworks/libFoo.so"), words({QStringLiteral("viewer")})},
        {206, true, QStringLiteral("/usr/bin/cat"), dir.path() + QStringLiteral("/Applications/Foo.app2"),
         dir.path() + QStringLiteral("/Applications/Foo.apple"), {}, words({QStringLiteral("cat")})},
        {207, false, {}, {}, {}, {}, words({sh, script})},
        {208, false, {}, {}, {}, {}, words({linked, QStringLiteral("--quiet")})},
        {209, false, {}, {}, {}, {}, words({QStringLiteral("Foo")})},
    };
    for (const Process& process : table) {
        const QString folder = proc + u'/' + QString::number(process.pid);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/fd")));
        const auto link = [&folder](const QString& target, const char* name) {
            if (!target.isEmpty()) {
                ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder + u'/' + QLatin1String(name)).constData()), 0);
            }
        };
        link(process.exe, "exe");
        link(process.cwd, "cwd");
        link(process.fd, "fd/3");
        writeFile(folder + QStringLiteral("/cmdline"), process.cmdline);
        writeFile(folder + QStringLiteral("/maps"),
                  "55d0c000-55d0d000 r--p 00000000 08:01 1234 /usr/lib/libc.so.6\n"
                      + (process.mapped.isEmpty() ? QByteArray()
                                                  : "7f00a000-7f00b000 r-xp 00001000 08:01 4321   " + QFile::encodeName(process.mapped) + '\n'));
        writeFile(folder + QStringLiteral("/status"), "Name:\tx\n" + (process.own ? mine : theirs) + "Gid:\t0\t0\t0\t0\n");
    }

    asOrdinaryUser([&] {
        const ProcRunningApplications running(proc);
        QList<qint64> found = running.processes(QStringLiteral("com.acme.foo"), bundle);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, QList<qint64>({201, 202, 203, 204, 205}));
        QList<ProcessOutOfReach> beyond = running.outOfReach(QStringLiteral("com.acme.foo"), bundle);
        std::sort(beyond.begin(), beyond.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
        const QString otherName = QString::number(other);
        EXPECT_EQ(beyond, QList<ProcessOutOfReach>({{207, otherName, script}, {208, otherName, script}}));
    });
}

// Real copies run by this user, none of them by the bundle's executable as the kernel sees it: the
// bundle's shell script run by its interpreter, the same script started through a link outside the
// bundle, and a program whose working folder lies in the bundle. Each is found, may be ended, and
// is: SIGTERM ends them all.
TEST(ProcRunningApplications, ThisUsersCopiesStartedAnyWayAreFoundAndEnded)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    if (sleep.isEmpty() || !QFileInfo::exists(QStringLiteral("/bin/sh")))
        GTEST_SKIP() << "no shell or sleep to run";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bundle = dir.path() + QStringLiteral("/Foo.app");
    const QString script = bundle + QStringLiteral("/Contents/MacOS/Foo");
    // Says it reads its script, then waits on its input, which never comes, in the shell itself:
    // no child of its own to find.
    writeFile(script, "#!/bin/sh\necho reading\nread line\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::Permissions(0x7755)));
    const QString linked = dir.path() + QStringLiteral("/foo-link");
    ASSERT_TRUE(QFile::link(script, linked));

    std::vector<std::unique_ptr<QProcess>> copies;
    const auto start = [&copies](const QString& program, const QStringList& arguments, const QString& folder) {
        auto copy = std::make_unique<QProcess>();
        copy->setWorkingDirectory(folder);
        copy->start(program, arguments);
        const bool started = copy->waitForStarted(10000);
        copies.push_back(std::move(copy));
        return started;
    };
    ASSERT_TRUE(start(script, {}, dir.path()));
    ASSERT_TRUE(start(linked, {}, dir.path()));
    for (const auto& copy : copies)
        ASSERT_TRUE(copy->waitForReadyRead(10000)) << "the script was never read";
    ASSERT_TRUE(start(sleep, {QStringLiteral("3600")}, bundle + QStringLiteral("/Contents")));

    ProcRunningApplications running;
    QList<qint64> found = running.processes(QStringLiteral("com.acme.foo"), bundle);
    std::sort(found.begin(), found.end());
    QList<qint64> expected;
    for (const auto& copy : copies)
        expected << copy->processId();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(running.outOfReach(QStringLiteral("com.acme.foo"), bundle).isEmpty());
    for (const qint64 pid : found)
        running.terminate(pid);
    for (const auto& copy : copies) {
        EXPECT_TRUE(copy->waitForFinished(10000));
        EXPECT_EQ(copy->exitStatus(), QProcess::CrashExit);
    }
}

// The real table: a copy of the application started by root and run as another user. This user
// cannot read where its executable lies, only its command line, and cannot end it: it is named,
// never signalled. Root may end it, and does.
TEST(ProcRunningApplications, AnotherUsersInstanceIsFoundByItsCommandLine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    if (sleep.isEmpty())
        GTEST_SKIP() << "no program to run in the bundle's place";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const QString bundle = dir.path() + QStringLiteral("/Foo.app");
    const QString executable = bundle + QStringLiteral("/Contents/MacOS/Foo");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
    ASSERT_TRUE(QFile::copy(sleep, executable));
    ASSERT_TRUE(QFile::setPermissions(executable, QFileDevice::Permissions(0x7755)));

    // The child gives up root's ids once started, then runs the bundle's program; the pipe closes
    // on the program's start, or carries why it did not.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const QByteArray path = QFile::encodeName(executable);
    char* const argv[] = {const_cast<char*>(path.constData()), const_cast<char*>("3600"), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kStranger, kStranger, kStranger) == 0
            && ::setresuid(kStranger, kStranger, kStranger) == 0)
            ::execv(argv[0], argv);
        const int error = errno;
        (void)!::write(ready[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(ready[1]);
    int error = 0;
    const ssize_t told = ::read(ready[0], &error, sizeof error);
    ::close(ready[0]);
    struct Reaped {
        pid_t pid;
        ~Reaped()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaped{child};
    ASSERT_EQ(told, 0) << "the program did not start: " << std::strerror(error);

    const ProcRunningApplications running;
    corvanta::test::runAsOrdinaryUser([&] {
        char target[64];
        EXPECT_EQ(::readlink(("/proc/" + QByteArray::number(child) + "/exe").constData(), target, sizeof target), -1);
        EXPECT_FALSE(running.processes(QStringLiteral("com.acme.foo"), bundle).contains(child));
        const QList<ProcessOutOfReach> beyond = running.outOfReach(QStringLiteral("com.acme.foo"), bundle);
        EXPECT_EQ(beyond, QList<ProcessOutOfReach>({{child, QString::number(kStranger), executable}}));
    });
    EXPECT_EQ(running.processes(QStringLiteral("com.acme.foo"), bundle), QList<qint64>({child}));
    EXPECT_TRUE(running.outOfReach(QStringLiteral("com.acme.foo"), bundle).isEmpty());
}
