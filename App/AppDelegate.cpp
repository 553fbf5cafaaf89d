/*
 * Wires the program's long-lived parts together and runs its launch, its periodic check and its
 * ending. The constructor builds the alert gate, the rescan, the overlay presenter, the pinch
 * transition, the settings host, the notifications and the storage alerts, and hands each closures
 * that reach back through a QPointer, so a call that arrives after the delegate is gone does
 * nothing. applicationDidFinishLaunching runs once: it picks the launch mode, checks for another
 * copy unless this process is a successor, takes the layout over, builds the grid window and
 * starts the heartbeat. Alerts from every part go through tell and the AlertGate, so they wait
 * until nothing holds the screen. applicationWillTerminate also runs once, and it saves before it
 * touches the display.
 */
#include "App/AppDelegate.h"

#include "App/AlertGate.h"
#include "App/ColdStartFinish.h"
#include "App/DockHost.h"
#include "App/EndingCopyWait.h"
#include "App/HiddenPrerender.h"
#include "App/MenuBarCoverHost.h"
#include "App/OverlayPresenter.h"
#include "App/OverlayWindowSurfaces.h"
#include "App/PinchTransition.h"
#include "App/PinchWindowSurfaces.h"
#include "App/SettingsWindowHost.h"
#include "App/ShellNotifications.h"
#include "App/SingleInstance.h"
#include "App/StorageProblemAlerts.h"
#include "App/SuccessorHandOver.h"
#include "App/SystemSettingsServices.h"
#include "App/TargetScreens.h"
#include "App/WarmUp.h"
#include "Platform/DockWindows.h"
#include "Platform/EndingWatchdog.h"
#include "Platform/LaunchAtLogin.h"
#include "Platform/MessageBus.h"
#include "Platform/OperatingSystem.h"
#include "Platform/RunningInstances.h"
#include "Platform/SLSMenuBar.h"
#include "Platform/ScreenProvider.h"
#include "Platform/StandardPaths.h"
#include "Platform/UserDefaults.h"
#include "Platform/WindowLevels.h"
#include "Platform/WindowStack.h"
#include "App/DeleteFlowHost.h"
#include "App/ModalAlert.h"
#include "App/QuitKey.h"
#include "Platform/X11DisplayLoss.h"
#include "Services/UninstallManager.h"
#include "Views/CaretBlinkTimeout.h"
#include "Views/DeleteRequestFlow.h"
#include "Services/AppScanner.h"
#include "Services/AppLaunch.h"
#include "Services/ApplicationRescan.h"
#include "Services/IconCache.h"
#include "Services/KeptArrangements.h"
#include "Services/LayoutManager.h"
#include "Services/PinchRecognizer.h"
#include "Services/ShortcutManager.h"
#include "Services/SystemTrackpadPinch.h"
#include "Services/WallpaperStore.h"
#include "Support/BuildInfo.h"
#include "Support/Constants.h"
#include "Support/InteractionManager.h"
#include "Support/LogFormat.h"
#include "Support/Logger.h"
#include "Support/NotificationCenter.h"
#include "Support/QtScheduler.h"
#include "Support/TerminationRequest.h"
#include "Support/TransitionFPSMeter.h"
#include "Views/LayerTransition.h"
#include "Views/MenuBarCoverView.h"
#include "Views/MenuBarCoverWindow.h"
#include "Views/ModalAboveOverlay.h"
#include "Views/LayerItem.h"
#include "Views/TilehallContentView.h"
#include "Views/TilehallInteractionView.h"
#include "Views/TilehallWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>

