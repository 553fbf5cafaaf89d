/*
 * Tests for the residual scan that UninstallManager::buildPlan runs, and for its parts. These
 * parts are MatchContext's names, prefixes, identifier keywords and vendor, its scoring of entry
 * names, and the evidence, kind, size and admin flag given to each item found. They also cover the
 * refusal of links, control characters and mount points, and the reading of container and launch
 * item property lists. The remaining parts are pattern expansion for known paths, bundled
 * uninstaller detection, and the rule that an item is offered only when no other bundle on disk
 * claims it. Each test builds a tree under the fixture's root with app, folder, file, link and
 * makeBundle, and may replace env.installedApps. It then compares residualPaths of the plan, which
 * are root-relative, with lists in sorted order.
 */
#include "Platform/PropertyList.h"
#include "Services/UninstallMatching.h"
#include "Services/UninstallScan.h"
#include "Services/UninstallTargets.h"
#include "UninstallTestKit.h"
#include "common/MountNamespace.h"
#include "common/QtPrinters.h"

#include <cerrno>
#include <cstring>

using namespace corvanta;
using namespace corvanta::Uninstall;
using namespace corvanta::test;

class UninstallScanTest : public UninstallFixture {
protected:
    // A fresh manager is built on each call, so changes to env between calls, such as a new
    // installedApps, take effect.
    QStringList scan(const AppItem& item)
    {
        UninstallManager m(env);
        return residualPaths(m.buildPlan(item));
    }
    // This strips the fixture root from an item's absolute path, giving the same /Users/me/...
    // form that residualPaths yields.
    QString rel(const QString& path) const { return path.mid(root.size()); }
};

TEST_F(UninstallScanTest, MatchContextFromNamesIdentifierAndHelpers)
{
    // The fourth argument gives a second name, which shows up in rawNames as foobarmain.
    const AppItem foo = app(QStringLiteral("Foo Bar"), QStringLiteral("com.acme.foobar"), QString(), QStringLiteral("FooBarMain"));
    // The login item's identifier joins bundleIDKeywords in lower case. The XPC service's acme.x
    // does not appear among the keywords.
    makeBundle(foo.path() + QStringLiteral("/Contents/Library/LoginItems"), QStringLiteral("Launcher.app"),
               infoWith(QStringLiteral("com.acme.foobar.Launcher")));
    makeBundle(foo.path() + QStringLiteral("/Contents/XPCServices"), QStringLiteral("Short.xpc"), infoWith(QStringLiteral("acme.x")));
    const MatchContext ctx = MatchContext::make(foo, FileBundleReader());
    // rawNames are lower-cased with the spaces removed ("Foo Bar" becomes foobar). rawNamePrefixes
    // keep the original case with the spaces removed.
    EXPECT_EQ(ctx.rawNames, QStringList({QStringLiteral("foobar"), QStringLiteral("foobarmain")}));
    EXPECT_EQ(ctx.rawNamePrefixes, QStringList({QStringLiteral("FooBar"), QStringLiteral("FooBarMain")}));
    EXPECT_EQ(ctx.bundleIDKeywords, QStringList({QStringLiteral("com.acme.foobar"), QStringLiteral("com.acme.foobar.launcher")}));
    // The vendor is the middle piece of the three-piece identifier com.acme.foobar.
    EXPECT_EQ(ctx.company, QStringLiteral("acme"));

    const AppItem generic = app(QStringLiteral("Generic Thing"), QStringLiteral("com.acme.generic.mac"), QString(), QStringLiteral("Electron"));
    const MatchContext genericCtx = MatchContext::make(generic, FileBundleReader());
    // Only the name yields a raw name here; the fourth argument adds nothing, unlike FooBarMain
    // above.
    EXPECT_EQ(genericCtx.rawNames, QStringList({QStringLiteral("genericthing")}));
    EXPECT_FALSE(genericCtx.company); // four pieces
}

TEST_F(UninstallScanTest, NameAndIdentifierMatching)
{
    const AppItem foo = app(QStringLiteral("Foo Bar"), QStringLiteral("com.acme.foobar"));
    const MatchContext ctx = MatchContext::make(foo, FileBundleReader());
    struct Case {
        const char* name;
        bool byName;
        bool byID;
    } cases[] = {
        {"Foo Bar", true, false},
        {"FooBarHelper", true, false},
        {"FooBarhelper", false, false},
        {"FooBar Helper", false, false},
        {"foobar.log", true, false},
        {"com.acme.foobar", false, true},
        {"com.acme.foobar.ShipIt", false, true},
        {"com.acme.foobarextra", false, false},
        {"com.acme.foobar_old", false, true},
        {"ABCDE12345.com.acme.foobar", false, true},
        {"x.com.acme.foobar.y", false, true},
        {"com.acme.foobar.", false, false},
        {"foobarbaz", false, false},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // nameScore takes both the raw and the normalized name, because the case of the raw name
        // decides word boundaries. FooBarHelper matches because H starts a new word, while
        // FooBarhelper does not. bundleScore takes only the normalized name.
        EXPECT_EQ(ctx.nameScore(name, normalizedName(name)) > 0, c.byName) << c.name;
        EXPECT_EQ(ctx.bundleScore(normalizedName(name)) > 0, c.byID) << c.name;
    }
    // Crash reports match on the name followed by a separator: foobar-crash matches, but foobarbaz
    // continues the word and does not.
    EXPECT_TRUE(ctx.matchesCrashReport(QStringLiteral("foobar-crash.ips")));
    EXPECT_FALSE(ctx.matchesCrashReport(QStringLiteral("foobarbaz.ips")));
}

