#include "Platform/OwnFiles.h"

#include "common/LogCapture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

using Outcome = OwnFileRead::Outcome;

struct Folder {
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.path() + u'/' + QLatin1String(name); }
    QString file(const char* name, const QByteArray& bytes) const
    {
        QFile out(path(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }
    QString link(const char* name, const char* target) const
    {
        EXPECT_EQ(::symlink(target, QFile::encodeName(path(name)).constData()), 0);
        return path(name);
    }
    QString fifo(const char* name) const
    {
        EXPECT_EQ(::mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
        return path(name);
    }
};

struct stat linkStat(const QString& path)
{
    struct stat seen {};
    ::lstat(QFile::encodeName(path).constData(), &seen);
    return seen;
}

// What other processes do between this one's calls: while a hook is set, a look at a name in a
// folder (fstatat) runs it once the look is done, and renameat2 asks it whether the file system
// takes the call (EINVAL: it lacks the no-replace flag).
struct Hooks {
    std::mutex mutex;
    std::function<void(const char* name)> afterLook;
    std::function<int()> rename;
};

Hooks& hooks()
{
    static Hooks state;
    return state;
}

struct LookHook {
    explicit LookHook(std::function<void(const char*)> hook)
    {
        const std::lock_guard<std::mutex> hold(hooks().mutex);
        hooks().afterLook = std::move(hook);
    }
    ~LookHook()
    {
        const std::lock_guard<std::mutex> hold(hooks().mutex);
        hooks().afterLook = nullptr;
    }
};

struct RenameHook {
    explicit RenameHook(std::function<int()> hook)
    {
        const std::lock_guard<std::mutex> hold(hooks().mutex);
        hooks().rename = std::move(hook);
    }
    ~RenameHook()
    {
        const std::lock_guard<std::mutex> hold(hooks().mutex);
        hooks().rename = nullptr;
    }
};

} // namespace

extern "C" int fstatat(int folder, const char* name, struct stat* seen, int flags) noexcept
{
    static const auto real = reinterpret_cast<int (*)(int, const char*, struct stat*, int)>(::dlsym(RTLD_NEXT, "fstatat"));
    const int result = real(folder, name, seen, flags);
    std::function<void(const char*)> hook;
    {
        const std::lock_guard<std::mutex> hold(hooks().mutex);
        hook = hooks().afterLook;
    }
    if (hook) {
        const int error = errno;
        hook(name);
        errno = error;
    }
    return result;
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
{
    std::function<int()> hook;
    {
        const std::lock_guard<std::mutex> hold(hooks().mutex);
        hook = hooks().rename;
    }
    if (hook) {
        if (const int error = hook()) {
            errno = error;
            return -1;
        }
    }
    static const auto real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned int)>(::dlsym(RTLD_NEXT, "renameat2"));
    return real(fromFolder, from, toFolder, to, flags);
}

// Nothing put in the place of one of the program's files stalls the read or takes more than the
// bound: a link to a device that never ends, a pipe without writer, a folder, a file that is too
// large; a link to a regular file is read through.
TEST(OwnFiles, OnlyARegularFileWithinTheBoundIsRead)
{
    Folder f;
    f.file("target.json", "{\"a\":1}");
    ASSERT_TRUE(QDir(f.dir.path()).mkdir(QStringLiteral("folder.json")));
    struct Case {
        const char* name;
        QString path;
        Outcome outcome;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"regular", f.file("plain.json", "{}"), Outcome::read, "{}"},
        {"empty", f.file("empty.json", ""), Outcome::read, ""},
        {"exactly the bound", f.file("bound.json", QByteArray(16, 'x')), Outcome::read, QByteArray(16, 'x')},
        {"link to a regular file", f.link("linked.json", "target.json"), Outcome::read, "{\"a\":1}"},
        {"missing", f.path("missing.json"), Outcome::missing, {}},
        {"under a file", f.path("plain.json/inner.json"), Outcome::missing, {}},
        {"link to /dev/zero", f.link("zero.json", "/dev/zero"), Outcome::notRegular, {}},
        {"link to nothing", f.link("dangling.json", "absent.json"), Outcome::notRegular, {}},
        {"named pipe", f.fifo("pipe.json"), Outcome::notRegular, {}},
        {"folder", f.path("folder.json"), Outcome::notRegular, {}},
        {"one byte over", f.file("over.json", QByteArray(17, 'x')), Outcome::tooLarge, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnFileRead read = readOwnFile(c.path, 16);
        EXPECT_EQ(read.outcome, c.outcome) << read.describe().toStdString();
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.refused(), c.outcome != Outcome::read && c.outcome != Outcome::missing);
    }
}

