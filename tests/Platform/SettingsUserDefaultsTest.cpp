#include "Platform/SettingsUserDefaults.h"

#include "Support/SystemErrorText.h"
#include "common/ImmutableMark.h"
#include "common/LogCapture.h"
#include "common/OrdinaryUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

const QString key = QStringLiteral("com.corvanta.didAskFourFingerPinchTakeover");
const QString other = QStringLiteral("com.corvanta.settings");

int chmodPath(const QString& path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode); }

// The file as the next start finds it (QSettings shares what it holds between its objects in one
// process).
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

} // namespace

// Settings this user cannot write (a folder made read-only, a file where the folder should be)
// are used from memory for the run; the first failure is logged once and says the folder and why,
// and what was there before stays as it was. Root writes anywhere: run as an ordinary user.
TEST(SettingsUserDefaults, SettingsThatCannotBeWrittenSayWhyOnceAndKeepTheFileAsItWas)
{
    if (reranAsOrdinaryUser())
        return;
    QTemporaryDir home;
    struct Case {
        const char* name;
        QString folder;
        std::function<void(const QString& folder)> spoil;
        int error;
    };
    const Case cases[] = {
        {"read-only folder", home.path() + QStringLiteral("/ro/Corvanta"),
         [](const QString& folder) { ASSERT_EQ(chmodPath(folder, 0555), 0); }, EACCES},
        {"a file in the folder's place", home.path() + QStringLiteral("/file/Corvanta"),
         [](const QString& folder) {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             QFile blocker(folder);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.folder + QStringLiteral("/Corvanta.conf");
        ASSERT_TRUE(QDir().mkpath(c.folder));
        SettingsUserDefaults(file).setData(other, "kept");
        c.spoil(c.folder);
        const QByteArray before = contents(file);

        LogCapture log;
        SettingsUserDefaults settings(file);
        int told = 0;
        settings.setOnKeepingProblem([&told] { ++told; });
        EXPECT_TRUE(settings.keepsChanges());
        settings.setBool(key, true);
        settings.setData(other, "changed");
        EXPECT_FALSE(settings.keepsChanges());
        EXPECT_EQ(told, 1);
        const QString problem = settings.keepingProblem();
        EXPECT_TRUE(problem.contains(c.folder)) << problem.toStdString();
        EXPECT_TRUE(problem.contains(systemErrorText(c.error))) << problem.toStdString();
        EXPECT_EQ(log.count(problem), 1) << log.messages().join('\n').toStdString();
        // The run goes on with what it wrote.
        EXPECT_TRUE(settings.boolValue(key));

        // What the next start reads is what was there.
        EXPECT_EQ(contents(file), before);
        chmodPath(c.folder, 0755);
    }
}

// A settings file that cannot be read, or is no regular file at all (a link to a device that
// never ends or to nothing, a pipe nobody writes to), is set aside unread: the run starts from the defaults, says
// so once, and writes a new file that the next start reads.
TEST(SettingsUserDefaults, SettingsThatCannotBeReadAreSetAsideAndStartAfresh)
{
    if (reranAsOrdinaryUser())
        return;
    struct Case {
        const char* name;
        std::function<void(const QString& file)> make;
        QString why;
    };
    const Case cases[] = {
        {"unreadable file",
         [](const QString& file) {
             SettingsUserDefaults(file).setData(other, "old");
             ASSERT_EQ(chmodPath(file, 0), 0);
         },
         systemErrorText(EACCES)},
        {"link to /dev/zero", [](const QString& file) { ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(file).constData()), 0); },
         QStringLiteral("不是普通文件")},
        // Written through, the link would make a file wherever it points, unseen.
        {"link to nothing", [](const QString& file) { ASSERT_EQ(::symlink("gone.conf", QFile::encodeName(file).constData()), 0); },
         QStringLiteral("不是普通文件")},
        {"named pipe", [](const QString& file) { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
         QStringLiteral("不是普通文件")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = folder.path() + QStringLiteral("/Corvanta.conf");
        c.make(file);
        LogCapture log;
        SettingsUserDefaults settings(file);
        EXPECT_EQ(settings.data(other), std::nullopt);
        const QString problem = settings.keepingProblem();
        EXPECT_TRUE(problem.contains(c.why)) << problem.toStdString();
        EXPECT_EQ(log.count(problem), 1) << log.messages().join('\n').toStdString();
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("Corvanta-rejected-*.conf")}, QDir::Files | QDir::System).size(), 1);

        settings.setBool(key, true);
        EXPECT_TRUE(settings.keepsChanges());
        EXPECT_TRUE(contents(file).contains(key.toLatin1() + "=true")) << contents(file).toStdString();
    }
}

