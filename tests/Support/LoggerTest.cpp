/*
 * Exercises Logger end to end against a temporary folder with a clock fixed at one instant, so
 * every stamp, banner and archive name can be written out in full. Each LoggerTest case builds a
 * logger through makeLogger, drives log, the named level calls, flush or listeners, then reads the
 * file back and compares it byte for byte with what FakeSystemLog received. Construction alone
 * does the start-up work the tests check: moving an earlier folder, setting aside an oversized or
 * non-regular file, and appending the banner. Writes to the file are queued, so a test calls flush
 * or destroys the logger before reading. One LogWriteQueue test checks on its own that a bounded
 * flush returns while a write is stuck.
 */
#include "Support/Logger.h"

#include "Platform/AppendOnlyFile.h"
#include "Platform/SystemLog.h"
#include "Support/LogWriteQueue.h"
#include "common/ImmutableMark.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace corvanta;

namespace {

// Records each line the logger sends with its level; the mutex keeps concurrent sends from
// corrupting the list.
class FakeSystemLog final : public SystemLog {
public:
    void send(LogLevel level, std::string_view line) override
    {
        std::lock_guard lock(mutex);
        // A string_view owns nothing, so its bytes are copied before the call returns.
        entries.append({level, QByteArray(line.data(), qsizetype(line.size()))});
    }
    std::mutex mutex;
    QList<std::pair<LogLevel, QByteArray>> entries;
};

// 2026-03-04 05:06:07.089 local time: every field needs its zero padding.
const qint64 fixedTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)).toMSecsSinceEpoch();
// Must match fixedTime as formatted in local time, because both are compared against the logger's
// output.
const QByteArray fixedStamp = "2026-03-04 05:06:07.089";
// The banner opens with a newline, so it starts on a line of its own even after old content that
// lacks a final one.
const QByteArray banner = "\n=== Corvanta Session " + fixedStamp + " ===\n";

// Every write that would make a file longer fails (EFBIG), as on a full disk, while this lives.
struct FullDisk {
    // Lowering only the soft limit to 0 makes every extending write fail with EFBIG.
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit none = previous;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
        // Without ignoring SIGXFSZ, the first such write would kill the test process.
        previousAction = ::signal(SIGXFSZ, SIG_IGN);
    }
    // Restores the limit and the handler so later tests can write again.
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousAction);
    }
    rlimit previous {};
    sighandler_t previousAction = SIG_DFL;
};

class LoggerTest : public ::testing::Test {
public:
    std::unique_ptr<Logger> makeLogger(std::shared_ptr<SystemLog> systemLog = nullptr, qint64 maxFileBytes = 0)
    {
        // Each test except the flood test passes a maxFileBytes of 0.
        return std::make_unique<Logger>(Logger::Options{base.path(), std::move(systemLog), [] { return fixedTime; }, maxFileBytes});
    }
    QString folder() const { return base.path() + QStringLiteral("/Corvanta"); }
    QString logFile() const { return folder() + QStringLiteral("/Corvanta.log"); }
    QString archiveFile() const
    {
        // The fixed clock makes the archive name predictable, for example
        // Corvanta-2026-03-04-050607.log.
        return folder() + QStringLiteral("/Corvanta-")
               + QDateTime::fromMSecsSinceEpoch(fixedTime).toString(QStringLiteral("yyyy-MM-dd-HHmmss"))
               + QStringLiteral(".log");
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // A missing file reads as "<missing>", so it can never equal an expected banner or an
        // empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        // Creates the parent folders first; the ASSERT only leaves this helper, not the calling
        // test.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir base;
};

} // namespace

