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

// A process table laid out like /proc around a script bundle. A copy is a process whose program is
// one of the bundle's: its executable, or its first word, or the script an interpreter runs (through
// env and its options too, however long the line), a relative path read from its working folder,
// a link or a hard link leading to the file. A program that only uses the bundle (a shell working
// in it, a viewer or an editor holding a file of it, tail following a log in it, a path of it among
// its arguments, a library of it mapped) is never one, nor is anything another user runs that this
// user cannot tell to be a copy. Another user's copies are named with the program they run.
TEST(ProcRunningApplications, OnlyCopiesOfTheApplicationAreFoundNeverAProgramThatUsesItsFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const QString proc = dir.path() + QStringLiteral("/proc");
    const QString bundle = dir.path() + QStringLiteral("/Applications/Foo.app");
    const QString macos = bundle + QStringLiteral("/Contents/MacOS");
    const QString script = macos + QStringLiteral("/Foo");
    const QString run = macos + QStringLiteral("/run");
    const QString tool = macos + QStringLiteral("/tool.py");
    const QString info = bundle + QStringLiteral("/Contents/Info.plist");
    const QString resources = bundle + QStringLiteral("/Contents/Resources");
    const QString log = resources + QStringLiteral("/foo.log");
    writeFile(script, "#!/bin/sh\n");
    writeFile(run, "#!/bin/sh\n");
    writeFile(tool, "#!/usr/bin/env python3\n");
    writeFile(info, "<plist/>");
    writeFile(log, "started\n");
    writeFile(bundle + QStringLiteral("/Contents/Frameworks/libFoo.so"), "lib");
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/Applications/Foo.app2")));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/elsewhere")));
    // A link and a hard link to the bundle's executable outside it.
    const QString linked = dir.path() + QStringLiteral("/bin/foo");
    const QString hardLinked = dir.path() + QStringLiteral("/bin/foo-hard");
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/bin")));
    ASSERT_EQ(::symlink(QFile::encodeName(script).constData(), QFile::encodeName(linked).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(script).constData(), QFile::encodeName(hardLinked).constData()), 0);

    const quint32 me = ::geteuid() == 0 ? 65534 : ::geteuid();
    const quint32 other = me == kStranger ? kStranger + 1 : kStranger;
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
    const QString python = QStringLiteral("/usr/bin/python3.11");
    // More than a page of the command line before the program: env's NAME=value words.
    const QString longValue = QStringLiteral("NOTE=") + QString(6000, u'x');
    const QList<Process> copies = {
        {201, true, sh, dir.path(), {}, {}, words({sh, script})},
        {202, true, sh, macos, {}, {}, words({sh, QStringLiteral("./Foo")})},
        {203, true, QStringLiteral("/usr/bin/dash"), bundle, {}, {}, words({QStringLiteral("sh"), QStringLiteral("Contents/MacOS/run")})},
        {204, true, hardLinked, dir.path(), {}, {}, words({QStringLiteral("foo-hard")})},
        {205, true, sh, dir.path(), {}, {}, words({sh, linked})},
        {206, true, sh, dir.path(), {}, {}, words({sh, hardLinked, QStringLiteral("--quiet")})},
        {207, true, QStringLiteral("/usr/bin/env"), dir.path(), {}, {},
         words({QStringLiteral("/usr/bin/env"), QStringLiteral("-i"), QStringLiteral("-u"), QStringLiteral("HOME"), longValue,
                QStringLiteral("bash"), QStringLiteral("-e"), QStringLiteral("-o"), QStringLiteral("pipefail"), script})},
        {208, true, python, dir.path(), {}, {}, words({QStringLiteral("python3"), QStringLiteral("-u"), QStringLiteral("-W"), QStringLiteral("ignore"), tool})},
        {209, true, QStringLiteral("/usr/bin/env"), dir.path(), {}, {},
         words({QStringLiteral("/usr/bin/env"), QStringLiteral("-S python3 -u"), tool})},
        {210, false, {}, {}, {}, {}, words({sh, script})},
        {211, false, {}, {}, {}, {}, words({linked, QStringLiteral("--quiet")})},
        {212, false, {}, {}, {}, {}, words({QStringLiteral("/usr/bin/env"), longValue, QStringLiteral("/bin/bash"), hardLinked})},
    };
    const QList<Process> others = {
        // A shell working in the bundle, as a terminal left there does.
        {301, true, QStringLiteral("/usr/bin/bash"), resources, {}, {}, words({QStringLiteral("-bash")})},
        {302, true, QStringLiteral("/usr/bin/less"), bundle + QStringLiteral("/Contents"), info,
         {}, words({QStringLiteral("less"), QStringLiteral("Info.plist")})},
        {303, true, QStringLiteral("/usr/bin/vim.basic"), dir.path(), {}, {}, words({QStringLiteral("vi"), info})},
        {304, true, python, dir.path(), info, {},
         words({QStringLiteral("python3"), QStringLiteral("-c"), QStringLiteral("import plistlib, sys"), info})},
        {305, true, python, bundle, info, {},
         words({QStringLiteral("python3"), dir.path() + QStringLiteral("/read.py"), QStringLiteral("Contents/Info.plist")})},
        {306, true, QStringLiteral("/usr/bin/tail"), dir.path(), log + QStringLiteral(" (deleted)"), {},
         words({QStringLiteral("tail"), QStringLiteral("-f"), log})},
        // The executable named as an argument, or read, or edited: no copy.
        {307, true, sh, dir.path(), {}, {}, words({sh, QStringLiteral("-c"), QStringLiteral("cat \"$0\""), script})},
        {317, true, sh, dir.path(), {}, {}, words({sh, QStringLiteral("-ec"), QStringLiteral("cat \"$0\""), script})},
        {308, true, QStringLiteral("/usr/bin/vim.basic"), bundle, {}, {}, words({QStringLiteral("vi"), QStringLiteral("Contents/MacOS/run")})},
        {309, true, sh, dir.path() + QStringLiteral("/elsewhere"), {}, {}, words({QStringLiteral("sh"), QStringLiteral("Contents/MacOS/run")})},
        {310, true, QStringLiteral("/usr/bin/viewer"), dir.path(), {}, bundle + QStringLiteral("/Contents/Frameworks/libFoo.so"),
         words({QStringLiteral("viewer")})},
        {311, true, python, dir.path(), {}, {}, words({QStringLiteral("python3"), QStringLiteral("--data=") + resources})},
        {312, true, QStringLiteral("/usr/bin/cat"), dir.path() + QStringLiteral("/Applications/Foo.app2"), {}, {},
         words({dir.path() + QStringLiteral("/Applications/Foo.app2/Contents/MacOS/Foo")})},
        // Another user's: a viewer and tail on files of the bundle, a copy this user cannot place.
        {313, false, {}, {}, {}, {}, words({QStringLiteral("less"), info})},
        {314, false, {}, {}, {}, {}, words({QStringLiteral("tail"), QStringLiteral("-f"), log})},
        {315, false, {}, {}, {}, {}, words({QStringLiteral("sh"), QStringLiteral("Contents/MacOS/run")})},
        {316, false, {}, {}, {}, {}, words({QStringLiteral("Foo")})},
    };
    const QByteArray mine = "Uid:\t" + QByteArray::number(me) + '\t' + QByteArray::number(me) + '\t' + QByteArray::number(me) + '\t'
        + QByteArray::number(me) + '\n';
    const QByteArray theirs = "Uid:\t" + QByteArray::number(other) + '\t' + QByteArray::number(other) + '\t'
        + QByteArray::number(other) + '\t' + QByteArray::number(other) + '\n';
    for (const Process& process : copies + others) {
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
        EXPECT_EQ(found, QList<qint64>({201, 202, 203, 204, 205, 206, 207, 208, 209}));
        QList<ProcessOutOfReach> beyond = running.outOfReach(QStringLiteral("com.acme.foo"), bundle);
        std::sort(beyond.begin(), beyond.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
        const QString otherName = QString::number(other);
        EXPECT_EQ(beyond, QList<ProcessOutOfReach>({{210, otherName, script}, {211, otherName, script}, {212, otherName, script}}));
    });
}