// Settings whose file was replaced while the program ran by a link to a pipe (or to a device) are
// not written through it: the link goes aside as it is before the write, the pipe stays a pipe,
// and the file written is a regular one with the mode any new file gets.
TEST(SettingsUserDefaults, AWriteNeverGoesThroughALinkToSomethingThatIsNoFile)
{
    const mode_t previousMask = ::umask(022);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Corvanta.conf"));
    const QString pipe = folder.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    SettingsUserDefaults settings(file);
    settings.setBool(key, true);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(::symlink(QFile::encodeName(pipe).constData(), QFile::encodeName(file).constData()), 0);
    settings.setData(other, "after");
    EXPECT_TRUE(settings.keepsChanges());
    struct stat seen {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &seen), 0);
    EXPECT_TRUE(S_ISFIFO(seen.st_mode));
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &seen), 0);
    EXPECT_TRUE(S_ISREG(seen.st_mode));
    EXPECT_EQ(seen.st_mode & 07777, 0644u);
    EXPECT_TRUE(contents(file).contains("after"));
    const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("Corvanta-rejected-*.conf")}, QDir::System);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFileInfo(folder.filePath(aside[0])).symLinkTarget(), pipe);

    ::umask(previousMask);
}

// QSettings' own write waits for its lock for as long as it takes, and one that is no regular
// file (a folder, a pipe, a link leading nowhere or round in a loop) it can never take. Such a lock
// is set aside as it is, the write goes on, and the user is told once. A write that waited for
// ever would hang the test: it runs in a child with a deadline.
TEST(SettingsUserDefaults, ALockThatIsNoRegularFileIsSetAsideAndTheWriteGoesOn)
{
    if (reranInChild("CORVANTA_TEST_IN_CHILD", 60'000))
        return;
    struct Case {
        const char* name;
        std::function<int(const QByteArray& lock)> make;
        mode_t type;
    };
    const Case cases[] = {
        {"folder", [](const QByteArray& lock) { return ::mkdir(lock.constData(), 0700); }, S_IFDIR},
        {"named pipe", [](const QByteArray& lock) { return ::mkfifo(lock.constData(), 0600); }, S_IFIFO},
        {"dangling link", [](const QByteArray& lock) { return ::symlink("nowhere", lock.constData()); }, S_IFLNK},
        {"link loop", [](const QByteArray& lock) { return ::symlink(QFileInfo(QString::fromLocal8Bit(lock)).fileName().toLocal8Bit().constData(), lock.constData()); },
         S_IFLNK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = folder.path() + QStringLiteral("/Corvanta.conf");
        SettingsUserDefaults(file).setData(other, "kept");
        ASSERT_EQ(c.make(QFile::encodeName(file + QStringLiteral(".lock"))), 0);

        LogCapture log;
        SettingsUserDefaults settings(file);
        int told = 0;
        settings.setOnKeepingProblem([&told] { ++told; });
        settings.setBool(key, true);
        settings.setData(other, "changed");
        EXPECT_TRUE(settings.keepsChanges());
        EXPECT_EQ(told, 1);
        EXPECT_TRUE(settings.keepingProblem().contains(file + QStringLiteral(".lock"))) << settings.keepingProblem().toStdString();
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("Corvanta-rejected-*.conf.lock")}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(aside.size(), 1) << log.messages().join('\n').toStdString();
        struct stat seen {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder.filePath(aside[0])).constData(), &seen), 0);
        EXPECT_EQ(seen.st_mode & S_IFMT, c.type);

        // What the next start reads.
        const SettingsUserDefaults next(file);
        EXPECT_TRUE(next.boolValue(key));
        EXPECT_EQ(next.data(other), QByteArray("changed"));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2)
            << "nothing left behind but the file and the lock set aside";
    }
}