TEST_F(UninstallScanTest, ShortNamesGiveAPatternShortIdentifiersMatchOnlyExactly)
{
    const AppItem zed = app(QStringLiteral("Zed"), QStringLiteral("io.zed"));
    const MatchContext ctx = MatchContext::make(zed, FileBundleReader());
    // A three-letter name gets no case-preserving prefix, so only the forms tested below match.
    EXPECT_TRUE(ctx.rawNamePrefixes.isEmpty());
    EXPECT_EQ(ctx.nameScore(QStringLiteral("Zed"), QStringLiteral("zed")), exactMatch);
    EXPECT_EQ(ctx.nameScore(QStringLiteral("zed.plist"), QStringLiteral("zed.plist")), exactMatch);
    // A dot after the name counts as a boundary, which gives a prefix match. A letter after it
    // (zedx) gives no match.
    EXPECT_EQ(ctx.nameScore(QStringLiteral("zed.industries"), QStringLiteral("zed.industries")), prefixMatch);
    EXPECT_EQ(ctx.nameScore(QStringLiteral("zedx"), QStringLiteral("zedx")), noMatch);
    EXPECT_TRUE(ctx.matchesCrashReport(QStringLiteral("zed-2024.ips")));
    // A short identifier matches only exactly or with .plist; a further component, a suffix or a
    // leading piece all score zero.
    EXPECT_GT(ctx.bundleScore(QStringLiteral("io.zed")), 0);
    EXPECT_GT(ctx.bundleScore(QStringLiteral("io.zed.plist")), 0);
    EXPECT_EQ(ctx.bundleScore(QStringLiteral("io.zed.helper")), 0);
    EXPECT_EQ(ctx.bundleScore(QStringLiteral("io.zed_old")), 0);
    EXPECT_EQ(ctx.bundleScore(QStringLiteral("team.io.zed")), 0);

    const AppItem qt = app(QStringLiteral("Qt"), QStringLiteral("org.qt-project.qt"));
    // A two-letter name produces no raw name at all, so the name alone can match nothing.
    EXPECT_TRUE(MatchContext::make(qt, FileBundleReader()).rawNames.isEmpty());
}

// Word boundaries hold in every script: leftovers of an application named in Chinese are found.
TEST_F(UninstallScanTest, ChineseNamesMatchWithTheirExtensions)
{
    const AppItem dict = app(QStringLiteral("有道词典"), QStringLiteral("com.youdao.dict.mac"));
    const MatchContext ctx = MatchContext::make(dict, FileBundleReader());
    EXPECT_EQ(ctx.nameScore(QStringLiteral("有道词典"), QStringLiteral("有道词典")), exactMatch);
    EXPECT_EQ(ctx.nameScore(QStringLiteral("有道词典.backup"), QStringLiteral("有道词典.backup")), prefixMatch);
    // Another character after the name continues the word, so it is no match; the dotted .backup
    // form is a prefix match.
    EXPECT_EQ(ctx.nameScore(QStringLiteral("有道词典笔"), QStringLiteral("有道词典笔")), noMatch);
    EXPECT_TRUE(ctx.matchesCrashReport(QStringLiteral("有道词典-2024.ips")));

    folder(lib("Application Support/有道词典.backup"));
    folder(lib("Caches/有道词典笔"));
    // Only the .backup folder is offered. The caches folder whose name continues the application's
    // name stays.
    EXPECT_EQ(scan(dict), QStringList({QStringLiteral("/Users/me/Library/Application Support/有道词典.backup")}));
}

TEST_F(UninstallScanTest, TargetsCollectByKindAndPlace)
{
    const AppItem foo = app(QStringLiteral("Foo Bar"), QStringLiteral("com.acme.foobar"));
    folder(lib("Application Support/Foo Bar/data"));
    file(lib("Preferences/com.acme.foobar.plist"), 100);
    // Neither this folder nor Preferences/com.acme.foobar below appears in the expected list. In
    // Preferences only the .plist file is offered.
    folder(lib("Preferences/com.acme.foobar.plist.d"));
    folder(lib("Preferences/com.acme.foobar"));
    folder(lib("Caches/com.acme.foobar.ShipIt"));
    // The identifier followed by more letters (foobarextra) is not offered, while foobar_old and
    // foobar.ShipIt are.
    folder(lib("Caches/com.acme.foobarextra"));
    folder(lib("Caches/com.acme.foobar_old"));
    folder(lib("Group Containers/ABCDE12345.com.acme.foobar"));
    folder(lib("Application Support/Acme/FooBar"));
    // Only the vendor folder's entry named after the application (FooBar) is offered; Other stays.
    folder(lib("Application Support/Acme/Other"));
    file(lib("Logs/DiagnosticReports/foobar-crash.ips"));
    file(lib("Logs/DiagnosticReports/foobarbaz.ips"));
    folder(lib("Saved Application State/com.acme.foobar.savedState"));
    file(sys("Library/LaunchDaemons/com.acme.foobar.plist"));
    file(sys("Library/PrivilegedHelperTools/com.acme.foobar.helper"));

    UninstallManager m(env);
    const UninstallPlan plan = m.buildPlan(foo);
    // The expected paths are in sorted order, system Library first. The items under ~/Library
    // appear with the fixture's /Users/me home.
    EXPECT_EQ(residualPaths(plan), QStringList({
                                       QStringLiteral("/Library/LaunchDaemons/com.acme.foobar.plist"),
                                       QStringLiteral("/Library/PrivilegedHelperTools/com.acme.foobar.helper"),
                                       QStringLiteral("/Users/me/Library/Application Support/Acme/FooBar"),
                                       QStringLiteral("/Users/me/Library/Application Support/Foo Bar"),
                                       QStringLiteral("/Users/me/Library/Caches/com.acme.foobar.ShipIt"),
                                       QStringLiteral("/Users/me/Library/Caches/com.acme.foobar_old"),
                                       QStringLiteral("/Users/me/Library/Group Containers/ABCDE12345.com.acme.foobar"),
                                       QStringLiteral("/Users/me/Library/Logs/DiagnosticReports/foobar-crash.ips"),
                                       QStringLiteral("/Users/me/Library/Preferences/com.acme.foobar.plist"),
                                       QStringLiteral("/Users/me/Library/Saved Application State/com.acme.foobar.savedState"),
                                   }));
    QMap<QString, ResidualItem> byPath;
    for (const ResidualItem& item : plan.residuals)
        byPath.insert(rel(item.path()), item);
    const ResidualItem helper = byPath.value(QStringLiteral("/Library/PrivilegedHelperTools/com.acme.foobar.helper"));
    EXPECT_EQ(helper.kind, ResidualKind::helper);
    EXPECT_TRUE(helper.requiresAdmin);
    const ResidualItem prefs = byPath.value(QStringLiteral("/Users/me/Library/Preferences/com.acme.foobar.plist"));
    EXPECT_EQ(prefs.kind, ResidualKind::preference);
    // The size is the 100 bytes written to the file, and a file under the user's Library needs no
    // administrator rights.
    EXPECT_EQ(prefs.size, 100);
    EXPECT_FALSE(prefs.requiresAdmin);
    EXPECT_EQ(prefs.evidence, MatchEvidence::bundleIdentifier);
    EXPECT_EQ(byPath.value(QStringLiteral("/Users/me/Library/Application Support/Acme/FooBar")).evidence, MatchEvidence::vendorFolder);
    EXPECT_EQ(byPath.value(QStringLiteral("/Users/me/Library/Logs/DiagnosticReports/foobar-crash.ips")).kind, ResidualKind::crashReport);
    EXPECT_EQ(byPath.value(QStringLiteral("/Users/me/Library/Group Containers/ABCDE12345.com.acme.foobar")).kind, ResidualKind::container);
    EXPECT_TRUE(byPath.value(QStringLiteral("/Users/me/Library/Application Support/Foo Bar")).identity.isValid());

    // Groups follow the order of the kinds, from support first to helper last.
    const auto groups = plan.residualGroups();
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(groups.first().kind, ResidualKind::support);
    EXPECT_EQ(groups.last().kind, ResidualKind::helper);
}

