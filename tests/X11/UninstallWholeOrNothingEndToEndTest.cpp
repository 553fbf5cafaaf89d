// The real program's uninstaller keeps a bundle whole when it cannot take all of it, and an
// uninstall cut short by the program's end is finished by uninstalling the application again.
// Qt and project headers before Xlib's macros.
#include "Platform/SafeFiles.h"
#include "common/BundleBuilder.h"
#include "common/FileDigests.h"
#include "common/FileMarks.h"
#include "common/FileOwners.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <fcntl.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "X11/GridOnScreen.h"
#include "X11/ProgramDriver.h"

namespace {

constexpr int endingBudgetMs = CORVANTA_TEST_ENDING_BUDGET_MS;
constexpr quint32 kNobody = 65534;

// Acme (first by name, the one uninstalled) and Zeta beside it, a home and a system tree.
struct Machine {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/corvanta-whole-e2e-XXXXXX")};

    QString path(const QString& relative) const { return root.path() + QLatin1Char('/') + relative; }
    QString applications() const { return path(QStringLiteral("Applications")); }
    QString bundle(const QString& name) const { return applications() + QLatin1Char('/') + name + QStringLiteral(".app"); }
    QString library(const QString& relative) const { return path(QStringLiteral("home/Library/") + relative); }

    void build() const
    {
        for (const auto& [name, identifier] : {std::pair{QStringLiteral("Acme"), QStringLiteral("com.fixture.acme")},
                                               std::pair{QStringLiteral("Zeta"), QStringLiteral("com.fixture.zeta")}}) {
            QVariantMap info = corvanta::test::infoWith(identifier, name);
            info.insert(QStringLiteral("CFBundleExecutable"), name);
            const QString at = corvanta::test::makeBundle(applications(), name + QStringLiteral(".app"), info);
            corvanta::test::writeFile(at + QStringLiteral("/Contents/MacOS/") + name, QByteArray(4000, 'b'));
            corvanta::test::writeFile(at + QStringLiteral("/Contents/PkgInfo"), "APPL????");
            corvanta::test::writeFile(at + QStringLiteral("/Contents/Resources/") + name + QStringLiteral(".icns"), QByteArray(900, 'i'));
        }
        QDir().mkpath(path(QStringLiteral("sys/Library")));
        corvanta::test::writeFile(library(QStringLiteral("Preferences/com.fixture.acme.plist")), "acme prefs");
        corvanta::test::writeFile(library(QStringLiteral("Preferences/com.fixture.zeta.plist")), "zeta prefs");
    }

    // Every file of both applications, by path, with a digest of its bytes.
    QMap<QString, QByteArray> bundleFiles() const { return corvanta::test::fileDigests({applications()}); }