namespace corvanta {

namespace {

// Gives the hot corner's name for the log line in setupShortcuts; HotCorner::none, and any value
// the switch does not list, falls through to "none".
QString hotCornerName(HotCorner corner)
{
    switch (corner) {
    case HotCorner::topLeft:
        return QStringLiteral("topLeft");
    case HotCorner::topRight:
        return QStringLiteral("topRight");
    case HotCorner::bottomLeft:
        return QStringLiteral("bottomLeft");
    case HotCorner::bottomRight:
        return QStringLiteral("bottomRight");
    case HotCorner::none:
        break;
    }
    return QStringLiteral("none");
}

// Counts the layout's pages for the interaction engine, with a floor of one: a layout with 0 pages
// still reports 1.
int pageCountOf(const LayoutManager& layout)
{
    return std::max(1, int(layout.layout().pages.size()));
}

} // namespace

// Each fact is a closure that is read when the launch asks for it, not a value taken now. The bus
// is left unset, so the constructor falls back to the shared message bus.
AppDelegate::LaunchFacts AppDelegate::LaunchFacts::system()
{
    LaunchFacts facts;
    facts.wasLaunchedAtLogin = [] { return LaunchAtLogin::shared().wasLaunchedAtLogin(); };
    facts.launchedShortlyAfterBoot = [] { return LaunchAtLogin::shared().launchedShortlyAfterBoot(); };
    facts.loginItemEnabled = [] { return LaunchAtLogin::shared().status() == LaunchAtLogin::Status::enabled; };
    facts.claimSession = [] { return sessionLock().claim(); };
    facts.sessionEnding = [] { sessionLock().markEnding(); };
    facts.keepSessionLock = [] { sessionLock().keepInPlace(); };
    facts.otherInstances = [] { return RunningInstances::system().find(RunningInstances::Session::current()).inSession; };
    facts.instancesElsewhere = [] { return RunningInstances::system().find(RunningInstances::Session::current()).elsewhere; };
    return facts;
}

// Uses the system's facts; the other constructor takes facts supplied by the caller.
AppDelegate::AppDelegate(QObject* parent) : AppDelegate(LaunchFacts::system(), parent) {}

// The scanner and the interaction manager are owned here; the scheduler, layout and shortcut
// managers are shared instances. A null bus in the facts means the shared bus.
AppDelegate::AppDelegate(LaunchFacts facts, QObject* parent)
    : QObject(parent),
      m_facts(std::move(facts)),
      m_bus(m_facts.bus ? m_facts.bus : &MessageBus::shared()),
      m_scheduler(QtScheduler::shared()),
      m_layoutManager(LayoutManager::shared()),
      m_shortcutManager(ShortcutManager::shared()),
      m_scanner(std::make_shared<AppScanner>(AppConstants::scanDirectories())),
      m_interactionManager(std::make_unique<InteractionManager>())
{
    // Control-Q ends the program from any of its windows, modal ones included.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new QuitKey({}, this));
    // The caret blink timeout starts from the desktop's settings and is told to follow them.
    m_caretBlink = std::make_unique<CaretBlinkTimeout>(m_scheduler, CaretBlinkTimeout::desktopSettings());
    m_caretBlink->followDesktopSettings();
    m_dockWindows = std::make_unique<X11DockWindowSource>();
    // TargetScreens takes the dock window source by reference, so m_dockWindows has to be built
    // first; the order of these constructions follows what each one takes.
    m_targetScreens = std::make_unique<TargetScreens>(ScreenProvider::shared(), *m_dockWindows, m_scheduler.clock());
    m_coverHost = std::make_unique<MenuBarCoverHost>(SLSMenuBar::shared(), ScreenProvider::shared(), WindowStack::shared());
    m_surfaces = std::make_unique<OverlayWindowSurfaces>(*m_coverHost, LayerTransition::shared(), SLSMenuBar::shared(),
                                                         TransitionFPSMeter::shared());
    m_backdrop = std::make_unique<StoreBackdrop>(WallpaperStore::shared());
    // The window is read through a closure because m_tilehallWindow is only created in
    // setupTilehall; until then the closure returns null.
    m_pinchSurfaces = std::make_unique<PinchWindowSurfaces>([this] { return m_tilehallWindow.get(); }, *m_coverHost, *m_surfaces,
                                                            LayerTransition::shared(), SLSMenuBar::shared());

    AlertGate::Dependencies alerts;
    alerts.scheduler = &m_scheduler;
    // A termination signal not yet handled counts: an alert opened then would only be torn down.
    alerts.isTerminating = [] { return TerminationRequest::isAsked(); };
    // The screen counts as held while the cold-start splash or a show is running, while any modal
    // widget is open, or while the root view is in motion. m_presenter and m_rootView are checked
    // for null because the gate can be asked before they exist: the presenter is built below, and
    // the root view only in setupTilehall.
    alerts.isHeld = [this] {
        return (m_presenter && (m_presenter->isColdStartSplashActive() || m_presenter->isShowInProgress()))
            || QApplication::activeModalWidget() || (m_rootView && m_rootView->isInMotion());
    };
    m_alerts = std::make_unique<AlertGate>(std::move(alerts));

    ApplicationRescan::Dependencies rescan;
    rescan.layoutManager = &m_layoutManager;
    rescan.scanner = m_scanner;
    rescan.clock = &m_scheduler.clock();
    rescan.background = threadPoolRunner();
    // Every closure below that can run later captures this QPointer, so a call after the delegate
    // is destroyed is dropped instead of reaching freed members.
    QPointer<AppDelegate> self(this);
    // Work from the background scan returns as a queued call on this object. Once the delegate is
    // gone, the task is dropped without running.
    rescan.mainThread = [self](Task task) {
        if (self)
            QMetaObject::invokeMethod(self.data(), std::move(task), Qt::QueuedConnection);
    };
    rescan.homeDirectory = StandardPaths::homeDirectory();
    rescan.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
    // Sets the engine's page count straight from the rescan's number, without going through
    // pageCountOf.
    rescan.onPageCount = [self](int pageCount) {
        if (self)
            self->m_interactionManager->pageCount = pageCount;
    };
    // A rescan report is shown as a non-critical alert through tell, so it queues in the gate like
    // every other alert.
    rescan.presentReport = [self](const ApplicationRescan::Report& report) {
        if (self)
            self->tell(report.message, report.informativeText, false);
    };
    // Once apps have been added, the icon cache's disk tier is filled from the layout as it stands
    // now.
    rescan.onAppsAdded = [self] {
        if (self)
            IconCache::shared().fillDiskTier(self->m_layoutManager.layout());
    };
    m_rescan = std::make_unique<ApplicationRescan>(std::move(rescan), this);

    OverlayPresenter::Dependencies deps;
    deps.scheduler = &m_scheduler;
    deps.shortcuts = &m_shortcutManager;
    deps.engine = m_interactionManager.get();
    deps.surfaces = m_surfaces.get();
    deps.backdrop = m_backdrop.get();
    deps.icons.isPrewarmFinished = [] { return IconCache::shared().isPrewarmFinished(); };
    deps.icons.missCount = [] { return IconCache::shared().missCount(); };
    deps.icons.resetMissCount = [] { IconCache::shared().resetMissCount(); };
    // After the delegate is gone, the presenter gets a default LayoutConfig and a default
    // DisplayScreen rather than a crash.
    deps.config = [self] { return self ? self->m_layoutManager.config() : LayoutConfig{}; };
    deps.targetScreen = [self] {
        return self ? self->m_targetScreens->targetScreen(self->m_layoutManager.config().showOnScreen) : DisplayScreen{};
    };
    deps.dockScreenForReopen = [self] { return self ? self->m_targetScreens->dockScreenForReopen() : std::nullopt; };
    deps.baseDuration = [] { return TilehallWindow::transitionDuration(); };
    // Reports the scan as unfinished once the delegate is gone.
    deps.didFinishAppScan = [self] { return self && self->m_rescan->didFinishAppScan(); };
    // The presenter's rescans pass false, which keeps them silent; only the interaction view's
    // rescan asks for a report.
    deps.rescanApps = [self] {
        if (self)
            self->rescanApps(false);
    };
    // m_pinchTransition is checked because the presenter is built before the pinch transition
    // exists.
    deps.hooks.cancelPinchForRegularTransition = [self] {
        if (self && self->m_pinchTransition)
            self->m_pinchTransition->cancelPinchForRegularTransition();
    };
    deps.hooks.isExiting = [self] { return self && self->m_handOver->isExiting(); };
    deps.hooks.cancelPendingSuccession = [self] {
        if (self)
            self->m_handOver->cancelPendingSuccession();
    };
    deps.hooks.handOverToSuccessorAndExit = [self] {
        if (self)
            self->m_handOver->handOverToSuccessorAndExit();
    };
    // Reports that nothing was presented once the delegate is gone.
    deps.hooks.presentAccessibilityGuideIfNeeded = [self] { return self && self->presentAccessibilityGuideIfNeeded(true); };
    deps.hooks.closeSettingsSheet = [self] {
        if (self)
            self->closeSettingsSheet();
    };
    m_presenter = std::make_unique<OverlayPresenter>(std::move(deps));

    // The pinch transition keeps a pointer to the presenter, so it has to be built after it. The
    // layer transition flag is read once, here.
    PinchTransition::Dependencies pinchDeps;
    pinchDeps.presenter = m_presenter.get();
    pinchDeps.shortcuts = &m_shortcutManager;
    pinchDeps.engine = m_interactionManager.get();
    pinchDeps.surfaces = m_pinchSurfaces.get();
    pinchDeps.scheduler = &m_scheduler;
    pinchDeps.layerTransitionEnabled = LayerTransition::shared().isEnabled();
    m_pinchTransition = std::make_unique<PinchTransition>(std::move(pinchDeps));

    SettingsWindowHost::Dependencies settings;
    settings.scheduler = &m_scheduler;
    settings.stack = &WindowStack::shared();
    settings.engine = m_interactionManager.get();
    // The settings window's parent overlay is looked up on every call. It is null before
    // setupTilehall and after the delegate is gone.
    settings.overlay = [self]() -> QWidget* { return self ? self->m_tilehallWindow.get() : nullptr; };
    // The scrim is set only while a cover window exists.
    settings.setCoverScrim = [self](double opacity) {
        if (self && self->m_coverHost->window())
            self->m_coverHost->window()->setModalScrim(opacity);
    };
    // A fresh set of services is built on every call. Its checkRestoredApps runs a silent rescan,
    // guarded by its own QPointer.
    settings.services = [this] {
        SettingsServices services = systemSettingsServices(m_layoutManager, m_shortcutManager);
        QPointer<AppDelegate> self(this);
        services.checkRestoredApps = [self] {
            if (self)
                self->rescanApps(false);
        };
        return services;
    };
    m_settingsHost = std::make_unique<SettingsWindowHost>(std::move(settings));

    ShellNotifications::PinchHooks pinch;
    // isTrusted always answers true here.
    pinch.isTrusted = [] { return true; };
    // The event tap and the sleep/wake observers are installed together, and only when the
    // shortcut manager has a recognizer.
    pinch.installPinchEventTap = [self] {
        if (!self || !self->m_shortcutManager.pinchRecognizer())
            return;
        self->m_shortcutManager.pinchRecognizer()->installPinchEventTap();
        self->m_shortcutManager.pinchRecognizer()->installSleepWakeObservers();
    };
    pinch.startAccessibilityPolling = [self] {
        if (self && self->m_shortcutManager.pinchRecognizer())
            self->m_shortcutManager.pinchRecognizer()->startAccessibilityPolling();
    };
    // Switching pinch off writes the setting as off before the gesture itself is stopped.
    pinch.switchPinchOff = [self] {
        if (!self)
            return;
        self->setPinchSettings(false, TrackpadGesture::off);
        self->m_shortcutManager.stopPinchGesture();
    };
    // The notifications bind to the presenter by reference, so m_presenter must already exist.
    // buildStartupPieces runs after both.
    m_notifications = std::make_unique<ShellNotifications>(NotificationCenter::defaultCenter(), *m_presenter, std::move(pinch), m_bus);
    buildStartupPieces();

    StorageProblemAlerts::Dependencies storage;
    storage.scheduler = &m_scheduler;
    storage.isTerminating = [] { return TerminationRequest::isAsked(); };
    // Storage problems are told as critical alerts; `shown` runs when the alert actually reaches
    // the screen, not when it is queued.
    storage.present = [self](const QString& title, const QString& text, std::function<void()> shown) {
        if (self)
            self->tell(title, text, true, std::move(shown));
    };
    storage.keptArrangementTold = KeptArrangements::markTold;
    m_storageAlerts = std::make_unique<StorageProblemAlerts>(std::move(storage));
}

// The presenter's surfaces are cleared first, so nothing keeps pointing at the window while
// members are torn down.
AppDelegate::~AppDelegate()
{
    // The window goes before the presenter's surfaces that point at it.
    m_surfaces->setWindow(nullptr);
}

// The environment variable is read once per process and cached in a function-local static, so a
// later change to it has no effect. Only the exact value "1" counts.
bool AppDelegate::isSuccessor()
{
    static const bool successor = qEnvironmentVariable("QUORLA_SUCCESSION") == QStringLiteral("1");
    return successor;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // An ending asked for while the process started (a signal not read yet, at the loop's first
    // turn) starts nothing.
    if (m_didFinishLaunching || TerminationRequest::isAsked())
        return;
    // Set before any other step, so a second call returns at once even if this one returns early
    // below.
    m_didFinishLaunching = true;

    // The login mark first of all: it belongs to the launch event and is gone afterwards.
    const bool loginMark = m_facts.wasLaunchedAtLogin && m_facts.wasLaunchedAtLogin();
    // The lines below only write to the log; none of them decides anything.
    CLOG_INFO(QStringLiteral("=== Corvanta starting ==="));
    const QString version = QCoreApplication::applicationVersion();
    CLOG_INFO(QStringLiteral("App version: %1 (build %2)")
                  .arg(version.isEmpty() ? QStringLiteral("?") : version, QString::fromLatin1(buildIdentifier())));
    CLOG_INFO(operatingSystemLine());
    CLOG_INFO(QStringLiteral("阶段67：过渡动画驱动=") + (LayerTransition::shared().isEnabled() ? QStringLiteral("图层 CABasicAnimation（服务端逐帧）")
                                                                                            : QStringLiteral("SwiftUI 隐式动画（withAnimation）")));
    // Three policies reach the log: SLS disabled, available with at most one screen, and
    // everything else.
    SLSMenuBar& menuBar = SLSMenuBar::shared();
    QString menuBarPolicy = QStringLiteral("SLS可用但多屏走遮盖窗");
    if (!menuBar.isEnabled())
        menuBarPolicy = QStringLiteral("顶部遮盖窗+进程常驻");
    else if (menuBar.isAvailable() && ScreenProvider::shared().screens().size() <= 1)
        menuBarPolicy = QStringLiteral("SLS压制+交班退出");
    CLOG_INFO(QStringLiteral("阶段158：菜单栏策略=") + menuBarPolicy);
    const LayoutConfig& config = m_layoutManager.config();
    CLOG_INFO(QStringLiteral("Layout config: rows=%1, cols=%2, iconSize=%3").arg(config.rows).arg(config.columns).arg(logNumber(config.iconSize)));

    // The login item status goes in as the closure itself, not its value, so LaunchSource decides
    // when to read it.
    const LaunchSource source =
        LaunchSource::decide(loginMark, m_facts.launchedShortlyAfterBoot && m_facts.launchedShortlyAfterBoot(), m_facts.loginItemEnabled);
    CLOG_INFO(source.logLine());
    // The mode drives the rest: successor skips the single-instance check, cold adds the cold
    // start and the full warm-up, and login changes the check's argument.
    m_launchMode = launchModeFor(isSuccessor(), source);

    // Only a login launch passes false to ensureSingleInstance; cold and other launches pass true.
    if (m_launchMode != LaunchMode::successor) {
        SingleInstance::Dependencies rule;
        rule.claimSession = m_facts.claimSession;
        // Waits for the copy that is ending to let go, then reports true only if no ending of this
        // process was asked for during the wait.
        rule.waitForAnEnd = [this] {
            EndingCopyWait::Dependencies wait;
            wait.holder = m_facts.claimSession;
            wait.clock = &m_scheduler.clock();
            // What the wait before anything was read took is not waited again.
            wait.waitBegan = &EndingCopyWait::thisStartsWait();
            EndingCopyWait(std::move(wait)).wait();
            return !TerminationRequest::isAsked();
        };
        rule.otherInstances = m_facts.otherInstances;
        rule.instancesElsewhere = m_facts.instancesElsewhere;
        // The request names this session's display: a copy on another display that shares the
        // runtime folder leaves it alone.
        rule.postShowRequest = [this] {
            return m_bus->post(Notifications::tilehallShouldShow,
                               {{QStringLiteral("display"), RunningInstances::Session::current().display}});
        };
        // The pids of the copies that could not be reached are listed in the alert.
        rule.explainUnreachable = [this](const QList<qint64>& pids) { explainUnreachableInstance(pids); };
        // Ending here quits the event loop; applicationWillTerminate still saves nothing, because
        // m_ownsLayout has not been set.
        rule.terminate = [] { QCoreApplication::quit(); };
        // Records the pid of the holder this copy took the session over from.
        rule.tookOver = [this](qint64 holder) { m_tookOverFrom = holder; };
        // A copy that quits here has only read the layout: it writes nothing on its way out.
        if (!SingleInstance(std::move(rule)).ensureSingleInstance(m_launchMode != LaunchMode::login))
            return;
    }
    // saveAtTheEnd writes only while this is set, so a copy that returned above never writes the
    // layout.
    m_ownsLayout = true;
    takeSessionLockOver();
    // From here on the layout and the settings are this process's: what cannot be kept is told.
    connect(&m_layoutManager, &LayoutManager::saveFailed, m_storageAlerts.get(), &StorageProblemAlerts::layoutNotSaved);
    connect(&m_layoutManager, &LayoutManager::keptAside, m_storageAlerts.get(), &StorageProblemAlerts::layoutKeptAside);
    connect(&m_layoutManager, &LayoutManager::writesUnguarded, m_storageAlerts.get(), &StorageProblemAlerts::layoutWritesUnguarded);
    // A stored layout that could not be read is set aside and told, with its path, the reason, the
    // copy and whether it can be restored.
    if (const auto rejected = m_layoutManager.setAsideRejectedLayout())
        m_storageAlerts->layoutNotRead(rejected->path, rejected->reason, rejected->copy, rejected->restorable);
    tellInterruptedWrites();
    // Kept aside by a copy that ended before it could tell (this one or the other seat's).
    const QString layoutFile = m_layoutManager.layoutFilePath();
    // Looks in the layout file's folder for arrangements kept aside but never told, and tells
    // them.
    m_storageAlerts->earlierArrangementsKeptAside(layoutFile, KeptArrangements::untold(QFileInfo(layoutFile).absolutePath()));
    QPointer<StorageProblemAlerts> alerts(m_storageAlerts.get());
    // The settings store can report problems at any later time, so the callback holds the storage
    // alerts through a QPointer and ignores reports once they are gone.
    UserDefaults::standard().setOnKeepingProblem([alerts] {
        if (!alerts)
            return;
        // A file or lock set aside leaves the settings kept: that is not told as a failed save.
        const UserDefaults& settings = UserDefaults::standard();
        // keepsChanges separates a refused settings file, where changes are still kept, from
        // settings that are not kept at all.
        if (settings.keepsChanges())
            alerts->settingsFileRefused(settings.keepingProblem());
        else
            alerts->settingsNotKept(settings.keepingProblem());
    });
    // For a cold launch the cold start begins before the window exists; setupFinished follows once
    // setup is done.
    if (m_launchMode == LaunchMode::cold)
        m_coldStart->begin();

    // Icons are prewarmed from the layout before setupTilehall builds the views that draw them.
    IconCache::shared().prewarm(m_layoutManager.layout());
    WallpaperStore::shared().startObservingWallpaperChanges();
    // setupTilehall comes first: it creates the window, gives the engine its overlay window and
    // builds the root view, all of which the following steps use.
    setupTilehall();
    setupShortcuts();
    m_interactionManager->installMouseMonitor();
    followEngine();
    // A plain colour background needs no wallpaper, so none is restored for it.
    if (m_layoutManager.config().backgroundType != BackgroundType::color)
        WallpaperStore::shared().restoreLatestForLaunch();
    if (m_launchMode == LaunchMode::cold) {
        m_warmUp->warmUpInBackground(true);
        m_coldStart->setupFinished();
    } else {
        // A login or successor start re-applies the take-over of the system's pinch the user agreed to.
        const TrackpadGesture gesture = m_layoutManager.config().trackpadGesture;
        // The take-over is applied only when a gesture is chosen and the stored flag for having
        // asked about the four-finger pinch is true.
        if (gesture != TrackpadGesture::off && UserDefaults::standard().boolValue(QString::fromLatin1(didAskFourFingerPinchTakeoverKey)))
            SystemTrackpadPinch::shared().applyExclusiveTakeover(gesture);
        m_warmUp->warmUpInBackground(false);
        // What the short warm-up left (the other pages, the scan's result) is drawn hidden soon.
        hiddenContentChanged();
    }
    m_notifications->subscribeAccessibilityAnswers();
    // A successor leaves the launch-at-login config as it is.
    if (m_launchMode != LaunchMode::successor)
        syncLaunchAtLoginConfig();
    // The heartbeat starts last, once everything it reads exists.
    startHeartbeat();
}

// The closure copies the texts, so the caller's strings may go away while the alert waits in the
// gate. `shown` runs just before the alert opens.
void AppDelegate::tell(const QString& message, const QString& informativeText, bool critical, std::function<void()> shown)
{
    // The window is looked up when the alert shows: it may come or go while the alert waits.
    QPointer<AppDelegate> self(this);
    m_alerts->post([self, message, informativeText, critical, shown = std::move(shown)] {
        if (shown)
            shown();
        runSimpleAlertAboveTilehall(message, informativeText, critical, self ? self->m_tilehallWindow.get() : nullptr);
    });
}

// Lists the pids the request could not reach, joined into one line, along with the configured
// shortcut key.
void AppDelegate::explainUnreachableInstance(const QList<qint64>& pids)
{
    QStringList numbers;
    for (const qint64 pid : pids)
        numbers << QString::number(pid);
    // Told before any window of this copy exists, and before it quits: nothing holds the screen.
    tell(QStringLiteral("Corvanta 已在运行"),
         QStringLiteral("本会话中已有 Corvanta 在运行（进程 ") + numbers.join(QStringLiteral("、"))
             + QStringLiteral("），但这次打开的请求无法送达它，所以没有再开一个。\n\n请用快捷键 ")
             + m_layoutManager.config().shortcutKey
             + QStringLiteral(" 打开它；如果它没有响应，请先结束该进程，再重新打开 Corvanta。"),
         false);
}

// Needs m_tilehallWindow, whose content layer becomes the view's parent, so it runs only from
// setupTilehall after the window is made.
void AppDelegate::buildRootView()
{
    // The grid's root view lives in the window's content layer for the life of the process and
    // keeps itself at the window's size.
    QPointer<AppDelegate> self(this);
    TilehallContentView::Options options = TilehallContentView::Options::fromEnvironment();
    // Whether an app can be uninstalled is left to the shared UninstallManager.
    options.uninstallable = [](const AppItem& app) { return UninstallManager::shared().acceptsForUninstall(app); };
    // An icon that reaches a cell while the overlay is hidden is drawn hidden as well.
    options.mainThread = [home = options.mainThread, self](Task task) {
        home([task = std::move(task), self] {
            task();
            if (self)
                self->hiddenContentChanged();
        });
    };
    // m_rootView keeps a non-owning pointer; the view is created with the content layer as its
    // parent.
    auto* root = new TilehallContentView(m_layoutManager, *m_interactionManager, m_shortcutManager, WallpaperStore::shared(),
                                         IconCache::shared(), m_scheduler, std::move(options), m_tilehallWindow->contentLayer());
    root->setFollowsSceneRect(true);
    m_rootView = root;
    // The still-cover test answers false once the root view is gone.
    m_tilehallWindow->setStillCover([root = QPointer<TilehallContentView>(root)](const QRectF& rect) { return root && root->backgroundHides(rect); });
    // The delete flow queues its alerts through the same gate, so its dialogs wait behind other
    // alerts and the other way round.
    m_deleteFlow = makeDeleteRequestFlow(*root, *m_interactionManager, UninstallManager::shared(), *m_alerts,
                                         [self] { return self ? self->m_tilehallWindow.get() : nullptr; });
    // Captures the raw flow pointer; the flow is owned by m_deleteFlow for as long as the delegate
    // lives.
    root->onDeleteRequest = [flow = m_deleteFlow.get()](const AppItem& app) { flow->requestDelete(app); };
    // For an app that is not found, a silent rescan starts before the critical alert is queued, so
    // the grid can drop the app without waiting for the alert.
    root->onLaunchFailed = [self](const AppItem& app, const LaunchError& error) {
        if (!self)
            return;
        // An application that has gone leaves the grid at once, as at the next show.
        if (error.reason == LaunchError::Reason::notFound)
            self->rescanApps(false);
        const LaunchFailureAlert alert = launchFailureAlert(app, error);
        self->tell(alert.message, alert.informativeText, true);
    };
}

// The dock host installs itself on the engine, the root view and the window, so it has to run
// after buildRootView.
void AppDelegate::setupInteractionView()
{
    DockHost::Dependencies dock;
    dock.scheduler = &m_scheduler;
    dock.screens = &ScreenProvider::shared();
    dock.dockWindows = m_dockWindows.get();
    // The dock host asks the presenter which screen the overlay is on each time it needs it.
    dock.overlayScreen = [this] { return m_presenter->tilehallScreen(); };
    m_dockHost = std::make_unique<DockHost>(std::move(dock));
    m_dockHost->install(*m_interactionManager, *m_rootView, *m_tilehallWindow);

    m_interactionView = std::make_unique<TilehallInteractionView>(*m_tilehallWindow);
    m_interactionView->interactionManager = m_interactionManager.get();
    m_interactionView->layoutManager = &m_layoutManager;
    QPointer<AppDelegate> self(this);
    m_interactionView->onOpenSettings = [self] {
        if (self)
            self->openSettings();
    };
    // This rescan passes true, which shows a report; the other rescans pass false.
    m_interactionView->onRescan = [self] {
        if (self)
            self->rescanApps(true);
    };
}

// One screen is chosen from config.showOnScreen, and the window, the presenter and the wallpaper
// store are all given that same screen.
void AppDelegate::setupTilehall()
{
    CLOG_INFO(QStringLiteral("Setting up tilehall window..."));
    const DisplayScreen screen = m_targetScreens->targetScreen(m_layoutManager.config().showOnScreen);
    CLOG_INFO(QStringLiteral("Target screen: ") + describeRect(screen.frame));

    m_tilehallWindow = std::make_unique<TilehallWindow>(screen);
    m_presenter->setTilehallScreen(screen);
    WallpaperStore::shared().setScreen(screen.frame);

    InteractionManager& engine = *m_interactionManager;
    QPointer<AppDelegate> self(this);
    // Closing from the engine hides the grid through the presenter.
    engine.onClose = [self] {
        if (self)
            self->m_presenter->hideTilehall();
    };
    engine.screenWidth = screen.frame.width();
    // The engine gets its screen width and page count before any view is built.
    engine.pageCount = pageCountOf(m_layoutManager);
    // Each layout change recomputes the page count, trims the icon disk tier to the new layout and
    // marks the hidden render as changed.
    connect(&m_layoutManager, &LayoutManager::layoutChanged, this, [this] {
        m_interactionManager->pageCount = pageCountOf(m_layoutManager);
        IconCache::shared().fitDiskTier(m_layoutManager.layout());
        hiddenContentChanged();
    });

    // Order matters: the root view, then the interaction view and dock host that need it, and only
    // then is the engine and the surfaces given the window.
    buildRootView();
    setupInteractionView();
    // Escape counts as unhandled when the delegate is gone or the engine has no onEscape handler.
    m_tilehallWindow->setEscapeHandler([self] { return self && self->m_interactionManager->onEscape && self->m_interactionManager->onEscape(); });
    engine.setOverlayWindow(m_tilehallWindow->windowHandle());
    m_surfaces->setWindow(m_tilehallWindow.get());

    // The configure step runs for each cover the host builds, copying the current config and
    // engine state into it.
    m_coverHost->setConfigure([self](MenuBarCoverWindow& cover) {
        if (self)
            self->configureCover(cover);
    });
    // This handler and the engine handlers below look the cover up when their signal fires and do
    // nothing while there is none.
    connect(&WallpaperStore::shared(), &WallpaperStore::blurredImageChanged, this, [this] {
        if (MenuBarCoverWindow* cover = m_coverHost->window())
            cover->coverView()->update();
        hiddenContentChanged();
    });
    connect(&engine, &InteractionManager::isPresentedChanged, this, [this] {
        if (MenuBarCoverWindow* cover = m_coverHost->window())
            cover->coverView()->setPresented(m_interactionManager->isPresented());
    });
    connect(&engine, &InteractionManager::interactiveProgressChanged, this, [this] {
        if (MenuBarCoverWindow* cover = m_coverHost->window())
            cover->coverView()->setInteractiveProgress(m_interactionManager->interactiveProgress());
    });
    m_coverHost->setWallpaperStore(&WallpaperStore::shared());
    m_coverHost->setModalScrimOpacitySource([self] { return self ? self->m_interactionManager->modalScrimOpacity() : 0.0; });
    // Builds the cover for the chosen screen only after its configure step, wallpaper store and
    // scrim source are set.
    m_coverHost->rebuild(screen);
    CLOG_INFO(QStringLiteral("Tilehall window created (hidden until shown)"));

    // Overlay requests are subscribed only now that the window and presenter are ready to show.
    m_notifications->subscribeOverlayRequests();
    connect(&ScreenProvider::shared(), &ScreenProvider::screensChanged, this, &AppDelegate::screenParametersChanged);
    connect(&engine, &InteractionManager::modalScrimOpacityChanged, this, [this] {
        if (MenuBarCoverWindow* cover = m_coverHost->window())
            cover->setModalScrim(m_interactionManager->modalScrimOpacity());
    });
}

// Calls made before m_hiddenPrerender exists are dropped.
void AppDelegate::hiddenContentChanged()
{
    if (m_hiddenPrerender)
        m_hiddenPrerender->contentChanged();
}

// Brings a newly built cover up to the present: the background from the config, the transition
// mode, the pinch progress and whether the grid is presented.
void AppDelegate::configureCover(MenuBarCoverWindow& cover)
{
    const LayoutConfig& config = m_layoutManager.config();
    MenuBarCoverView* view = cover.coverView();
    view->setBackground(config.backgroundType, config.blurStrength, config.backgroundColor);
    view->setLayerTransitionEnabled(LayerTransition::shared().isEnabled());
    view->setInteractiveProgress(m_interactionManager->interactiveProgress());
    view->setPresented(m_interactionManager->isPresented());
}

// First, a screen that keeps its name but changes its frame gets the windows, the presenter, the
// engine's width and the cover moved to the new frame, whether or not the grid is shown. The rest
// runs only while the grid is visible: it takes the same-named screen, or the target screen if
// that one has gone, and rebuilds the cover there.
void AppDelegate::screenParametersChanged()
{
    m_targetScreens->invalidate();
    CLOG_INFO(QStringLiteral("显示器配置变化 — Dock 屏幕缓存作废"));
    // A resolution change keeps the screen's name: the windows follow its new frame at once, shown
    // or not, since the next show on the same screen does not move them.
    if (const auto& current = m_presenter->tilehallScreen()) {
        const auto now = ScreenProvider::shared().screenNamed(current->name);
        if (now && now->frame != current->frame) {
            m_surfaces->fitWindowToScreen(*now);
            m_presenter->setTilehallScreen(*now);
            m_interactionManager->screenWidth = now->frame.width();
            m_coverHost->rebuild(*now);
        }
    }
    if (!m_shortcutManager.isTilehallVisible())
        return;
    std::optional<DisplayScreen> screen;
    if (const auto& current = m_presenter->tilehallScreen())
        screen = ScreenProvider::shared().screenNamed(current->name);
    if (!screen)
        screen = m_targetScreens->targetScreen(m_layoutManager.config().showOnScreen);
    const qsizetype screens = ScreenProvider::shared().screens().size();
    SLSMenuBar& menuBar = SLSMenuBar::shared();
    // With more than one screen the menu bar is restored. For example, going from one screen to
    // two while the grid is shown restores the bar, then rebuilds the cover and orders it front.
    if (screens > 1)
        menuBar.restore();
    m_coverHost->rebuild(*screen);
    if (m_presenter->overlayOnScreen()) {
        if (MenuBarCoverWindow* cover = m_coverHost->window())
            cover->orderFront();
        // The menu bar is hidden again only when SLS is available, there is at most one screen,
        // and the overlay is on screen.
        if (menuBar.isAvailable() && screens <= 1)
            menuBar.hide();
    }
}

// The toggle shortcut is always registered, the hot corner monitor only for a corner other than
// none, and the pinch callbacks forward to the pinch transition.
void AppDelegate::setupShortcuts()
{
    const LayoutConfig& config = m_layoutManager.config();
    CLOG_INFO(QStringLiteral("Setting up shortcuts: key=") + config.shortcutKey);
    QPointer<AppDelegate> self(this);
    m_shortcutManager.onToggle = [self] {
        if (!self)
            return;
        CLOG_INFO(QStringLiteral("Shortcut triggered — toggling tilehall"));
        self->m_presenter->toggleTilehall();
    };
    m_shortcutManager.registerShortcut(config.shortcutKey);
    if (config.hotCorner != HotCorner::none) {
        CLOG_INFO(QStringLiteral("Setting up hot corner: ") + hotCornerName(config.hotCorner));
        m_shortcutManager.startHotCornerMonitor(config.hotCorner);
    }
    m_shortcutManager.onPinchBegin = [self](PinchGestureDirection direction) {
        if (self)
            self->m_pinchTransition->beginInteractivePinchTransition(direction);
    };
    m_shortcutManager.onPinchProgress = [self](double progress) {
        if (self)
            self->m_pinchTransition->handleProgress(progress);
    };
    m_shortcutManager.onPinchSettle = [self](bool commit) {
        if (self)
            self->m_pinchTransition->settleInteractivePinchTransition(commit);
    };
    const bool agreed = UserDefaults::standard().boolValue(QString::fromLatin1(didAskFourFingerPinchTakeoverKey));
    // The pinch is set up with the take-over only when a gesture is chosen and the stored flag for
    // having asked is true.
    m_shortcutManager.setupPinchGesture(config.trackpadGesture, config.trackpadGesture != TrackpadGesture::off && agreed);
}

// Pinch progress is handed to the presenter together with the time it was read, so it can pick up
// from an interactive pinch.
void AppDelegate::followEngine()
{
    InteractionManager& engine = *m_interactionManager;
    connect(&engine, &InteractionManager::interactiveProgressChanged, this, [this] {
        if (const auto progress = m_interactionManager->interactiveProgress())
            m_presenter->setPinchHandoff(float(*progress), m_scheduler.now());
    });
    QPointer<AppDelegate> self(this);
    engine.pagerOffset().onMotionChange = [self](bool moving) {
        if (!self || !self->m_tilehallWindow)
            return;
        // m_isScrollProbing makes sure there is one meter start per motion and one stop after it
        // ends, however many motion reports arrive in between.
        if (moving && !self->m_isScrollProbing) {
            self->m_isScrollProbing = true;
            TransitionFPSMeter::shared().start(QStringLiteral("scroll"), self->m_tilehallWindow.get(), 3.0, TimingCurve::linear());
        } else if (!moving && self->m_isScrollProbing) {
            self->m_isScrollProbing = false;
            TransitionFPSMeter::shared().stopAfter(0.45);
        }
    };
}

// The rescan and settings calls below pass straight through to their owners.
void AppDelegate::rescanApps(bool report)
{
    m_rescan->rescanApps(report);
}

void AppDelegate::openSettings()
{
    m_settingsHost->openSettings();
}

void AppDelegate::closeSettingsSheet()
{
    m_settingsHost->closeSettingsSheet();
}

// The system's login item status wins. For example, config true with the login item disabled sets
// the config to false and saves it; equal values return without writing.
void AppDelegate::syncLaunchAtLoginConfig()
{
    const bool system = m_facts.loginItemEnabled && m_facts.loginItemEnabled();
    LayoutConfig config = m_layoutManager.config();
    if (system == config.launchAtLogin)
        return;
    CLOG_INFO(QStringLiteral("阶段29：自启动状态同步 — 配置 %1 → 系统真实值 %2").arg(logBool(config.launchAtLogin), logBool(system)));
    config.launchAtLogin = system;
    m_layoutManager.setConfig(config);
    m_layoutManager.save();
}

// Repeats every heartbeatInterval until applicationWillTerminate cancels it.
void AppDelegate::startHeartbeat()
{
    QPointer<AppDelegate> self(this);
    m_heartbeat = ScheduledTask(&m_scheduler, m_scheduler.scheduleRepeating(heartbeatInterval, [self] {
        if (self)
            self->heartbeatTick();
    }));
}

// Each tick keeps the session lock in place, then restores a menu bar that is still hidden by this
// process while the grid is not visible, then logs the counts.
void AppDelegate::heartbeatTick()
{
    if (m_facts.keepSessionLock)
        m_facts.keepSessionLock();
    SLSMenuBar& menuBar = SLSMenuBar::shared();
    if (!m_shortcutManager.isTilehallVisible() && menuBar.isHiddenByUs()) {
        CLOG_WARN(QStringLiteral("阶段69：瓦厅不可见但菜单栏仍被压掉 — 心跳兜底还原"));
        menuBar.restore();
    }
    CLOG_INFO(QStringLiteral("HEARTBEAT — isVisible=%1, apps=%2, pages=%3")
                  .arg(logBool(m_shortcutManager.isTilehallVisible()))
                  .arg(m_layoutManager.allScannedApps().size())
                  .arg(m_layoutManager.layout().pages.size()));
}

// Runs once. The ending is marked first, so a new start waits for this ending instead of asking
// this copy for the grid.
void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    // First of all: a start from now on waits for this end instead of asking for the grid.
    if (m_facts.sessionEnding)
        m_facts.sessionEnding();
    // The presenter and any pending succession are stopped before the heartbeat, so nothing starts
    // a new show or hand-over during the ending.
    m_presenter->setQuitting();
    m_handOver->cancelPendingSuccession();
    CLOG_INFO(QStringLiteral("=== Corvanta terminating ==="));
    m_heartbeat.cancel();
    // A scan on the thread pool must not outlive what it reads once the process ends.
    m_rescan->cancel();
    // Saved before anything that needs the display: a server that stopped answering holds the
    // steps below until the end is forced, and then nothing more is written.
    saveAtTheEnd();
    // Without a display there are no windows to order out; touching them could only crash.
    if (!X11DisplayLoss::isLost()) {
        m_presenter->orderOverlayOut();
        SLSMenuBar::shared().restore();
    }
    // The shortcut, the hot corner and the pinch are stopped whether or not the display was lost.
    m_shortcutManager.unregisterShortcut();
    m_shortcutManager.stopHotCornerMonitor();
    m_shortcutManager.stopPinchGesture();
    // What the steps above changed still reaches the file.
    if (m_layoutManager.hasPendingSave())
        saveAtTheEnd();
    // The bus is closed and the log flushed last, after the final save.
    m_bus->close();
    Logger::shared().flushBeforeExit();
}

// Writes only when this process took the layout over. The watchdog's Saving marker stays alive for
// exactly the length of performSave.
void AppDelegate::saveAtTheEnd()
{
    if (!m_ownsLayout)
        return;
    const EndingWatchdog::Saving saving;
    m_layoutManager.performSave();
}

// Reopen is decided by the presenter.
bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    return m_presenter->applicationShouldHandleReopen(hasVisibleWindows);
}

// Becoming active or inactive is only logged.
void AppDelegate::applicationDidBecomeActive()
{
    CLOG_INFO(QStringLiteral("applicationDidBecomeActive"));
}

void AppDelegate::applicationDidResignActive()
{
    CLOG_INFO(QStringLiteral("applicationDidResignActive"));
}

} // namespace corvanta
