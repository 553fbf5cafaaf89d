#include "Platform/InstanceLock.h"
#include "Platform/TerminationSignals.h"
#include "common/ChildExit.h"
#include "common/InPlaceOfAFile.h"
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

// A start in a process of its own, whose earlier copies of the session are `earlier`: what its claim
// (or its look at the holder) gave. Its lock goes with its end.
InstanceLock::Claim startElsewhere(const QString& folder, const QString& display, const QList<qint64>& earlier, bool onlyLook = false)
{
    struct Result {
        Outcome outcome;
        bool ending;
        qint64 holder;
    } result = {Outcome::unusable, false, 0};
    int report[2];
    if (::pipe(report) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        InstanceLock::Dependencies deps;
        deps.earlierCopies = [earlier] { return earlier; };
        InstanceLock lock(folder, display, deps);
        const InstanceLock::Claim claim = onlyLook ? lock.lookAtHolder() : lock.claim();
        result = {claim.outcome, claim.holderEnding, claim.holder};
        (void)::write(report[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(report[1]);
    if (pid < 0 || ::read(report[0], &result, sizeof result) != ssize_t(sizeof result))
        result = {Outcome::unusable, false, -1};
    ::close(report[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    InstanceLock::Claim claim;
    claim.outcome = result.outcome;
    claim.holder = result.holder;
    claim.holderEnding = result.ending;
    return claim;
}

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
        test::BoundSocket bound;
        switch (kind) {
        case Kind::pipe:
            ASSERT_TRUE(test::putInPlace(test::InPlace::pipe, path, bound));
            break;
        case Kind::folder:
            ASSERT_TRUE(QDir().mkpath(lock.path() + QStringLiteral("/inside")));
            break;
        case Kind::danglingLink:
            ASSERT_TRUE(test::putInPlace(test::InPlace::danglingLink, path, bound));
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
        case Kind::socket:
            ASSERT_TRUE(test::putInPlace(test::InPlace::socket, path, bound));
            break;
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

// A copy whose end has begun still holds the lock, and says so to every start that meets it, by
// its claim or its look, until the end lets the lock go; a holder of an earlier build (the whole
// file, nothing about an end) still serves.
TEST(InstanceLock, AHolderWhoseEndHasBegunIsSeenEndingUntilItLetsGo)
{
    QTemporaryDir folder;
    const qint64 self = ::getpid();
    {
        InstanceLock holder(folder.path(), QStringLiteral(":0"));
        ASSERT_EQ(holder.claim().outcome, Outcome::taken);
        for (const bool ending : {false, true}) {
            if (ending)
                holder.markEnding();
            for (const bool onlyLook : {false, true}) {
                SCOPED_TRACE(testing::Message() << "ending " << ending << ", look " << onlyLook);
                const InstanceLock::Claim met = startElsewhere(folder.path(), QStringLiteral(":0.0"), {}, onlyLook);
                EXPECT_EQ(met.outcome, Outcome::held);
                EXPECT_EQ(met.holder, self);
                EXPECT_EQ(met.holderEnding, ending);
            }
        }
    }
    EXPECT_EQ(startElsewhere(folder.path(), QStringLiteral(":0"), {}, true).outcome, Outcome::unusable); // nobody holds it
    EXPECT_EQ(startElsewhere(folder.path(), QStringLiteral(":0"), {}).outcome, Outcome::taken);

    const QByteArray path = QFile::encodeName(folder.path() + QLatin1Char('/') + InstanceLock::fileName(QStringLiteral(":0")));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &whole), 0);
    const InstanceLock::Claim earlierBuild = startElsewhere(folder.path(), QStringLiteral(":0"), {});
    EXPECT_EQ(earlierBuild.outcome, Outcome::held);
    EXPECT_EQ(earlierBuild.holder, self);
    EXPECT_FALSE(earlierBuild.holderEnding);
    ::close(fd);
}

// A termination signal marks the process's lock ending from its handler: a start that comes before
// anything else of the process has run (its main thread busy or stopped) waits for the end rather
// than asking the copy to show. So too when the signal came before the lock was taken, or before
// the holder put its removed file back. Each in a process of its own, the signal's marks staying
// there.
TEST(InstanceLock, ATerminationSignalMarksTheProcesssLockEndingFromItsHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class When { whileHeld, beforeTaken, beforePutBack };
    for (const When when : {When::whileHeld, When::beforeTaken, When::beforePutBack}) {
        SCOPED_TRACE(int(when));
        EXPECT_EXIT(
            {
                InstanceLock::Claim met;
                {
                    QTemporaryDir folder;
                    InstanceLock lock(folder.path(), QStringLiteral(":0"));
                    lock.becomeTheProcessLock();
                    TerminationSignals::installHandlers();
                    if (when != When::beforeTaken && lock.claim().outcome != Outcome::taken)
                        test::finishChild(2, "not taken");
                    if (when == When::beforePutBack)
                        ::unlink(QFile::encodeName(lock.path()).constData());
                    ::raise(SIGTERM);
                    if (when == When::beforeTaken)
                        lock.claim();
                    if (when == When::beforePutBack)
                        lock.keepInPlace();
                    met = startElsewhere(folder.path(), QStringLiteral(":0.0"), {}, true);
                }
                const bool seenEnding = met.outcome == Outcome::held && met.holder == ::getpid() && met.holderEnding;
                test::finishChild(seenEnding ? 0 : 1, seenEnding ? "seen ending" : "seen serving");
            },
            ::testing::ExitedWithCode(0), "seen ending");
    }
}

// Whatever takes the place of the holder's file while it runs (or its absence) hands the lock to
// no later start, and is not set aside by one: the holder, an earlier copy of the session, is
// still found holding its file where it went. The holder puts its file back, setting aside as it
// was what took its place, and every start finds it at the path again.
TEST(InstanceLock, AFileReplacedOrRemovedUnderItsHolderLeavesItTheHolder)
{
    enum class Kind { pipe, folder, link, socket, newFile, newFileWithoutMode, removed, movedAway, modeTaken, whileEnding };
    const Kind kinds[] = {Kind::pipe,     Kind::folder,    Kind::link,      Kind::socket,     Kind::newFile,
                          Kind::newFileWithoutMode, Kind::removed, Kind::movedAway, Kind::modeTaken, Kind::whileEnding};
    const qint64 self = ::getpid();
    for (const Kind kind : kinds) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir folder;
        InstanceLock holder(folder.path(), QStringLiteral(":0"));
        ASSERT_EQ(holder.claim().outcome, Outcome::taken);
        const QByteArray path = QFile::encodeName(holder.path());
        const QByteArray other = QFile::encodeName(folder.path() + QStringLiteral("/other"));
        test::BoundSocket bound;
        if (kind != Kind::modeTaken && kind != Kind::movedAway && kind != Kind::newFile && kind != Kind::newFileWithoutMode) {
            ASSERT_EQ(::unlink(path.constData()), 0);
        }
        switch (kind) {
        case Kind::pipe:
            ASSERT_TRUE(test::putInPlace(test::InPlace::pipe, path, bound));
            break;
        case Kind::folder:
            ASSERT_TRUE(test::putInPlace(test::InPlace::folder, path, bound));
            break;
        case Kind::link:
            ASSERT_TRUE(test::putInPlace(test::InPlace::danglingLink, path, bound));
            break;
        case Kind::socket:
            ASSERT_TRUE(test::putInPlace(test::InPlace::socket, path, bound));
            break;
        case Kind::newFile:
        case Kind::newFileWithoutMode:
            ASSERT_TRUE(test::putNewFileInPlace(path, kind == Kind::newFile ? 0600 : 0));
            break;
        case Kind::movedAway:
            ASSERT_EQ(::rename(path.constData(), other.constData()), 0);
            break;
        case Kind::modeTaken:
            ASSERT_EQ(::chmod(path.constData(), 0), 0);
            break;
        case Kind::whileEnding:
            holder.markEnding();
            break;
        case Kind::removed:
            break;
        }
        struct stat replaced = {};
        const bool present = ::lstat(path.constData(), &replaced) == 0;

        for (const bool onlyLook : {false, true}) {
            const InstanceLock::Claim met = startElsewhere(folder.path(), QStringLiteral(":0"), {4, self}, onlyLook);
            EXPECT_EQ(met.outcome, Outcome::held) << onlyLook;
            EXPECT_EQ(met.holder, self);
            EXPECT_EQ(met.holderEnding, kind == Kind::whileEnding);
        }
        EXPECT_TRUE(setAside(folder.path()).isEmpty());
        struct stat still = {};
        EXPECT_EQ(::lstat(path.constData(), &still) == 0, present);
        EXPECT_EQ(still.st_ino, replaced.st_ino);

        EXPECT_TRUE(holder.keepInPlace());
        EXPECT_FALSE(holder.keepInPlace()); // in place now
        struct stat now = {};
        ASSERT_EQ(::lstat(path.constData(), &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(now.st_mode & 0600, 0600u);
        const QFileInfoList aside = setAside(folder.path());
        const bool replacedByAnother = present && kind != Kind::modeTaken;
        ASSERT_EQ(aside.size(), replacedByAnother ? 1 : 0);
        if (replacedByAnother) {
            struct stat moved = {};
            ASSERT_EQ(::lstat(QFile::encodeName(aside.first().filePath()).constData(), &moved), 0);
            EXPECT_EQ(moved.st_ino, replaced.st_ino); // the very thing, as it was
        }
        const InstanceLock::Claim later = startElsewhere(folder.path(), QStringLiteral(":0"), {});
        EXPECT_EQ(later.outcome, Outcome::held);
        EXPECT_EQ(later.holder, self);
        EXPECT_EQ(later.holderEnding, kind == Kind::whileEnding);
    }
}

// The opening never waits: a pipe that appears after the look finds the start opening the path
// write-only, where a pipe without a reader would hold it for good. The start runs in a process
// of its own that a wait would end.
TEST(InstanceLock, APipeAppearingBetweenTheLookAndTheOpeningIsNeverWaitedFor)
{
    QTemporaryDir folder;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        bool placed = false;
        InstanceLock::Dependencies deps;
        deps.look = [&placed](const char* path, struct stat* seen) {
            const int looked = ::lstat(path, seen);
            if (!placed)
                placed = ::mkfifo(path, 0600) == 0;
            return looked;
        };
        InstanceLock lock(folder.path(), QStringLiteral(":0"), deps);
        const bool taken = lock.claim().outcome == Outcome::taken;
        ::_exit(placed && taken ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the start waited on the pipe";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const QFileInfoList aside = setAside(folder.path());
    ASSERT_EQ(aside.size(), 1);
    struct stat pipe = {};
    ASSERT_EQ(::lstat(QFile::encodeName(aside.first().filePath()).constData(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    EXPECT_TRUE(QFileInfo(folder.path() + QLatin1Char('/') + InstanceLock::fileName(QStringLiteral(":0"))).isFile());
}
