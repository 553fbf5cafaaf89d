#include "Platform/SettingsUserDefaults.h"

#include "Support/SystemErrorText.h"
#include "common/LogCapture.h"
#include "common/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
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
// never ends, a pipe nobody writes to), is set aside unread: the run starts from the defaults, says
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
// and the file written is a regular one with the mode any new file gets. A link to a file is the
// user's own arrangement and is written through.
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

    // A link to a regular file elsewhere is followed, as before.
    const QString elsewhere = folder.filePath(QStringLiteral("kept-elsewhere.conf"));
    ASSERT_TRUE(QFile::rename(file, elsewhere));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(file).constData()), 0);
    settings.setData(other, "through");
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_TRUE(contents(elsewhere).contains("through"));
    ::umask(previousMask);
}