// Only an exact match of the application's own name or of an identifier is strong evidence; the
// sheet checks those leftovers and leaves every variant unchecked.
TEST_F(UninstallScanTest, ExactNamesAndIdentifiersAreStrongVariantsWeak)
{
    const AppItem foo = app(QStringLiteral("Foo Bar"), QStringLiteral("com.acme.foobar"), QString(), QStringLiteral("FooBarMain"));
    using E = MatchEvidence;
    const QMap<QString, E> expected{
        {QStringLiteral("Application Support/Foo Bar"), E::name},
        {QStringLiteral("Preferences/com.acme.foobar.plist"), E::bundleIdentifier},
        {QStringLiteral("Caches/com.acme.foobar"), E::bundleIdentifier},
        {QStringLiteral("Caches/com.acme.foobar.ShipIt"), E::identifierVariant},
        {QStringLiteral("Caches/com.acme.foobar_old"), E::identifierVariant},
        {QStringLiteral("Group Containers/ABCDE12345.com.acme.foobar"), E::identifierVariant},
        {QStringLiteral("Application Support/FooBarMain"), E::nameVariant},
        {QStringLiteral("Application Support/FooBarHelper"), E::nameVariant},
        {QStringLiteral("Logs/Foo Bar.old"), E::nameVariant},
        {QStringLiteral("Logs/DiagnosticReports/foobar-crash.ips"), E::nameVariant},
        {QStringLiteral("Application Support/Acme/FooBar"), E::vendorFolder},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Names ending in .plist or .ips are created as files and the rest as folders, to match
        // the kinds of the real leftovers.
        if (it.key().endsWith(QLatin1String(".plist")) || it.key().endsWith(QLatin1String(".ips")))
            file(lib(it.key()));
        else
            folder(lib(it.key()));
    }
    UninstallManager m(env);
    const UninstallPlan plan = m.buildPlan(foo);
    QMap<QString, E> found;
    for (const ResidualItem& item : plan.residuals)
        found.insert(item.path().mid(lib(QString()).size()), item.evidence);
    EXPECT_EQ(found, expected);
    // Strength is strong exactly for the name and bundleIdentifier evidence; every variant and the
    // vendor folder count as weak.
    for (const ResidualItem& item : plan.residuals)
        EXPECT_EQ(item.strength() == EvidenceStrength::strong,
                  item.evidence == E::name || item.evidence == E::bundleIdentifier) << qPrintable(item.path());
}

TEST_F(UninstallScanTest, HostileEntriesAreNeverOffered)
{
    const AppItem foo = app(QStringLiteral("Foo Bar"), QStringLiteral("com.acme.foobar"));
    // A link named after the application pointing out of the tree, in folder and file rows.
    link(outside + QStringLiteral("/precious"), lib("Application Support/Foo Bar"));
    link(outside + QStringLiteral("/precious"), lib("Caches/com.acme.foobar"));
    // A vendor folder that is a link: never descended.
    link(outside + QStringLiteral("/precious"), lib("Caches/Acme"));
    // This target holds a folder that the vendor rule would match if the linked vendor folder were
    // followed.
    folder(outside + QStringLiteral("/precious/FooBar"));
    // A scan folder that is itself a link.
    folder(outside + QStringLiteral("/logs/com.acme.foobar"));
    // The whole Logs folder is a link whose target holds a matching name, so the scan must not
    // follow a link in place of a scan folder.
    link(outside + QStringLiteral("/logs"), lib("Logs"));
    // Control characters in a matching name.
    folder(lib("Application Scripts/com.acme.foobar\n"));
    folder(lib("WebKit/com.acme.foobar.\tx"));

    EXPECT_TRUE(scan(foo).isEmpty()) << qPrintable(scan(foo).join(u'\n'));
}

TEST_F(UninstallScanTest, LinkInFileRowIsOfferedAsTheLinkItself)
{
    const AppItem foo = app(QStringLiteral("Foo Bar"), QStringLiteral("com.acme.foobar"));
    // The link sits where a preference file is expected and points outside the tree.
    link(outside + QStringLiteral("/precious/keep.txt"), lib("Preferences/com.acme.foobar.plist"));
    UninstallManager m(env);
    const UninstallPlan plan = m.buildPlan(foo);
    ASSERT_EQ(plan.residuals.size(), 1);
    // The size is the length of the target path, which is the size of the link itself, so the
    // target is neither measured nor offered.
    EXPECT_EQ(plan.residuals.first().size, (outside + QStringLiteral("/precious/keep.txt")).toUtf8().size());
}

TEST_F(UninstallScanTest, SiblingProductsKeepTheirOwnLeftovers)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    // Foo Pro's identifier extends Foo's, so the scan has to tell which leftovers belong to which
    // product.
    const AppItem pro = app(QStringLiteral("Foo Pro"), QStringLiteral("com.acme.foo.pro"));
    env.installedApps = [=] { return QList<AppItem>{foo, pro}; };
    folder(lib("Caches/com.acme.foo"));
    folder(lib("Caches/com.acme.foo.pro"));
    folder(lib("Caches/com.acme.foo.helper"));
    file(lib("Preferences/com.acme.foo.pro.plist"));
    folder(lib("Application Support/FooPro"));
    folder(lib("Application Support/Foo"));

    // com.acme.foo.helper goes to Foo because no other bundle claims it. com.acme.foo.pro and
    // FooPro stay with Foo Pro.
    EXPECT_EQ(scan(foo), QStringList({QStringLiteral("/Users/me/Library/Application Support/Foo"),
                                      QStringLiteral("/Users/me/Library/Caches/com.acme.foo"),
                                      QStringLiteral("/Users/me/Library/Caches/com.acme.foo.helper")}));
    EXPECT_EQ(scan(pro), QStringList({QStringLiteral("/Users/me/Library/Application Support/FooPro"),
                                      QStringLiteral("/Users/me/Library/Caches/com.acme.foo.pro"),
                                      QStringLiteral("/Users/me/Library/Preferences/com.acme.foo.pro.plist")}));
    // Another application of the same name: what its name alone matches is shared, so not offered.
    // Bundles on disk count even when the catalogue does not list them.
    const AppItem twin = app(QStringLiteral("Foo"), QStringLiteral("com.other.foo"), home + QStringLiteral("/Applications"));
    env.installedApps = [=] { return QList<AppItem>{foo, twin}; };
    // Application Support/Foo matches only by name, which the twin shares, so it drops out. The
    // identifier-named caches remain.
    EXPECT_EQ(scan(foo), QStringList({QStringLiteral("/Users/me/Library/Caches/com.acme.foo"),
                                      QStringLiteral("/Users/me/Library/Caches/com.acme.foo.helper")}))
        << qPrintable(scan(foo).join(u' '));
}

