#include "Platform/ChildProcess.h"
#include "Platform/SafeFiles.h"
#include "common/BundleBuilder.h"
#include "common/FileMarks.h"
#include "common/FileOwners.h"
#include "common/MountNamespace.h"
#include "common/OrdinaryUser.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::SafeFiles;
using corvanta::test::writeFile;

namespace {

class SafeFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QDir(m_dir.path()).canonicalPath();
        outside = QDir(m_outsideDir.path()).canonicalPath();
        writeFile(outside + QStringLiteral("/keep/big.bin"), QByteArray(50000, 'b'));
    }
    void TearDown() override { EXPECT_EQ(QFileInfo(outside + QStringLiteral("/keep/big.bin")).size(), 50000); }
    void link(const QString& target, const QString& at)
    {
        QDir().mkpath(at.section(u'/', 0, -2));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }
    QString path(const QString& rest) const { return root + u'/' + rest; }
    bool exists(const QString& rest) const { return linkStat(path(rest)).has_value(); }
    DeviceOverride otherDeviceFor(const QString& rest) const
    {
        const quint64 inode = linkStat(path(rest))->inode;
        return [inode](quint64 device, quint64 ino) { return ino == inode ? device + 7 : device; };
    }

    QString root, outside;

private:
    QTemporaryDir m_dir, m_outsideDir;
};

TEST_F(SafeFilesTest, SizesCountOwnBytesAndNeverFollowLinks)
{
    writeFile(path("f/a.txt"), QByteArray(100, 'a'));
    writeFile(path("f/.hidden"), QByteArray(6000, 'h'));
    writeFile(path("f/.cache/inner"), QByteArray(700, 'c'));
    EXPECT_EQ(sizeOfItem(path("missing")), 0);
    EXPECT_EQ(sizeOfItem(path("f/a.txt")), 100);
    EXPECT_EQ(sizeOfItem(path("f")), 100);
    EXPECT_EQ(directorySize(path("f")), 6800);

    const QString target = outside + QStringLiteral("/keep");
    link(target, path("g/to-outside"));
    link(path("nowhere"), path("g/dangling"));
    writeFile(path("g/file"), QByteArray(10, 'x'));
    const qint64 linkBytes = target.toUtf8().size() + path("nowhere").toUtf8().size();
    EXPECT_EQ(sizeOfItem(path("g")), 10 + linkBytes);
    EXPECT_EQ(directorySize(path("g")), 10);
    EXPECT_EQ(sizeOfItem(path("g/to-outside")), target.toUtf8().size());
    EXPECT_EQ(directorySize(path("g/to-outside")), 0);
}

TEST_F(SafeFilesTest, WalksStopAtAnotherFileSystem)
{
    writeFile(path("f/a"), QByteArray(100, 'a'));
    writeFile(path("f/mnt/b"), QByteArray(1000, 'b'));
    EXPECT_EQ(sizeOfItem(path("f"), otherDeviceFor("f/mnt")), 100);
    EXPECT_EQ(directorySize(path("f"), otherDeviceFor("f/mnt")), 100);
    EXPECT_TRUE(isMountPoint(path("f/mnt"), otherDeviceFor("f/mnt")));
    EXPECT_FALSE(isMountPoint(path("f/mnt")));
}

TEST_F(SafeFilesTest, RemovalNeverFollowsLinksAndCountsDanglingOnes)
{
    writeFile(path("victim/a.txt"), "a");
    writeFile(path("victim/sub/b.txt"), "b");
    link(outside + QStringLiteral("/keep"), path("victim/sub/to-outside"));
    link(outside + QStringLiteral("/keep/big.bin"), path("victim/file-link"));
    link(path("victim/gone"), path("victim/dangling"));

    const RemoveOutcome out = removeNoFollow(path("victim"), std::nullopt);
    EXPECT_EQ(out.status, RemoveOutcome::Status::removed);
    EXPECT_EQ(out.removedEntries, 7u); // a, b, three links, sub, victim
    EXPECT_FALSE(exists("victim"));

    link(path("nothing-here"), path("lone-dangling"));
    const RemoveOutcome dangling = removeNoFollow(path("lone-dangling"), std::nullopt);
    EXPECT_EQ(dangling.status, RemoveOutcome::Status::removed);
    EXPECT_EQ(dangling.removedEntries, 1u);
    EXPECT_FALSE(exists("lone-dangling"));

    link(outside + QStringLiteral("/keep"), path("dir-link"));
    EXPECT_EQ(removeNoFollow(path("dir-link"), std::nullopt).status, RemoveOutcome::Status::removed);

    EXPECT_EQ(removeNoFollow(path("never-was"), std::nullopt).status, RemoveOutcome::Status::missing);
}