    void useFor(Program& program) const
    {
        program.extraEnvironment = {
            {QStringLiteral("CORVANTA_APPLICATION_DIRS"), applications()},
            {QStringLiteral("CORVANTA_UNINSTALL_HOME"), path(QStringLiteral("home"))},
            {QStringLiteral("CORVANTA_UNINSTALL_SYSTEM_ROOT"), path(QStringLiteral("sys"))},
            {QStringLiteral("CORVANTA_UNINSTALL_ADMIN"), QStringLiteral("none")},
        };
    }
};

// `count` empty files in folders of a thousand.
void manyFiles(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QStringLiteral("/") + QString::number(i / 1000);
        if (i % 1000 == 0) {
            ASSERT_TRUE(QDir().mkpath(sub));
        }
        const int fd = ::open(QFile::encodeName(sub + QStringLiteral("/") + QString::number(i)).constData(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

// Runs the program as nobody (root running the test): everything is theirs, the application folder
// too, unless a test takes something back.
void runAsNobody(Program& program, const Machine& machine)
{
    for (const char* folder : {"runtime", "extra-apps", "config/Corvanta"})
        QDir().mkpath(program.path(folder));
    program.markPinchQuestionAsked();
    const QString authority = qEnvironmentVariable("XAUTHORITY");
    if (!authority.isEmpty()) {
        ASSERT_TRUE(QFile::copy(authority, program.path("Xauthority")));
        program.extraEnvironment.insert(QStringLiteral("XAUTHORITY"), program.path("Xauthority"));
    }
    ASSERT_NO_FATAL_FAILURE(corvanta::test::chownTree(program.home.path(), kNobody));
    ASSERT_NO_FATAL_FAILURE(corvanta::test::chownTree(machine.root.path(), kNobody));
    program.launcher = {QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

// The machine built, and the program set to run on it as nobody.
void setUpForNobody(Machine& machine, Program& program)
{
    ASSERT_TRUE(machine.root.isValid());
    machine.build();
    machine.useFor(program);
    ASSERT_NO_FATAL_FAILURE(runAsNobody(program, machine));
}

// Long press, badge, plan, Return.
void uninstallTheFirstCell(Program& program, Keyboard& keyboard, const QString& planReady)
{
    QThread::msleep(800); // the show animation settles
    ASSERT_NO_FATAL_FAILURE(askToUninstallTheFirstCell(program, keyboard));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Delete requested: Acme (com.fixture.acme) — building plan")))
        << program.log().toStdString();
    ASSERT_TRUE(program.waitForLog(planReady, 60000)) << program.log().toStdString();
    QThread::msleep(300);
    keyboard.tap(XK_Return);
}

// Return took the chosen leftover alone: the program says so, and every file of both applications
// keeps its bytes.
void expectTheLeftoverAloneGone(Program& program, const Machine& machine, const QMap<QString, QByteArray>& before)
{
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Delete completed: Acme — residuals 1 deleted / 0 failed")))
        << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("Uninstall: start — Acme (com.fixture.acme), includeApp=false")));
    EXPECT_FALSE(program.log().contains(QStringLiteral("Uninstall: app deleted")));
    EXPECT_FALSE(QFileInfo::exists(machine.library(QStringLiteral("Preferences/com.fixture.acme.plist"))));
    EXPECT_TRUE(QFileInfo::exists(machine.library(QStringLiteral("Preferences/com.fixture.zeta.plist"))));
    const QMap<QString, QByteArray> after = machine.bundleFiles();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << "changed or gone: " << it.key().toStdString();
    EXPECT_EQ(after.size(), before.size());
}

// A leftover of Acme's in ~/Library/Caches: the folder `cache` with these files of 300 bytes each,
// nobody's with the folder holding it.
void fillLeftover(const Machine& machine, const QString& cache, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        corvanta::test::writeFile(cache + QLatin1Char('/') + QLatin1String(name), QByteArray(300, 'c'));
    ASSERT_NO_FATAL_FAILURE(corvanta::test::chownTree(machine.library(QStringLiteral("Caches")), kNobody));
}

// Return took the bundle and the other leftover; Zeta is untouched; the program ends.
void expectTheBundleAndTheOtherLeftoverGone(Program& program, const Machine& machine)
{
    EXPECT_FALSE(QFileInfo::exists(machine.library(QStringLiteral("Preferences/com.fixture.acme.plist"))));
    EXPECT_FALSE(QFileInfo::exists(machine.bundle(QStringLiteral("Acme"))));
    EXPECT_TRUE(QFileInfo::exists(machine.bundle(QStringLiteral("Zeta")) + QStringLiteral("/Contents/Info.plist")));

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
}

} // namespace

// An ordinary user, no administrator route, an application in a folder of root's: the sheet offers
// the leftovers alone and Return removes those; every file of the application and of its
// neighbour stays, byte for byte.
TEST(UninstallWholeOrNothingEndToEnd, ABundleTheUserMayNotRemoveKeepsEveryFile)
{
    Machine machine;
    ASSERT_TRUE(machine.root.isValid());
    machine.build();
    Program program;
    Keyboard keyboard;
    machine.useFor(program);
    if (::geteuid() == 0) {
        // Run as nobody: everything is theirs but the application folder, which stays root's.
        ASSERT_NO_FATAL_FAILURE(runAsNobody(program, machine));
        ASSERT_EQ(::lchown(QFile::encodeName(machine.applications()).constData(), 0, 0), 0);
    } else {
        ASSERT_TRUE(QFile::setPermissions(machine.applications(), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    }
    const QMap<QString, QByteArray> before = machine.bundleFiles();
    ASSERT_EQ(before.size(), 8);

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 1 leftovers"));
    if (HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(expectTheLeftoverAloneGone(program, machine, before));

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
    QFile::setPermissions(machine.applications(), QFileDevice::Permissions(0x7755));
}

// An ordinary user, no administrator route, one run of the program: each way the check once
// missed keeps the bundle whole through the grid in its turn (a folder inside that cannot be
// searched, an ACL denying writes on the application folder, a folder not named in UTF-8 holding one
// of root's, one of root's at the end of a path of more than 4,096 bytes). The sheet locks the
// bundle out, Return removes the leftover alone, and every file of the bundle and of its neighbour
// keeps its bytes.
TEST(UninstallWholeOrNothingEndToEnd, WhatTheCheckOnceMissedKeepsTheBundleWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to set up what belongs to whom, and to run the program as another user";
    Machine machine;
    Program program;
    Keyboard keyboard;
    ASSERT_NO_FATAL_FAILURE(setUpForNobody(machine, program));
    const QString acme = machine.bundle(QStringLiteral("Acme"));
    const QString resources = acme + QStringLiteral("/Contents/Resources");
    const QString apps = machine.applications();
    const QString prefs = machine.library(QStringLiteral("Preferences/com.fixture.acme.plist"));
    const QByteArray appsBytes = QFile::encodeName(apps);
    struct Round {
        const char* name;
        std::function<bool()> lock;   // false: cannot be set up here
        std::function<void()> unlock; // what the next round must not meet
    };
    const Round rounds[] = {
        {"a folder inside that cannot be searched (0644)",
         [&] {
             corvanta::test::writeFile(resources + QStringLiteral("/en.lproj/Localizable.strings"), "strings");
             corvanta::test::chownTree(resources + QStringLiteral("/en.lproj"), kNobody);
             return ::chmod(QFile::encodeName(resources + QStringLiteral("/en.lproj")).constData(), 0644) == 0;
         },
         [&] { ::chmod(QFile::encodeName(resources + QStringLiteral("/en.lproj")).constData(), 0755); }},
        {"an ACL denying writes on the application folder",
         [&] {
             return ::lchown(appsBytes.constData(), 0, 0) == 0 && ::chmod(appsBytes.constData(), 0777) == 0
                 && corvanta::test::setUserAcl(apps, kNobody, ACL_READ | ACL_EXECUTE);
         },
         [&] {
             ::removexattr(appsBytes.constData(), "system.posix_acl_access");
             ::chmod(appsBytes.constData(), 0755);
             ::lchown(appsBytes.constData(), kNobody, kNobody);
         }},
        {"a folder not named in UTF-8 holding one of root's",
         [&] { return !corvanta::test::makeNestedFolders(resources, {QByteArray("\xff\xfe-plugins"), "locked"}, kNobody, 0).isEmpty(); },
         [&] {
             // Named by bytes no text can stand for: renamed first, then removed by its new name.
             const QByteArray odd = QFile::encodeName(resources) + "/\xff\xfe-plugins";
             const QString plain = resources + QStringLiteral("/plugins-gone");
             if (::rename(odd.constData(), QFile::encodeName(plain).constData()) == 0)
                 corvanta::SafeFiles::removeNoFollow(plain, std::nullopt);
         }},
        {"one of root's at the end of a path of more than 4,096 bytes",
         [&] {
             QByteArrayList chain(18, QByteArray(250, 'd'));
             chain << "locked";
             return corvanta::test::makeNestedFolders(resources, chain, kNobody, 0).size() > 4096;
         },
         [] {}},
    };

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    int round = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        ++round;
        corvanta::test::writeFile(prefs, "acme prefs");
        ASSERT_EQ(::lchown(QFile::encodeName(prefs).constData(), kNobody, kNobody), 0);
        ASSERT_TRUE(r.lock()) << "cannot set up: " << r.name;
        const QMap<QString, QByteArray> before = machine.bundleFiles();
        QThread::msleep(round == 1 ? 800 : 300); // the show animation settles, or the last alert has gone
        ASSERT_NO_FATAL_FAILURE(askToUninstallTheFirstCell(program, keyboard));
        ASSERT_TRUE(program.waitForLogCount(QStringLiteral("Uninstall plan ready: Acme — 1 leftovers"), round, 60000))
            << program.log().toStdString();
        QThread::msleep(300);
        keyboard.tap(XK_Return);
        ASSERT_TRUE(program.waitForLogCount(QStringLiteral("Delete completed: Acme — residuals 1 deleted / 0 failed"), round, 30000))
            << program.log().toStdString();
        EXPECT_EQ(program.logCount(QStringLiteral("Uninstall: start — Acme (com.fixture.acme), includeApp=false")), round);
        EXPECT_FALSE(QFileInfo::exists(prefs));
        const QMap<QString, QByteArray> after = machine.bundleFiles();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << "changed or gone: " << it.key().toStdString();
        EXPECT_EQ(after.size(), before.size());
        r.unlock();
    }
    EXPECT_FALSE(program.log().contains(QStringLiteral("Uninstall: app deleted")));

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
    // The long path is more than the temporary folder's own clean-up can take.
    corvanta::SafeFiles::removeNoFollow(machine.root.path(), std::nullopt);
}

// A copy of Acme running: its program a copy of the system's sleep, started by root as root, or as
// nobody (the program's own user). Ended with the test, if it still runs.
struct RunningCopy {
    QProcess process;
    QString executable;
    ~RunningCopy()
    {
        process.kill();
        process.waitForFinished(10000);
    }
};

void startCopyOfAcme(RunningCopy& copy, const Machine& machine, bool asNobody)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty()) << "no program to run in the application's place";
    copy.executable = machine.bundle(QStringLiteral("Acme")) + QStringLiteral("/Contents/MacOS/Acme");
    ASSERT_TRUE(QFile::remove(copy.executable) && QFile::copy(sleep, copy.executable));
    ASSERT_TRUE(QFile::setPermissions(copy.executable, QFileDevice::Permissions(0x7755)));
    if (asNobody) {
        ASSERT_EQ(::lchown(QFile::encodeName(copy.executable).constData(), kNobody, kNobody), 0);
        copy.process.start(QStringLiteral("/usr/bin/setpriv"),
                           {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                            QStringLiteral("--"), copy.executable, QStringLiteral("3600")});
    } else {
        copy.process.start(copy.executable, {QStringLiteral("3600")});
    }
    ASSERT_TRUE(copy.process.waitForStarted(10000)) << copy.process.errorString().toStdString();
}

// An ordinary user, no administrator route, and a copy of the application that root runs: this
// user can neither end it nor read where its executable lies, only its command line. The sheet
// names the process and offers the leftovers alone; Return removes those, every file of the
// bundle stays, and the copy runs on, never signalled.
TEST(UninstallWholeOrNothingEndToEnd, ACopyRunByRootKeepsTheBundleWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a copy of the application as root and the program as another user";
    Machine machine;
    Program program;
    Keyboard keyboard;
    ASSERT_NO_FATAL_FAILURE(setUpForNobody(machine, program));
    RunningCopy copy;
    ASSERT_NO_FATAL_FAILURE(startCopyOfAcme(copy, machine, false));
    const QMap<QString, QByteArray> before = machine.bundleFiles();

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 1 leftovers, 1 permission issues"));
    if (HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(expectTheLeftoverAloneGone(program, machine, before));
    EXPECT_TRUE(program.log().contains(QStringLiteral("Uninstall plan note: 无法删除应用本体：「Acme」的进程 ")
                                       + QString::number(copy.process.processId()) + QStringLiteral("（由用户 root 运行：")
                                       + copy.executable + QStringLiteral("）")))
        << program.log().toStdString();
    EXPECT_EQ(copy.process.state(), QProcess::Running);

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
}

// The same copy run by the user: it is asked to quit, quits, and the bundle goes whole.
TEST(UninstallWholeOrNothingEndToEnd, ACopyRunByTheUserIsEndedAndTheBundleGoes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program and the copy as another user";
    Machine machine;
    Program program;
    Keyboard keyboard;
    ASSERT_NO_FATAL_FAILURE(setUpForNobody(machine, program));
    RunningCopy copy;
    ASSERT_NO_FATAL_FAILURE(startCopyOfAcme(copy, machine, true));

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 1 leftovers, 0 permission issues"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Delete completed: Acme — residuals 1 deleted / 0 failed")))
        << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("Uninstall: terminating 1 running process(es) of com.fixture.acme")));
    EXPECT_TRUE(program.log().contains(QStringLiteral("Uninstall: app deleted — ") + machine.bundle(QStringLiteral("Acme"))));
    EXPECT_TRUE(copy.process.waitForFinished(10000));
    EXPECT_FALSE(QFileInfo::exists(machine.bundle(QStringLiteral("Acme"))));
    EXPECT_FALSE(QFileInfo::exists(machine.library(QStringLiteral("Preferences/com.fixture.acme.plist"))));
    EXPECT_TRUE(QFileInfo::exists(machine.bundle(QStringLiteral("Zeta")) + QStringLiteral("/Contents/Info.plist")));

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
}