TEST_F(LoggerTest, WritesTheBannerThenOneLinePerCallToFileAndSystemLog)
{
    // Digits and separators must not follow the user's region settings.
    const QLocale previous;
    // A locale whose digits are not ASCII shows that stamps and line numbers stay in ASCII digits
    // regardless of the default locale.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));

    auto systemLog = std::make_shared<FakeSystemLog>();
    auto logger = makeLogger(systemLog);
    // The banner is already on disk when the constructor returns, before any flush.
    EXPECT_EQ(read(logFile()), banner); // synchronously, before any line

    struct Case {
        LogLevel level;
        QString message;
        QByteArray expected;
    };
    // The source path is cut to its base name, Warning prints as WARN, %1 is kept as written, and
    // an empty message still ends with a space and a newline.
    const QList<Case> cases = {
        {LogLevel::Debug, QStringLiteral("d"), "[" + fixedStamp + "] [DEBUG] [LayoutManager.cpp:123 load] d\n"},
        {LogLevel::Info, QStringLiteral("阶段1：启动"),
         "[" + fixedStamp + "] [INFO] [LayoutManager.cpp:123 load] " + QStringLiteral("阶段1：启动").toUtf8() + "\n"},
        // Text from other people's files can never start a line of its own or steer a terminal.
        {LogLevel::Warning, QStringLiteral("Mail\n[2026-01-01 00:00:00.000] [ERROR] [x.cpp:1 f] forged"),
         "[" + fixedStamp + "] [WARN] [LayoutManager.cpp:123 load] Mail\\n[2026-01-01 00:00:00.000] [ERROR] [x.cpp:1 f] forged\n"},
        {LogLevel::Info, QStringLiteral("a\rb\tc\x1b[31md\x7f") + QChar(0x85) + QChar(0x2028) + QStringLiteral("e %1 \\n"),
         "[" + fixedStamp + "] [INFO] [LayoutManager.cpp:123 load] a\\rb\\tc\\x1b[31md\\x7f\\x85\\u2028e %1 \\n\n"},
        {LogLevel::Error, QString(), "[" + fixedStamp + "] [ERROR] [LayoutManager.cpp:123 load] \n"},
    };
    QByteArray expectedFile = banner;
    for (const Case& c : cases) {
        logger->log(c.level, c.message, "/build/tree/Services/LayoutManager.cpp", "load", 123);
        expectedFile += c.expected;
    }
    // Lines are queued for writing, so the file is only complete after flush.
    logger->flush();
    QLocale::setDefault(previous);

    EXPECT_EQ(read(logFile()), expectedFile);
    ASSERT_EQ(systemLog->entries.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(systemLog->entries[i].first, cases[i].level);
        // The system log receives exactly the bytes written to the file, trailing newline
        // included.
        EXPECT_EQ(systemLog->entries[i].second, cases[i].expected);
    }
}

TEST_F(LoggerTest, NamedLevelOperationsAndLineNumbers)
{
    auto logger = makeLogger();
    logger->debug(QStringLiteral("a"), "Plain.cpp", "f", 1);
    logger->info(QStringLiteral("b"), "Plain.cpp", "f", 1000000);
    logger->warning(QStringLiteral("c"), "Plain.cpp", "f", 20);
    logger->error(QStringLiteral("d"), "Plain.cpp", "f", 305);
    logger->flush();
    // The line number prints without grouping, so 1000000 stays 1000000.
    EXPECT_EQ(read(logFile()), banner + "[" + fixedStamp + "] [DEBUG] [Plain.cpp:1 f] a\n" //
                                   + "[" + fixedStamp + "] [INFO] [Plain.cpp:1000000 f] b\n"
                                   + "[" + fixedStamp + "] [WARN] [Plain.cpp:20 f] c\n"
                                   + "[" + fixedStamp + "] [ERROR] [Plain.cpp:305 f] d\n");
}

TEST_F(LoggerTest, EachSessionAddsOneBannerAndTwoOpenLoggersKeepEachOthersLines)
{
    // Two processes on one file: each appends at the true end, so neither overwrites the other.
    auto first = makeLogger();
    auto second = makeLogger();
    first->info(QStringLiteral("from first"), "A.cpp", "a", 1);
    first->flush();
    second->info(QStringLiteral("from second"), "B.cpp", "b", 2);
    second->flush();
    first.reset();
    second.reset();
    auto third = makeLogger();
    third.reset();

    // Both loggers wrote their banners at construction, before either line; the third logger adds
    // only a banner.
    EXPECT_EQ(read(logFile()), banner + banner + "[" + fixedStamp + "] [INFO] [A.cpp:1 a] from first\n" + "["
                                   + fixedStamp + "] [INFO] [B.cpp:2 b] from second\n" + banner);
}