// The catalogue keeps one bundle per identifier; the copy it dropped still uses the data.
TEST_F(UninstallScanTest, ACopyOfTheApplicationKeepsTheSharedData)
{
    const AppItem original = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    // Three bundles share one identifier, and the catalogue below lists only the copy.
    const AppItem copy = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), home + QStringLiteral("/Applications"));
    const AppItem renamed = app(QStringLiteral("Foo 2"), QStringLiteral("com.acme.foo"), home + QStringLiteral("/Applications"));
    folder(lib("Caches/com.acme.foo"));
    file(lib("Preferences/com.acme.foo.plist"));
    folder(lib("Application Support/Foo"));
    folder(lib("Application Support/Foo 2"));
    env.installedApps = [=] { return QList<AppItem>{copy}; };
    // The copy and the original each leave nothing, because the other bundles on disk still claim
    // the identifier and the name Foo.
    EXPECT_EQ(scan(copy), QStringList());
    EXPECT_EQ(scan(original), QStringList());
    // Only what the renamed copy's own name matches is its alone.
    EXPECT_EQ(scan(renamed), QStringList({QStringLiteral("/Users/me/Library/Application Support/Foo 2")}));
}

// A matching folder is offered as its outermost matching folder (FooBar), not its inner Cache. A
// matching file in an unrelated folder is offered on its own.
TEST_F(UninstallScanTest, OutermostFolderWins)
{
    const AppItem foo = app(QStringLiteral("FooBar"), QStringLiteral("com.acme.foobar"));
    folder(lib("Application Support/FooBar/Cache"));
    file(lib("Application Support/CrashReporter/FooBar_2024.plist"));
    EXPECT_EQ(scan(foo), QStringList({QStringLiteral("/Users/me/Library/Application Support/CrashReporter/FooBar_2024.plist"),
                                      QStringLiteral("/Users/me/Library/Application Support/FooBar")}));
}

TEST_F(UninstallScanTest, ContainersLaunchItemsAndKnownPaths)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foobar"));
    // This writes a Container.plist with the bundle path nested under the validation info and
    // parameters keys, as the scan reads it.
    auto container = [&](const QString& name, const QVariantMap& params) {
        QVariantMap plist{{QStringLiteral("SandboxProfileDataValidationInfo"),
                           QVariantMap{{QStringLiteral("SandboxProfileDataValidationParametersKey"), params}}}};
        writeFile(lib("Containers/") + name + QStringLiteral("/Container.plist"), PropertyList::toXml(plist));
    };
    // Of the five containers only SHARE is in the expected result. Its bundle is an extension
    // inside the application.
    container(QStringLiteral("OWN"), {{QStringLiteral("application_bundle"), foo.path()}});
    container(QStringLiteral("SHARE"), {{QStringLiteral("application_bundle"), foo.path() + QStringLiteral("/Contents/PlugIns/Share.appex")}});
    container(QStringLiteral("DYLDLIST"), {{QStringLiteral("application_bundle"), sys("Applications/Else.app")},
                                           {QStringLiteral("application_dyld_paths"), QVariantList{foo.path()}}});
    // The path continues the application path with "2", so it names another bundle and must not be
    // taken as inside this one.
    container(QStringLiteral("SIBLING"), {{QStringLiteral("application_bundle"), foo.path() + QStringLiteral("2/Contents/PlugIns/X.appex")}});
    // A container of the application's extension holding what another application claims stays whole.
    app(QStringLiteral("Other"), QStringLiteral("com.other.app"));
    // This container's bundle is inside the application, but it holds data named for
    // com.other.app, so it is not offered.
    container(QStringLiteral("HOLDS-OTHERS"), {{QStringLiteral("application_bundle"), foo.path() + QStringLiteral("/Contents/PlugIns/Sync.appex")}});
    folder(lib("Containers/HOLDS-OTHERS/Data/Library/Caches/com.other.app"));

    // Launch items go by their label or file name, or by a program in the bundle; a program in a
    // leftover folder says nothing.
    writeFile(lib("LaunchAgents/a.plist"), PropertyList::toXml(QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.acme.foobar")},
                                                                           {QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("/bin/true")}}}));
    // This file makes Application Support/Foo a leftover and gives d.plist below a program path
    // inside it.
    file(lib("Application Support/Foo/agent"));
    // Offered by its file name, which equals the identifier, even though its program is elsewhere;
    // as a daemon in the system Library it needs administrator rights.
    writeFile(sys("Library/LaunchDaemons/com.acme.foobar.plist"), PropertyList::toXml(QVariantMap{{QStringLiteral("Program"), QStringLiteral("/bin/true")}}));
    // Its program lies in a leftover folder, not in the bundle, so it is not offered.
    writeFile(sys("Library/LaunchDaemons/d.plist"), PropertyList::toXml(QVariantMap{{QStringLiteral("Program"), lib("Application Support/Foo/agent")}}));
    // A file that is not a property list is skipped without making the scan fail.
    writeFile(lib("LaunchAgents/e.plist"), QByteArray("not a plist"));

    UninstallManager m(env);
    const UninstallPlan plan = m.buildPlan(foo);
    // Sorted result: the daemon named for the identifier, the folder named Foo, the extension's
    // container and the agent labelled with the identifier.
    EXPECT_EQ(residualPaths(plan), QStringList({QStringLiteral("/Library/LaunchDaemons/com.acme.foobar.plist"),
                                                QStringLiteral("/Users/me/Library/Application Support/Foo"),
                                                QStringLiteral("/Users/me/Library/Containers/SHARE"),
                                                QStringLiteral("/Users/me/Library/LaunchAgents/a.plist")}));
    for (const ResidualItem& item : plan.residuals) {
        if (item.path().endsWith(QLatin1String("com.acme.foobar.plist"))) {
            EXPECT_TRUE(item.requiresAdmin && item.kind == ResidualKind::launchItem && item.strength() == EvidenceStrength::strong);
        }
        if (item.path().endsWith(QLatin1String("SHARE"))) {
            EXPECT_TRUE(!item.requiresAdmin && item.kind == ResidualKind::container
                        && item.evidence == MatchEvidence::containerMetadata);
        }
    }

    // The studio application's folder is matched by a known path pattern for its identifier. The
    // pattern takes the version-suffixed folder but neither the folder with a space before Preview
    // nor Other.
    const AppItem studio = app(QStringLiteral("Android Studio"), QStringLiteral("com.google.android.studio"));
    folder(lib("Application Support/Google/AndroidStudio2024.1"));
    folder(lib("Application Support/Google/AndroidStudio Preview"));
    folder(lib("Application Support/Google/Other"));
    const QStringList found = scan(studio);
    EXPECT_EQ(found, QStringList({QStringLiteral("/Users/me/Library/Application Support/Google/AndroidStudio2024.1")}));
}