// What uses a folder, as far as this user may look: a process working in it, holding a file of it
// open (one deleted since too) or mapping one, each named by its command; one whose files lie only
// in a sibling whose name begins the same way is not among them.
TEST(ProcRunningApplications, WhatUsesAFolderIsNamedByItsCommand)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString proc = dir.path() + QStringLiteral("/proc");
    const QString aside = dir.path() + QStringLiteral("/Applications/.corvanta-removing-1f");
    struct Process {
        qint64 pid;
        QByteArray comm;
        QString cwd, fd, mapped;
    };
    const QList<Process> table = {
        {401, "sh\n", aside + QStringLiteral("/Contents/Resources"), {}, {}},
        {402, "tail\n", dir.path(), aside + QStringLiteral("/Contents/Resources/foo.log (deleted)"), {}},
        {403, "viewer\n", dir.path(), {}, aside + QStringLiteral("/Contents/Frameworks/libFoo.so")},
        {404, "evil\nname\x1b\n", aside, {}, {}},
        {405, "cat\n", aside + QStringLiteral("2"), aside + QStringLiteral("-other/file"), {}},
    };
    for (const Process& process : table) {
        const QString folder = proc + u'/' + QString::number(process.pid);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/fd")));
        writeFile(folder + QStringLiteral("/comm"), process.comm);
        ASSERT_EQ(::symlink(QFile::encodeName(process.cwd).constData(), QFile::encodeName(folder + QStringLiteral("/cwd")).constData()), 0);
        if (!process.fd.isEmpty()) {
            ASSERT_EQ(::symlink(QFile::encodeName(process.fd).constData(), QFile::encodeName(folder + QStringLiteral("/fd/4")).constData()), 0);
        }
        writeFile(folder + QStringLiteral("/maps"),
                  process.mapped.isEmpty() ? QByteArray() : "7f00a000-7f00b000 r-xp 00001000 08:01 4321   " + QFile::encodeName(process.mapped) + '\n');
    }
    const ProcRunningApplications running(proc);
    QList<ProcessUsingFiles> users = running.processesUsing(aside);
    std::sort(users.begin(), users.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    EXPECT_EQ(users, QList<ProcessUsingFiles>({{401, QStringLiteral("sh")},
                                               {402, QStringLiteral("tail")},
                                               {403, QStringLiteral("viewer")},
                                               {404, QStringLiteral("evil?name?")}}));
}