TEST_F(SafeFilesTest, RemovalRefusesLinkedParentsReplacementsAndMounts)
{
    // A parent reached through a link: refused, the target untouched.
    link(outside + QStringLiteral("/keep"), path("via"));
    const RemoveOutcome viaLink = removeNoFollow(path("via/big.bin"), std::nullopt);
    EXPECT_EQ(viaLink.status, RemoveOutcome::Status::refused);

    writeFile(path("item/x"), "x");
    const auto seen = linkStat(path("item"));
    const RemoveOutcome replaced = removeNoFollow(path("item"), Identity{seen->device, seen->inode + 1});
    EXPECT_EQ(replaced.status, RemoveOutcome::Status::refused);
    EXPECT_TRUE(exists("item/x"));

    // The folder itself on another file system, then one met inside it.
    EXPECT_EQ(removeNoFollow(path("item"), std::nullopt, otherDeviceFor("item")).status, RemoveOutcome::Status::refused);
    EXPECT_TRUE(exists("item/x"));
    writeFile(path("item/mnt/data"), "d");
    const RemoveOutcome inner = removeNoFollow(path("item"), std::nullopt, otherDeviceFor("item/mnt"));
    EXPECT_EQ(inner.status, RemoveOutcome::Status::refused);
    EXPECT_TRUE(exists("item/mnt/data"));
    EXPECT_FALSE(exists("item/x"));

    EXPECT_EQ(removeNoFollow(QStringLiteral("relative/path"), std::nullopt).status, RemoveOutcome::Status::refused);
    EXPECT_EQ(removeNoFollow(path("item/.."), std::nullopt).status, RemoveOutcome::Status::refused);
}