TEST_F(LoggerTest, SetsAsideOnlyAFileOverTheLimit)
{
    struct Case {
        qint64 size;
        bool setAside;
    };
    // 5,000,000 bytes is the largest file left in place; one byte more is moved aside.
    for (const Case c : {Case{5'000'000, false}, Case{5'000'001, true}}) {
        SCOPED_TRACE(c.size);
        const QByteArray old(c.size, 'x');
        write(logFile(), old);
        // Clears the previous iteration's archive, since a set-aside never replaces an existing
        // one.
        QFile::remove(archiveFile());

        // Constructing and destroying a logger is enough to trigger the set-aside and write the
        // banner.
        makeLogger().reset();
        if (c.setAside) {
            EXPECT_EQ(read(archiveFile()), old);
            // After the move, the new file holds only this session's banner.
            EXPECT_EQ(read(logFile()), banner);
        } else {
            EXPECT_FALSE(QFileInfo::exists(archiveFile()));
            EXPECT_EQ(read(logFile()), old + banner);
        }
    }
}

// A flood of lines stops at the file's bound with one line saying so; the system log still gets
// every line.
TEST_F(LoggerTest, TheFileStopsAtItsBoundWithOneLineSayingSo)
{
    const QByteArray old(1000, 'x');
    write(logFile(), old);
    auto systemLog = std::make_shared<FakeSystemLog>();
    const QString message = QStringLiteral("entry without a picture");
    {
        // Room for three lines of this test after the 1,000 bytes already there, not for four.
        QByteArray one;
        {
            auto probe = std::make_shared<FakeSystemLog>();
            QTemporaryDir elsewhere;
            // A throwaway logger in another folder measures the exact bytes of one line, which is
            // identical each time because stamp, message and location never change.
            Logger(Logger::Options{elsewhere.path(), probe, [] { return fixedTime; }, 0}).info(message, "LoggerTest.cpp", "flood", 7);
            one = probe->entries.at(0).second;
        }
        // Worked bound: 1000 plus three and a half lines, so a half line of slack rules out a
        // fourth.
        const auto logger = makeLogger(systemLog, old.size() + 3 * one.size() + one.size() / 2);
        for (int i = 0; i < 10; ++i)
            logger->info(message, "LoggerTest.cpp", "flood", 7);
    }
    // All ten lines reach the system log even though the file stopped after three.
    ASSERT_EQ(systemLog->entries.size(), 10);
    const QByteArray line = systemLog->entries.at(0).second;
    const QByteArray written = read(logFile());
    ASSERT_TRUE(written.startsWith(old + banner + line + line + line));
    const QByteArray rest = written.mid(old.size() + banner.size() + 3 * line.size());
    EXPECT_TRUE(rest.startsWith("[" + fixedStamp + "] [WARN] [")) << rest.constData();
    // The notice states the bound in bytes, computed the same way as the budget given to the
    // logger.
    EXPECT_TRUE(rest.endsWith(QStringLiteral("] 日志文件已达 %1 字节上限，本次运行余下的日志行不再写入文件\n")
                                  .arg(old.size() + 3 * line.size() + line.size() / 2)
                                  .toUtf8()))
        << rest.constData();
    // Only the single notice follows the three lines; the other six never reach the file.
    EXPECT_EQ(rest.count('\n'), 1);
}

TEST_F(LoggerTest, SetAsideNeverReplacesAnEarlierArchiveOfTheSameName)
{
    const QByteArray old(5'000'001, 'x');
    write(logFile(), old);
    write(archiveFile(), "archived a moment ago\n");

    makeLogger().reset();
    EXPECT_EQ(read(archiveFile()), "archived a moment ago\n");
    // When the archive name is taken, the oversized file stays in place and the banner is appended
    // to it.
    EXPECT_EQ(read(logFile()), old + banner);
}