// The processes whose command line names `path`, found through /proc.
QList<qint64> processesNaming(const QString& path)
{
    QList<qint64> out;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        QFile line(QStringLiteral("/proc/") + name + QStringLiteral("/cmdline"));
        if (numeric && line.open(QIODevice::ReadOnly) && line.read(64 * 1024).split('\0').contains(QFile::encodeName(path)))
            out << pid;
    }
    return out;
}

// Ends, with the test, every process whose command line names `path`.
struct CopiesEnded {
    QString path;
    ~CopiesEnded()
    {
        for (const qint64 pid : processesNaming(path))
            ::kill(pid_t(pid), SIGKILL);
    }
};

// Acme's executable made a shell script that goes where `cd` takes it and writes there without end,
// as an application keeping its state would, `pause` between two writes. Its path.
QString makeAcmeAWriter(const Machine& machine, const QByteArray& cd, const QByteArray& pause)
{
    const QString script = machine.bundle(QStringLiteral("Acme")) + QStringLiteral("/Contents/MacOS/Acme");
    corvanta::test::writeFile(script, "#!/bin/sh\n" + cd + " || exit 1\ni=0\nwhile :; do echo \"$i\" > \"state-$((i % 20))\"; i=$((i + 1)); "
                                          + pause + "done\n");
    QFile::setPermissions(script, QFileDevice::Permissions(0x7755));
    return script;
}

