/*
 * Tests how LayoutManager::updateScannedApps merges a fresh application scan into a paged layout,
 * and tests the UtilitiesFolderName helpers that name the utilities folder. Each LayoutHarness
 * test builds a store with storeWithPages and an optional grid size. It then runs a scan together
 * with a callback that answers whether a path exists on disk, and compares the result through
 * pageNames. The fixture state shared with the store covers the defaults flag for the utilities
 * folder, the preferred languages, the save scheduler and the endAsked hook. The tests cover
 * gathering utilities into one folder, matching scanned apps to layout entries, removing apps,
 * placing new apps and undoing a merge that is ended midway.
 */
#include "LayoutTestSupport.h"

#include "Services/UtilitiesFolderName.h"
#include "Support/Constants.h"
#include "common/LogCapture.h"

using namespace corvanta;
using namespace corvanta::test;

namespace {

class LayoutMerge : public LayoutHarness {
protected:
    // True once a merge has created or adopted the system utilities folder; the tests expect it to
    // stay unset when no utility exists and when a merge is ended before it finishes.
    bool flagSet() const { return defaults.boolValue(QString::fromLatin1(LayoutManager::utilitiesFolderEnsuredKey)); }
    // Nothing on disk: only the scan keeps an application.
    static bool nothingExists(const QString&) { return false; }

    // The same applications as a fresh scan gives them: new ids.
    static QList<AppItem> rescanned(const QList<AppItem>& apps)
    {
        // Every copy gets a new uuid, so a merge can only pair these apps with layout entries by
        // something other than the id.
        QList<AppItem> out = apps;
        for (AppItem& a : out)
            a.id = QUuid::createUuid();
        return out;
    }
};

using Pages = QList<QStringList>;

} // namespace

TEST_F(LayoutMerge, FreshInstallGathersUtilitiesFirstAndFillsPagesInScanOrder)
{
    // grid(1, 3) allows three entries per page, and the folder counts as one entry: folder, Maps
    // and Notes fill page one, then Books and Zoom open page two.
    LayoutManager& s = storeWithPages({page({})}, grid(1, 3));
    const QList<AppItem> scan = {app(QStringLiteral("Maps")), utility(QStringLiteral("Terminal"), QStringLiteral("com.t")),
                                 app(QStringLiteral("Notes")), app(QStringLiteral("Books")),
                                 utility(QStringLiteral("Console"), QStringLiteral("com.c")), app(QStringLiteral("Zoom"))};
    LogCapture log;
    s.updateScannedApps(scan, nothingExists);

    // The folder lists its members sorted by name, Console before Terminal, although the scan
    // order was Terminal then Console.
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Utilities: Console, Terminal", "Maps", "Notes"}, {"Books", "Zoom"}}));
    const AppGroup& utilities = *s.layout().pages[0].entries[0].asGroup();
    EXPECT_EQ(utilities.id, AppConstants::systemUtilitiesFolderID);
    EXPECT_TRUE(utilities.isSystemUtilitiesFolder);
    EXPECT_TRUE(flagSet());
    // Exactly one creation line is logged for the folder, with the member count of 2.
    EXPECT_EQ(log.messages().filter(QStringLiteral("阶段140")),
              QStringList{QStringLiteral("阶段140：创建默认「Utilities」文件夹，成员 2")});
    EXPECT_EQ(s.allScannedApps(), scan);
    // New applications keep the scan's ids.
    EXPECT_EQ(s.layout().pages[1].entries[1].id(), scan[5].id);
    // A merge that changes the layout leaves a save pending rather than writing at once.
    EXPECT_TRUE(s.hasPendingSave());

    // The same scan again changes nothing.
    log.clear();
    const QList<QStringList> before = pageNames(s.layout());
    // The second run has new ids, yet it neither adds entries nor creates another folder, because
    // the flag is already set and both utilities are already held.
    s.updateScannedApps(rescanned(scan), nothingExists);
    EXPECT_EQ(pageNames(s.layout()), before);
    EXPECT_TRUE(log.messages().filter(QStringLiteral("阶段140")).isEmpty());
}