TEST_F(LoggerTest, EarlierLogFolderMovesOnlyWhenTheCurrentOneIsMissing)
{
    const QString earlier = base.path() + QStringLiteral("/Verdanza");
    write(earlier + QStringLiteral("/Corvanta.log"), "old line\n");
    write(earlier + QStringLiteral("/Corvanta-2025-01-01-000000.log"), "older\n");

    makeLogger().reset();
    // With no current folder, the earlier folder is moved whole, archives included, and nothing
    // remains at its old path.
    EXPECT_FALSE(QFileInfo::exists(earlier));
    EXPECT_EQ(read(logFile()), "old line\n" + banner);
    EXPECT_EQ(read(folder() + QStringLiteral("/Corvanta-2025-01-01-000000.log")), "older\n");

    write(earlier + QStringLiteral("/Corvanta.log"), "stays\n");
    // The current folder now exists, so the earlier one is left alone and the current file only
    // gains another banner.
    makeLogger().reset();
    EXPECT_EQ(read(earlier + QStringLiteral("/Corvanta.log")), "stays\n");
    EXPECT_EQ(read(logFile()), "old line\n" + banner + banner);
}

TEST_F(LoggerTest, WithoutAWritableFileEveryCallStillReachesSystemLogAndListeners)
{
    struct Case {
        const char* name;
        std::function<void(LoggerTest&)> prepare;
        bool fullDisk = false;
    };
    const Case cases[] = {
        // The log folder cannot be created: a file stands where it belongs.
        {"no folder", [](LoggerTest& t) { write(t.folder(), "not a folder"); }},
        // Every write fails as on a full disk.
        {"disk full", [](LoggerTest&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty base folder so the previous case's setup cannot leak into
        // it.
        QDir(base.path()).removeRecursively();
        QDir().mkpath(base.path());
        c.prepare(*this);
        // Declared before the logger, so the logger is destroyed while the disk is still full and
        // the limit is restored afterwards.
        std::optional<FullDisk> full;
        if (c.fullDisk)
            full.emplace();

        auto systemLog = std::make_shared<FakeSystemLog>();
        auto logger = makeLogger(systemLog);
        QStringList heard;
        logger->addListener([&](LogLevel, const QString& message) { heard << message; });
        logger->error(QStringLiteral("still here"), "X.cpp", "x", 9);
        logger->flush();
        ASSERT_EQ(systemLog->entries.size(), 1);
        EXPECT_EQ(systemLog->entries.front().second, "[" + fixedStamp + "] [ERROR] [X.cpp:9 x] still here\n");
        EXPECT_EQ(heard, QStringList{QStringLiteral("still here")});
        if (c.fullDisk) {
            // The file was created but nothing fit, so it reads empty rather than as "<missing>".
            EXPECT_EQ(read(logFile()), QByteArray());
        }
    }
}

// Only a regular file is the log. A pipe would stop the program in its first step (opened with no
// reader) or at its first line (a reader that takes nothing); a link may lead to a device. Anything
// in the file's place is set aside as it is, the session starts a new file, and its first line
// says so. The first cases hang when wrong: the test runs in a child with a deadline.
TEST_F(LoggerTest, ALogThatIsNoRegularFileIsSetAsideAndANewOneBegun)
{
    // The last case needs a folder whose entries cannot be renamed.
    if (!test::foldersTakeTheImmutableMark())
        GTEST_SKIP() << "no immutable mark here";
    if (test::reranInChildWithFolder("CORVANTA_TEST_IN_CHILD", 60'000))
        return;
    struct Case {
        const char* name;
        std::function<void(const QByteArray& path)> make;
        mode_t type;
    };
    // Kept open across all cases so the second pipe keeps a reader that never reads; closed after
    // the loop.
    int reader = -1;
    const Case cases[] = {
        {"pipe without a reader", [](const QByteArray& path) { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); }, S_IFIFO},
        {"pipe whose reader takes nothing",
         [&reader](const QByteArray& path) {
             ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
             // A non-blocking open for reading succeeds without a writer, which the writer's
             // non-blocking open then needs.
             reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(writer, 0);
             const QByteArray chunk(4096, 'x');
             // Writes until the pipe is full and a write fails with EAGAIN, so any blocking write
             // to it would stall.
             while (::write(writer, chunk.constData(), size_t(chunk.size())) > 0) {
             }
             ::close(writer);
         },
         S_IFIFO},
        {"link to a device", [](const QByteArray& path) { ASSERT_EQ(::symlink("/dev/full", path.constData()), 0); }, S_IFLNK},
        {"dangling link", [](const QByteArray& path) { ASSERT_EQ(::symlink("nowhere", path.constData()), 0); }, S_IFLNK},
        {"folder", [](const QByteArray& path) { ASSERT_EQ(::mkdir(path.constData(), 0700), 0); }, S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own base folder, named after the case.
        const QString logsBase = test::childWorkFolder() + u'/' + QString::fromLatin1(c.name);
        const QString folder = logsBase + QStringLiteral("/Corvanta");
        const QString file = folder + QStringLiteral("/Corvanta.log");
        ASSERT_TRUE(QDir().mkpath(folder));
        c.make(QFile::encodeName(file));

        auto systemLog = std::make_shared<FakeSystemLog>();
        {
            Logger logger(Logger::Options{logsBase, systemLog, [] { return fixedTime; }, 0});
            logger.info(QStringLiteral("first"), "X.cpp", "x", 1);
        }
        // QDir::System is needed to list FIFOs and dangling links, which are not regular entries.
        const QStringList aside = QDir(folder).entryList({QStringLiteral("Corvanta-rejected-*.log")}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        struct stat seen {};
        // lstat examines a link itself, showing the entry was set aside as it was and not through
        // its target.
        ASSERT_EQ(::lstat(QFile::encodeName(folder + u'/' + aside[0]).constData(), &seen), 0);
        EXPECT_EQ(seen.st_mode & S_IFMT, c.type);
        // The first entry is the note about the rejected file; the second is the "first" line.
        ASSERT_EQ(systemLog->entries.size(), 2);
        const QByteArray note = systemLog->entries.at(0).second;
        EXPECT_TRUE(note.contains(("日志文件 " + file + QStringLiteral(" 不是普通文件，已另存为 ") + folder + u'/' + aside[0]).toUtf8()))
            << note.constData();
        // The new file begins with the banner, then the note, then the session's line.
        EXPECT_EQ(read(file), banner + note + systemLog->entries.at(1).second);
    }
    if (reader >= 0)
        ::close(reader);

    // Where it cannot be set aside, the session writes no file, and says so once in the system log.
    const QString logsBase = test::childWorkFolder() + QStringLiteral("/immutable");
    const QString file = logsBase + QStringLiteral("/Corvanta/Corvanta.log");
    ASSERT_TRUE(QDir().mkpath(logsBase + QStringLiteral("/Corvanta")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    // Marks the folder so that nothing in it can be renamed or created, leaving no way to set the
    // pipe aside.
    const test::ImmutableFolder fixed(logsBase + QStringLiteral("/Corvanta"));
    ASSERT_TRUE(fixed.marked);
    auto systemLog = std::make_shared<FakeSystemLog>();
    {
        Logger logger(Logger::Options{logsBase, systemLog, [] { return fixedTime; }, 0});
        logger.info(QStringLiteral("first"), "X.cpp", "x", 1);
    }
    ASSERT_EQ(systemLog->entries.size(), 2);
    EXPECT_TRUE(systemLog->entries.at(0).second.contains(
        ("日志文件 " + file + QStringLiteral(" 不是普通文件，且无法另存 — 本次运行不写日志文件")).toUtf8()));
    // The folder still holds only the pipe: no copy was set aside and no new file was created.
    EXPECT_EQ(QDir(logsBase + QStringLiteral("/Corvanta")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Corvanta.log")});
}

// The end waits for the log no longer than its bound: a write that stalls (here into a pipe nobody
// reads) is left behind, and once it goes on the lines still arrive.
TEST(LogWriteQueue, AFlushWithABoundReturnsWhenAWriteStalls)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const QByteArray chunk(4096, 'x');
    // Fills the pipe while its write end is non-blocking, then makes it blocking so the queue's
    // write stalls.
    while (::write(ends[1], chunk.constData(), size_t(chunk.size())) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);
    {
        LogWriteQueue queue(AppendOnlyFile::adopt(ends[1]));
        queue.enqueue("a line\n");
        // The line cannot get into the full pipe, so a 50 ms flush gives up and reports false.
        EXPECT_FALSE(queue.flushWithin(std::chrono::milliseconds(50)));
        QByteArray taken(1 << 20, Qt::Uninitialized);
        // Reading drains space in the pipe, which lets the stalled write finish.
        ASSERT_GT(::read(ends[0], taken.data(), size_t(taken.size())), 0);
        // Once the write finishes, the later flush succeeds.
        EXPECT_TRUE(queue.flushWithin(std::chrono::seconds(30)));
    }
    ::close(ends[0]);
}

TEST_F(LoggerTest, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder)
{
    auto logger = makeLogger();
    constexpr int threads = 8;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                logger->info(QStringLiteral("t%1 n%2").arg(t).arg(i), "T.cpp", "run", t);
        });
    }
    for (auto& w : workers)
        w.join();
    logger->flush();

    // The banner is stripped; splitting on the final newline leaves one empty element at the end.
    const QList<QByteArray> lines = read(logFile()).mid(banner.size()).split('\n');
    ASSERT_EQ(lines.size(), threads * perThread + 1); // the text ends with a new line
    std::vector<int> next(threads, 0);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // The message is the first place "] t" appears, right after the location's closing
        // bracket.
        const qsizetype at = line.indexOf("] t");
        ASSERT_GE(at, 0) << line.constData();
        const QList<QByteArray> parts = line.mid(at + 3).split(' ');
        const int t = parts[0].toInt();
        // next[t] counts each thread's lines seen so far, so any reordering within one thread
        // fails here.
        EXPECT_EQ(parts[1], "n" + QByteArray::number(next[t]++));
    }
}

TEST_F(LoggerTest, ListenersAreCalledSynchronouslyUntilRemoved)
{
    auto logger = makeLogger();
    QList<std::pair<LogLevel, QString>> heard;
    const int token = logger->addListener([&](LogLevel level, const QString& message) { heard.append({level, message}); });
    logger->warning(QStringLiteral("one"), "L.cpp", "l", 1);
    // The listener has already run when warning returns; it receives the raw message, not the
    // formatted line.
    EXPECT_EQ(heard, (QList<std::pair<LogLevel, QString>>{{LogLevel::Warning, QStringLiteral("one")}}));

    logger->removeListener(token);
    logger->removeListener(token); // unknown tokens are ignored
    logger->info(QStringLiteral("two"), "L.cpp", "l", 2);
    // The listener was removed, so "two" is not heard.
    EXPECT_EQ(heard.size(), 1);
}

TEST_F(LoggerTest, ListenerMayRemoveItself)
{
    auto logger = makeLogger();
    int calls = 0;
    int token = 0;
    // addListener returns before any line is logged, so token is set before the listener first
    // runs.
    token = logger->addListener([&](LogLevel, const QString&) {
        ++calls;
        logger->removeListener(token);
    });
    logger->info(QStringLiteral("a"), "L.cpp", "l", 1);
    logger->info(QStringLiteral("b"), "L.cpp", "l", 2);
    // Removing itself during its own call takes effect at once, so "b" is not delivered.
    EXPECT_EQ(calls, 1);
}
