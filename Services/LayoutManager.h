#pragma once

#include "Models/LayoutConfig.h"
#include "Models/SceneStore.h"
#include "Support/Clock.h"
#include "Support/FileVersion.h"
#include "Support/TaskRunner.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class AwaitableTask;
class LayoutSaveNote;
class LayoutWriteLedger;
struct CutShortWrite;
struct LayoutWriteNote;
class UserDefaults;
struct LayoutWriteRequest;
struct LayoutWriteResult;

// A position in the layout: page (`section`) and entry within the page (`item`).
struct IndexPath {
    qsizetype section = 0;
    qsizetype item = 0;
};

// A failed backup or restore, with the message shown to the user.
struct LayoutFileError {
    QString domain;
    int code = 0;
    QString message;
};

// The one store of the arrangement: the working layout of the current scene, all scenes, the
// settings record and the last application scan. Used on the main thread only; every mutating
// operation ends with a debounced write of the whole state.
class LayoutManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvanta::TilehallLayout layout READ layout NOTIFY layoutChanged)
    Q_PROPERTY(corvanta::LayoutConfig config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(QList<corvanta::TilehallScene> scenes READ scenes NOTIFY scenesChanged)
    Q_PROPERTY(QUuid currentSceneID READ currentSceneID NOTIFY currentSceneIDChanged)
    Q_PROPERTY(QList<corvanta::AppItem> allScannedApps READ allScannedApps NOTIFY allScannedAppsChanged)

public:
    static constexpr char settingsKey[] = "com.corvanta.settings";
    static constexpr char legacySettingsKey[] = "com.verdanza.settings";
    static constexpr char utilitiesFolderEnsuredKey[] = "com.corvanta.systemUtilitiesFolderEnsured";
    static constexpr char testSupportDirVariable[] = "CORVANTA_TEST_SUPPORT_DIR";
    static constexpr double saveDelay = 0.5;

    struct Dependencies {
        Scheduler* scheduler = nullptr;
        UserDefaults* defaults = nullptr;
        // The per-user Application Support folder; the program's own "Corvanta" folder is under it.
        QString applicationSupportBase;
        // The folder of per-language "SystemFolderLocalizations.strings" files naming Utilities.
        QString systemFolderLocalizationsRoot;
        QStringList preferredLanguages;
        // Frees what the program keeps on the same disk only to save time (the icon cache) when
        // the layout's write finds the disk or the quota full; the write is then tried once more.
        std::function<void()> makeRoom;
        // Whether the process is ending; long operations stop at their next item and change
        // nothing. None: never.
        std::function<bool()> endAsked;
        // Gives the memory a far larger layout held back to the system, once the layout written
        // is a fraction of the largest one read or written before (a prune of gone applications).
        std::function<void()> giveBackMemory;
        // Where the layout is written, off the main thread, and how the result comes back to it.
        // None: each write runs at once on the thread that asks for it.
        TaskRunner writer;
        TaskRunner home;
        // While what it gives lives, a write is under way: the process's end waits for it.
        std::function<std::shared_ptr<void>()> holdEnd;
        // The longest a write waits for another copy to let the lock of the layout's writes go.
        int writeLockWaitMilliseconds = 2000;
        // The display this copy serves, named in the notes of its writes, so that a later start can
        // say whose a write cut short was.
        QString seat = {};
    };
    // What the program runs with: the main-thread scheduler, the standard defaults and folders.
    static Dependencies systemDependencies();
    static LayoutManager& shared();

    // Loads the settings and the layout file; never fails.
    explicit LayoutManager(Dependencies dependencies, QObject* parent = nullptr);
    ~LayoutManager() override;

    const TilehallLayout& layout() const { return m_layout; }
    const LayoutConfig& config() const { return m_config; }
    void setConfig(const LayoutConfig& config);
    const QList<TilehallScene>& scenes() const { return m_scenes; }
    QUuid currentSceneID() const { return m_currentSceneID; }
    const QList<AppItem>& allScannedApps() const { return m_allScannedApps; }

    // --- load and save ------------------------------------------------------------------------
    // Asks for a write of the whole state 0.5 s from now, off the main thread; a later call
    // restarts the wait.
    void save();
    // Writes the layout file and the settings at once, on this thread: for the process's end. A
    // write under way is not waited for unless it carries this very state: the state of now goes
    // beside it, and it yields to it whichever finishes first. Before that slow part a note says
    // what the end is writing, so that a later start can tell a write cut short that holds the
    // last change from an earlier one. Only what changed since this copy last read or wrote the
    // file is written, and never over a newer file of another copy.
    void performSave();
    bool hasPendingSave() const;
    QString layoutFilePath() const;

    // A write of the layout cut short (its process ended under it, or hung past its end and has
    // gone since), found beside the file at a start and kept there under a name of its own.
    struct InterruptedWrite {
        // Where it was kept; empty when it could not be (`keepError` says why): it then stays
        // where it was, at `left`, for a later start.
        QString copy;
        QString left;
        int keepError = 0;
        // Whether a restore from `copy` reads it: it is whole.
        bool restorable = false;
        // What it holds, as its writer's note says: the last change that copy made (none came after
        // it), an earlier state of that copy (a change came while it was written), or unknown (no
        // note speaks of it).
        enum class Holds { lastChange, earlierState, unknown };
        Holds holds = Holds::unknown;
        // Which is newer: the kept copy, or the layout file this start loaded (`same`: they hold
        // the same arrangement).
        enum class Newer { kept, loaded, same };
        Newer newer = Newer::kept;
        // Its writer, as its note says (0 and empty when none does): its process, the display it
        // served, and whether that was another display than this copy's (another seat).
        qint64 writer = 0;
        QString seat;
        bool otherSeat = false;
    };
    // The writes cut short found beside the layout file since the last call, each kept. Asked
    // first by the copy that keeps the layout, at its start (a copy that quits at its start leaves
    // them to a start that stays), and again once a copy that held its write until then is gone (one
    // this start took over from while it hung in its end).
    QList<InterruptedWrite> takeInterruptedWrites();

    // The layout file found at start that was not used (unreadable, not a regular file, too large,
    // or not a layout): why, in the user's words, and where it was set aside.
    struct RejectedLayout {
        QString path;
        QString reason;
        // Empty when it could not be set aside: it then stays where it is, and no write replaces it.
        QString copy;
        // Whether a restore from `copy` would bring the arrangement back: it reads and decodes.
        bool restorable = false;
    };
    // Sets that file aside now rather than before the first write, so that the process that owns
    // the layout can say at start what became of the user's arrangement. Nothing when the file was
    // used, missing, or set aside already.
    std::optional<RejectedLayout> setAsideRejectedLayout();

    // --- rescan merge ---------------------------------------------------------------------------
    // Tells whether anything exists at a file path.
    using DiskExistence = std::function<bool(const QString& path)>;
    // What a scan found, off the main thread, for applications it did not list: whether each was
    // on disk, by id, with the location it was looked for at. An application found here at the
    // same location is not asked about again; a layout of many thousands is merged that way
    // without a look-up by path for each.
    struct FoundOnDisk {
        QUrl url;
        bool exists = false;
    };
    using ExistenceByID = QHash<QUuid, FoundOnDisk>;
    void updateScannedApps(const QList<AppItem>& apps, const DiskExistence& diskExistence = {}, const ExistenceByID& found = {});
    // The scenes other than the current one keep only the applications the scan `apps` lists or
    // that are still on disk: a restored backup or a removal while another scene was current
    // leaves none behind. updateScannedApps does this too.
    void dropGoneAppsFromOtherScenes(const QList<AppItem>& apps, const DiskExistence& diskExistence = {},
                                     const ExistenceByID& found = {});
    QString localizedUtilitiesFolderName() const;

    // --- edits ----------------------------------------------------------------------------------
    std::optional<PageEntry> entry(const QUuid& id) const;
    void moveEntry(IndexPath from, IndexPath to);
    std::optional<QUuid> mergeEntries(const QUuid& draggedID, const QUuid& targetID);
    void extractFromGroup(const QUuid& appID, const QUuid& groupID);
    void renameGroup(const QUuid& id, const QString& name);
    // An uninstalled application: out of the scan, the working layout and every other scene.
    void removeApp(const QUuid& id);
    // An application whose bundle was found gone (a launch found nothing there): out of the scan,
    // the working layout and every other scene, wherever its path is held.
    void forgetGoneApp(const AppItem& app);
    // Counts removals; a scan notes it when it starts reading the disk.
    quint64 removalCount() const { return quint64(m_removedPaths.size()); }
    // The bundle paths of the applications removed since `count`, oldest first.
    QStringList removedSince(quint64 count) const { return m_removedPaths.mid(qsizetype(count)); }

    // --- scenes, backup and restore -------------------------------------------------------------
    void switchScene(const QUuid& id);
    QUuid createScene(const std::optional<QString>& name = std::nullopt);
    std::optional<QUuid> duplicateScene(const std::optional<QUuid>& id = std::nullopt);
    void renameScene(const QUuid& id, const QString& name);
    bool deleteScene(const QUuid& id);
    // Both return the error instead of throwing; nothing changes when one is returned.
    std::optional<LayoutFileError> backupLayout(const QString& path);
    std::optional<LayoutFileError> restoreLayout(const QString& path);

    // --- page maintenance, reset and search -----------------------------------------------------
    void removeEmptyPages();
    void compactPages();
    void resetLayout();
    QList<AppItem> searchApps(const QString& query) const;

    // Entries one page holds: rows × columns, each counted as at least 1.
    qsizetype pageCapacity() const;
    // The folder of the system's utility applications: flagged, or carrying the fixed id.
    static bool isUtilitiesFolder(const AppGroup& group);

Q_SIGNALS:
    void layoutChanged();
    void configChanged();
    void scenesChanged();
    void currentSceneIDChanged();
    void allScannedAppsChanged();
    // A write of the layout failed: `folder` is where it was to go, `reason` why, in the user's
    // words. Said at every failed write; the next change tries again.
    void saveFailed(const QString& folder, const QString& reason);
    // Another copy of the program replaced the layout file since this one read it (or held the
    // lock of its writes past the wait: `lockHeld`): this copy's arrangement went to `copy`
    // instead, and so do its later writes.
    void keptAside(const QString& file, const QString& copy, bool lockHeld);
    // No lock of the layout's writes can be had (`problem` says why): another copy's write may
    // meet this one's unguarded but for the look at the file. Said once a run.
    void writesUnguarded(const QString& file, const QString& problem);

private:
    struct UtilitiesFolderPosition {
        qsizetype page;
        qsizetype entry;
        AppGroup folder;
    };

    // One scene "默认" holding `layout`, current.
    static SceneStore singleSceneStore(TilehallLayout layout);
    static TilehallPage newEmptyPage();
    // A scene store whose current id names one of its scenes, else the earlier single-layout
    // form wrapped into one scene; none when the bytes are neither. `storeError` receives the
    // reason the scene-store form did not decode, if it did not.
    static std::optional<SceneStore> decodeAcceptedStore(const QByteArray& bytes, QString* storeError);
    // The scene store a restore from `path` would take, or none with the error it would give.
    static std::optional<SceneStore> readRestorableStore(const QString& path, LayoutFileError* error = nullptr);

    // load and save
    void loadSettings();
    std::optional<SceneStore> loadSceneStore();
    // Sets the rejected layout file aside; the system's error number when it could not be, and
    // where it went in `copy`.
    int setAsideRejectedFile(QString* copy = nullptr);
    // A typed name, trimmed and cut to the stored length (with a log line when cut).
    static QString boundedName(const QString& name);
    // Settings that do not decode are copied beside the layout file and logged before the
    // defaults replace them.
    void keepRejectedSettings(const QByteArray& bytes, const QString& reason);
    void syncCurrentSceneLayout();
    // The save timer's write: handed to the writer; one at a time, the next after it.
    void writeInBackground();
    // The settings written, and the rejected layout file set aside: false when that could not be
    // done and no layout may be written.
    bool prepareWrite();
    LayoutWriteRequest writeRequest(QByteArray bytes = {});
    // Starts a write of the current state on `runner` (none: kept for finishWrite() to run).
    void startWrite(const TaskRunner& runner);
    // Waits for the write under way (running it here if it has not started) and takes its result.
    void finishWrite();
    void takeWriteResult(const LayoutWriteResult& result);
    // Keeps one write cut short under a name of its own, and says what it holds from the notes
    // the copies whose writes were cut short left (`notes`, parsed).
    InterruptedWrite keepInterruptedWrite(const CutShortWrite& write, const QList<LayoutWriteNote>& notes) const;
    // Whether the working state differs from the one the write under way carries.
    bool changedSinceWriting() const;
    // After a write of `layoutBytes`: gives memory back when the layout shrank to a fraction.
    void giveBackMemoryIfShrunk(qsizetype layoutBytes);
    // Marks the table of every known application for a rebuild from the scan and the layout.
    void rebuildAppLookup();
    const QHash<QUuid, AppItem>& appLookup();
    void applyStore(SceneStore store);

    // published state
    // Announces a change of `layout`, or notes it while a merge holds its announcements back.
    void publishLayout();
    void setLayout(TilehallLayout layout);
    void setPages(QList<TilehallPage> pages);
    void setScenes(QList<TilehallScene> scenes);
    void setCurrentSceneID(const QUuid& id);
    void setAllScannedApps(QList<AppItem> apps);

    // merge
    // The merge's steps on the working layout; false, with the layout half merged, when the end
    // was asked for meanwhile.
    bool mergeScan(const QList<AppItem>& apps, const DiskExistence& diskExistence, const ExistenceByID& found);
    // Whether anything is at the application's location: what `found` says for it there, else
    // `diskExistence` (or the file system) asked now.
    static bool isOnDisk(const AppItem& app, const DiskExistence& diskExistence, const ExistenceByID& found);
    bool endAsked() const { return m_deps.endAsked && m_deps.endAsked(); }
    void ensureSystemUtilitiesFolder(QList<AppItem>& newApps);
    std::optional<UtilitiesFolderPosition> findSystemUtilitiesFolder() const;
    void addToLastAvailablePage(const PageEntry& entry, qsizetype capacity);
    void pruneEmptyGroups();
    void dropTrailingEmptyPages();

    // page maintenance
    // A page holding more than the grid shows continues on new pages right after it, as a layout
    // read from a file does; `held` (the entry just dropped or dragged out) keeps its page, and
    // the entry it pushed past the last slot moves on instead. True when anything moved.
    bool fitPagesToCapacity(const std::optional<QUuid>& held = std::nullopt);
    // The same in every scene, after the grid got smaller; saves when anything moved.
    void fitScenesToCapacity();

    // edits
    std::optional<IndexPath> indexOfEntry(const QUuid& id) const;
    void replaceEntry(const QUuid& id, const PageEntry& entry);
    void removeEntryByID(const QUuid& id);
    void dissolveSingleAppGroups();
    // Takes the matching applications out of a layout and tidies it as the working layout is
    // tidied; true when anything went.
    static bool removeFromStoredLayout(TilehallLayout& layout, const std::function<bool(const AppItem&)>& matches);
    // The same in every scene but the current one.
    bool removeFromOtherScenes(const std::function<bool(const AppItem&)>& matches);

    Dependencies m_deps;
    TilehallLayout m_layout;
    LayoutConfig m_config;
    QList<TilehallScene> m_scenes;
    QUuid m_currentSceneID;
    ScheduledTask m_saveTimer;
    // The layout file as this copy last read or wrote it, where it writes instead once another copy
    // replaced it, and the order of its writes; shared with the thread that writes.
    std::shared_ptr<LayoutWriteLedger> m_ledger;
    // The settings as last read or written; empty: never.
    QByteArray m_settingsKept;
    // The write under way, its number, the state it carries and its result, and whether another is
    // wanted after it.
    std::shared_ptr<AwaitableTask> m_write;
    quint64 m_writeNumber = 0;
    SceneStore m_writing;
    std::shared_ptr<LayoutWriteResult> m_writeResult;
    bool m_writeAgain = false;
    // The note of the save under way: a start after a kill learns from it whose the write was and
    // whether a change came after it.
    std::shared_ptr<LayoutSaveNote> m_saveNote;
    // The layout file this copy loaded at its start, if it used one.
    FileVersion m_loadedFile;
    QList<AppItem> m_allScannedApps;
    QHash<QUuid, AppItem> m_appLookup;
    bool m_appLookupStale = true;
    // Every removed application's bundle path, for scans that read the disk before the removal.
    QStringList m_removedPaths;
    // While set, layout changes are noted instead of announced (see publishLayout()).
    bool m_holdLayoutPublication = false;
    bool m_layoutPublicationPending = false;
    // Set when the layout file found at start was not accepted; it is copied aside before the
    // first write replaces it.
    bool m_rejectedFilePending = false;
    // Why the layout file found at start was not used.
    QString m_rejectedReason;
    // The largest layout read or written since memory was last given back, in bytes.
    qsizetype m_largestLayoutBytes = 0;
    // Search keys of `m_allScannedApps` (name, identifier), built on first search after a change.
    mutable QList<std::pair<QString, QString>> m_searchKeys;
    mutable bool m_searchKeysValid = false;
};

} // namespace corvanta
