/*
 * Loads this copy's settings and arrangement at construction and publishes them through setters
 * that emit the Qt signals. Settings come from the user defaults first, because the grid size they
 * give decides how `applyStore` repairs each scene. The layout file is read with a size cap, and
 * its version goes to the shared ledger so later writes can tell whether another copy replaced it.
 * The file is decoded as a scene store or as the older single-layout form. A file that is refused
 * or fails to decode is only flagged here and is set aside before the first write; undecodable
 * settings are copied beside the layout file at once.
 */
#include "Services/LayoutManager.h"

#include "Models/LayoutConfigJson.h"
#include "Models/LayoutJson.h"
#include "Models/StoredLimits.h"
#include "Platform/EndingWatchdog.h"
#include "Platform/LargeAllocations.h"
#include "Platform/OwnFiles.h"
#include "Platform/RunningInstances.h"
#include "Platform/StandardPaths.h"
#include "Platform/UserDefaults.h"
#include "Services/IconDiskCache.h"
#include "Services/LayoutFileWrite.h"
#include "Services/LayoutRepair.h"
#include "Services/UtilitiesFolderName.h"
#include "Support/AtomicFile.h"
#include "Support/Constants.h"
#include "Support/FreshName.h"
#include "Support/Logger.h"
#include "Support/QtScheduler.h"
#include "Support/SystemErrorText.h"
#include "Support/TaskRunner.h"
#include "Support/TerminationRequest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvanta {

namespace {

// True only when some scene's id equals the current id; an empty scene list gives false, which
// sends `decodeAcceptedStore` to the legacy form.
bool namesScene(const SceneStore& store)
{
    for (const TilehallScene& scene : store.scenes) {
        if (scene.id == store.currentSceneID)
            return true;
    }
    return false;
}

} // namespace

// A fresh id and no entries.
TilehallPage LayoutManager::newEmptyPage()
{
    return TilehallPage{QUuid::createUuid(), {}};
}

// The scene's own id becomes the current id, so the result always passes `namesScene`.
SceneStore LayoutManager::singleSceneStore(TilehallLayout layout)
{
    const TilehallScene scene{QUuid::createUuid(), QStringLiteral("默认"), std::move(layout)};
    return SceneStore{scene.id, {scene}};
}

// The mend counts logged are those of whichever decode was kept. `storeError` keeps the
// scene-store error even when the legacy form then decodes, which `loadSceneStore` logs as a
// migration.
std::optional<SceneStore> LayoutManager::decodeAcceptedStore(const QByteArray& bytes, QString* storeError)
{
    LayoutTextMends mends;
    std::optional<SceneStore> store = decodeSceneStore(bytes, storeError, &mends);
    if (!store && storeError && storeError->isEmpty())
        *storeError = QStringLiteral("The data is not in the correct format.");
    if (!store || !namesScene(*store)) {
        // Cleared so that counts from the failed scene-store attempt are not added to the legacy
        // decode's.
        mends = {};
        std::optional<TilehallLayout> legacy = decodeLayout(bytes, nullptr, &mends);
        // A legacy layout becomes one scene that is also current.
        store = legacy ? std::optional(singleSceneStore(std::move(*legacy))) : std::nullopt;
    }
    if (store) {
        if (mends.texts)
            CLOG_WARN(QStringLiteral("布局中有 ") + QString::number(mends.texts)
                      + QStringLiteral(" 个名称含有不是 UTF-8 的字节，已换成替换字符，其余照常读取"));
        if (mends.identifiers)
            CLOG_WARN(QStringLiteral("布局中有 ") + QString::number(mends.identifiers)
                      + QStringLiteral(" 个应用标识符含有不是 UTF-8 的字节，已去掉"));
        // Names too long are cut in place; the count returned is logged only when nonzero.
        if (const int cut = cutStoredNames(*store))
            CLOG_WARN(QStringLiteral("布局中有 ") + QString::number(cut) + QStringLiteral(" 个名称超过 ")
                      + QString::number(StoredLimits::maxNameLength) + QStringLiteral(" 个字符，已截断"));
        if (const int dropped = dropOverlongIdentifiers(*store))
            CLOG_WARN(QStringLiteral("布局中有 ") + QString::number(dropped) + QStringLiteral(" 个应用标识符超过 ")
                      + QString::number(StoredLimits::maxIdentifierLength) + QStringLiteral(" 个字符，已去掉"));
    }
    return store;
}