// Acme's executable a shell script that keeps writing into the bundle, launched from the grid by
// an ordinary user, who then uninstalls it: the kernel sees the shell run, not the bundle's
// program, yet the copy is found as the script its shell runs, asked to end, and the bundle goes
// whole (nothing of it set aside), the neighbour untouched.
TEST(UninstallWholeOrNothingEndToEnd, AScriptBundleWritingIntoItselfIsEndedAndGoesWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    Machine machine;
    ASSERT_TRUE(machine.root.isValid());
    machine.build();
    const QString script =
        makeAcmeAWriter(machine, "mkdir -p \"$(dirname \"$0\")/../Data\" && cd \"$(dirname \"$0\")/../Data\"", "sleep 0.02; ");
    Program program;
    Keyboard keyboard;
    machine.useFor(program);
    ASSERT_NO_FATAL_FAILURE(runAsNobody(program, machine));
    const CopiesEnded ended{script};

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    QThread::msleep(800); // the show animation settles
    const std::optional<QRectF> icon = iconRect(program.log(), 0);
    ASSERT_TRUE(icon.has_value()) << program.log().toStdString();
    keyboard.click(icon->center().x(), icon->center().y());
    ASSERT_TRUE(program.waitForLog(QStringLiteral("App launched: Acme"))) << program.log().toStdString();
    const QString state = machine.bundle(QStringLiteral("Acme")) + QStringLiteral("/Contents/Data/state-3");
    ASSERT_TRUE(keyboard.waitFor([&] { return QFileInfo::exists(state); }, 10000)) << "the copy never wrote";
    ASSERT_EQ(processesNaming(script).size(), 1);
    ASSERT_TRUE(keyboard.waitFor([&] { return !keyboard.overlayMapped(); }));

    QThread::msleep(300);
    keyboard.tap(XK_F4);
    ASSERT_TRUE(program.waitForLogCount(QStringLiteral("Tilehall shown — isVisible=true"), 2)) << program.log().toStdString();
    ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.overlayMapped(); }));
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 1 leftovers, 0 permission issues"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Delete completed: Acme — residuals 1 deleted / 0 failed"), 30000))
        << program.log().toStdString();
    const QString log = program.log();
    EXPECT_TRUE(log.contains(QStringLiteral("running process(es) of com.fixture.acme"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstall: app deleted — ") + machine.bundle(QStringLiteral("Acme")))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("set aside"))) << log.toStdString();
    EXPECT_TRUE(keyboard.waitFor([&] { return processesNaming(script).isEmpty(); }, 10000));
    EXPECT_FALSE(QFileInfo::exists(machine.bundle(QStringLiteral("Acme"))));
    EXPECT_TRUE(QDir(machine.applications()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    == QStringList{QStringLiteral("Zeta.app")});
    EXPECT_FALSE(QFileInfo::exists(machine.library(QStringLiteral("Preferences/com.fixture.acme.plist"))));
    EXPECT_TRUE(QFileInfo::exists(machine.bundle(QStringLiteral("Zeta")) + QStringLiteral("/Contents/Info.plist")));

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
}

// A copy this user cannot see: root runs the application's script through a hard link outside the
// bundle, in a folder of root's this user may not look into, writing into the bundle without pause.
// The sheet names no copy, as nothing of it leads into the bundle for this user; the bundle leaves
// its folder before anything in it goes, so when
// the emptying stops at the folder the copy fills, no half application stays in place: its tile
// leaves the grid, the alert says where the rest lies, and once the copy has ended the next start
// removes it.
TEST(UninstallWholeOrNothingEndToEnd, ACopyNoLookUpFindsLeavesNoHalfBundleInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a copy of the application as root and the program as another user";
    Machine machine;
    ASSERT_TRUE(machine.root.isValid());
    machine.build();
    const QString acme = machine.bundle(QStringLiteral("Acme"));
    const QString data = acme + QStringLiteral("/Contents/Data");
    const QString script = makeAcmeAWriter(machine, "cd \"$ACME_DATA\"", "");
    ASSERT_TRUE(QDir().mkpath(data));
    const QString linked = machine.path(QStringLiteral("private/acme-writer"));
    ASSERT_TRUE(QDir().mkpath(machine.path(QStringLiteral("private"))));
    ASSERT_EQ(::link(QFile::encodeName(script).constData(), QFile::encodeName(linked).constData()), 0);
    Program program;
    Keyboard keyboard;
    machine.useFor(program);
    ASSERT_NO_FATAL_FAILURE(runAsNobody(program, machine));
    const QByteArray hidden = QFile::encodeName(machine.path(QStringLiteral("private")));
    ASSERT_EQ(::lchown(hidden.constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(hidden.constData(), 0700), 0);
    const QString aside = machine.applications() + u'/'
        + QFile::decodeName(corvanta::SafeFiles::setAsideName(corvanta::SafeFiles::linkStat(acme)->inode));

    const CopiesEnded ended{linked};
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ACME_DATA"), data);
    copy.setProcessEnvironment(environment);
    copy.start(QStringLiteral("/bin/sh"), {linked});
    ASSERT_TRUE(copy.waitForStarted(10000));
    ASSERT_TRUE(keyboard.waitFor([&] { return QFileInfo::exists(data + QStringLiteral("/state-3")); }, 10000))
        << "the copy never wrote";

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 1 leftovers, 0 permission issues"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Uninstall: app bundle set aside but not emptied — ") + aside, 30000))
        << program.log().toStdString();
    ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.keyboardInASmallWindow(); })) << "no alert";
    EXPECT_FALSE(QFileInfo::exists(acme)) << "a bundle without part of it was left in place";
    EXPECT_TRUE(QFileInfo(aside).isDir());
    EXPECT_TRUE(program.log().contains(QStringLiteral("Delete failed: Acme — 应用删除失败：")));
    EXPECT_FALSE(program.log().contains(QStringLiteral("Delete completed: Acme")));
    EXPECT_TRUE(QFileInfo::exists(machine.bundle(QStringLiteral("Zeta")) + QStringLiteral("/Contents/Info.plist")));
    keyboard.tap(XK_Return);

    copy.kill();
    ASSERT_TRUE(copy.waitForFinished(10000));
    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
    const QSet<QString> kept = e2e::layoutApplications(program.layoutFile());
    EXPECT_FALSE(kept.contains(QUrl::fromLocalFile(acme).toString())) << "the tile stayed";
    EXPECT_TRUE(kept.contains(QUrl::fromLocalFile(machine.bundle(QStringLiteral("Zeta"))).toString()));

    // The copy gone, the next start takes what was set aside.
    ASSERT_TRUE(QFile::rename(program.logFile(), program.logFile() + QStringLiteral(".first")));
    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(program.waitForLog(QStringLiteral("Uninstall: removed what an earlier uninstall set aside — ") + aside))
        << program.log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(aside));
    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
}