// These utilities have no second argument, so the rescan with new ids can only find them in the
// folder by path; otherwise they would be added a second time.
TEST_F(LayoutMerge, UtilitiesWithoutIdentifierAreToldApartByPath)
{
    LayoutManager& s = storeWithPages({page({})});
    const QList<AppItem> scan = {utility(QStringLiteral("Alpha")), utility(QStringLiteral("Beta")), app(QStringLiteral("Maps"))};
    s.updateScannedApps(scan, nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Utilities: Alpha, Beta", "Maps"}}));
    s.updateScannedApps(rescanned(scan), nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Utilities: Alpha, Beta", "Maps"}}));
}

TEST_F(LayoutMerge, UtilitiesOnThePagesAreGatheredOnlyUntilTheFolderWasMadeOnce)
{
    const AppItem maps = app(QStringLiteral("Maps"));
    const AppItem disk = utility(QStringLiteral("Disk"), QStringLiteral("com.disk"));
    const AppItem console = utility(QStringLiteral("Console"), QStringLiteral("com.c"));

    // No utility anywhere: no folder, and the flag stays unset.
    LayoutManager& first = storeWithPages({page({maps})});
    // The scan holds no utility, so no folder is made and the flag stays unset.
    first.updateScannedApps(rescanned({maps}), nothingExists);
    EXPECT_EQ(pageNames(first.layout()), (Pages{{"Maps"}}));
    EXPECT_FALSE(flagSet());

    // The folder takes in the utility lying on the page, sorted with the new one.
    LayoutManager& s = storeWithPages({page({disk, maps})});
    // Disk already lies on the page but is still pulled into the new folder, which ends up after
    // Maps rather than in Disk's old slot.
    s.updateScannedApps(rescanned({disk, maps, console}), nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Maps", "Utilities: Console, Disk"}}));
    EXPECT_TRUE(flagSet());

    // The user takes Disk out and Console is uninstalled, so the folder goes; utilities on the
    // pages then stay put, and only a utility the layout does not hold yet starts a new folder.
    s.extractFromGroup(disk.id, AppConstants::systemUtilitiesFolderID);
    s.removeApp(s.layout().pages[0].entries[1].asGroup()->apps[0].id); // Console, uninstalled
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Maps", "Disk"}}));
    // With the flag already set, Disk stays loose on the page instead of being gathered again.
    s.updateScannedApps(rescanned({disk, maps}), nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Maps", "Disk"}}));
    const AppItem keychain = utility(QStringLiteral("Keychain"), QStringLiteral("com.k"));
    // Keychain is not yet held anywhere in the layout, so it starts a fresh folder that is
    // appended after the existing entries.
    s.updateScannedApps(rescanned({disk, maps, keychain}), nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Maps", "Disk", "Utilities: Keychain"}}));
}

TEST_F(LayoutMerge, ExistingUtilitiesFolderTakesNewMembersAtTheEndAndFollowsTheLanguage)
{
    struct Case {
        const char* folderName;
        QStringList languages;
        const char* expectedName;
    };
    // A default name in another language is replaced by the name for the current languages, and a
    // blank name is replaced the same way; a name the user chose is kept.
    const QList<Case> cases = {
        {"Utilities", {QStringLiteral("zh-Hans-CN")}, "实用工具"},
        {"Utilitaires", {QStringLiteral("en-GB")}, "Utilities"},
        {"  ", {QStringLiteral("fr-CA")}, "Utilitaires"},
        {"My Tools", {QStringLiteral("zh-Hans-CN")}, "My Tools"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderName);
        // The merge reads this fixture field when it decides the folder's name.
        languages = c.languages;
        // The folder carries the utilities folder id but the last constructor argument is false;
        // the check on isSystemUtilitiesFolder below expects the merge to mark it anyway.
        AppGroup existing{AppConstants::systemUtilitiesFolderID, QString::fromUtf8(c.folderName),
                          {utility(QStringLiteral("Zed"), QStringLiteral("com.z"))}, false};
        const AppItem maps = app(QStringLiteral("Maps"));
        LayoutManager& s = storeWithPages({page({maps, existing})});
        LogCapture log;
        // Both Aardvark entries share one identifier, so only the first is taken. It goes after
        // Zed, at the end, rather than in sorted order.
        s.updateScannedApps({maps, utility(QStringLiteral("Zed"), QStringLiteral("com.z")),
                             utility(QStringLiteral("Aardvark"), QStringLiteral("com.a")),
                             utility(QStringLiteral("Aardvark copy"), QStringLiteral("com.a"))},
                            nothingExists);
        ASSERT_EQ(s.layout().pages[0].entries.size(), 2); // no utility left outside the folder
        ASSERT_TRUE(s.layout().pages[0].entries[1].isGroup());
        const AppGroup& result = *s.layout().pages[0].entries[1].asGroup();
        EXPECT_EQ(result.name, QString::fromUtf8(c.expectedName));
        EXPECT_TRUE(result.isSystemUtilitiesFolder);
        ASSERT_EQ(result.apps.size(), 2);
        EXPECT_EQ(result.apps[1].name, QStringLiteral("Aardvark"));
        EXPECT_TRUE(log.contains(QStringLiteral("阶段140：实用工具文件夹增量收录 → 成员 2")));
    }
}

// All ids are new, and Keynote also has a new path. Even so, each entry keeps its layout id, its
// place and its url, and only the names follow the scan.
TEST_F(LayoutMerge, RenamedAppsKeepTheirPlaceAndId)
{
    const AppItem inFolder = app(QStringLiteral("Pages"));
    const AppItem top = app(QStringLiteral("Keynote"));
    const AppItem other = app(QStringLiteral("Numbers"));
    LayoutManager& s = storeWithPages({page({top, folder(QStringLiteral("Work"), {inFolder, other})})});
    QList<AppItem> scan = rescanned({top, inFolder, other});
    scan[0].name = QStringLiteral("Keynote Pro");
    scan[0].url = QUrl::fromLocalFile(QStringLiteral("/elsewhere/Keynote.app"));
    scan[1].name = QStringLiteral("Pages 2");
    s.updateScannedApps(scan, nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Keynote Pro", "Work: Pages 2, Numbers"}}));
    const AppItem& kept = *s.layout().pages[0].entries[0].asApp();
    EXPECT_EQ(kept.id, top.id);
    EXPECT_EQ(kept.url, top.url);
}

// Kept is found by the scan, so its path is never passed to the callback. Gone, GoneToo and the
// identifier-less Loose are all asked about and answered false, so they are removed, and the pages
// this empties are dropped.
TEST_F(LayoutMerge, RemovalAsksTheDiskOnlyAboutAppsTheScanMissed)
{
    const AppItem kept = app(QStringLiteral("Kept"));
    const AppItem onDisk = app(QStringLiteral("OnDisk"));
    const AppItem gone = app(QStringLiteral("Gone"));
    const AppItem goneInFolder = app(QStringLiteral("GoneToo"));
    const AppItem noIDGone = makeApp(QStringLiteral("Loose"), {}, QStringLiteral("/Applications/Loose.app"));
    LayoutManager& s = storeWithPages({page({kept, onDisk, noIDGone}), page({gone}), page({folder(QStringLiteral("F"), {goneInFolder})}), page({})});

    QStringList asked;
    // The callback records every path it is asked about and confirms only OnDisk.
    s.updateScannedApps(rescanned({kept}), [&asked, &onDisk](const QString& path) {
        asked << path;
        return path == onDisk.path();
    });
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Kept", "OnDisk"}}));
    EXPECT_FALSE(asked.contains(kept.path()));
    EXPECT_TRUE(asked.contains(noIDGone.path()));

    // Everything gone: the layout keeps one page.
    s.updateScannedApps({}, nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{}}));
}

// What the scan found on disk, by id, answers for an application still at the location it was
// found at; one moved since, or placed since, is asked about.
TEST_F(LayoutMerge, WhatTheScanFoundOnDiskAnswersForAnApplicationAtTheSameLocation)
{
    const AppItem kept = app(QStringLiteral("Kept"));
    const AppItem foundThere = app(QStringLiteral("FoundThere"));
    const AppItem foundGone = app(QStringLiteral("FoundGone"));
    const AppItem moved = app(QStringLiteral("Moved"));
    const AppItem unknown = app(QStringLiteral("Unknown"));
    LayoutManager& s = storeWithPages({page({kept, foundThere, foundGone, moved, unknown})});

    // Maps an id to the location where the scan found the app and whether it was there. FoundThere
    // and FoundGone match their recorded url, so they are kept or removed without a question.
    // Moved has a different url and Unknown has no record, so only these two reach the callback,
    // in layout order.
    LayoutManager::ExistenceByID found;
    found.insert(foundThere.id, {foundThere.url, true});
    found.insert(foundGone.id, {foundGone.url, false});
    found.insert(moved.id, {QUrl::fromLocalFile(QStringLiteral("/Applications/Elsewhere/Moved.app")), true});
    QStringList asked;
    s.updateScannedApps(rescanned({kept}), [&asked](const QString& path) {
        asked << path;
        return false;
    }, found);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Kept", "FoundThere"}}));
    EXPECT_EQ(asked, (QStringList{moved.path(), unknown.path()}));
}

// Loose has no identifier and is absent from both scan and disk. It stays because the scan still
// holds another identifier-less app, in contrast to the removal test where no such app was
// scanned.
TEST_F(LayoutMerge, AppsWithoutIdentifierMatchByPathAndStayWhileTheScanHasSuchApps)
{
    const AppItem loose = makeApp(QStringLiteral("Loose"), {}, QStringLiteral("/Applications/Loose.app"));
    LayoutManager& s = storeWithPages({page({loose})});
    const AppItem otherLoose = makeApp(QStringLiteral("Other"), {}, QStringLiteral("/Applications/Other.app"));
    s.updateScannedApps(rescanned({loose, otherLoose}), nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Loose", "Other"}}));
    // Loose is missing from the scan and the disk, but another identifier-less app keeps it.
    s.updateScannedApps(rescanned({otherLoose}), nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"Loose", "Other"}}));
}

// Page one still has a free slot, but page two, the last page, is full at two entries, so D opens
// a third page instead of filling the gap.
TEST_F(LayoutMerge, NewAppsGoToTheLastPageOnly)
{
    const AppItem a = app(QStringLiteral("A")), b = app(QStringLiteral("B")), c = app(QStringLiteral("C"));
    LayoutManager& s = storeWithPages({page({a}), page({b, c})}, grid(1, 2));
    s.updateScannedApps(rescanned({a, b, c, app(QStringLiteral("D"))}), nothingExists);
    EXPECT_EQ(pageNames(s.layout()), (Pages{{"A"}, {"B", "C"}, {"D"}}));
}

TEST_F(LayoutMerge, ManyNewAppsAreAnnouncedOnceAfterTheWholeMerge)
{
    // Three full pages with a renamed app, a gone app and a folder losing a member, then 100 new
    // applications: 20 pages more.
    QList<AppItem> known;
    for (int n = 0; n < 15; ++n)
        known << app(QStringLiteral("Known%1").arg(n));
    // Gone sits both on page one and inside folder F, so one merge has to drop it in two places.
    const AppItem gone = app(QStringLiteral("Gone"));
    LayoutManager& s = storeWithPages({page({known[0], known[1], known[2], known[3], gone}),
                                       page({known[4], known[5], known[6], known[7], folder(QStringLiteral("F"), {known[8], gone})}),
                                       page({known[9], known[10], known[11], known[12], known[13]})},
                                      grid(1, 5));
    QList<AppItem> scan = rescanned(known);
    scan[0].name = QStringLiteral("Renamed");
    for (int n = 0; n < 100; ++n)
        scan << app(QStringLiteral("New%1").arg(n));

    int announcements = 0;
    qsizetype pagesSeen = 0;
    // Counts every layoutChanged signal and records the page count each time, to show that one
    // signal comes only after all new pages exist. Known14 is not in the layout, so it joins the
    // 100 new apps: 101 entries at 5 per page make 21 more pages.
    QObject::connect(&s, &LayoutManager::layoutChanged, [&] {
        ++announcements;
        pagesSeen = s.layout().pages.size();
    });
    s.updateScannedApps(scan, nothingExists);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(pagesSeen, 3 + 21); // Known14 and the 100 new ones after the 13 left
    EXPECT_EQ(pageNames(s.layout()).first(), (QStringList{"Renamed", "Known1", "Known2", "Known3"}));
    EXPECT_EQ(pageNames(s.layout()).last(), (QStringList{"New99"}));
}

TEST_F(LayoutMerge, MergeEndedMidwayLeavesTheLayoutAsItWas)
{
    const AppItem kept = app(QStringLiteral("Kept"));
    const AppItem gone = app(QStringLiteral("Gone"));
    QList<AppItem> scan = rescanned({kept});
    scan[0].name = QStringLiteral("Renamed");
    scan << utility(QStringLiteral("Console"), QStringLiteral("com.c"));
    for (int n = 0; n < 12; ++n)
        scan << app(QStringLiteral("New%1").arg(n));

    // The end asked at each moment the merge looks for it in turn, until it finishes unasked.
    for (int asked = 0;; ++asked) {
        SCOPED_TRACE(asked);
        LayoutManager& s = storeWithPages({page({kept, gone}), page({folder(QStringLiteral("F"), {gone, kept})}), page({gone})},
                                          grid(1, 3));
        // Flushes writes made while the store loads, so the file snapshot below reflects only what
        // the merge does.
        scheduler.advance(1); // the store's own load-time writes, if any
        const QList<QStringList> before = pageNames(s.layout());
        const QByteArray file = readLayoutFile();
        int checks = 0;
        // checks counts how often the merge consults the hook. The lambda returns true only on
        // call number asked.
        endAsked = [&] { return checks++ == asked; };
        int announcements = 0;
        QObject::connect(&s, &LayoutManager::layoutChanged, [&] { ++announcements; });

        s.updateScannedApps(scan, nothingExists);
        endAsked = nullptr;
        if (checks <= asked) {
            // Never asked at that moment: the merge ran to its end.
            EXPECT_GT(asked, 2);
            EXPECT_EQ(announcements, 1);
            // Only the first three pages are compared. Gone's page is empty and last, so it takes
            // the new folder and two new apps before the remaining new apps open further pages.
            EXPECT_EQ(pageNames(s.layout()).mid(0, 3),
                      (Pages{{"Renamed"}, {"F: Renamed"}, {"Utilities: Console", "New0", "New1"}}));
            break;
        }
        // An ended merge leaves no trace: no signal, the same pages, no pending save, the flag
        // still unset and the file unchanged.
        EXPECT_EQ(announcements, 0);
        EXPECT_EQ(pageNames(s.layout()), before);
        EXPECT_FALSE(s.hasPendingSave());
        EXPECT_FALSE(flagSet());
        // The lookup matches the layout again: a later edit finds the folder's members.
        EXPECT_EQ(s.entry(s.layout().pages[1].entries[0].id())->containedApps().size(), 2);
        EXPECT_EQ(readLayoutFile(), file);
    }
}

TEST_F(LayoutMerge, GridOfZeroOrNegativeSizeHoldsOneEntryPerPage)
{
    // With a zero or negative row or column count, each page holds one entry. compactPages and
    // resetLayout then keep two pages for two apps.
    for (const auto& [rows, columns] : {std::pair{0, 1}, std::pair{1, -3}, std::pair{-1, 0}}) {
        SCOPED_TRACE(rows);
        LayoutManager& s = storeWithPages({page({})}, grid(rows, columns));
        EXPECT_EQ(s.pageCapacity(), 1);
        s.updateScannedApps({app(QStringLiteral("A")), app(QStringLiteral("B"))}, nothingExists);
        EXPECT_EQ(pageNames(s.layout()), (Pages{{"A"}, {"B"}}));
        s.compactPages();
        EXPECT_EQ(s.layout().pages.size(), 2);
        s.resetLayout();
        EXPECT_EQ(s.layout().pages.size(), 2);
    }
    LayoutManager& s = storeWithPages({page({})}, grid(INT_MAX, INT_MAX));
    // The capacity is expected as the full product in qsizetype, not a value wrapped in int.
    EXPECT_EQ(s.pageCapacity(), qsizetype(INT_MAX) * INT_MAX);
}

TEST(UtilitiesFolderName, LocalizationCandidates)
{
    // Each code expands to its hyphen form, then its underscore form, then language_region, then
    // script forms, and finally the bare language. Traditional Chinese codes add the zh_TW and
    // zh_HK regions, and a bare "zh" adds the three region forms. A code like "fr" yields only
    // itself.
    const QList<std::pair<QString, QStringList>> cases = {
        {"zh-Hans-CN", {"zh-Hans-CN", "zh_Hans_CN", "zh_CN", "zh-Hans", "zh_Hans", "zh"}},
        {"en-US", {"en-US", "en_US", "en"}},
        {"zh-Hant-HK", {"zh-Hant-HK", "zh_Hant_HK", "zh_HK", "zh_TW", "zh-Hant", "zh_Hant", "zh"}},
        {"zh-Hant", {"zh-Hant", "zh_Hant", "zh_TW", "zh_HK", "zh"}},
        {"zh", {"zh", "zh_CN", "zh_TW", "zh_HK"}},
        {"fr", {"fr"}},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(UtilitiesFolderName::localizationCandidates(code), expected) << code.toStdString();
}

TEST(UtilitiesFolderName, NameFromPreferredLanguagesThenEnglish)
{
    // The fixture folder holds localized names. One locale entry in it is empty, so the lookup
    // moves on to the next preferred language.
    const QString root = QStringLiteral(CORVANTA_TEST_FIXTURES "/utilities-names");
    const QList<std::pair<QStringList, QString>> cases = {
        {{"zh-Hans-CN"}, "实用工具"},
        {{"de-DE", "fr-CA"}, "Utilitaires"}, // an empty entry is skipped
        {{"ja"}, "Utilities"},
        {{}, "Utilities"},
    };
    // The first preferred language with a non-empty name wins. Without any match, and also when
    // the root is missing, the result is the English name.
    for (const auto& [languages, expected] : cases)
        EXPECT_EQ(UtilitiesFolderName::localizedName(root, languages), expected) << languages.join(',').toStdString();
    EXPECT_EQ(UtilitiesFolderName::localizedName(QStringLiteral("/nonexistent"), {QStringLiteral("fr")}), "Utilities");

    // knownNames gathers every name found under the root. For a missing root, it still returns the
    // two names shown.
    EXPECT_EQ(UtilitiesFolderName::knownNames(root), (QSet<QString>{"Utilities", "实用工具", "Utilitaires"}));
    EXPECT_EQ(UtilitiesFolderName::knownNames(QStringLiteral("/nonexistent")), (QSet<QString>{"Utilities", "实用工具"}));
}
