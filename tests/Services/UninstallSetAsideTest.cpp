// What removals set aside (a bundle or a leftover out of its place, not emptied) and the sweep that
// removes it later: one sweep at a time, never of what an uninstall is still emptying, only of a
// folder named after its own inode, and what this user may not remove is left alone and said once.
#include "Services/UninstallAdminCheck.h"
#include "Services/UninstallExecution.h"
#include "Services/UninstallSetAside.h"
#include "UninstallTestKit.h"
#include "common/FileOwners.h"
#include "common/LogCapture.h"

#include <fcntl.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::Uninstall;
using namespace corvanta::test;

namespace {

constexpr quint32 kNobody = 65534;

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kRemoved = QStringLiteral("Uninstall: removed what an earlier uninstall set aside — ");
const QString kStays = QStringLiteral("Uninstall: what an earlier uninstall set aside stays — ");
const QString kLeftAlone = QStringLiteral("Uninstall: what an earlier uninstall set aside is left as it is");

class UninstallSetAsideTest : public UninstallFixture {
protected:
    void SetUp() override
    {
        UninstallFixture::SetUp();
        env.setAsideFile = home + QStringLiteral("/.local/share/Corvanta/uninstall-set-aside.json");
    }

    // The name `path` (a folder) takes when it is set aside beside where it is.
    static QString setAsideOf(const QString& path)
    {
        return path.left(path.lastIndexOf(u'/') + 1) + QFile::decodeName(SafeFiles::setAsideName(SafeFiles::linkStat(path)->inode));
    }
    // A folder of `files` files, set aside as a removal that stopped leaves it; its path.
    QString rest(const QString& at, int files = 3)
    {
        for (int i = 0; i < files; ++i)
            file(at + QStringLiteral("/Data/") + QString::number(i));
        const QString aside = setAsideOf(at);
        EXPECT_TRUE(QDir().rename(at, aside));
        return aside;
    }
    // The work handed to the background, run when the test says.
    TaskRunner queue()
    {
        return [this](Task task) { queued << std::move(task); };
    }
    QList<Task> queued;
};

// A stand-in for the administrator's helper that takes each folder out of its place and cannot
// empty it (a program writes into it), as the helper leaves what it could not remove.
class SettingAsideAdminDeleter : public AdminDeleter {
public:
    Availability availability() const override { return Availability::ready; }
    QList<Result> deletePaths(const QStringList& paths) override
    {
        QList<Result> results;
        for (const QString& path : paths) {
            asAdministrator([&] {
                const QString aside =
                    path.left(path.lastIndexOf(u'/') + 1) + QFile::decodeName(SafeFiles::setAsideName(SafeFiles::linkStat(path)->inode));
                QDir().rename(path, aside);
            });
            results << Result{true, false, QStringLiteral("the helper failed (status 2)")};
        }
        return results;
    }
};

} // namespace

// The start's sweep gets its turn on the pool once an uninstall has taken the bundle out of its
// folder and is emptying it there: it leaves that folder to the uninstall, which removes it whole
// and says so, not "set aside, not emptied".
TEST_F(UninstallSetAsideTest, TheStartsSweepLeavesAloneWhatAnUninstallIsEmptying)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    for (int i = 0; i < 20; ++i)
        file(foo.path() + QStringLiteral("/Contents/Resources/") + QString::number(i));
    const UninstallPlan plan = planFor(foo);
    const QString aside = setAsideOf(foo.path());
    env.background = queue();
    bool swept = false;
    env.stopRequested = [&] {
        if (!swept && !queued.isEmpty() && exists(aside)) {
            swept = true;
            queued.takeFirst()();
        }
        return false;
    };
    UninstallManager m(env);
    m.clearSetAsideRemainsLater();
    ASSERT_EQ(queued.size(), 1);
    LogCapture log;
    const UninstallOutcome outcome = m.executeUninstall(plan, true);
    EXPECT_TRUE(swept);
    EXPECT_FALSE(outcome.error) << outcome.error->description().toStdString();
    EXPECT_TRUE(outcome.result.appDeleted);
    EXPECT_TRUE(outcome.result.appSetAsidePath.isEmpty());
    EXPECT_FALSE(exists(foo.path()));
    EXPECT_FALSE(exists(aside));
    EXPECT_FALSE(log.contains(kRemoved));
}