// With the right to mount (root on Linux), a real file system mounted inside the tree; elsewhere
// the injected device checks above stand in for it.
TEST_F(SafeFilesTest, RealMountPointIsNeitherCrossedNorRemoved)
{
    writeFile(path("tree/top.txt"), QByteArray(10, 't'));
    QDir().mkpath(path("tree/mnt"));
    const QByteArray mountPoint = QFile::encodeName(path("tree/mnt"));
    if (::mount("none", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount here";
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    writeFile(path("tree/mnt/inside.txt"), QByteArray(1000, 'i'));

    EXPECT_TRUE(isMountPoint(path("tree/mnt")));
    EXPECT_EQ(sizeOfItem(path("tree")), 10);
    EXPECT_EQ(removeNoFollow(path("tree/mnt"), std::nullopt).status, RemoveOutcome::Status::refused);
    EXPECT_EQ(removeNoFollow(path("tree"), std::nullopt).status, RemoveOutcome::Status::refused);
    EXPECT_TRUE(exists("tree/mnt/inside.txt"));
}

// A mount table of our own lists a folder of the tree as mounted (its name written with the
// table's escapes): without the kernel's marks, the table alone keeps every walk out of it.
TEST_F(SafeFilesTest, MountTableAloneMarksMountPoints)
{
    writeFile(path("tree/top.txt"), QByteArray(10, 't'));
    writeFile(path("tree/sub/x"), QByteArray(5, 'x'));
    writeFile(path("tree/bound dir/inside.txt"), QByteArray(1000, 'i'));
    QString escaped = path("tree/bound dir");
    escaped.replace(u' ', QStringLiteral("\\040"));
    const QString table = path("mountinfo");
    writeFile(table, QStringLiteral("28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                                    "99 28 254:0 /srv/data %1 rw,relatime - ext4 /dev/vda rw\n")
                         .arg(escaped)
                         .toUtf8());
    EXPECT_EQ(mountPoints(table), QStringList({QStringLiteral("/"), path("tree/bound dir")}));
    EXPECT_TRUE(mountPoints(path("no-such-table")).isEmpty());

    MountCheck mounts;
    mounts.mountTable = table;
    mounts.kernelMarks = false;
    EXPECT_TRUE(isMountPoint(path("tree/bound dir"), {}, mounts));
    EXPECT_FALSE(isMountPoint(path("tree/sub"), {}, mounts));
    EXPECT_TRUE(hasMountInside(path("tree"), mounts));
    EXPECT_FALSE(hasMountInside(path("tree/bound dir"), mounts));
    EXPECT_FALSE(hasMountInside(path("tree/sub"), mounts));
    EXPECT_EQ(sizeOfItem(path("tree"), {}, mounts), 15);
    EXPECT_EQ(directorySize(path("tree"), {}, mounts), 15);
    EXPECT_EQ(sizeOfItem(path("tree/bound dir"), {}, mounts), 0);

    EXPECT_EQ(removeNoFollow(path("tree/bound dir"), std::nullopt, {}, mounts).status, RemoveOutcome::Status::refused);
    EXPECT_EQ(removeNoFollow(path("tree"), std::nullopt, {}, mounts).status, RemoveOutcome::Status::refused);
    EXPECT_TRUE(exists("tree/bound dir/inside.txt"));
}

// The kernel's mount table declares no size and hands itself out a page per read: a system with
// many mounts lists them past the first page, and the last of them still counts.
TEST_F(SafeFilesTest, MountTableIsReadPastItsFirstPage)
{
    QDir().mkpath(path("source"));
    const int count = 120;
    for (int i = 0; i < count; ++i)
        QDir().mkpath(path(QStringLiteral("tree/m%1").arg(i)));
    const test::NamespaceRun run = test::runInOwnMountNamespace([this]() -> std::string {
        for (int i = 0; i < count; ++i) {
            if (!test::bindMount(path("source").toStdString(), path(QStringLiteral("tree/m%1").arg(i)).toStdString()))
                return std::string("cannot bind mount: ") + std::strerror(errno);
        }
        const QStringList points = mountPoints(QStringLiteral("/proc/thread-self/mountinfo"));
        if (!points.contains(path(QStringLiteral("tree/m%1").arg(count - 1))))
            return "the last mount is missing: " + std::to_string(points.size()) + " mount points read";
        return {};
    });
    if (!run.ran)
        GTEST_SKIP() << run.failures;
    EXPECT_EQ(run.failures, "");
}

// A real bind mount of a folder (and of a file) of the same disk, in a mount namespace of the
// test's own: the device is the parent's, so only the kernel's marks or the mount table tell.
TEST_F(SafeFilesTest, BindMountOfTheSameDiskIsNeitherCrossedNorEmptied)
{
    writeFile(path("source/precious.txt"), QByteArray(1000, 'p'));
    writeFile(path("source-file"), QByteArray(300, 'f'));
    writeFile(path("tree/top.txt"), QByteArray(10, 't'));
    writeFile(path("tree/bound-file"), QByteArray(1, 'b'));
    QDir().mkpath(path("tree/bound"));
    const test::NamespaceRun run = test::runInOwnMountNamespace([this]() -> std::string {
        std::string failures;
        auto expect = [&](bool held, const std::string& what) {
            if (!held)
                failures += what + "\n";
        };
        if (!test::bindMount(path("source").toStdString(), path("tree/bound").toStdString())
            || !test::bindMount(path("source-file").toStdString(), path("tree/bound-file").toStdString()))
            return std::string("cannot bind mount: ") + std::strerror(errno);
        for (const bool kernelMarks : {true, false}) {
            MountCheck mounts;
            mounts.kernelMarks = kernelMarks;
            const std::string mode = kernelMarks ? " (kernel marks)" : " (mount table)";
            expect(isMountPoint(path("tree/bound"), {}, mounts), "folder not a mount point" + mode);
            expect(isMountPoint(path("tree/bound-file"), {}, mounts), "file not a mount point" + mode);
            expect(!isMountPoint(path("tree"), {}, mounts), "tree taken for a mount point" + mode);
            expect(hasMountInside(path("tree"), mounts), "mount inside not seen" + mode);
            const qint64 size = sizeOfItem(path("tree"), {}, mounts);
            expect(size == 10, "size walk crossed: " + std::to_string(size) + mode);
            expect(directorySize(path("tree"), {}, mounts) == 10, "directory size crossed" + mode);
        }
        for (const bool kernelMarks : {true, false}) {
            MountCheck mounts;
            mounts.kernelMarks = kernelMarks;
            const std::string mode = kernelMarks ? " (kernel marks)" : " (mount table)";
            expect(removeNoFollow(path("tree/bound"), std::nullopt, {}, mounts).status == RemoveOutcome::Status::refused,
                   "mounted folder not refused" + mode);
            expect(removeNoFollow(path("tree/bound-file"), std::nullopt, {}, mounts).status == RemoveOutcome::Status::refused,
                   "mounted file not refused" + mode);
            expect(removeNoFollow(path("tree"), std::nullopt, {}, mounts).status == RemoveOutcome::Status::refused,
                   "tree holding a mount not refused" + mode);
            expect(exists("source/precious.txt") && exists("tree/bound/precious.txt"), "mounted folder emptied" + mode);
        }
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << run.failures;
    EXPECT_EQ(run.failures, "");
    // The namespace is gone with its mounts; what was mounted is untouched.
    EXPECT_EQ(QFileInfo(path("source/precious.txt")).size(), 1000);
    EXPECT_EQ(QFileInfo(path("source-file")).size(), 300);
    EXPECT_TRUE(exists("tree/bound"));
    EXPECT_FALSE(exists("tree/bound/precious.txt"));
}

// An overlay whose upper layer lies on another file system reports each file with the device of
// its layer and its folders with its own. That is no change of file system: the walks take the
// whole tree, nothing in it is a mount point, and the removal empties it. A mount inside the
// overlay is still one.
TEST_F(SafeFilesTest, AnOverlaysLayersAreOneFileSystem)
{
    writeFile(path("lower/tree/Contents/Info.plist"), QByteArray(100, 'i'));
    writeFile(path("lower/tree/Contents/MacOS/tool"), QByteArray(1000, 't'));
    QDir().mkpath(path("scratch"));
    QDir().mkpath(path("merged"));
    const test::NamespaceRun run = test::runInOwnMountNamespace([this]() -> std::string {
        if (std::string error = test::mountOverlay(path("lower").toStdString(), path("scratch").toStdString(),
                                                   path("merged").toStdString());
            !error.empty())
            return error;
        const QString tree = path("merged/tree");
        writeFile(tree + QStringLiteral("/Contents/Resources/made-here"), QByteArray(10, 'n')); // the upper layer's
        std::string failures;
        auto expect = [&](bool held, const std::string& what) {
            if (!held)
                failures += what + "\n";
        };
        expect(linkStat(tree + QStringLiteral("/Contents/Info.plist"))->device != linkStat(tree + QStringLiteral("/Contents"))->device,
               "the overlay's files report its own device: the layout this test is about was not made");
        for (const bool kernelMarks : {true, false}) {
            MountCheck mounts;
            mounts.kernelMarks = kernelMarks;
            const std::string mode = kernelMarks ? " (kernel marks)" : " (mount table)";
            expect(!isMountPoint(tree + QStringLiteral("/Contents/Info.plist"), {}, mounts), "a file taken for a mount point" + mode);
            expect(!isMountPoint(tree + QStringLiteral("/Contents/Resources/made-here"), {}, mounts),
                   "a new file taken for a mount point" + mode);
            expect(sizeOfItem(tree, {}, mounts) == 1110, "size " + std::to_string(sizeOfItem(tree, {}, mounts)) + mode);
            expect(directorySize(tree, {}, mounts) == 1110, "directory size " + std::to_string(directorySize(tree, {}, mounts)) + mode);
            const auto obstacle = removalObstacle(tree, {}, mounts);
            expect(!obstacle, "in the way: " + (obstacle ? obstacle->path.toStdString() : std::string()) + mode);
        }
        QDir().mkpath(tree + QStringLiteral("/Contents/mnt"));
        if (::mount("tmpfs", QFile::encodeName(tree + QStringLiteral("/Contents/mnt")).constData(), "tmpfs", 0, "size=1m") != 0)
            return failures + "cannot mount inside the overlay: " + std::strerror(errno);
        for (const bool kernelMarks : {true, false}) {
            MountCheck mounts;
            mounts.kernelMarks = kernelMarks;
            const auto inside = removalObstacle(tree, {}, mounts);
            expect(inside && inside->kind == Obstacle::Kind::otherDevice && inside->path == tree + QStringLiteral("/Contents/mnt"),
                   std::string("a mount inside the overlay not seen") + (kernelMarks ? " (kernel marks)" : " (mount table)"));
        }
        ::umount2(QFile::encodeName(tree + QStringLiteral("/Contents/mnt")).constData(), MNT_DETACH);
        const RemoveOutcome removed = removeNoFollow(tree, std::nullopt);
        expect(removed.status == RemoveOutcome::Status::removed && !linkStat(tree), "not removed: " + removed.message.toStdString());
        return failures;
    });
    // A system that cannot make the overlay (no overlay file system) has nothing to show here.
    if (!run.ran || run.failures.starts_with("cannot mount an overlay"))
        GTEST_SKIP() << run.failures;
    EXPECT_EQ(run.failures, "");
    EXPECT_EQ(QFileInfo(path("lower/tree/Contents/MacOS/tool")).size(), 1000) << "the lower layer is never written";
}

// Whether an ordinary user may take an entry out of its folder is the system's answer: the
// folder's rights (an ACL too), the sticky rule as the kernel applies it, the marks; the entry's
// own mode never matters. A read-only file system stops root as well.
TEST_F(SafeFilesTest, EntryObstaclesAreTheSystemsAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to build a tree of two owners and look at it as the other";
    constexpr uid_t nobody = 65534;
    ::chmod(QFile::encodeName(root).constData(), 0755);
    using Kind = Obstacle::Kind;
    struct Case {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t entryOwner;
        std::optional<Kind> expected; // nothing: may go
        std::function<bool(const QString& folder, const QString& entry)> more = {};
    };
    const Case cases[] = {
        {"own folder, root's read-only file", nobody, 0700, 0, std::nullopt},
        {"own folder without write", nobody, 0500, nobody, Kind::noRights},
        {"own folder without search", nobody, 0600, nobody, Kind::noRights},
        {"root's folder", 0, 0755, nobody, Kind::noRights},
        {"root's folder open to all, an ACL denying writes", 0, 0777, nobody, Kind::noRights,
         [](const QString& folder, const QString&) { return test::setUserAcl(folder, nobody, ACL_READ | ACL_EXECUTE); }},
        {"root's folder closed to others, an ACL granting all", 0, 0700, nobody, std::nullopt,
         [](const QString& folder, const QString&) {
             return test::setUserAcl(folder, nobody, ACL_READ | ACL_WRITE | ACL_EXECUTE);
         }},
        {"sticky, neither folder nor entry ours", 0, 01777, 0, Kind::sticky},
        {"sticky, the entry ours", 0, 01777, nobody, std::nullopt},
        {"sticky, the folder ours", nobody, 01777, 0, std::nullopt},
        {"an immutable entry", nobody, 0755, nobody, Kind::fixedMark,
         [](const QString&, const QString& entry) { return test::setImmutable(entry, true); }},
        {"an append-only folder", nobody, 0755, nobody, Kind::fixedMark,
         [](const QString& folder, const QString&) { return test::setAppendOnly(folder, true); }},
        // The folder's rights stop this user too, but a password would not pass the mark.
        {"root's folder, root's immutable entry", 0, 0755, 0, Kind::fixedMark,
         [](const QString&, const QString& entry) { return test::setImmutable(entry, true); }},
        {"root's append-only folder", 0, 0755, nobody, Kind::fixedMark,
         [](const QString& folder, const QString&) { return test::setAppendOnly(folder, true); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString folder = path(QStringLiteral("case%1").arg(++n));
        const QString entry = folder + QStringLiteral("/entry");
        writeFile(entry, "e");
        ASSERT_EQ(::chown(QFile::encodeName(entry).constData(), c.entryOwner, c.entryOwner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(entry).constData(), 0400), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        if (c.more && !c.more(folder, entry)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": this file system cannot set it up\n";
            continue;
        }
        test::runAsOrdinaryUser([&] {
            // Asked alone, and through the memo a plan keeps for its many leftovers.
            EntryObstacles memo;
            for (const auto& found : {entryObstacle(entry), memo.of(entry), memo.of(entry)}) {
                EXPECT_EQ(found.has_value(), c.expected.has_value()) << c.name;
                if (found && c.expected) {
                    EXPECT_EQ(found->kind, *c.expected) << c.name;
                }
            }
        });
        test::setImmutable(entry, false);
        test::setAppendOnly(folder, false);
    }

    // A read-only mount: nobody may, root included.
    writeFile(path("ro/entry"), "e");
    const test::NamespaceRun run = test::runInOwnMountNamespace([this]() -> std::string {
        const std::string at = path("ro").toStdString();
        if (!test::bindMount(at, at) || ::mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("cannot mount read-only: ") + std::strerror(errno);
        const auto found = entryObstacle(path("ro/entry"));
        const auto remembered = EntryObstacles().of(path("ro/entry"));
        return found && found->kind == Kind::readOnly && remembered && remembered->kind == Kind::readOnly
            ? std::string()
            : std::string("a read-only mount not seen");
    });
    if (run.ran) {
        EXPECT_EQ(run.failures, "");
    }
}

// The memo asks a folder's part once and every entry's own part each time: in one sticky folder of
// root's, this user's entries may go, root's may not, and one of them marked immutable may not.
TEST_F(SafeFilesTest, EntryObstaclesShareTheFolderNotTheEntry)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to build a tree of two owners and look at it as the other";
    constexpr uid_t nobody = 65534;
    ::chmod(QFile::encodeName(root).constData(), 0755);
    const QString folder = path("shared");
    QDir().mkpath(folder);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    for (const char* name : {"mine", "roots", "marked", "mine-too"})
        writeFile(folder + u'/' + QLatin1String(name), "e");
    for (const char* name : {"mine", "marked", "mine-too"})
        ASSERT_EQ(::chown(QFile::encodeName(folder + u'/' + QLatin1String(name)).constData(), nobody, nobody), 0);
    const bool marked = test::setImmutable(folder + QStringLiteral("/marked"), true);
    using Kind = Obstacle::Kind;
    test::runAsOrdinaryUser([&] {
        EntryObstacles memo;
        EXPECT_EQ(memo.of(folder + QStringLiteral("/mine")), std::nullopt);
        const auto roots = memo.of(folder + QStringLiteral("/roots"));
        ASSERT_TRUE(roots.has_value());
        EXPECT_EQ(roots->kind, Kind::sticky);
        if (marked) {
            const auto fixed = memo.of(folder + QStringLiteral("/marked"));
            ASSERT_TRUE(fixed.has_value());
            EXPECT_EQ(fixed->kind, Kind::fixedMark);
            EXPECT_EQ(fixed->path, folder + QStringLiteral("/marked"));
        }
        EXPECT_EQ(memo.of(folder + QStringLiteral("/mine-too")), std::nullopt);
        EXPECT_EQ(memo.of(folder + QStringLiteral("/gone")), std::nullopt);
        EXPECT_EQ(memo.of(path("no-such-folder/entry")), std::nullopt);
    });
    test::setImmutable(folder + QStringLiteral("/marked"), false);
}

// The check walks as the removal walks: raw names relative to open folders, so a name that is not
// UTF-8 and a path longer than the system takes are examined (and, nothing in the way, removed);
// what it meets is named exactly: another device inside, a tree deeper or larger than the walk
// goes, and the end asked for.
TEST_F(SafeFilesTest, RemovalObstaclesAreFoundWhereTheRemovalWouldMeetThem)
{
    QByteArrayList chain{QByteArray("\xff\xfe-odd")};
    for (int i = 0; i < 18; ++i)
        chain << QByteArray(250, 'd');
    chain << "end";
    QDir().mkpath(path("tree"));
    const QByteArray deep = test::makeNestedFolders(path("tree"), chain, ::geteuid(), ::geteuid());
    ASSERT_GT(deep.size(), 4096);
    writeFile(path("tree/sub/x"), "x");
    EXPECT_EQ(removalObstacle(path("tree")), std::nullopt);

    const auto other = removalObstacle(path("tree"), otherDeviceFor("tree/sub"));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->kind, Obstacle::Kind::otherDevice);
    EXPECT_EQ(other->path, path("tree/sub"));

    int asks = 0;
    const auto stopped = removalObstacle(path("tree"), {}, {}, [&asks] { return ++asks > 1; });
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->kind, Obstacle::Kind::stopped);

    // Past the bound of folders, the item as a whole is named, not the folder the count passed it at.
    const auto many = removalObstacle(path("tree"), {}, {}, {}, 3);
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(many->kind, Obstacle::Kind::tooManyFolders);
    EXPECT_EQ(many->path, path("tree"));

    // As deep as the removal goes: 256 folders below the top, not one more.
    QString nested = path("nest");
    for (int i = 0; i < 256; ++i)
        nested += QStringLiteral("/n");
    QDir().mkpath(nested);
    EXPECT_EQ(removalObstacle(path("nest")), std::nullopt);
    QDir().mkpath(nested + QStringLiteral("/n"));
    const auto tooDeep = removalObstacle(path("nest"));
    ASSERT_TRUE(tooDeep.has_value());
    EXPECT_EQ(tooDeep->kind, Obstacle::Kind::tooLarge);
    EXPECT_EQ(tooDeep->path, nested + QStringLiteral("/n"));

    const RemoveOutcome removed = removeNoFollow(path("tree"), std::nullopt);
    EXPECT_EQ(removed.status, RemoveOutcome::Status::removed);
    EXPECT_FALSE(exists("tree"));
}

// The survey before a removal measures in the same walk what a leftover's size counts (hidden names
// and everything in hidden folders left out, a link by its own length), and gives no size where the
// walk ended before it saw everything: another file system inside, the end asked for.
TEST_F(SafeFilesTest, TheRemovalSurveyMeasuresAsALeftoverIsMeasured)
{
    writeFile(path("t/a.txt"), QByteArray(100, 'a'));
    writeFile(path("t/.hidden"), QByteArray(6000, 'h'));
    writeFile(path("t/.cache/inner"), QByteArray(700, 'c'));
    writeFile(path("t/sub/deeper/b.bin"), QByteArray(30, 'b'));
    writeFile(path("t/sub/.dot"), QByteArray(9, 'd'));
    const QString target = outside + QStringLiteral("/keep");
    link(target, path("t/sub/to-outside"));

    const RemovalSurvey whole = surveyRemoval(path("t"));
    EXPECT_EQ(whole.obstacle, std::nullopt);
    EXPECT_EQ(whole.size, 100 + 30 + target.toUtf8().size());
    EXPECT_EQ(surveyRemoval(path("t/a.txt")).size, 100);

    const RemovalSurvey cut = surveyRemoval(path("t"), otherDeviceFor("t/sub"));
    ASSERT_TRUE(cut.obstacle.has_value());
    EXPECT_EQ(cut.obstacle->kind, Obstacle::Kind::otherDevice);
    EXPECT_EQ(cut.size, std::nullopt);
    int asks = 0;
    EXPECT_EQ(surveyRemoval(path("t"), {}, {}, [&asks] { return ++asks > 2; }).size, std::nullopt);
}

// A removal that fails part-way names the entry that stood in the way, and tells a mark (which no
// rights pass) from a denial.
TEST_F(SafeFilesTest, AFailedRemovalNamesWhatStoodInTheWay)
{
    writeFile(path("marked/a/journal"), "j");
    writeFile(path("marked/b"), "b");
    if (!test::setImmutable(path("marked/a/journal"), true))
        GTEST_SKIP() << "this file system or user keeps no immutable marks";
    const RemoveOutcome out = removeNoFollow(path("marked"), std::nullopt);
    test::setImmutable(path("marked/a/journal"), false);
    EXPECT_EQ(out.status, RemoveOutcome::Status::failed);
    EXPECT_EQ(out.blockedAt, path("marked/a/journal"));
    EXPECT_TRUE(out.fixedMark);
    EXPECT_FALSE(out.permissionDenied());
    EXPECT_TRUE(exists("marked/a/journal"));

    writeFile(path("denied/locked/data"), "d");
    ::chmod(QFile::encodeName(root).constData(), 0755);
    ASSERT_EQ(::chown(QFile::encodeName(path("denied")).constData(), 65534, 65534), 0);
    RemoveOutcome denied;
    test::runAsOrdinaryUser([&] { denied = removeNoFollow(path("denied"), std::nullopt); });
    EXPECT_EQ(denied.status, RemoveOutcome::Status::failed);
    EXPECT_EQ(denied.blockedAt, path("denied/locked/data"));
    EXPECT_FALSE(denied.fixedMark);
    EXPECT_TRUE(denied.permissionDenied());

    // Root's immutable file in root's folder: the kernel answers for the folder's rights before it
    // looks at the mark, yet the mark is what keeps it, from root as well.
    writeFile(path("roots/journal"), "j");
    if (!test::setImmutable(path("roots/journal"), true))
        return;
    RemoveOutcome both;
    test::runAsOrdinaryUser([&] { both = removeNoFollow(path("roots/journal"), std::nullopt); });
    test::setImmutable(path("roots/journal"), false);
    EXPECT_EQ(both.status, RemoveOutcome::Status::failed);
    EXPECT_TRUE(both.fixedMark);
    EXPECT_FALSE(both.permissionDenied());
    EXPECT_TRUE(exists("roots/journal"));
}

// A folder that must go whole leaves its place in one rename before anything in it goes, so that
// a writer nothing found (root's copy of the application, making a folder of its own inside while
// this user empties it) can only keep what is left beside where it was, under the name that
// carries its inode, never a bundle without its Info.plist in its place. An end before anything
// went puts it back whole; a rename refused (its set-aside name taken, a folder this user may not
// change) touches nothing.
TEST_F(SafeFilesTest, AFolderThatMustGoWholeLeavesItsPlaceFirst)
{
    const bool asRoot = ::geteuid() == 0;
    struct Case {
        const char* name;
        int stopAt;      // the ask of the stop check that answers yes; 0: never
        int rootWrites;  // the ask at which root makes a folder of its own inside; 0: never
        bool nameTaken;
        RemoveOutcome::Status status;
        bool setAside;   // what is left lies beside, else the folder is whole in its place or gone
    };
    const Case cases[] = {
        {"root writes inside while it is emptied", 0, 2, false, RemoveOutcome::Status::failed, true},
        {"the end before anything went", 1, 0, false, RemoveOutcome::Status::stopped, false},
        {"the end part-way", 3, 0, false, RemoveOutcome::Status::stopped, true},
        {"its set-aside name is taken", 0, 0, true, RemoveOutcome::Status::failed, false},
        {"nothing in the way", 0, 0, false, RemoveOutcome::Status::removed, false},
    };
    ::chmod(QFile::encodeName(root).constData(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootWrites && !asRoot)
            continue; // needs root to write as another user than the one removing
        const QString bundle = path("apps/Foo.app");
        writeFile(bundle + QStringLiteral("/Contents/Info.plist"), "plist");
        writeFile(bundle + QStringLiteral("/Contents/MacOS/Foo"), "exe");
        writeFile(bundle + QStringLiteral("/Contents/Data/a"), "a");
        const quint64 inode = linkStat(bundle)->inode;
        const QString aside = path("apps/") + QFile::decodeName(setAsideName(inode));
        if (c.nameTaken)
            writeFile(aside, "someone else's");
        if (asRoot)
            test::chownTree(path("apps"), 65534);
        const int data = ::open(QFile::encodeName(bundle + QStringLiteral("/Contents/Data")).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(data, 0);
        int asks = 0;
        const StopCheck stop = [&] {
            if (++asks == c.rootWrites)
                test::asAdministrator([data] {
                    ::mkdirat(data, "roots", 0755);
                    ::close(::openat(data, "roots/journal", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
                });
            return asks == c.stopAt;
        };
        RemoveOutcome out;
        const auto attempt = [&] { out = removeWholeNoFollow(bundle, std::nullopt, {}, {}, stop); };
        if (!test::runAsOrdinaryUser(attempt))
            attempt();
        ::close(data);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.setAsidePath, c.setAside ? aside : QString());
        if (c.setAside) {
            EXPECT_FALSE(exists("apps/Foo.app"));
            EXPECT_TRUE(linkStat(aside) && linkStat(aside)->inode == inode);
            EXPECT_GT(out.removedEntries, 0u);
        } else {
            const bool kept = c.status != RemoveOutcome::Status::removed;
            EXPECT_EQ(exists("apps/Foo.app/Contents/Info.plist"), kept);
            EXPECT_EQ(exists("apps/Foo.app/Contents/MacOS/Foo"), kept);
            EXPECT_EQ(exists("apps/Foo.app/Contents/Data/a"), kept);
        }
        if (c.rootWrites) {
            EXPECT_TRUE(out.permissionDenied());
            EXPECT_EQ(out.blockedAt, aside + QStringLiteral("/Contents/Data/roots/journal"));
        }
        if (c.nameTaken) {
            EXPECT_EQ(out.error, EEXIST);
            EXPECT_EQ(out.removedEntries, 0u);
            EXPECT_EQ(QFileInfo(aside).size(), 14);
        }
        removeNoFollow(path("apps"), std::nullopt);
    }

    // A folder this user may not take out of its folder: refused by the rename, nothing gone.
    writeFile(path("roots/Foo.app/Contents/Info.plist"), "plist");
    ASSERT_EQ(::chown(QFile::encodeName(path("roots/Foo.app")).constData(), 65534, 65534) == 0, asRoot);
    RemoveOutcome denied;
    if (!test::runAsOrdinaryUser([&] { denied = removeWholeNoFollow(path("roots/Foo.app"), std::nullopt); }))
        return;
    EXPECT_TRUE(denied.permissionDenied());
    EXPECT_EQ(denied.removedEntries, 0u);
    EXPECT_TRUE(exists("roots/Foo.app/Contents/Info.plist"));
}

// The name a folder is set aside under carries its inode, so it is never exchanged for another:
// where another entry holds it, the folder stays whole in its place, that entry is untouched, and
// the outcome names that entry (what is in the way), not the folder, and says what it is.
TEST_F(SafeFilesTest, AnEntryHoldingTheSetAsideNameIsNamedAsWhatStandsInTheWay)
{
    const struct {
        const char* kind;
        std::function<void(const QString& at)> make;
    } cases[] = {
        {"file", [](const QString& at) { writeFile(at, "someone else's"); }},
        {"link", [](const QString& at) { ASSERT_EQ(::symlink("Foo.app", QFile::encodeName(at).constData()), 0); }},
        {"folder", [](const QString& at) { writeFile(at + QStringLiteral("/inside"), "kept"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString bundle = path("apps/Foo.app");
        writeFile(bundle + QStringLiteral("/Contents/Info.plist"), "plist");
        writeFile(bundle + QStringLiteral("/Contents/MacOS/Foo"), "exe");
        const quint64 inode = linkStat(bundle)->inode;
        const QString aside = path("apps/") + QFile::decodeName(setAsideName(inode));
        c.make(aside);
        const auto before = linkStat(aside);
        ASSERT_TRUE(before.has_value());

        const auto taken = takenSetAsideName(bundle, inode);
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(taken->path, aside);
        const RemoveOutcome out = removeWholeNoFollow(bundle, std::nullopt);
        EXPECT_EQ(out.status, RemoveOutcome::Status::failed);
        EXPECT_EQ(out.error, EEXIST);
        EXPECT_EQ(out.blockedAt, aside);
        EXPECT_EQ(out.message, taken->words);
        EXPECT_TRUE(out.message.startsWith(QStringLiteral("a ") + QLatin1String(c.kind) + u' ')) << out.message.toStdString();
        EXPECT_EQ(out.removedEntries, 0u);
        EXPECT_TRUE(exists("apps/Foo.app/Contents/Info.plist") && exists("apps/Foo.app/Contents/MacOS/Foo"));
        EXPECT_EQ(linkStat(aside)->inode, before->inode);
        removeNoFollow(path("apps"), std::nullopt);
    }
    // A free name, or the folder's own set-aside name held by that very folder, stands in nobody's way.
    writeFile(path("apps/Foo.app/Contents/Info.plist"), "plist");
    const quint64 inode = linkStat(path("apps/Foo.app"))->inode;
    EXPECT_FALSE(takenSetAsideName(path("apps/Foo.app"), inode).has_value());
    const QString aside = path("apps/") + QFile::decodeName(setAsideName(inode));
    ASSERT_EQ(::rename(QFile::encodeName(path("apps/Foo.app")).constData(), QFile::encodeName(aside).constData()), 0);
    EXPECT_FALSE(takenSetAsideName(path("apps/Foo.app"), inode).has_value());
}

TEST(ChildProcessRunner, DrainsOutputAndHonoursTheDeadline)
{
    SpawnChildProcessRunner runner;
    const ChildResult missing = runner.run(QStringLiteral("/no/such/tool"), {}, 1000, 100);
    EXPECT_FALSE(missing.started);

    // Far more than a pipe holds; only the limit is kept, and the child is not left blocked.
    const ChildResult big = runner.run(QStringLiteral("/usr/bin/head"), {QStringLiteral("-c"), QStringLiteral("3000000"),
                                                                         QStringLiteral("/dev/zero")}, 20000, 1000);
    EXPECT_TRUE(big.succeeded());
    EXPECT_EQ(big.output.size(), 1000);
    EXPECT_TRUE(big.outputTruncated);

    const ChildResult status = runner.run(QStringLiteral("/bin/false"), {}, 5000, 100);
    EXPECT_TRUE(status.started);
    EXPECT_EQ(status.exitCode, 1);

    // A tool that never ends is killed at its deadline.
    const ChildResult hung = runner.run(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, 50, 100);
    EXPECT_TRUE(hung.timedOut);
    EXPECT_FALSE(hung.succeeded());
}

} // namespace