// A program of the user's own that only uses Acme's files, run as nobody (the program's user) in a
// folder of its own choosing. Ended with the test.
struct UsersProgram {
    QProcess process;
    ~UsersProgram()
    {
        process.kill();
        process.waitForFinished(10000);
    }
};

void startAsNobody(UsersProgram& user, const QString& folder, const QString& program, const QStringList& arguments)
{
    user.process.setWorkingDirectory(folder);
    user.process.start(QStringLiteral("/usr/bin/setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                                       QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                                                               + arguments);
    ASSERT_TRUE(user.process.waitForStarted(10000)) << user.process.errorString().toStdString();
}

// Whether the process still runs: there, and not a zombie waiting to be reaped.
bool stillRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

// An ordinary user uninstalls an application that is not running while programs of theirs use its
// files: a shell sitting in its Resources, a viewer holding its Info.plist open and tail following
// a log there. None of them is a copy of the application: none is asked to end, all three run on
// after the uninstall, and the bundle goes whole, nothing of it set aside.
TEST(UninstallWholeOrNothingEndToEnd, ProgramsThatOnlyUseTheBundleRunOnAndTheBundleGoes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program and the user's programs as another user";
    const QString tail = QStandardPaths::findExecutable(QStringLiteral("tail"));
    ASSERT_FALSE(tail.isEmpty()) << "no tail to follow a log with";
    Machine machine;
    Program program;
    Keyboard keyboard;
    ASSERT_NO_FATAL_FAILURE(setUpForNobody(machine, program));
    const QString acme = machine.bundle(QStringLiteral("Acme"));
    const QString resources = acme + QStringLiteral("/Contents/Resources");
    const QString info = acme + QStringLiteral("/Contents/Info.plist");
    const QString acmeLog = resources + QStringLiteral("/acme.log");
    corvanta::test::writeFile(acmeLog, "started\n");
    ASSERT_EQ(::lchown(QFile::encodeName(acmeLog).constData(), kNobody, kNobody), 0);

    UsersProgram shell, viewer, follower;
    ASSERT_NO_FATAL_FAILURE(startAsNobody(shell, resources, QStringLiteral("/bin/sh"), {}));
    shell.process.write("echo ready\n");
    ASSERT_TRUE(shell.process.waitForReadyRead(10000)) << "the shell never answered";
    ASSERT_NO_FATAL_FAILURE(startAsNobody(viewer, machine.root.path(), QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\" && echo open && read line"), info}));
    ASSERT_TRUE(viewer.process.waitForReadyRead(10000)) << "Info.plist was never opened";
    ASSERT_NO_FATAL_FAILURE(startAsNobody(follower, machine.root.path(), tail, {QStringLiteral("-f"), acmeLog}));
    ASSERT_TRUE(follower.process.waitForReadyRead(10000)) << "tail never read the log";

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 1 leftovers, 0 permission issues"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Delete completed: Acme — residuals 1 deleted / 0 failed"), 30000))
        << program.log().toStdString();
    const QString log = program.log();
    EXPECT_FALSE(log.contains(QStringLiteral("running process(es)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstall: app deleted — ") + acme)) << log.toStdString();
    EXPECT_TRUE(stillRuns(shell.process.processId())) << "the shell in Resources was ended";
    EXPECT_TRUE(stillRuns(viewer.process.processId())) << "the viewer of Info.plist was ended";
    EXPECT_TRUE(stillRuns(follower.process.processId())) << "tail -f on the log was ended";
    EXPECT_FALSE(QFileInfo::exists(acme));
    EXPECT_EQ(QDir(machine.applications()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Zeta.app")});
    EXPECT_TRUE(QFileInfo::exists(machine.bundle(QStringLiteral("Zeta")) + QStringLiteral("/Contents/Info.plist")));

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
}

// A program of the user's own, no copy of the application, writes into its Resources without pause
// while the user uninstalls it: it is never asked to end, the bundle leaves its folder whole, and as
// the writer keeps what is left from being emptied, the alert names it by its name and pid.
TEST(UninstallWholeOrNothingEndToEnd, AProgramWritingIntoTheBundleIsNamedNeverEnded)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program and the user's programs as another user";
    Machine machine;
    Program program;
    Keyboard keyboard;
    ASSERT_NO_FATAL_FAILURE(setUpForNobody(machine, program));
    const QString acme = machine.bundle(QStringLiteral("Acme"));
    const QString resources = acme + QStringLiteral("/Contents/Resources");
    const QString aside = machine.applications() + u'/'
        + QFile::decodeName(corvanta::SafeFiles::setAsideName(corvanta::SafeFiles::linkStat(acme)->inode));
    UsersProgram writer;
    ASSERT_NO_FATAL_FAILURE(startAsNobody(
        writer, resources, QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("i=0; while :; do echo \"$i\" > \"state-$((i % 20))\"; i=$((i + 1)); done")}));
    ASSERT_TRUE(keyboard.waitFor([&] { return QFileInfo::exists(resources + QStringLiteral("/state-3")); }, 10000))
        << "the writer never wrote";

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 1 leftovers, 0 permission issues"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Uninstall: app bundle set aside but not emptied — ") + aside, 30000))
        << program.log().toStdString();
    ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.keyboardInASmallWindow(); })) << "no alert";
    const QString log = program.log();
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstall: still in use there — sh (pid ") + QString::number(writer.process.processId())
                             + u')'))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("running process(es)"))) << log.toStdString();
    EXPECT_TRUE(stillRuns(writer.process.processId())) << "the writer was ended";
    EXPECT_FALSE(QFileInfo::exists(acme));
    EXPECT_TRUE(QFileInfo::exists(machine.bundle(QStringLiteral("Zeta")) + QStringLiteral("/Contents/Info.plist")));
    keyboard.tap(XK_Return);

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
}