// A sweep that finds another under way (an uninstall's own beside the start's) leaves the folders
// to it: each rest is removed once, and no removal reads the other's work as its own failure.
TEST_F(UninstallSetAsideTest, OneSweepAtATime)
{
    const QString aside = rest(sys("Applications/Gone.app"), 50);
    const AppItem bar = app(QStringLiteral("Bar"), QStringLiteral("com.acme.bar"));
    const UninstallPlan barPlan = planFor(bar);
    env.background = queue();
    UninstallOutcome barOutcome;
    bool uninstalled = false;
    env.stopRequested = [&] {
        // Once the start's sweep has begun on the rest, the user uninstalls Bar.
        if (!uninstalled && QDir(aside + QStringLiteral("/Data")).entryList(QDir::Files).size() < 50) {
            uninstalled = true;
            barOutcome = UninstallManager(env).executeUninstall(barPlan, true);
        }
        return false;
    };
    UninstallManager m(env);
    m.clearSetAsideRemainsLater();
    ASSERT_EQ(queued.size(), 1);
    LogCapture log;
    queued.takeFirst()();
    EXPECT_TRUE(uninstalled);
    EXPECT_FALSE(barOutcome.error);
    EXPECT_TRUE(barOutcome.result.appDeleted);
    EXPECT_FALSE(exists(aside));
    EXPECT_EQ(log.count(kRemoved + aside), 1);
    EXPECT_FALSE(log.contains(kStays)) << log.messages().join(u'\n').toStdString();
}

// Only a folder whose name carries its own inode, spelt as a removal spells it, and for a leftover's
// rest only where its record says and one in a Library folder: nothing else of such a name goes.
TEST_F(UninstallSetAsideTest, TheSweepTakesOnlyAFolderNamedAfterItsOwnInode)
{
    const QString apps = sys("Applications");
    const QString caches = lib("Caches");
    auto named = [](const QString& folder, const QString& hex) { return folder + QStringLiteral("/.corvanta-removing-") + hex; };
    auto inodeOf = [](const QString& path) { return SafeFiles::linkStat(path)->inode; };
    auto renamed = [](const QString& from, const QString& to) {
        EXPECT_TRUE(QDir().rename(from, to));
        return to;
    };
    QList<SetAsideRecord> records;
    // Recorded as the rest of a leftover, of its own inode unless said otherwise.
    auto recorded = [&](const QString& path, std::optional<quint64> inode = std::nullopt) {
        const auto info = SafeFiles::linkStat(path);
        records << SetAsideRecord{path, FileIdentity{info->device, inode.value_or(info->inode)}, false};
        return path;
    };

    const QStringList taken{rest(apps + QStringLiteral("/Gone.app")), recorded(rest(caches + QStringLiteral("/com.acme.gone")))};
    QStringList kept;
    // Named after another inode: never set aside by us.
    folder(apps + QStringLiteral("/Other/keep"));
    kept << renamed(apps + QStringLiteral("/Other"), named(apps, QString::number(inodeOf(apps + QStringLiteral("/Other")) + 1, 16)));
    // Its own inode, spelt otherwise.
    folder(apps + QStringLiteral("/Zero/keep"));
    kept << renamed(apps + QStringLiteral("/Zero"), named(apps, u'0' + QString::number(inodeOf(apps + QStringLiteral("/Zero")), 16)));
    // A file, and a link to a rest, each named after its own inode.
    file(apps + QStringLiteral("/file"));
    kept << renamed(apps + QStringLiteral("/file"), named(apps, QString::number(inodeOf(apps + QStringLiteral("/file")), 16)));
    const QString target = rest(sys("Library/Caches/com.acme.target"));
    link(target, apps + QStringLiteral("/link"));
    kept << renamed(apps + QStringLiteral("/link"), named(apps, QString::number(inodeOf(apps + QStringLiteral("/link")), 16)));
    kept << target;
    // A record naming a folder of another inode than its name's, and one outside the places rests
    // lie in.
    folder(caches + QStringLiteral("/Mine/keep"));
    const quint64 mine = inodeOf(caches + QStringLiteral("/Mine"));
    kept << recorded(renamed(caches + QStringLiteral("/Mine"), named(caches, QString::number(mine + 1, 16))), mine + 1);
    kept << recorded(rest(home + QStringLiteral("/Documents/Notes")));
    ASSERT_EQ(parseSetAsideRecords(serializeSetAsideRecords(records), kMaxSetAsideRecords), records);
    writeFile(env.setAsideFile, serializeSetAsideRecords(records));

    LogCapture log;
    UninstallManager(env).clearSetAsideRemainsLater();
    for (const QString& path : taken) {
        EXPECT_FALSE(exists(path)) << path.toStdString();
        EXPECT_TRUE(log.contains(kRemoved + path)) << path.toStdString();
    }
    for (const QString& path : kept)
        EXPECT_TRUE(exists(path)) << path.toStdString();
    EXPECT_TRUE(exists(target + QStringLiteral("/Data/0")));
    // What the sweep did not honour is not remembered either.
    EXPECT_TRUE(parseSetAsideRecords(contentsOf(env.setAsideFile), kMaxSetAsideRecords).isEmpty());
}