// A lock another writer keeps holds a write no longer than the wait: the change lives on in memory,
// the user is told once who holds it, and the next change, once the lock is free, writes it too.
// A value the file holds already is not written at all.
TEST(SettingsUserDefaults, ALockHeldElsewhereHoldsAWriteOnlyForItsWait)
{
    if (reranInChild("CORVANTA_TEST_IN_CHILD", 60'000))
        return;
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/Corvanta.conf");
    SettingsUserDefaults(file).setData(other, "kept");
    auto held = std::make_unique<QLockFile>(file + QStringLiteral(".lock"));
    ASSERT_TRUE(held->tryLock(0));

    SettingsUserDefaults settings(file);
    int told = 0;
    settings.setOnKeepingProblem([&told] { ++told; });
    // What the file holds already is not written again: nothing to wait for.
    settings.setData(other, "kept");
    EXPECT_TRUE(settings.keepsChanges());
    EXPECT_EQ(told, 0);
    settings.setBool(key, true);
    EXPECT_FALSE(settings.keepsChanges());
    EXPECT_EQ(told, 1);
    const QString problem = settings.keepingProblem();
    EXPECT_TRUE(problem.contains(QStringLiteral("被进程 ") + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("占用")))
        << problem.toStdString();
    EXPECT_TRUE(settings.boolValue(key));
    EXPECT_FALSE(SettingsUserDefaults(file).boolValue(key));

    held.reset();
    settings.setData(other, "changed");
    EXPECT_EQ(told, 1);
    const SettingsUserDefaults next(file);
    EXPECT_TRUE(next.boolValue(key));
    EXPECT_EQ(next.data(other), QByteArray("changed"));
}

// A settings file that is refused (a pipe, a link to a device, one larger than any we write) and
// cannot be set aside either (its folder is immutable, even to root) is never given to QSettings,
// neither at the start nor by a write: the start returns at once with the defaults and says why,
// and a write fails and says so, leaving the file as it was.
TEST(SettingsUserDefaults, ARefusedFileThatCannotBeSetAsideIsNeverRead)
{
    if (!foldersTakeTheImmutableMark())
        GTEST_SKIP() << "no immutable mark here";
    if (reranInChildWithFolder("CORVANTA_TEST_IN_CHILD", 60'000))
        return;
    struct Case {
        const char* name;
        std::function<void(const QString& file)> make;
        QString why;
    };
    const Case cases[] = {
        {"named pipe", [](const QString& file) { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
         QStringLiteral("不是普通文件")},
        {"link to /dev/zero", [](const QString& file) { ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(file).constData()), 0); },
         QStringLiteral("不是普通文件")},
        {"oversized",
         [](const QString& file) {
             QFile big(file);
             ASSERT_TRUE(big.open(QIODevice::WriteOnly));
             big.write("[General]\n" + other.toLatin1() + "=@ByteArray(read)\n");
             big.write(QByteArray(SettingsUserDefaults::maxFileBytes, ';'));
         },
         QStringLiteral("文件过大")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = childWorkFolder() + u'/' + QString::fromLatin1(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/Corvanta.conf");
        c.make(file);
        const ImmutableFolder fixed(folder);
        ASSERT_TRUE(fixed.marked);

        SettingsUserDefaults settings(file);
        EXPECT_EQ(settings.data(other), std::nullopt);
        EXPECT_TRUE(settings.keepingProblem().contains(c.why)) << settings.keepingProblem().toStdString();
        settings.setBool(key, true);
        EXPECT_FALSE(settings.keepsChanges());
        EXPECT_TRUE(settings.boolValue(key));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Corvanta.conf")});
    }
}