TEST_F(UninstallScanTest, PatternExpansion)
{
    // Two folders match ab-<something>/x. A literal "#{ab" folder tests an unterminated
    // placeholder.
    folder(sys("p/ab-1/x"));
    folder(sys("p/ab-2/x"));
    folder(sys("p/#{ab"));
    // The #{v} placeholder matches ab-1 and ab-2, giving two paths; the $(v) form does the same
    // one level up.
    EXPECT_EQ(expandPattern(sys("p/ab-#{v}/x"), home).size(), 2);
    EXPECT_EQ(expandPattern(sys("p/ab-$(v)"), home).size(), 2);
    // An unterminated placeholder is taken literally, and since that folder exists, it comes back
    // as the only result.
    EXPECT_EQ(expandPattern(sys("p/#{ab"), home), QStringList({sys("p/#{ab")}));
    // A pattern that matches nothing on disk gives an empty list.
    EXPECT_TRUE(expandPattern(sys("p/zz*"), home).isEmpty());
}

TEST_F(UninstallScanTest, BundledUninstallerDetection)
{
    const QString vendor = sys("Applications/Acme");
    folder(vendor);
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"), vendor);
    // The vendor folder holds a folder, a bundle with an executable, a bundle without one and a
    // text file; the bundle with CFBundleExecutable is the one returned.
    folder(vendor + QStringLiteral("/Remover")); // a folder counts
    makeBundle(vendor, QStringLiteral("Uninstall Foo.app"), QVariantMap{{QStringLiteral("CFBundleExecutable"), QStringLiteral("u")}});
    makeBundle(vendor, QStringLiteral("Uninstall Empty.app"), QVariantMap{});
    file(vendor + QStringLiteral("/uninstall.txt"));
    EXPECT_EQ(detectBundledUninstaller(foo, env), QUrl::fromLocalFile(vendor + QStringLiteral("/Uninstall Foo.app")));

    // Directly in the Applications folder: only the Utilities folder is searched.
    const AppItem bar = app(QStringLiteral("Bar"), QStringLiteral("com.acme.bar"));
    // A script beside the application in the Applications folder is not considered.
    file(sys("Applications/Bar Uninstaller.sh"));
    EXPECT_FALSE(detectBundledUninstaller(bar, env));
    file(sys("Applications/Utilities/Generic Remover"));
    // Once the Utilities folder holds a remover, it is returned for an application placed directly
    // in Applications.
    EXPECT_EQ(detectBundledUninstaller(bar, env), QUrl::fromLocalFile(sys("Applications/Utilities/Generic Remover")));

    // The application's own name is never chosen, even when it says "remove".
    const AppItem remover = app(QStringLiteral("Background Remover"), QStringLiteral("com.acme.br"), vendor + QStringLiteral("2"));
    // The application's own bundle has "Remover" in its name and is skipped, and the Utilities
    // remover is returned.
    EXPECT_EQ(detectBundledUninstaller(remover, env), QUrl::fromLocalFile(sys("Applications/Utilities/Generic Remover")));
}

namespace {

// A bundle of the claims table, under the fixture's Applications folder.
struct TableBundle {
    const char* file;       // "Beta" for Beta.app; "Tools/Quill" for one a level down
    const char* identifier;
    const char* bundleName = nullptr;      // CFBundleName, when there is one
    const char* catalogueName = nullptr;   // listed by the catalogue under this name, when it is
    // "XPCServices/Updater.xpc" and its identifier; a privileged helper tool (a plain file) has none
    QList<std::pair<const char*, const char*>> helpers = {};
};

struct LaunchAgent {
    const char* file;  // under ~/Library/LaunchAgents
    const char* label;
    const char* program; // under ~/Library, or in the removed application's bundle when it starts with "@"
};

// One row of the table. what names the case for SCOPED_TRACE. removed is installed and scanned,
// and others are installed beside it. files and agents are created under ~/Library. offered is the
// expected result relative to ~/Library, sorted before the comparison.
struct ClaimCase {
    const char* what;
    TableBundle removed;
    QList<TableBundle> others;
    QList<const char*> files; // under ~/Library; a trailing "/" makes a folder
    QList<LaunchAgent> agents;
    QList<const char*> offered; // under ~/Library
};

} // namespace