// The record lies in the user's folders: it is read with suspicion, within its bounds.
TEST_F(UninstallSetAsideTest, TheRecordKeepsOnlyWhatNamesItsOwnRest)
{
    const auto parsed = [](const QByteArray& entry) {
        return parseSetAsideRecords("{\"setAside\":[" + entry + "]}", kMaxSetAsideRecords);
    };
    const QByteArray good = R"({"path":"/L/Caches/.corvanta-removing-1f","device":"7","inode":"31","told":true})";
    EXPECT_EQ(parsed(good), (QList<SetAsideRecord>{{QStringLiteral("/L/Caches/.corvanta-removing-1f"), FileIdentity{7, 31}, true}}));
    const QByteArray bad[] = {
        R"({"path":"/L/Caches/.corvanta-removing-1f","device":"7","inode":"32"})",        // another inode than its name
        R"({"path":"/L/Caches/.corvanta-removing-01f","device":"7","inode":"31"})",       // spelt otherwise
        R"({"path":"/L/Caches/com.acme.foo","device":"7","inode":"31"})",                 // not a set-aside name
        R"({"path":"L/Caches/.corvanta-removing-1f","device":"7","inode":"31"})",         // relative
        R"({"path":"/L/../Caches/.corvanta-removing-1f","device":"7","inode":"31"})",     // not standardised
        "{\"path\":\"/L/Ca\\nches/.corvanta-removing-1f\",\"device\":\"7\",\"inode\":\"31\"}", // a control character
        R"({"path":"/L/Caches/.corvanta-removing-1f","device":7,"inode":31})",            // numbers not as texts
        R"({"path":"/L/Caches/.corvanta-removing-0","device":"0","inode":"0"})",          // no identity
    };
    for (const QByteArray& entry : bad)
        EXPECT_TRUE(parsed(entry).isEmpty()) << entry.toStdString();
    QByteArray many;
    for (int i = 0; i < kMaxSetAsideRecords + 5; ++i)
        many += (i ? "," : "") + good;
    EXPECT_EQ(parsed(many).size(), kMaxSetAsideRecords);
    EXPECT_TRUE(parseSetAsideRecords(QByteArray(kMaxSetAsideRecordBytes + 1, ' ') + "{}", kMaxSetAsideRecords).isEmpty());
}