// Whitespace is trimmed before the length check, so it never counts toward the limit.
QString LayoutManager::boundedName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.size() <= StoredLimits::maxNameLength)
        return trimmed;
    CLOG_WARN(QStringLiteral("名称过长（") + QString::number(trimmed.size()) + QStringLiteral(" 个字符），已截断为 ")
              + QString::number(StoredLimits::maxNameLength) + QStringLiteral(" 个"));
    return cutName(trimmed);
}

// Wires process-wide services; `writeLockWaitMilliseconds` keeps its default of 2000.
LayoutManager::Dependencies LayoutManager::systemDependencies()
{
    Dependencies deps;
    deps.scheduler = &QtScheduler::shared();
    deps.defaults = &UserDefaults::standard();
    deps.applicationSupportBase = StandardPaths::applicationSupportDirectory();
    deps.systemFolderLocalizationsRoot = QString::fromLatin1(UtilitiesFolderName::systemLocalizationsRoot);
    deps.preferredLanguages = QLocale::system().uiLanguages();
    deps.makeRoom = [] { IconDiskCache::shared().giveUpSpace(); };
    deps.endAsked = [] { return TerminationRequest::isAsked(); };
    deps.giveBackMemory = giveBackFreeMemory;
    deps.writer = layoutWriteRunner();
    deps.home = mainThreadRunner();
    deps.holdEnd = [] { return std::make_shared<EndingWatchdog::Saving>(); };
    deps.seat = RunningInstances::canonicalDisplay(RunningInstances::Session::current().display);
    return deps;
}

// Created on the first call and never deleted; the language makes the static's initialization
// happen once even with concurrent callers.
LayoutManager& LayoutManager::shared()
{
    static LayoutManager* instance = new LayoutManager(systemDependencies());
    return *instance;
}

// The random current id is only a placeholder until `applyStore` sets the loaded one.
LayoutManager::LayoutManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_currentSceneID(QUuid::createUuid()),
      m_ledger(std::make_shared<LayoutWriteLedger>())
{
    Q_ASSERT(m_deps.scheduler && m_deps.defaults);
    // Must run before the layout load: `pageCapacity()` reads `m_config` while repairing.
    loadSettings();
    // What a later write compares with: a copy that changed nothing leaves another's settings be.
    if (const std::optional<QByteArray> stored = m_deps.defaults->data(QString::fromLatin1(settingsKey));
        stored && decodeLayoutConfig(*stored))
        m_settingsKept = encodeLayoutConfig(m_config);

    std::optional<SceneStore> store = loadSceneStore();
    // With no usable file, the store is one scene holding one empty page.
    applyStore(store ? std::move(*store) : singleSceneStore(TilehallLayout{{newEmptyPage()}, {}}));
    rebuildAppLookup();

    // An earlier build stored a spacing of exactly 48 that the grid no longer fits.
    if (m_config.iconSpacing == 48) {
        // The replacement is saved so the file stops holding 48.
        m_config.iconSpacing = 36;
        save();
    }
}

LayoutManager::~LayoutManager() = default;

// Only a legacy value that decodes is migrated: it is copied under the current key and then the
// legacy key is removed. A value that fails to decode is kept aside, and the defaults in
// `m_config` stay.
void LayoutManager::loadSettings()
{
    UserDefaults& defaults = *m_deps.defaults;
    const QString key = QString::fromLatin1(settingsKey);
    const QString legacyKey = QString::fromLatin1(legacySettingsKey);
    const std::optional<QByteArray> current = defaults.data(key);
    const std::optional<QByteArray> stored = current ? current : defaults.data(legacyKey);
    if (!stored)
        return;
    QString error;
    const std::optional<LayoutConfig> decoded = decodeLayoutConfig(*stored, &error);
    if (!decoded) {
        keepRejectedSettings(*stored, error);
        return;
    }
    m_config = *decoded;
    // Absent `current` means `stored` came from the legacy key.
    if (!current) {
        defaults.setData(key, *stored);
        defaults.remove(legacyKey);
    }
}