// An item is offered only when the application being removed is its only claimant: every other
// bundle on disk claims by its identifier, its embedded helpers' identifiers and each of its names
// (file name, CFBundleName, the catalogue's); a folder holding anything another claims, at any
// depth, is never offered whole; launch items go on their own label or file name, or on a program in the bundle.
TEST_F(UninstallScanTest, OnlyWhatNoOtherBundleClaimsIsOffered)
{
    // Each row is checked on its own tree. For example, in the group container row, Foo Pro's
    // identifier claims group.com.acme.foo.pro. That leaves group.com.acme.foo as the only
    // container offered for Foo, even though Foo's identifier is a prefix of both.
    const ClaimCase cases[] = {
        {"a helper two applications embed",
         {"Alpha", "com.vendor.alpha", nullptr, nullptr,
          {{"XPCServices/Updater.xpc", "com.vendor.updater"}, {"Library/LoginItems/Sync.app", "com.vendor.alpha.sync"},
           {"Library/LaunchServices/com.vendor.alpha.helper", nullptr}}},
         {{"Beta", "com.vendor.beta", nullptr, nullptr, {{"XPCServices/Updater.xpc", "com.vendor.updater"}}}},
         {"Caches/com.vendor.updater/", "Application Support/com.vendor.updater/", "Preferences/com.vendor.updater.plist",
          "Caches/com.vendor.alpha/", "Caches/com.vendor.alpha.sync/"},
         {{"com.vendor.updater.plist", "com.vendor.updater", nullptr}, {"com.vendor.alpha.sync.plist", "com.vendor.alpha.sync", nullptr},
          {"com.vendor.alpha.helper.plist", "com.vendor.alpha.helper", nullptr}},
         {"Caches/com.vendor.alpha", "Caches/com.vendor.alpha.sync", "LaunchAgents/com.vendor.alpha.helper.plist",
          "LaunchAgents/com.vendor.alpha.sync.plist"}},
        {"an application named like its vendor folder",
         {"Acme", "com.acme.acme"},
         {{"FooBar", "com.acme.foobar"}},
         {"Application Support/Acme/FooBar/", "Application Support/Acme/Acme.db", "Caches/Acme/com.acme.foobar/",
          "Caches/Acme/com.acme.acme/", "Caches/Acme/notes/", "Preferences/com.acme.acme.plist"},
         {},
         {"Application Support/Acme/Acme.db", "Caches/Acme/com.acme.acme", "Preferences/com.acme.acme.plist"}},
        {"the other application of that vendor",
         {"FooBar", "com.acme.foobar"},
         {{"Acme", "com.acme.acme"}},
         {"Application Support/Acme/FooBar/", "Application Support/Acme/Acme.db", "Caches/Acme/com.acme.foobar/",
          "Caches/Acme/com.acme.acme/"},
         {},
         {"Application Support/Acme/FooBar", "Caches/Acme/com.acme.foobar"}},
        {"a folder named like the application holding nothing another claims",
         {"Acme", "com.acme.acme"},
         {{"FooBar", "com.acme.foobar"}},
         {"Application Support/Acme/settings.json", "Caches/Acme/com.acme.acme/"},
         {},
         {"Application Support/Acme", "Caches/Acme"}},
        {"another application's launch agent",
         {"Foo", "com.acme.foo"},
         {{"Foo Cloud", "com.cloudco.foocloud"}},
         {"Application Support/Foo.cloud/sync"},
         {{"com.cloudco.foocloud.sync.plist", "com.cloudco.foocloud.sync", "Application Support/Foo.cloud/sync"},
          {"runs-foo.plist", "org.example.runner", "@Contents/MacOS/main"},
          {"com.acme.foo.plist", "com.acme.foo", "@Contents/MacOS/main"},
          {"labelled.plist", "com.acme.foo", nullptr},
          {"com.acme.foo.variant.plist", "com.acme.foo.variant", "@Contents/MacOS/main"},
          {"com.acme.foo.taken.plist", "com.cloudco.foocloud", nullptr},
          {"claimed-runner.plist", "com.cloudco.foocloud.sync", "@Contents/MacOS/main"}},
         {"Application Support/Foo.cloud", "LaunchAgents/com.acme.foo.plist", "LaunchAgents/com.acme.foo.variant.plist",
          "LaunchAgents/labelled.plist", "LaunchAgents/runs-foo.plist"}},
        {"another bundle's CFBundleName",
         {"Inkwell", "com.acme.inkwell"},
         {{"Quill", "com.other.quill", "Inkwell"}},
         {"Application Support/Inkwell/", "Application Support/Quill/", "Caches/com.acme.inkwell/"},
         {},
         {"Caches/com.acme.inkwell"}},
        {"another bundle's CFBundleName, listed by the catalogue under a third name",
         {"Inkwell", "com.acme.inkwell"},
         {{"Tools/Quill", "com.other.quill", "Inkwell", "Quill Writer"}},
         {"Application Support/Inkwell/", "Caches/com.acme.inkwell/"},
         {},
         {"Caches/com.acme.inkwell"}},
        {"paths known for the identifier, while a copy of the application stays",
         {"Android Studio", "com.google.android.studio"},
         {{"Android Studio Preview", "com.google.android.studio"}},
         {"Application Support/Google/AndroidStudio2024.1/", "Caches/com.google.android.studio/"},
         {},
         {}},
        {"another application's data deeper than one level",
         {"Foo", "com.acme.foo"},
         {{"Other", "com.other.app"}},
         {"Application Support/Foo/Plugins/com.other.app/data", "Caches/Foo/a/b/Other.plist",
          "Caches/com.acme.foo/x/y/z/own.db", "Logs/Foo/"},
         {},
         {"Caches/com.acme.foo", "Logs/Foo"}},
        {"another application's data deep in the vendor's folder",
         {"FooBar", "com.acme.foobar"},
         {{"Other", "com.other.app"}},
         {"Application Support/Acme/FooBar/Plugins/com.other.app/x", "Caches/Acme/com.acme.foobar/deep/deeper/file"},
         {},
         {"Caches/Acme/com.acme.foobar"}},
        {"a known path holding another application's data",
         {"Android Studio", "com.google.android.studio"},
         {{"Other", "com.other.app"}},
         {"Application Support/Google/AndroidStudio2024.1/plugins/com.other.app/", "Application Support/Google/AndroidStudio2023.3/"},
         {},
         {"Application Support/Google/AndroidStudio2023.3"}},
        {"another bundle's file name, listed by the catalogue under another name",
         {"Quill", "com.acme.quill"},
         {{"Tools/Quill", "com.other.quill", nullptr, "Quill Writer"}},
         {"Application Support/Quill/", "Caches/com.acme.quill/"},
         {},
         {"Caches/com.acme.quill"}},
        {"an application one folder down that the catalogue does not list",
         {"Foo", "com.acme.foo"},
         {{"Vendor/Other", "com.acme.other"}},
         {"Application Support/Foo/Plugins/com.acme.other/data", "Caches/com.acme.foo/"},
         {},
         {"Caches/com.acme.foo"}},
        {"a group container of a longer identifier",
         {"Foo", "com.acme.foo"},
         {{"Foo Pro", "com.acme.foo.pro"}},
         {"Group Containers/group.com.acme.foo.pro/", "Group Containers/group.com.acme.foo/"},
         {},
         {"Group Containers/group.com.acme.foo"}},
        {"another application whose identifier is shorter than three characters",
         {"Foo", "com.acme.foo"},
         {{"Xy", "xy"}},
         {"Application Support/Foo/xy/", "Caches/com.acme.foo/"},
         {},
         {"Caches/com.acme.foo"}},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The Library and Applications trees are wiped between rows so that no bundle or leftover
        // carries over; ASSERT stops the loop if a removal fails.
        ASSERT_TRUE(QDir(lib(QString())).removeRecursively() && QDir(sys(QStringLiteral("Applications"))).removeRecursively());
        // The emptied Library is recreated, since the file helpers below write into it.
        folder(lib(QString()));
        QList<AppItem> catalogue;
        auto install = [&](const TableBundle& b) {
            const QString relative = QString::fromUtf8(b.file);
            // The bundle's file name is the last path segment, so "Tools/Quill" installs Quill.app
            // inside Applications/Tools.
            const QString name = relative.section(u'/', -1);
            QVariantMap info = infoWith(QString::fromUtf8(b.identifier), b.bundleName ? QString::fromUtf8(b.bundleName) : QString());
            // A generic executable name, so that only the names under test claim anything.
            info.insert(QStringLiteral("CFBundleExecutable"), QStringLiteral("main"));
            // This is the parent folder of the bundle: Applications itself for "Beta",
            // Applications/Tools for "Tools/Quill".
            const QString folderPath = sys(QStringLiteral("Applications/") + relative).section(u'/', 0, -2);
            const QString path = makeBundle(folderPath, name + QStringLiteral(".app"), info);
            file(path + QStringLiteral("/Contents/MacOS/main"));
            // A helper with an identifier becomes a nested bundle. One without an identifier
            // becomes a plain file, as a privileged helper tool is.
            for (const auto& [where, identifier] : b.helpers) {
                const QString at = path + QStringLiteral("/Contents/") + QString::fromUtf8(where);
                if (identifier)
                    makeBundle(at.section(u'/', 0, -2), at.section(u'/', -1), infoWith(QString::fromUtf8(identifier)));
                else
                    file(at);
            }
            AppItem item;
            item.id = QUuid::createUuid();
            // The catalogue name overrides the file name, so a row can make the catalogue and the
            // disk disagree about an application's name.
            item.name = b.catalogueName ? QString::fromUtf8(b.catalogueName) : name;
            item.bundleIdentifier = QString::fromUtf8(b.identifier);
            item.url = QUrl::fromLocalFile(path);
            // Only bundles with a catalogue name are listed, so most bundles, the removed one
            // included, can only be found on disk.
            if (b.catalogueName)
                catalogue << item;
            return item;
        };
        const AppItem removed = install(c.removed);
        for (const TableBundle& other : c.others)
            install(other);
        // The catalogue is captured by value, so later rows cannot change what this row's manager
        // sees.
        env.installedApps = [catalogue] { return catalogue; };
        for (const char* entry : c.files) {
            const QString path = lib(QString::fromUtf8(entry));
            // A trailing slash makes a folder and anything else a file, so a folder can be created
            // empty or implied by a file inside it.
            if (path.endsWith(u'/'))
                folder(path);
            else
                file(path);
        }
        for (const LaunchAgent& agent : c.agents) {
            QVariantMap plist{{QStringLiteral("Label"), QString::fromUtf8(agent.label)}};
            if (agent.program) {
                const QString program = QString::fromUtf8(agent.program);
                // A program starting with "@" is resolved inside the removed bundle, and any other
                // program under ~/Library. An agent with no program gets only a Label.
                plist.insert(QStringLiteral("Program"), program.startsWith(u'@') ? removed.path() + u'/' + program.mid(1) : lib(program));
            }
            writeFile(lib(QStringLiteral("LaunchAgents/") + QString::fromUtf8(agent.file)), PropertyList::toXml(plist));
        }
        QStringList expected;
        // The expected entries are prefixed with the home Library and sorted to match the order of
        // residualPaths.
        for (const char* entry : c.offered)
            expected << QStringLiteral("/Users/me/Library/") + QString::fromUtf8(entry);
        expected.sort();
        EXPECT_EQ(scan(removed), expected);
    }
}