// Real processes of this user around a script bundle: the copies, however started (its script
// directly, which runs as its interpreter; through a link and a hard link outside the bundle; as
// `sh Contents/MacOS/Foo` from the bundle's top folder; as ./Foo from inside), are found and SIGTERM
// ends them. A shell working in Resources, tail following a log there, a program holding Info.plist
// open and one merely working in Contents are not found, and still run after the copies have
// ended; they are what uses the bundle.
TEST(ProcRunningApplications, ThisUsersCopiesStartedAnyWayAreFoundAndEnded)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    const QString tail = QStandardPaths::findExecutable(QStringLiteral("tail"));
    if (sleep.isEmpty() || tail.isEmpty() || !QFileInfo::exists(QStringLiteral("/bin/sh")))
        GTEST_SKIP() << "no shell, sleep or tail to run";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bundle = dir.path() + QStringLiteral("/Foo.app");
    const QString script = bundle + QStringLiteral("/Contents/MacOS/Foo");
    const QString resources = bundle + QStringLiteral("/Contents/Resources");
    const QString info = bundle + QStringLiteral("/Contents/Info.plist");
    // Says it reads its script, then waits on its input, which never comes, in the shell itself:
    // no child of its own to find.
    writeFile(script, "#!/bin/sh\necho reading\nread line\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::Permissions(0x7755)));
    writeFile(info, "<plist/>");
    writeFile(resources + QStringLiteral("/foo.log"), "started\n");
    const QString linked = dir.path() + QStringLiteral("/foo-link");
    ASSERT_TRUE(QFile::link(script, linked));
    const QString hardLinked = dir.path() + QStringLiteral("/foo-hard");
    ASSERT_EQ(::link(QFile::encodeName(script).constData(), QFile::encodeName(hardLinked).constData()), 0);

    std::vector<std::unique_ptr<QProcess>> copies, users;
    const auto start = [](std::vector<std::unique_ptr<QProcess>>& into, const QString& program, const QStringList& arguments,
                          const QString& folder) {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(folder);
        process->start(program, arguments);
        const bool started = process->waitForStarted(10000);
        into.push_back(std::move(process));
        return started;
    };
    ASSERT_TRUE(start(copies, script, {}, dir.path()));
    ASSERT_TRUE(start(copies, linked, {}, dir.path()));
    ASSERT_TRUE(start(copies, hardLinked, {}, dir.path()));
    ASSERT_TRUE(start(copies, QStringLiteral("/bin/sh"), {QStringLiteral("Contents/MacOS/Foo")}, bundle));
    ASSERT_TRUE(start(copies, QStringLiteral("/bin/sh"), {QStringLiteral("./Foo")}, bundle + QStringLiteral("/Contents/MacOS")));
    for (const auto& copy : copies)
        ASSERT_TRUE(copy->waitForReadyRead(10000)) << "the script was never read";
    ASSERT_TRUE(start(users, QStringLiteral("/bin/sh"), {}, resources));
    ASSERT_TRUE(start(users, tail, {QStringLiteral("-f"), QStringLiteral("Contents/Resources/foo.log")}, bundle));
    ASSERT_TRUE(start(users, QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\" && echo open && read line"), info}, dir.path()));
    ASSERT_TRUE(start(users, sleep, {QStringLiteral("3600")}, bundle + QStringLiteral("/Contents")));
    ASSERT_TRUE(users.at(1)->waitForReadyRead(10000)) << "tail never read the log";
    ASSERT_TRUE(users.at(2)->waitForReadyRead(10000)) << "Info.plist was never opened";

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

    QList<qint64> inUse;
    for (const ProcessUsingFiles& user : running.processesUsing(bundle))
        inUse << user.pid;
    for (const auto& user : users) {
        EXPECT_EQ(user->state(), QProcess::Running) << user->program().toStdString();
        EXPECT_TRUE(inUse.contains(user->processId())) << user->program().toStdString();
        user->kill();
        user->waitForFinished(10000);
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