// A leftover a program writes into without pause (root's, which no look-up of this user finds):
// it leaves its place in one rename before anything in it goes, so when its emptying stops nothing
// of it is left half emptied where it was; the alert names where the rest lies, and once the
// writer has ended the next start removes it.
TEST(UninstallWholeOrNothingEndToEnd, ALeftoverAProgramWritesIntoLeavesNoHalfOfItInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to write into the leftover unseen and run the program as another user";
    Machine machine;
    ASSERT_TRUE(machine.root.isValid());
    machine.build();
    const QString cache = machine.library(QStringLiteral("Caches/com.fixture.acme"));
    ASSERT_NO_FATAL_FAILURE(fillLeftover(machine, cache, {"index.db", "blob"}));
    const QString writer = machine.path(QStringLiteral("bin/cache-writer"));
    corvanta::test::writeFile(writer, "#!/bin/sh\ncd \"$1\" || exit 1\ni=0\nwhile :; do echo \"$i\" > \"state-$((i % 20))\"; i=$((i + 1)); done\n");
    Program program;
    Keyboard keyboard;
    machine.useFor(program);
    ASSERT_NO_FATAL_FAILURE(runAsNobody(program, machine));
    const QString aside = machine.library(QStringLiteral("Caches/"))
        + QFile::decodeName(corvanta::SafeFiles::setAsideName(corvanta::SafeFiles::linkStat(cache)->inode));

    const CopiesEnded ended{writer};
    QProcess copy;
    copy.start(QStringLiteral("/bin/sh"), {writer, cache});
    ASSERT_TRUE(copy.waitForStarted(10000));
    ASSERT_TRUE(keyboard.waitFor([&] { return QFileInfo::exists(cache + QStringLiteral("/state-3")); }, 10000))
        << "the writer never wrote";

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 2 leftovers, 0 permission issues"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Uninstall: residual set aside but not emptied — ") + aside, 30000))
        << program.log().toStdString();
    ASSERT_TRUE(keyboard.waitFor([&] { return keyboard.keyboardInASmallWindow(); })) << "no alert";
    EXPECT_FALSE(QFileInfo::exists(cache)) << "a leftover emptied in part was left in place";
    EXPECT_TRUE(QFileInfo(aside).isDir());
    EXPECT_FALSE(QFileInfo::exists(machine.bundle(QStringLiteral("Acme"))));
    EXPECT_TRUE(QFileInfo::exists(machine.bundle(QStringLiteral("Zeta")) + QStringLiteral("/Contents/Info.plist")));
    keyboard.tap(XK_Return);
    EXPECT_TRUE(program.waitForLog(QStringLiteral("Delete completed: Acme — residuals 1 deleted / 1 failed")))
        << program.log().toStdString();

    copy.kill();
    ASSERT_TRUE(copy.waitForFinished(10000));
    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));

    // The writer gone, the next start takes what was set aside.
    ASSERT_TRUE(QFile::rename(program.logFile(), program.logFile() + QStringLiteral(".first")));
    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(program.waitForLog(QStringLiteral("Uninstall: removed what an earlier uninstall set aside — ") + aside))
        << program.log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(aside));
    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
}