// A vendor folder that is a mount point is not looked into, whether the application being removed
// keeps its data inside it or is named like it: nothing on the mount is offered. The one named like
// it is not told the folder was kept for the mount either, as the folder holds another's data.
TEST_F(UninstallScanTest, AVendorFolderThatIsAMountIsNotLookedInto)
{
    const AppItem acme = app(QStringLiteral("Acme"), QStringLiteral("com.acme.acme"));
    const AppItem foobar = app(QStringLiteral("FooBar"), QStringLiteral("com.acme.foobar"));
    // This empty folder becomes the mount point. Through the bind mount it shows the contents of
    // volume, which includes FooBar/data and Acme.db.
    folder(lib("Application Support/Acme"));
    file(sys("volume/FooBar/data"), 600);
    file(sys("volume/Acme.db"), 700);
    // A leftover of FooBar inside another vendor folder, not on the mount, so it is still offered.
    folder(lib("Caches/Acme/com.acme.foobar"));
    file(lib("Preferences/com.acme.acme.plist"));

    // The bind mount exists only inside the separate mount namespace, so the fixture's tree
    // outside it is unchanged. The lambda returns an empty string when every check passes.
    const test::NamespaceRun child = test::runInOwnMountNamespace([&]() -> std::string {
        // A failed mount is reported through the returned string, so the test fails with the
        // reason instead of checking an unmounted tree.
        if (!test::bindMount(sys("volume").toStdString(), lib("Application Support/Acme").toStdString()))
            return std::string("cannot bind mount: ") + std::strerror(errno);
        std::string failures;
        // Mismatches are collected as text in the returned string and checked by the test after
        // the run, not asserted inside it.
        auto expect = [&](const QStringList& got, const QStringList& wanted, const char* what) {
            if (got != wanted)
                failures += std::string(what) + ": " + got.join(u' ').toStdString() + "\n";
        };
        UninstallManager m(env);
        const UninstallPlan forFooBar = m.buildPlan(foobar);
        // Nothing under the mounted folder is offered; the volume's FooBar data stays out.
        expect(residualPaths(forFooBar), {QStringLiteral("/Users/me/Library/Caches/Acme/com.acme.foobar")}, "FooBar offered");
        const UninstallPlan forAcme = m.buildPlan(acme);
        // Acme's own name matches the mounted folder, but only its preference file is offered.
        expect(residualPaths(forAcme), {QStringLiteral("/Users/me/Library/Preferences/com.acme.acme.plist")}, "Acme offered");
        QStringList notes;
        for (const PermissionIssue& issue : forAcme.permissionIssues)
            notes << issue.title + u' ' + issue.detail;
        // Acme's plan must carry no issue that mentions the mounted folder.
        expect(notes, {}, "Acme notes");
        return failures;
    });
    // When no mount namespace could be made, the test is skipped and the reason is shown.
    if (!child.ran)
        GTEST_SKIP() << child.failures;
    EXPECT_EQ(child.failures, "");
    // The file on the mounted volume still has its 600 bytes, so nothing was removed through the
    // mount.
    EXPECT_EQ(QFileInfo(sys("volume/FooBar/data")).size(), 600);
}