// A leftover a program writes into while it goes leaves its place whole, as a bundle does: nothing
// of it is left half emptied where it was. The rest lies set aside beside it, is named in the
// outcome, never goes to the administrator, and a later sweep takes it once the writer is done.
// What the writer made there as another user (root) keeps this user out: the outcome says only an
// administrator can remove it, and the sweeps leave it alone without saying it again.
TEST_F(UninstallSetAsideTest, ALeftoverAWriterKeepsFromItsEndLeavesItsPlaceWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to write into the leftover as another user than the one removing it";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    const QString support = lib("Application Support/Foo");
    file(support + QStringLiteral("/Data/a"));
    file(support + QStringLiteral("/Data/b"));
    file(lib("Preferences/com.acme.foo.plist"));
    chownTree(home, kNobody);
    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 2);
    const QString aside = setAsideOf(support);

    // The writer holds the leftover open and, once its removal is under way, makes a folder of
    // root's in it.
    const int held = ::open(QFile::encodeName(support).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    bool wrote = false;
    env.stopRequested = [&] {
        if (!wrote && (!exists(support) || !exists(support + QStringLiteral("/Data/a")))) {
            wrote = true;
            asAdministrator([held] {
                ::mkdirat(held, "Journal", 0755);
                ::close(::openat(held, "Journal/today", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            });
        }
        return false;
    };
    LogCapture log;
    UninstallOutcome outcome;
    runAsOrdinaryUser([&] { outcome = run(plan, false); });
    ::close(held);
    ASSERT_TRUE(wrote);
    EXPECT_FALSE(exists(support)) << "a leftover was left emptied in part in its place";
    ASSERT_EQ(outcome.result.residualOutcomes.size(), 2);
    const ItemOutcome& done = outcome.result.residualOutcomes.at(0);
    EXPECT_EQ(done.status, ItemOutcome::Status::failed);
    EXPECT_EQ(done.setAsidePath, aside);
    EXPECT_TRUE(done.setAsideNeedsAdministrator);
    EXPECT_EQ(outcome.result.failedURLs, QList<QUrl>{plan.residuals.at(0).url});
    EXPECT_TRUE(outcome.result.residualOutcomes.at(1).succeeded());
    EXPECT_TRUE(exists(aside + QStringLiteral("/Journal/today")));
    EXPECT_TRUE(admin->calls.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstall: residual set aside but not emptied — ") + aside));

    // The sweeps at the next starts leave it as it is, and do not say again what the alert said.
    env.stopRequested = {};
    for (int start = 0; start < 2; ++start)
        runAsOrdinaryUser([&] { UninstallManager(env).clearSetAsideRemainsLater(); });
    EXPECT_TRUE(exists(aside + QStringLiteral("/Journal/today")));
    EXPECT_FALSE(log.contains(kStays));
    EXPECT_FALSE(log.contains(kLeftAlone));

    // The writer's folder gone, the next start takes the rest.
    asAdministrator([&] { SafeFiles::removeNoFollow(aside + QStringLiteral("/Journal"), std::nullopt); });
    runAsOrdinaryUser([&] { UninstallManager(env).clearSetAsideRemainsLater(); });
    EXPECT_FALSE(exists(aside));
    EXPECT_TRUE(log.contains(kRemoved + aside));
    EXPECT_TRUE(parseSetAsideRecords(contentsOf(env.setAsideFile), kMaxSetAsideRecords).isEmpty());
}

// What the administrator's helper set aside lies in root's folders: this user's sweep cannot remove
// it. A leftover's rest is named in the outcome as one only an administrator can remove, and no
// sweep says it again; a bundle's rest is said once in the log, not at every start as a new failure.
// Neither is touched.
TEST_F(UninstallSetAsideTest, WhatTheAdministratorSetAsideIsSaidOnceAndLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make folders this user may not remove";
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), home + QStringLiteral("/Applications"));
    const QString cache = sys("Library/Caches/com.acme.foo");
    file(cache + QStringLiteral("/index.db"));
    chownTree(home, kNobody);
    env.admin = std::make_shared<SettingAsideAdminDeleter>();
    const UninstallPlan plan = planFor(foo);
    ASSERT_EQ(plan.residuals.size(), 1);
    const QString aside = setAsideOf(cache);
    UninstallOutcome outcome;
    runAsOrdinaryUser([&] { outcome = run(plan, false); });
    ASSERT_EQ(outcome.result.residualOutcomes.size(), 1);
    const ItemOutcome& done = outcome.result.residualOutcomes.first();
    EXPECT_FALSE(done.succeeded());
    EXPECT_EQ(done.setAsidePath, aside);
    EXPECT_TRUE(done.setAsideNeedsAdministrator);

    const QString bundleRest = rest(sys("Applications/Gone.app"));
    LogCapture log;
    for (int start = 0; start < 3; ++start)
        runAsOrdinaryUser([&] { UninstallManager(env).clearSetAsideRemainsLater(); });
    EXPECT_TRUE(exists(aside + QStringLiteral("/index.db")));
    EXPECT_TRUE(exists(bundleRest + QStringLiteral("/Data/0")));
    EXPECT_FALSE(log.contains(kStays)) << log.messages().join(u'\n').toStdString();
    EXPECT_EQ(log.count(kLeftAlone), 1);
    EXPECT_EQ(log.count(bundleRest), 1);
}