// An ordinary user, ~/Library/Caches marked append-only (chattr +a), the leftover in it the user's
// own: the sheet offers it unchecked and locked, naming the folder above it as where the mark is,
// and Return takes the bundle and the other leftover but leaves all five entries of this one.
TEST(UninstallWholeOrNothingEndToEnd, ALeftoverInAMarkedFolderKeepsItsContents)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mark a folder and to run the program as another user";
    Machine machine;
    ASSERT_TRUE(machine.root.isValid());
    machine.build();
    const QString caches = machine.library(QStringLiteral("Caches"));
    const QString cache = caches + QStringLiteral("/com.fixture.acme");
    ASSERT_NO_FATAL_FAILURE(fillLeftover(machine, cache, {"a.db", "b.db", "c.db", "logs/today.log"}));
    Program program;
    Keyboard keyboard;
    machine.useFor(program);
    ASSERT_NO_FATAL_FAILURE(runAsNobody(program, machine));
    if (!corvanta::test::setAppendOnly(caches, true))
        GTEST_SKIP() << "this file system keeps no append-only marks";
    const QMap<QString, QByteArray> before = corvanta::test::fileDigests({cache});
    ASSERT_EQ(before.size(), 4);

    startAndShow(program, keyboard);
    if (HasFatalFailure()) {
        corvanta::test::setAppendOnly(caches, false);
        return;
    }
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 2 leftovers, 1 permission issues"));
    const bool completed =
        program.waitForLog(QStringLiteral("Delete completed: Acme — residuals 1 deleted / 0 failed"), 30000);
    const QMap<QString, QByteArray> after = corvanta::test::fileDigests({cache});
    const bool logsKept = QFileInfo(cache + QStringLiteral("/logs")).isDir();
    corvanta::test::setAppendOnly(caches, false);
    ASSERT_TRUE(completed) << program.log().toStdString();

    // Locked in the sheet, the mark named on the folder above it.
    EXPECT_TRUE(program.log().contains(QStringLiteral("Uninstall plan: 1 leftovers locked, first ") + cache
                                       + QStringLiteral(" — com.fixture.acme 所在的文件夹 ") + caches
                                       + QStringLiteral(" 带有不可更改标记（immutable 或 append-only）")))
        << program.log().toStdString();
    EXPECT_EQ(after, before);
    EXPECT_TRUE(logsKept);
    expectTheBundleAndTheOtherLeftoverGone(program, machine);
}