// A launch item starting a program in the bundle points at nothing once the bundle is gone: it is
// offered and checked, whatever its label, by its "Program" or else by the first of its
// "ProgramArguments" only.
TEST_F(UninstallScanTest, LaunchItemsStartingAProgramInTheBundleGoWithIt)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foobar"));
    const QString tool = foo.path() + QStringLiteral("/Contents/MacOS/Foo");
    // The program of program.plist points at this file inside the bundle, so that it exists when
    // the scan checks it.
    file(foo.path() + QStringLiteral("/Contents/Library/LoginItems/agent"));
    const struct {
        const char* plist; // under ~/Library, or under /Library when it starts with "/"
        QVariantMap contents;
        bool offered;
    } cases[] = {
        {"LaunchAgents/args.plist",
         {{QStringLiteral("Label"), QStringLiteral("org.other.args")}, {QStringLiteral("ProgramArguments"), QVariantList{tool, QStringLiteral("--x")}}},
         true},
        {"LaunchAgents/program.plist",
         {{QStringLiteral("Label"), QStringLiteral("x")}, {QStringLiteral("Program"), foo.path() + QStringLiteral("/Contents/Library/LoginItems/agent")}},
         true},
        {"/LaunchDaemons/daemon.plist", {{QStringLiteral("Program"), foo.path() + QStringLiteral("/Contents/../Contents/MacOS/Foo")}}, true},
        {"LaunchAgents/second-argument.plist",
         {{QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("/bin/sh"), tool}}},
         false},
        {"LaunchAgents/program-first.plist",
         {{QStringLiteral("Program"), QStringLiteral("/bin/true")}, {QStringLiteral("ProgramArguments"), QVariantList{tool}}},
         false},
        {"LaunchAgents/missing.plist", {{QStringLiteral("Program"), foo.path() + QStringLiteral("/Contents/MacOS/gone")}}, false},
        {"LaunchAgents/sibling.plist", {{QStringLiteral("Program"), foo.path() + QStringLiteral("2/Contents/MacOS/Foo")}}, false},
        {"LaunchAgents/relative.plist", {{QStringLiteral("Program"), QStringLiteral("Foo.app/Contents/MacOS/Foo")}}, false},
        {"LaunchAgents/linked.plist", {{QStringLiteral("Program"), sys("links/Apps/Foo.app/Contents/MacOS/Foo")}}, true},
    };
    // This link lets linked.plist reach the bundle through a second path; that plist is offered,
    // so the program path is resolved through links before it is compared.
    link(sys(QStringLiteral("Applications")), sys(QStringLiteral("links/Apps")));
    // The sibling bundle's program exists, so sibling.plist is left out because of its path, not
    // because of a missing file.
    file(foo.path() + QStringLiteral("2/Contents/MacOS/Foo"));
    for (const auto& c : cases) {
        const QString at = QString::fromUtf8(c.plist);
        // A leading "/" puts the plist under the system Library and anything else under ~/Library.
        writeFile(at.startsWith(u'/') ? sys(QStringLiteral("Library") + at) : lib(at), PropertyList::toXml(c.contents));
    }
    UninstallManager m(env);
    const UninstallPlan plan = m.buildPlan(foo);
    QMap<QString, ResidualItem> byPath;
    for (const ResidualItem& item : plan.residuals)
        byPath.insert(rel(item.path()), item);
    for (const auto& c : cases) {
        const QString at = QString::fromUtf8(c.plist);
        // Both forms are turned into the root-relative paths that rel gives the plan's items, for
        // the lookup in byPath.
        const QString path = at.startsWith(u'/') ? QStringLiteral("/Library") + at : QStringLiteral("/Users/me/Library/") + at;
        SCOPED_TRACE(c.plist);
        ASSERT_EQ(byPath.contains(path), c.offered);
        if (!c.offered)
            continue;
        const ResidualItem item = byPath.value(path);
        EXPECT_EQ(item.kind, ResidualKind::launchItem);
        EXPECT_EQ(item.strength(), EvidenceStrength::strong);
        // Only plists in the system Library need administrator rights; every offered case must be
        // a strong launch item.
        EXPECT_EQ(item.requiresAdmin, at.startsWith(u'/'));
    }
}

// An application inside the bundle being removed goes with it: it claims nothing of its own, and
// the data its identifier names is offered with the bundle.
TEST_F(UninstallScanTest, AnApplicationInsideTheBundleIsNotAnotherApplication)
{
    const AppItem foo = app(QStringLiteral("Foo"), QStringLiteral("com.acme.foo"));
    // Bar.app lies inside Foo's bundle but is catalogued as an application of its own, with a
    // different identifier.
    const QString barPath = makeBundle(foo.path() + QStringLiteral("/Contents/Helpers"), QStringLiteral("Bar.app"),
                                       infoWith(QStringLiteral("com.other.bar"), QStringLiteral("Bar")));
    AppItem bar;
    bar.id = QUuid::createUuid();
    bar.name = QStringLiteral("Bar");
    bar.bundleIdentifier = QStringLiteral("com.other.bar");
    bar.url = QUrl::fromLocalFile(barPath);
    env.installedApps = [=] { return QList<AppItem>{foo, bar}; };
    folder(lib("Caches/com.other.bar"));
    folder(lib("Caches/com.acme.foo/com.other.bar"));
    // Bar's caches are offered with Foo. Caches/com.acme.foo is offered whole even though it holds
    // a folder named for Bar's identifier.
    EXPECT_EQ(scan(foo), QStringList({QStringLiteral("/Users/me/Library/Caches/com.acme.foo"),
                                      QStringLiteral("/Users/me/Library/Caches/com.other.bar")}));
}