// The ledger's known version is set only for a read or a missing file. For other outcomes it stays
// as it was, and the pending flag makes the first write set the file aside.
std::optional<SceneStore> LayoutManager::loadSceneStore()
{
    const QString path = layoutFilePath();
    const OwnFileRead file = readOwnFile(path, StoredLimits::maxLayoutFileBytes);
    if (file.isRead())
        m_ledger->setKnown(FileVersion::ofContent(file.bytes));
    else if (file.outcome == OwnFileRead::Outcome::missing)
        m_ledger->setKnown(FileVersion::missing());
    // Anything there that is not read must survive the next write: it is set aside first.
    m_rejectedFilePending = file.refused();
    switch (file.outcome) {
    case OwnFileRead::Outcome::read:
        break;
    case OwnFileRead::Outcome::missing:
        return std::nullopt;
    case OwnFileRead::Outcome::tooLarge:
        CLOG_ERROR(QStringLiteral("layout.json 过大（") + QString::number(file.size) + QStringLiteral(" 字节，上限 ")
                   + QString::number(StoredLimits::maxLayoutFileBytes) + QStringLiteral("），未读取"));
        // Integer division in whole MB: for example, a limit of 8388608 bytes reads as 8.
        m_rejectedReason = QStringLiteral("文件过大，超过 ") + QString::number(StoredLimits::maxLayoutFileBytes / (1024 * 1024))
            + QStringLiteral(" MB 的上限");
        return std::nullopt;
    case OwnFileRead::Outcome::notRegular:
        CLOG_ERROR(QStringLiteral("layout.json ") + file.describe() + QStringLiteral("，未读取"));
        m_rejectedReason = QStringLiteral("它不是普通文件");
        return std::nullopt;
    case OwnFileRead::Outcome::unreadable:
        CLOG_ERROR(QStringLiteral("layout.json ") + file.describe() + QStringLiteral("，未读取"));
        m_rejectedReason = systemErrorText(file.error);
        return std::nullopt;
    }
    // The baseline that `giveBackMemoryIfShrunk` compares later writes against.
    m_largestLayoutBytes = file.bytes.size();
    QString error;
    std::optional<SceneStore> store = decodeAcceptedStore(file.bytes, &error);
    // The loaded version is recorded only when the bytes were actually used.
    if (store)
        m_loadedFile = FileVersion::ofContent(file.bytes, FileIdentity::at(path));
    if (!error.isEmpty())
        CLOG_WARN(QStringLiteral("阶段62：layout.json 不是场景集合格式（旧版或损坏），将按旧布局迁移 — ") + error);
    // This overrides the earlier `refused()` value: a file that was read but did not decode must
    // also be set aside.
    m_rejectedFilePending = !store;
    if (!store)
        m_rejectedReason = QStringLiteral("内容不完整或不是布局文件");
    return store;
}

// Returns nothing when nothing is pending. When the file could not be set aside, it returns a
// result with an empty copy and `restorable` false.
std::optional<LayoutManager::RejectedLayout> LayoutManager::setAsideRejectedLayout()
{
    if (!m_rejectedFilePending)
        return std::nullopt;
    RejectedLayout rejected{layoutFilePath(), m_rejectedReason, {}, false};
    setAsideRejectedFile(&rejected.copy);
    // Gone meanwhile: nothing left to tell about.
    if (rejected.copy.isEmpty() && !m_rejectedFilePending)
        return std::nullopt;
    // The restore is offered only where it would work: the copy is asked as a restore asks it,
    // not judged by why the original was refused (unreadable, it may read once set aside).
    rejected.restorable = !rejected.copy.isEmpty() && readRestorableStore(rejected.copy).has_value();
    return rejected;
}