// An ordinary user, no administrator route, the leftover the user's own in a folder of the user's
// own, but a sub-folder deep in it root's, mode 0777 with an ACL denying this user writes: the sheet
// offers the leftover unchecked and locked, naming that sub-folder, and Return takes the bundle and
// the other leftover but leaves all five files of this one.
TEST(UninstallWholeOrNothingEndToEnd, ALeftoverWithAFolderOfRootsDeepInsideKeepsItsContents)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to set up what belongs to whom, and to run the program as another user";
    Machine machine;
    Program program;
    Keyboard keyboard;
    ASSERT_NO_FATAL_FAILURE(setUpForNobody(machine, program));
    const QString cache = machine.library(QStringLiteral("Caches/com.fixture.acme"));
    const QString inner = cache + QStringLiteral("/data/inner");
    ASSERT_NO_FATAL_FAILURE(fillLeftover(machine, cache, {"a.db", "b.db", "c.db", "data/inner/x.log", "data/inner/y.log"}));
    const QByteArray innerBytes = QFile::encodeName(inner);
    ASSERT_EQ(::lchown(innerBytes.constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(innerBytes.constData(), 0777), 0);
    if (!corvanta::test::setUserAcl(inner, kNobody, ACL_READ | ACL_EXECUTE))
        GTEST_SKIP() << "this file system takes no ACLs";
    const QMap<QString, QByteArray> before = corvanta::test::fileDigests({cache});
    ASSERT_EQ(before.size(), 5);

    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 2 leftovers"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Uninstall: done — Acme"), 30000)) << program.log().toStdString();

    EXPECT_TRUE(program.waitForLog(QStringLiteral("Delete completed: Acme — residuals 1 deleted / 0 failed"), 5000))
        << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("Uninstall plan note: 无法取得管理员授权：com.fixture.acme 需要管理员权限才能删除")))
        << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("Uninstall plan: 1 leftovers locked, first ") + cache
                                       + QStringLiteral(" — 当前用户无权修改文件夹 ") + inner
                                       + QStringLiteral("，且本次运行未启用管理员授权")))
        << program.log().toStdString();
    EXPECT_EQ(corvanta::test::fileDigests({cache}), before);
    expectTheBundleAndTheOtherLeftoverGone(program, machine);
}

// The end asked for while a 100,000-file leftover is being deleted: the program ends in time,
// names what it left, and keeps the application; started again, uninstalling it removes the rest.
TEST(UninstallWholeOrNothingEndToEnd, AnUninstallCutShortIsFinishedThroughTheProgram)
{
    Machine machine;
    ASSERT_TRUE(machine.root.isValid());
    machine.build();
    // In plan order: a small leftover first, whose going says the large one is under way.
    const QString first = machine.library(QStringLiteral("Application Support/com.fixture.acme"));
    const QString large = machine.library(QStringLiteral("Caches/com.fixture.acme"));
    corvanta::test::writeFile(first + QStringLiteral("/state"), "state");
    ASSERT_NO_FATAL_FAILURE(manyFiles(large, 100000));

    Program program;
    Keyboard keyboard;
    machine.useFor(program);
    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 3 leftovers"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(keyboard.waitFor([&] { return !QFileInfo::exists(first); }, 20000)) << program.log().toStdString();
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.process.waitForFinished(10000));
    EXPECT_LE(ending.elapsed(), endingBudgetMs);
    EXPECT_EQ(program.process.exitCode(), 0);

    const QString log = program.log();
    const qsizetype told = log.indexOf(QStringLiteral("卸载被终止 — 程序正在退出，以下项目未删除："));
    ASSERT_GE(told, 0) << log.toStdString();
    const QString line = log.mid(told, log.indexOf(u'\n', told) - told);
    EXPECT_TRUE(line.contains(large) && line.contains(machine.bundle(QStringLiteral("Acme")))) << line.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Delete completed: Acme")));
    EXPECT_TRUE(QFileInfo::exists(large));
    EXPECT_TRUE(QFileInfo::exists(machine.library(QStringLiteral("Preferences/com.fixture.acme.plist"))));
    EXPECT_TRUE(QFileInfo::exists(machine.bundle(QStringLiteral("Acme")) + QStringLiteral("/Contents/Info.plist")));

    // Started again (a fresh log), the application is still in the grid: uninstalling it again
    // finds what is left and removes it.
    ASSERT_TRUE(QFile::rename(program.logFile(), program.logFile() + QStringLiteral(".first")));
    startAndShow(program, keyboard);
    if (HasFatalFailure())
        return;
    uninstallTheFirstCell(program, keyboard, QStringLiteral("Uninstall plan ready: Acme — 2 leftovers"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Delete completed: Acme — residuals 2 deleted / 0 failed"), 60000))
        << program.log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(machine.bundle(QStringLiteral("Acme"))));
    EXPECT_FALSE(QFileInfo::exists(large));
    EXPECT_FALSE(QFileInfo::exists(machine.library(QStringLiteral("Preferences/com.fixture.acme.plist"))));
    EXPECT_TRUE(QFileInfo::exists(machine.bundle(QStringLiteral("Zeta")) + QStringLiteral("/Contents/Info.plist")));
    EXPECT_TRUE(QFileInfo::exists(machine.library(QStringLiteral("Preferences/com.fixture.zeta.plist"))));

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
}
