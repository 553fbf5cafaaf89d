#include "Platform/InstanceLock.h"
#include "common/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanta;
using Outcome = InstanceLock::Claim::Outcome;

namespace {

// Another copy of the program: a process of its own that takes the lock of `display` in `folder`
// and holds it until it is killed.
struct OtherCopy {
    pid_t pid = -1;
    Outcome outcome = Outcome::unusable;

    OtherCopy(const QString& folder, const QString& display)
    {
        int report[2];
        if (::pipe(report) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            InstanceLock lock(folder, display);
            const char taken = lock.claim().outcome == Outcome::taken ? 'y' : 'n';
            (void)::write(report[1], &taken, 1);
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        char taken = 0;
        if (pid > 0 && ::read(report[0], &taken, 1) == 1)
            outcome = taken == 'y' ? Outcome::taken : Outcome::held;
        ::close(report[0]);
    }
    // Ends it as a crash would: the system lets its lock go.
    void crash()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~OtherCopy() { crash(); }
};

QFileInfoList setAside(const QString& folder)
{
    return QDir(folder).entryInfoList({QStringLiteral("*-rejected-*")}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Two copies of one session cannot both hold it; a copy of another display holds its own, and a
// copy that crashed leaves it to the next.
TEST(InstanceLock, OneProcessOfASessionHoldsItNamedByTheSystemUntilItsEnd)
{
    QTemporaryDir folder;
    OtherCopy running(folder.path(), QStringLiteral(":0"));
    ASSERT_EQ(running.outcome, Outcome::taken);

    InstanceLock here(folder.path(), QStringLiteral(":0.0")); // the same display
    const InstanceLock::Claim held = here.claim();
    EXPECT_EQ(held.outcome, Outcome::held);
    EXPECT_EQ(held.holder, running.pid);
    EXPECT_FALSE(here.isTaken());
    InstanceLock otherDisplay(folder.path(), QStringLiteral(":1"));
    EXPECT_EQ(otherDisplay.claim().outcome, Outcome::taken);

    running.crash();
    EXPECT_EQ(here.claim().outcome, Outcome::taken);
    EXPECT_EQ(here.claim().outcome, Outcome::taken); // asked again, it is still this process's
    OtherCopy later(folder.path(), QStringLiteral(":0"));
    EXPECT_EQ(later.outcome, Outcome::held);
    EXPECT_TRUE(setAside(folder.path()).isEmpty());
}

TEST(InstanceLock, TheFileNameKeepsOneDisplayOneFileInTheFolder)
{
    EXPECT_EQ(InstanceLock::fileName(QStringLiteral(":0")), QStringLiteral("instance-:0.lock"));
    for (const char* sameDisplay : {":0.1", "unix:0", "unix:0.0", "unix/:0"})
        EXPECT_EQ(InstanceLock::fileName(QString::fromLatin1(sameDisplay)), QStringLiteral("instance-:0.lock")) << sameDisplay;
    EXPECT_EQ(InstanceLock::fileName(QStringLiteral("localhost:10.0")), QStringLiteral("instance-localhost:10.lock"));
    EXPECT_EQ(InstanceLock::fileName(QStringLiteral("/tmp/launch-x/org.xquartz:0")), QStringLiteral("instance-_tmp_launch-x_org.xquartz:0.lock"));
    EXPECT_EQ(InstanceLock::fileName(QString()), QStringLiteral("instance-.lock"));
    const QString longName = InstanceLock::fileName(QStringLiteral("/") + QString(300, u'd') + QStringLiteral(":0"));
    EXPECT_LE(longName.size(), 80);
    EXPECT_NE(longName, InstanceLock::fileName(QStringLiteral("/") + QString(300, u'e') + QStringLiteral(":0")));
}

// The file is the program's own, so whatever takes its place is set aside as it is, never opened
// (a pipe without a reader would hold the start) and never followed (a link could lead to any
// file), and the lock is taken on a new file.
TEST(InstanceLock, WhatIsNotARegularFileIsSetAsideUnopenedAndANewFileTaken)
{
    enum class Kind { pipe, folder, danglingLink, linkLoop, linkToAFile, socket };
    for (const Kind kind : {Kind::pipe, Kind::folder, Kind::danglingLink, Kind::linkLoop, Kind::linkToAFile, Kind::socket}) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir folder;
        InstanceLock lock(folder.path(), QStringLiteral(":0"));
        const QByteArray path = QFile::encodeName(lock.path());
        const QString elsewhere = folder.path() + QStringLiteral("/elsewhere");
        int bound = -1;
        switch (kind) {
        case Kind::pipe:
            ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
            break;
        case Kind::folder:
            ASSERT_TRUE(QDir().mkpath(lock.path() + QStringLiteral("/inside")));
            break;
        case Kind::danglingLink:
            ASSERT_EQ(::symlink("/nonexistent/instance.lock", path.constData()), 0);
            break;
        case Kind::linkLoop:
            ASSERT_EQ(::symlink(path.constData(), path.constData()), 0);
            break;
        case Kind::linkToAFile: {
            QFile file(elsewhere);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("someone else's");
            file.close();
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), path.constData()), 0);
            break;
        }
        case Kind::socket: {
            bound = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            ASSERT_EQ(::bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            break;
        }
        }
        struct stat before = {};
        ASSERT_EQ(::lstat(path.constData(), &before), 0);

        const InstanceLock::Claim claim = lock.claim();
        EXPECT_EQ(claim.outcome, Outcome::taken) << claim.problem.toStdString();
        struct stat now = {};
        ASSERT_EQ(::lstat(path.constData(), &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode));
        const QFileInfoList aside = setAside(folder.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(aside.first().fileName().startsWith(QStringLiteral("instance-:0-rejected-"))) << aside.first().fileName().toStdString();
        EXPECT_TRUE(aside.first().fileName().endsWith(QStringLiteral(".lock")));
        struct stat moved = {};
        ASSERT_EQ(::lstat(QFile::encodeName(aside.first().filePath()).constData(), &moved), 0);
        EXPECT_EQ(moved.st_ino, before.st_ino); // the very thing, as it was
        if (kind == Kind::linkToAFile) {
            QFile file(elsewhere);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("someone else's"));
        }
        if (bound >= 0)
            ::close(bound);
    }
}

// Where nothing can be set aside or opened, the lock cannot serve and says why, at once: the
// caller decides without it. Run as an ordinary user, whom modes bind.
TEST(InstanceLock, WhatCanNeitherBeSetAsideNorOpenedMakesItUnusableAtOnce)
{
    if (test::reranAsOrdinaryUser())
        return;
    QTemporaryDir root;
    // A pipe in a folder this user may not change.
    const QString fixed = root.path() + QStringLiteral("/fixed");
    ASSERT_TRUE(QDir().mkpath(fixed));
    InstanceLock inFixed(fixed, QStringLiteral(":0"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(inFixed.path()).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(fixed).constData(), 0500), 0);
    // A regular file whose mode was taken away.
    InstanceLock closed(root.path(), QStringLiteral(":0"));
    QFile file(closed.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(closed.path()).constData(), 0), 0);

    for (InstanceLock* lock : {&inFixed, &closed}) {
        const InstanceLock::Claim claim = lock->claim();
        EXPECT_EQ(claim.outcome, Outcome::unusable);
        EXPECT_FALSE(claim.problem.isEmpty());
        EXPECT_FALSE(lock->isTaken());
    }
    EXPECT_TRUE(closed.claim().problem.startsWith(QStringLiteral("锁文件无法打开："))) << closed.claim().problem.toStdString();
    EXPECT_TRUE(QFileInfo(closed.path()).isFile()); // a regular file of ours is never moved
    EXPECT_EQ(InstanceLock(QString(), QStringLiteral(":0")).claim().outcome, Outcome::unusable);
    ::chmod(QFile::encodeName(fixed).constData(), 0700);
}