// Repair counts are summed over all scenes against the current grid.
void LayoutManager::applyStore(SceneStore store)
{
    LayoutRepair repair;
    for (TilehallScene& scene : store.scenes)
        repair += repairLayout(scene.layout, pageCapacity());
    if (repair.repeatsDropped > 0)
        CLOG_WARN(QStringLiteral("布局中有重复的应用：已去除 ") + QString::number(repair.repeatsDropped)
                  + QStringLiteral(" 处重复，每个应用留在它第一次出现的位置"));
    if (repair.entriesMoved > 0)
        CLOG_WARN(QStringLiteral("布局中有超出网格容量（每页 ") + QString::number(pageCapacity()) + QStringLiteral(" 个）的页面：")
                  + QString::number(repair.entriesMoved) + QStringLiteral(" 个条目已移到其后的新页"));
    setScenes(store.scenes);
    setCurrentSceneID(store.currentSceneID);
    // The working layout is taken from the store's current scene after the id is set.
    setLayout(store.currentScene().layout);
    // Written back repaired, so the next start does not pay again.
    if (repair.changed())
        save();
}

// When the test variable is set, it overrides the support folder and the folder is created on each
// call. If it is set but empty, `QDir("")` resolves against the working directory.
QString LayoutManager::layoutFilePath() const
{
    const QString testDir = qEnvironmentVariable(testSupportDirVariable);
    if (qEnvironmentVariableIsSet(testSupportDirVariable)) {
        const QString folder = QDir(testDir).filePath(QStringLiteral("Corvanta"));
        QDir().mkpath(folder);
        return QDir(folder).filePath(QStringLiteral("layout.json"));
    }
    const QString folder = AppConstants::resolvedAppSupportDirectory(m_deps.applicationSupportBase);
    return QDir(folder).filePath(QStringLiteral("layout.json"));
}

void LayoutManager::setConfig(const LayoutConfig& config)
{
    // Equal settings emit nothing.
    if (config == m_config)
        return;
    const qsizetype capacity = pageCapacity();
    m_config = config;
    // A smaller grid shows every application at once: its observers find the pages already fitted.
    if (pageCapacity() < capacity)
        fitScenesToCapacity();
    Q_EMIT configChanged();
}

void LayoutManager::keepRejectedSettings(const QByteArray& bytes, const QString& reason)
{
    // Beside the layout file, like its own set-aside copies: the next save replaces the settings.
    const QDir folder = QFileInfo(layoutFilePath()).dir();
    folder.mkpath(QStringLiteral("."));
    // Under a name nothing holds: another copy may set its own aside in the same second.
    QString copy;
    StagedFile staged;
    // The bytes are staged once and then moved under successive fresh names.
    if (staged.write(folder.filePath(QStringLiteral("settings-rejected.json")), bytes)) {
        const QString stamp = freshStamp();
        int code = EEXIST;
        // Tries stop at the first success, after `kFreshNames` names, or at any error other than a
        // taken name (EEXIST).
        for (int n = 1; n <= kFreshNames && code == EEXIST && copy.isEmpty(); ++n) {
            const QString name = freshName(folder.path(), QStringLiteral("settings-rejected"), stamp, n, QStringLiteral(".json"));
            if (staged.putInPlaceIfFree(name, nullptr, &code))
                copy = name;
        }
        // The folder is flushed only after a name was actually taken.
        if (!copy.isEmpty())
            staged.flushFolder();
    }
    if (!copy.isEmpty())
        CLOG_WARN(QStringLiteral("设置无法解码（") + reason + QStringLiteral("），已另存为 ") + copy + QStringLiteral("，改用默认设置"));
    else
        CLOG_ERROR(QStringLiteral("设置无法解码（") + reason + QStringLiteral("），且无法另存，改用默认设置"));
}

