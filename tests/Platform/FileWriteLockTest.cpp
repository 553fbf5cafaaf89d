#include "Platform/FileWriteLock.h"

#include "common/OrdinaryUser.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanta;
using Outcome = FileWriteLock::Outcome;

namespace {

// Another copy of the program: a process of its own that takes the lock of the writes of `path`
// without waiting and holds it until it is ended.
class OtherCopy {
public:
    explicit OtherCopy(const QString& path)
    {
        int report[2];
        if (::pipe(report) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(report[0]);
            const FileWriteLock lock(path, 0);
            const char outcome = char('0' + int(lock.outcome()));
            (void)::write(report[1], &outcome, 1);
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        char outcome = 0;
        if (m_pid > 0 && ::read(report[0], &outcome, 1) == 1)
            m_outcome = Outcome(outcome - '0');
        ::close(report[0]);
    }
    ~OtherCopy() { end(); }
    Outcome outcome() const { return m_outcome; }
    // Ends it as a crash would: the system lets its locks go.
    void end()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    Outcome m_outcome = Outcome::unusable;
};

} // namespace

// Two copies never hold the lock of the writes at once, whoever takes it first: also where the
// lock file is one of root's the copies (an ordinary user's) cannot open.
TEST(FileWriteLock, TwoCopiesNeverHoldItAtOnce)
{
    struct Case {
        const char* what;
        bool rootsLockFile;
    };
    const Case cases[] = {
        {"the lock file every copy opens", false},
        {"a lock file of root's, the copies an ordinary user's", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootsLockFile && ::geteuid() != 0)
            continue;
        // Every user reaches /tmp, whatever the test's own temporary folder is.
        QTemporaryDir own(QStringLiteral("/tmp/corvanta-write-lock-XXXXXX"));
        ASSERT_TRUE(own.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(own.path()).constData(), 0777), 0);
        const QString path = own.path() + QStringLiteral("/layout.json");
        if (c.rootsLockFile) {
            const int lock = ::open(QFile::encodeName(FileWriteLock::lockPathOf(path)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(lock, 0);
            ::close(lock);
        }
        const auto copies = [&] {
            OtherCopy first(path);
            ASSERT_EQ(first.outcome(), Outcome::taken);
            EXPECT_EQ(FileWriteLock(path, 0).outcome(), Outcome::busy);
            first.end();
            const FileWriteLock second(path, 0);
            ASSERT_EQ(second.outcome(), Outcome::taken);
            EXPECT_EQ(OtherCopy(path).outcome(), Outcome::busy);
        };
        if (c.rootsLockFile)
            test::runAsOrdinaryUser(copies);
        else
            copies();
    }
}