// A regular file is copied aside and stays; anything else is moved aside as it is, never read:
// the link itself goes, not what it leads to.
TEST(OwnFiles, SetAsideCopiesARegularFileAndMovesAnythingElse)
{
    Folder f;
    const QString plain = f.file("layout.json", "old");
    const QString first = setAsideOwnFile(plain, QStringLiteral("layout-rejected"), QStringLiteral(".json"), 1024);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("layout-rejected-")));
    QFile copy(first);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("old"));
    EXPECT_TRUE(QFileInfo::exists(plain));

    // Larger than what is copied: moved whole. A second set-aside in the same second has a name
    // of its own.
    const QString second = setAsideOwnFile(plain, QStringLiteral("layout-rejected"), QStringLiteral(".json"), 2);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFileInfo::exists(plain));

    for (const QString& odd : {f.link("zero.json", "/dev/zero"), f.fifo("pipe.json")}) {
        SCOPED_TRACE(odd.toStdString());
        const mode_t type = linkStat(odd).st_mode & S_IFMT;
        const QString aside = setAsideOwnFile(odd, QStringLiteral("x-rejected"), QStringLiteral(".json"), 1024);
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_EQ(linkStat(aside).st_mode & S_IFMT, type);
        EXPECT_FALSE(QFileInfo::exists(odd) || QFileInfo(odd).isSymLink());
    }
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/zero")).exists());

    int error = -1;
    EXPECT_TRUE(setAsideOwnFile(f.path("missing.json"), QStringLiteral("m"), QString(), 0, &error).isEmpty());
    EXPECT_EQ(error, 0);
}

// A fresh name is one nothing has: whatever holds a candidate (a file, a link to nothing, a folder)
// is passed over, and so is a name another process takes between the look at it and the rename,
// on a file system with the system's no-replace rename and on one without it. Nothing is ever
// replaced, and what is renamed keeps its identity.
TEST(OwnFiles, AFreshNameReplacesNothing)
{
    for (const bool noReplaceFlag : {true, false}) {
        SCOPED_TRACE(noReplaceFlag ? "with the no-replace flag" : "without it");
        Folder f;
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
        const QString base = f.path("") + QStringLiteral("layout-interrupted-") + stamp;
        f.file(qPrintable(QFileInfo(base).fileName() + QStringLiteral(".json")), "first");
        ASSERT_EQ(::symlink("absent", QFile::encodeName(base + QStringLiteral("-2.json")).constData()), 0);
        ASSERT_EQ(::mkdir(QFile::encodeName(base + QStringLiteral("-3.json")).constData(), 0700), 0);
        const QString meanwhile = base + QStringLiteral("-4.json");
        const QString moved = f.file(".layout.json.cut1.tmp", "cut short");
        const ino_t inode = linkStat(moved).st_ino;

        const int folder = ::open(QFile::encodeName(f.dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        int error = -1;
        QString fresh;
        {
            // The first name found free is taken by someone else before the rename.
            const LookHook taker([&](const char* name) {
                if (QFile::decodeName(name) == QFileInfo(meanwhile).fileName())
                    f.file(qPrintable(QFileInfo(meanwhile).fileName()), "made meanwhile");
            });
            const RenameHook noFlag([&] { return noReplaceFlag ? 0 : EINVAL; });
            fresh = renameToFreshName(folder, ".layout.json.cut1.tmp", QStringLiteral("layout-interrupted"), QStringLiteral(".json"), &error);
        }
        ::close(folder);
        // The clock turned a second meanwhile: names of the next second are free, and prove nothing.
        if (!(f.path("") + fresh).startsWith(base))
            GTEST_SKIP() << "the clock turned a second";
        EXPECT_EQ(f.path("") + fresh, base + QStringLiteral("-5.json"));
        EXPECT_EQ(error, 0);
        EXPECT_EQ(linkStat(f.path("") + fresh).st_ino, inode);
        EXPECT_FALSE(QFileInfo::exists(moved));
        for (const auto& [path, bytes] : {std::pair{base + QStringLiteral(".json"), QByteArray("first")}, std::pair{meanwhile, QByteArray("made meanwhile")}}) {
            QFile kept(path);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << path.toStdString();
            EXPECT_EQ(kept.readAll(), bytes);
        }
        EXPECT_TRUE(QFileInfo(base + QStringLiteral("-2.json")).isSymLink());
        EXPECT_TRUE(QFileInfo(base + QStringLiteral("-3.json")).isDir());
    }
}

// A cache's file that is no regular file is logged and set aside, and reads as a miss.
TEST(OwnFiles, ACacheFileThatIsNotRegularIsLoggedAndSetAside)
{
    Folder f;
    const QString pipe = f.fifo("latest.json");
    LogCapture log;
    EXPECT_EQ(readOwnFileOrSetAside(pipe, 1024), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(pipe));
    const QStringList aside = QDir(f.dir.path()).entryList({QStringLiteral("latest.json-rejected-*")}, QDir::System);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("文件 latest.json 不是普通文件，未读取，已另存为 ") + f.dir.path() + u'/' + aside[0]))
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(readOwnFileOrSetAside(f.file("ok.json", "{}"), 1024), QByteArray("{}"));
}