// An empty copy with `error` 0 means there was nothing at `path` to set aside.
int LayoutManager::setAsideRejectedFile(QString* setAside)
{
    const QString path = layoutFilePath();
    int error = 0;
    const QString copy = setAsideOwnFile(path, QStringLiteral("layout-rejected"), QStringLiteral(".json"),
                                         StoredLimits::maxLayoutFileBytes, &error);
    if (setAside)
        *setAside = copy;
    if (!copy.isEmpty())
        CLOG_WARN(QStringLiteral("layout.json 未能读取或解析，写入新布局前已另存为 ") + copy);
    else if (error != 0)
        CLOG_ERROR(QStringLiteral("layout.json 未能读取或解析，且无法另存：") + path);
    // Gone meanwhile, or set aside: either way the next write replaces nothing unseen.
    m_rejectedFilePending = copy.isEmpty() && error != 0;
    if (!m_rejectedFilePending)
        m_ledger->setKnown(FileVersion::whatIsAt(path));
    return error;
}

// Copies the working layout into its scene and emits. When no scene has the current id, nothing
// changes and nothing is emitted.
void LayoutManager::syncCurrentSceneLayout()
{
    for (TilehallScene& scene : m_scenes) {
        if (scene.id == m_currentSceneID) {
            scene.layout = m_layout;
            Q_EMIT scenesChanged();
            return;
        }
    }
}

void LayoutManager::rebuildAppLookup()
{
    // Built when next asked for: a layout of many thousands of applications would otherwise be
    // copied into the table at every start and merge, for the few lookups that follow.
    m_appLookup = {};
    m_appLookupStale = true;
}

// `QHash::insert` replaces existing keys, so the order matters. Layout entries override scanned
// apps, and group members override both when ids repeat.
const QHash<QUuid, AppItem>& LayoutManager::appLookup()
{
    if (!m_appLookupStale)
        return m_appLookup;
    m_appLookupStale = false;
    m_appLookup.reserve(m_allScannedApps.size() * 2);
    for (const AppItem& app : m_allScannedApps)
        m_appLookup.insert(app.id, app);
    for (const TilehallPage& page : m_layout.pages) {
        for (const PageEntry& entry : page.entries) {
            if (const AppItem* app = entry.asApp())
                m_appLookup.insert(app->id, *app);
        }
    }
    for (const TilehallPage& page : m_layout.pages) {
        for (const PageEntry& entry : page.entries) {
            if (const AppGroup* group = entry.asGroup()) {
                for (const AppItem& member : group->apps)
                    m_appLookup.insert(member.id, member);
            }
        }
    }
    return m_appLookup;
}

// Held changes set only the pending flag, so any number of them collapse into one later
// announcement.
void LayoutManager::publishLayout()
{
    if (m_holdLayoutPublication)
        m_layoutPublicationPending = true;
    else
        Q_EMIT layoutChanged();
}

void LayoutManager::setLayout(TilehallLayout layout)
{
    m_layout = std::move(layout);
    publishLayout();
}

// Replaces only the pages; the rest of the layout is kept.
void LayoutManager::setPages(QList<TilehallPage> pages)
{
    m_layout.pages = std::move(pages);
    publishLayout();
}

void LayoutManager::setScenes(QList<TilehallScene> scenes)
{
    m_scenes = std::move(scenes);
    Q_EMIT scenesChanged();
}

void LayoutManager::setCurrentSceneID(const QUuid& id)
{
    m_currentSceneID = id;
    Q_EMIT currentSceneIDChanged();
}

// The search keys are marked for a rebuild on the next search.
void LayoutManager::setAllScannedApps(QList<AppItem> apps)
{
    m_allScannedApps = std::move(apps);
    m_searchKeysValid = false;
    Q_EMIT allScannedAppsChanged();
}

// For example, rows 0 and columns 5 give 1 × 5 = 5. The product is taken in `qsizetype` rather
// than `int`.
qsizetype LayoutManager::pageCapacity() const
{
    // The settings decoder accepts any count; a page always holds at least one entry.
    return qsizetype(std::max(1, m_config.rows)) * qsizetype(std::max(1, m_config.columns));
}

} // namespace corvanta
