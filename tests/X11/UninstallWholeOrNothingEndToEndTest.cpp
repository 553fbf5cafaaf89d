// The real program's uninstaller keeps a bundle whole when it cannot take all of it, and an
// uninstall cut short by the program's end is finished by uninstalling the application again.
// Qt and project headers before Xlib's macros.
#include "common/BundleBuilder.h"
#include "common/FileDigests.h"
#include "common/FileOwners.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <signal.h>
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
        ASSERT_EQ(::lchown(QFile::encodeName(machine.applications()).constData(), 0, 0), 0);
        program.launcher = {QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), QStringLiteral("--")};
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

    program.process.terminate();
    ASSERT_TRUE(program.process.waitForFinished(10000));
    QFile::setPermissions(machine.applications(), QFileDevice::Permissions(0x7755));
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
