// The root view: layers, layout pass, background, zoom-and-fade and the change handlers.
#include "Views/TilehallContentView.h"

#include "Models/ColorCodec.h"
#include "Platform/ServerComposition.h"
#include "Services/IconCache.h"
#include "Services/LayoutManager.h"
#include "Support/InteractionManager.h"
#include "Support/LogFormat.h"
#include "Support/Logger.h"
#include "Support/TransitionFPSMeter.h"
#include "Views/CellDrawing.h"
#include "Views/ContentLayers.h"
#include "Views/FolderOverlayHost.h"
#include "Views/GridHosts.h"
#include "Views/LayerTransition.h"
#include "Views/WallpaperBackground.h"

#include <QGraphicsScene>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvanta {
namespace {

// The probe line is written once per process, whatever the number of root views.
std::atomic_bool g_layoutProbeLogged{false};

// The engine's page count is at least 1, even for a layout with no pages.
int clampedPageCount(qsizetype pages)
{
    return int(std::max<qsizetype>(1, pages));
}

// The page ids in layout order; pagesChanged compares these lists to notice pages added, removed
// or reordered.
QList<QUuid> pageIDs(const TilehallLayout& layout)
{
    QList<QUuid> ids;
    ids.reserve(layout.pages.size());
    for (const TilehallPage& page : layout.pages)
        ids.append(page.id);
    return ids;
}

} // namespace

TilehallContentView::Options TilehallContentView::Options::fromEnvironment()
{
    Options options;
    options.layerTransition = LayerTransition::shared().isEnabled();
    options.pagerLayer = PagerOffset::usesNativeHost();
    options.fpsMeter = &TransitionFPSMeter::shared();
    options.serverComposition = ServerComposition::forQtDisplay();
    // Evaluated on each call, so it reports the primary screen of that moment, or nothing when
    // there is none.
    options.mainScreenWidth = []() -> std::optional<double> {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return screen->geometry().width();
        return std::nullopt;
    };
    return options;
}

TilehallContentView::TilehallContentView(LayoutManager& layoutManager, InteractionManager& interactionManager,
    ShortcutManager& shortcutManager, WallpaperStore& wallpaperStore, IconCache& iconCache, Scheduler& scheduler, QGraphicsItem* parent)
    : TilehallContentView(
          layoutManager, interactionManager, shortcutManager, wallpaperStore, iconCache, scheduler, Options::fromEnvironment(), parent)
{
}

TilehallContentView::TilehallContentView(LayoutManager& layoutManager, InteractionManager& interactionManager,
    ShortcutManager& shortcutManager, WallpaperStore& wallpaperStore, IconCache& iconCache, Scheduler& scheduler, Options options,
    QGraphicsItem* parent)
    : QGraphicsObject(parent),
      m_layout(layoutManager),
      m_engine(interactionManager),
      m_shortcuts(shortcutManager),
      m_wallpaperStore(wallpaperStore),
      m_icons(iconCache),
      m_scheduler(scheduler),
      m_options(std::move(options)),
      m_frames(scheduler),
      m_background(new LayerSlot(this)),
      m_mainContent(new LayerSlot(this)),
      m_searchBarArea(new LayerSlot(m_mainContent)),
      m_gridArea(new LayerSlot(m_mainContent)),
      m_pageDotsArea(new LayerSlot(m_mainContent)),
      m_contentScale(scheduler, 1.0, [this](double) { updatePresentation(); }),
      m_rootOpacity(scheduler, 0.0, [this](double) { updatePresentation(); }),
      m_mainContentOpacity(scheduler, 1.0, [this](double value) { m_mainContent->setOpacity(value); }),
      m_searchBarOpacity(scheduler, 1.0, [this](double value) { m_searchBarArea->setOpacity(value); }),
      m_pageDotsOpacity(scheduler, 1.0, [this](double value) { m_pageDotsArea->setOpacity(value); })
{
    // The view itself paints nothing; only its layers do.
    setFlag(ItemHasNoContents);
    m_background->setZValue(0);
    m_mainContent->setZValue(1);
    // m_overlays is indexed by the Overlay values, so these four depths follow the order of that
    // enum; all sit above the main content at 1.
    const double overlayDepths[] = {20, 22, 30, 40};
    for (int i = 0; i < 4; ++i) {
        m_overlays[i] = new LayerSlot(this);
        m_overlays[i]->setZValue(overlayDepths[i]);
    }
    // The ghost and the Dock hint follow the cursor; clicks go through them.
    overlay(Overlay::reorderGhost)->setAcceptedMouseButtons(Qt::NoButton);
    overlay(Overlay::dockDropHint)->setAcceptedMouseButtons(Qt::NoButton);

    // Baselines for pagesChanged and reorderDragChanged, so their first signals compare with the
    // state at construction rather than with nothing.
    m_lastPageIDs = pageIDs(m_layout.layout());
    m_lastDraggedEntryID = m_engine.reorderDraggedEntryID();

    connect(&m_engine, &InteractionManager::isPresentedChanged, this, &TilehallContentView::presentedChanged);
    connect(&m_engine, &InteractionManager::prepareAllPagesRequestedChanged, this, [this] {
        // Only a request being turned on acts; markPagesPrepared is one-way, so a request turned
        // off changes nothing.
        if (m_engine.prepareAllPagesRequested())
            markPagesPrepared();
    });
    connect(&m_engine, &InteractionManager::interactiveProgressChanged, this, [this] {
        // While interactive progress exists it drives the scale directly; when it ends the stored
        // scale is put back to 1 so the view does not jump to a stale value.
        if (!m_engine.interactiveProgress())
            m_contentScale.set(1);
        updatePresentation();
    });
    connect(&m_engine, &InteractionManager::reorderDraggedEntryIDChanged, this, &TilehallContentView::reorderDragChanged);
    connect(&m_layout, &LayoutManager::layoutChanged, this, [this] {
        // The pager is corrected for the new pages before the opened folder is checked for.
        pagesChanged();
        if (missingOpenedGroupID())
            resetFolderState();
    });
    connect(&m_layout, &LayoutManager::currentSceneIDChanged, this, &TilehallContentView::sceneChanged);
    // Results shown are of the applications known now: one found gone leaves them at once.
    connect(&m_layout, &LayoutManager::allScannedAppsChanged, this, [this] {
        if (m_isSearching)
            performSearch();
    });
    connect(&m_layout, &LayoutManager::configChanged, this, [this] {
        // Rows, columns, icon scale and background all come from the config, so both the layout
        // and the background are redone.
        layoutPass();
        updateBackground();
    });

    m_frames.connectOuterFrames(m_engine);
    // The hosts are built from this view after all its layer slots exist.
    m_hosts = new GridHosts(*this);
    m_folderHost = new FolderOverlayHost(*this);
    // The first pass may run with an empty size; the icon cache and the probe log wait for a real
    // size.
    layoutPass();
    updateBackground();
    updatePresentation();
    // false: the chrome's opacities are set at once, without animating, at construction.
    updateChromeVisibility(false);
    // Made straight into a window's content layer, it is on screen already: item changes made
    // while the base item was being built never reached this class.
    if (scene() && isVisible())
        appear();
}

TilehallContentView::~TilehallContentView()
{
    // The grid's views hold frame reports on the registry: they go first, while it still exists.
    delete m_folderHost;
    delete m_hosts;
    // The child list is copied before deleting, and children go here rather than in the base
    // destructor, which runs only after members such as the frame registry are gone.
    const QList<QGraphicsItem*> children = childItems();
    qDeleteAll(children);
}

QGraphicsObject* TilehallContentView::backgroundLayer() const
{
    return m_background;
}

QGraphicsObject* TilehallContentView::mainContent() const
{
    return m_mainContent;
}

LayerSlot* TilehallContentView::overlay(Overlay which) const
{
    return m_overlays[static_cast<int>(which)];
}

GridCellServices TilehallContentView::cellServices()
{
    GridCellServices services;
    services.scheduler = &m_scheduler;
    services.icons = &m_icons;
    services.iconLoads = m_options.iconLoads;
    services.mainThread = m_options.mainThread;
    services.frames = &m_frames;
    // Cells report their frames in this view's coordinates.
    services.frameSpace = this;
    // Cells draw ahead only while the view is not presented.
    services.drawsAhead = [this] { return !m_engine.isPresented(); };
    services.uninstallable = m_options.uninstallable;
    return services;
}

// ---- layout pass ----

void TilehallContentView::setSize(const QSizeF& size)
{
    // An unchanged size skips prepareGeometryChange and the whole layout pass.
    if (size == m_size)
        return;
    prepareGeometryChange();
    m_size = size;
    layoutPass();
}

void TilehallContentView::setGeometry(const QRectF& rect)
{
    setPos(rect.topLeft());
    setSize(rect.size());
}

void TilehallContentView::setFollowsSceneRect(bool follows)
{
    m_followsSceneRect = follows;
    followSceneRect();
}

void TilehallContentView::followSceneRect()
{
    // The previous connection is dropped first, so the view never listens to two scenes, nor twice
    // to one.
    disconnect(m_sceneRectConnection);
    QGraphicsScene* host = scene();
    if (!m_followsSceneRect || !host)
        return;
    // From now on the view's size tracks the scene rectangle; the call below takes its current
    // size at once.
    m_sceneRectConnection = connect(host, &QGraphicsScene::sceneRectChanged, this, [this](const QRectF& rect) { setSize(rect.size()); });
    setSize(host->sceneRect().size());
}

void TilehallContentView::layoutPass()
{
    const LayoutConfig& config = m_layout.config();
    // The label height is rounded up to whole pixels, from the default metrics' label font size.
    m_metrics = GridMetrics(m_size, config.rows, config.columns, config.iconScale, GridMetrics::kPaddingScale,
                            std::ceil(CellDrawing::labelLineHeight(GridMetrics().labelFontSize)));
    m_engine.contentSize = m_size;
    if (!m_size.isEmpty()) {
        // Only a real size is logged, and only once per process.
        logLayoutProbeOnce();
        // Icons are held in memory as large as the cells draw them.
        const double dpr = qGuiApp ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
        // The cache keeps icons at drawn size in device pixels: icon size 60 at ratio 2 gives 120.
        // Without an application object, ratio 1 is used.
        m_icons.setDrawPixels(int(std::ceil(m_metrics.iconSize * dpr)));
    }

    const QRectF bounds(QPointF(0, 0), m_size);
    m_background->setSize(m_size);
    if (m_wallpaper)
        m_wallpaper->setSize(m_size);
    if (m_color)
        m_color->setSize(m_size);

    m_mainContent->setSize(m_size);
    // Scaling about the centre makes the zoom shrink and grow toward the middle of the view.
    m_mainContent->setTransformOriginPoint(bounds.center());
    const GridMetrics& m = m_metrics;
    // The search bar is centred horizontally below its top padding, and the grid starts right
    // under it.
    m_searchBarArea->setPos((m_size.width() - m.searchBarWidth) / 2, m.searchTopPadding);
    m_searchBarArea->setSize({m.searchBarWidth, m.searchBarHeight});
    m_gridArea->setPos(0, m.searchTopPadding + m.searchBarHeight);
    // The grid area is rows × row pitch tall.
    m_gridArea->setSize({m_size.width(), m.rowPitch * double(m.rows)});
    // The page dots sit dotsBottomPadding above the bottom edge.
    m_pageDotsArea->setPos(0, m_size.height() - m.dotsBottomPadding - kPageDotsHeight);
    m_pageDotsArea->setSize({m_size.width(), kPageDotsHeight});
    for (LayerSlot* slot : m_overlays)
        slot->setSize(m_size);
    Q_EMIT metricsChanged();
}

void TilehallContentView::logLayoutProbeOnce()
{
    // exchange returns the earlier value, so only the first caller in the process goes on to log.
    if (g_layoutProbeLogged.exchange(true))
        return;
    const LayoutConfig& config = m_layout.config();
    const QString line = QStringLiteral("阶段63 布局探针：container=") + logNumber(m_size.width()) + QStringLiteral("x")
        + logNumber(m_size.height()) + QStringLiteral(" rows=") + QString::number(config.rows) + QStringLiteral(" cols=")
        + QString::number(config.columns) + QStringLiteral(" iconScale=") + logNumber(config.iconScale) + QStringLiteral(" → marginX=")
        + logNumber(m_metrics.marginX) + QStringLiteral(" colPitch=") + logNumber(m_metrics.columnPitch) + QStringLiteral(" rowPitch=")
        + logNumber(m_metrics.rowPitch) + QStringLiteral(" icon=") + logNumber(m_metrics.iconSize) + QStringLiteral(" labelH=")
        + logNumber(m_metrics.labelHeight);
    Logger::shared().info(line, __FILE__, "logLayoutProbeOnce(metrics:container:rows:columns:iconScale:)", __LINE__);
}

// ---- background ----

void TilehallContentView::updateBackground()
{
    const LayoutConfig& config = m_layout.config();
    // A colour background makes its backdrop on first use and hides the wallpaper; the wallpaper
    // item is kept for a later switch back.
    if (config.backgroundType == BackgroundType::color) {
        if (!m_color)
            m_color = new ColorBackdrop(m_background);
        m_color->setSize(m_size);
        m_color->setColor(colorFromHex(config.backgroundColor));
        m_color->setVisible(true);
        // Hidden, the wallpaper item asks the store for nothing.
        if (m_wallpaper)
            m_wallpaper->setVisible(false);
        return;
    }
    // The blur strength applies only in blur mode; any other picture background is drawn
    // unblurred.
    const double strength = config.backgroundType == BackgroundType::blur ? config.blurStrength : 0.0;
    if (!m_wallpaper) {
        // Made once; later passes only change its blur strength.
        m_wallpaper = new WallpaperBackground(m_wallpaperStore, strength, m_background);
    } else {
        m_wallpaper->setBlurStrength(strength);
    }
    m_wallpaper->setSize(m_size);
    m_wallpaper->setVisible(true);
    if (m_color)
        m_color->setVisible(false);
}

quint64 TilehallContentView::backgroundKey() const
{
    const bool color = m_color && m_color->isVisible();
    const bool wallpaper = m_wallpaper && m_wallpaper->isVisible();
    // The key changes with the size, with which backdrop shows, and with its colour or drawn
    // wallpaper; a hidden backdrop's values are hashed as 0, so they never change the key.
    return qHashMulti(0, m_size.width(), m_size.height(), color, color ? m_color->color().rgba() : 0u, wallpaper,
                      wallpaper ? m_wallpaper->drawnKey() : 0);
}

bool TilehallContentView::backgroundHides(const QRectF& sceneRect) const
{
    const QGraphicsItem* shown = nullptr;
    // A colour counts only when fully opaque; a translucent one lets the window behind show.
    if (m_color && m_color->isVisible() && m_color->color().alpha() == 255)
        shown = m_color;
    else if (m_wallpaper && m_wallpaper->isVisible())
        shown = m_wallpaper; // a gradient under the picture, opaque in every state
    // True only when the shown backdrop is fully opaque on screen, its scene transform is at most
    // a translation, and its scene rectangle covers the whole asked rectangle.
    return shown && shown->effectiveOpacity() >= 1 && shown->sceneTransform().type() <= QTransform::TxTranslate
        && shown->sceneBoundingRect().contains(sceneRect);
}

// ---- zoom and fade ----

double TilehallContentView::presentedOpacity() const
{
    // Interactive progress, while present, decides the opacity in either mode.
    if (const auto progress = m_engine.interactiveProgress())
        return *progress;
    // With layer transitions the view stays opaque; otherwise the animated root opacity is used.
    return m_options.layerTransition ? 1.0 : m_rootOpacity.value();
}

double TilehallContentView::presentedContentScale() const
{
    // Progress 0 gives kHiddenScale and progress 1 gives 1, moving linearly between them.
    if (const auto progress = m_engine.interactiveProgress())
        return kHiddenScale - (kHiddenScale - 1) * *progress;
    return m_options.layerTransition ? 1.0 : m_contentScale.value();
}

void TilehallContentView::updatePresentation()
{
    setOpacity(presentedOpacity());
    m_mainContent->setScale(presentedContentScale());
}

void TilehallContentView::updateChromeVisibility(bool animated)
{
    const auto follow = [animated](ValueAnimator& animator, bool visible) {
        const double target = visible ? 1.0 : 0.0;
        // A target already set is skipped, so a running animation toward it is not restarted.
        if (animator.target() == target)
            return;
        if (animated)
            animator.animate(target, kFolderMotionDuration, folderMotionCurve());
        else
            animator.set(target);
    };
    // The main content and the search bar follow the same visibility, only the page dots their
    // own.
    follow(m_mainContentOpacity, mainContentVisible());
    follow(m_searchBarOpacity, mainContentVisible());
    follow(m_pageDotsOpacity, pageDotsVisible());
    // The search bar stays enabled under an open folder: disabling it would take the keyboard
    // from the field, and typing there searches. Its field refuses the clicks itself.
    m_pageDotsArea->setEnabled(pageDotsTakeClicks());
}

void TilehallContentView::presentedChanged()
{
    const bool presented = m_engine.isPresented();
    const double duration = m_engine.transitionDuration;

    // Page preparation: the other pages are built a moment after the first show.
    if (presented && !m_pagesPrepared && !m_pagePreparation.isActive())
        m_pagePreparation = ScheduledTask(&m_scheduler, m_scheduler.schedule(duration + kPagePreparationDelay, [this] { markPagesPrepared(); }));

    // The preparation is scheduled once: not after pages are prepared, nor while a preparation is
    // pending.
    if (m_options.layerTransition) {
        // The shell animates the window's layers; the view stays at rest.
        m_rootOpacity.set(presented ? 1 : 0);
        m_contentScale.set(1);
        m_engine.suppressTransitionAnimation = false;
    } else {
        // Without layer transitions the opacity animates both ways, with the show or hide curve.
        m_rootOpacity.animate(presented ? 1 : 0, duration, presented ? showCurve() : hideCurve());
        if (m_engine.suppressTransitionAnimation) {
            // A show that continues an interrupted one: carry on from where the content is.
            m_engine.suppressTransitionAnimation = false;
            m_contentScale.animate(1, duration, showCurve());
        } else if (presented) {
            // The scale is put at the hidden scale first so every plain show grows from it.
            m_contentScale.set(kHiddenScale);
            m_contentScale.animate(1, duration, showCurve());
        } else {
            // A hide shrinks from wherever the scale is now.
            m_contentScale.animate(kHiddenScale, duration, hideCurve());
        }
    }

    // Every show starts without an opened folder.
    if (presented) {
        resetFolderState();
        setIsEditingFolderName(false);
    }
}

void TilehallContentView::markPagesPrepared()
{
    // Preparing is one-way; the signal is emitted at most once per view.
    if (m_pagesPrepared)
        return;
    m_pagesPrepared = true;
    Q_EMIT pagesPreparedChanged();
}

bool TilehallContentView::buildsPage(int index) const
{
    // Until pages are prepared only the pager's current page is built.
    return m_pagesPrepared || index == m_engine.pagerOffset().page();
}

// ---- appearance ----

QVariant TilehallContentView::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // A new scene, or none, re-aims the scene-rectangle connection.
    if (change == ItemSceneHasChanged)
        followSceneRect();
    // The view appears when it enters a scene while visible, or becomes visible while in a scene;
    // appear itself runs only once.
    if ((change == ItemSceneHasChanged && value.value<QGraphicsScene*>() && isVisible())
        || (change == ItemVisibleHasChanged && value.toBool() && scene()))
        appear();
    return QGraphicsObject::itemChange(change, value);
}

void TilehallContentView::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    CLOG_INFO(QStringLiteral("TilehallContentView appeared — pages: ") + QString::number(m_layout.layout().pages.size())
        + QStringLiteral(", apps: ") + QString::number(m_layout.allScannedApps().size()));
    syncInteractionManager();
    // Already presented when first shown: the show animation runs from the hidden scale and from
    // the current opacity.
    if (m_engine.isPresented()) {
        m_contentScale.set(kHiddenScale);
        m_contentScale.animate(1, m_engine.transitionDuration, showCurve());
        m_rootOpacity.animate(1, m_engine.transitionDuration, showCurve());
    }
    Q_EMIT appeared();
}

// ---- change handlers ----

void TilehallContentView::pagesChanged()
{
    QList<QUuid> ids = pageIDs(m_layout.layout());
    // Same ids in the same order: the pager is left alone.
    if (ids == m_lastPageIDs)
        return;
    PagerOffset& pager = m_engine.pagerOffset();
    // The id of the page on screen, taken from the old list; an out-of-range page gives a null id.
    const QUuid shown = m_lastPageIDs.value(pager.page());
    m_lastPageIDs = std::move(ids);
    const qsizetype count = m_lastPageIDs.size();
    m_engine.pageCount = clampedPageCount(count);
    // Pages that come or go before the one on screen (a page split for a smaller grid, an emptied
    // page dropped) leave the user looking at the same page.
    const qsizetype at = shown.isNull() ? -1 : m_lastPageIDs.indexOf(shown);
    // Showing page 2 (C) of [A, B, C], a page inserted before it gives [A, X, B, C]: C is found at
    // 3 and the pager moves there. If C went away, the pager moves only when its page is past the
    // new end, to the last page.
    if (at >= 0 && at != pager.page())
        pager.setPage(int(at));
    else if (at < 0 && pager.page() >= count)
        pager.setPage(int(std::max<qsizetype>(0, count - 1)));
}

void TilehallContentView::sceneChanged()
{
    // Another scene starts on its first page, whatever pages it shares with this one.
    m_lastPageIDs.clear();
    m_engine.pageCount = clampedPageCount(m_layout.layout().pages.size());
    m_engine.pagerOffset().setPage(0);
    // The search and any opened folder belong to the previous scene, so both are dropped.
    setSearchText(QString());
    setIsSearching(false);
    resetFolderState();
    setIsEditingFolderName(false);
}

void TilehallContentView::reorderDragChanged()
{
    const std::optional<QUuid> dragged = m_engine.reorderDraggedEntryID();
    // A drag ended only when there was a dragged entry and now there is none; starting a drag or
    // switching entries does nothing.
    const bool dragEnded = m_lastDraggedEntryID.has_value() && !dragged.has_value();
    m_lastDraggedEntryID = dragged;
    // Pages emptied by the drag are removed inside the reorder spring.
    if (dragEnded)
        withReorderSpring([this] { m_layout.removeEmptyPages(); });
}

// ---- state ----

void TilehallContentView::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // Changing the text can change what the chrome shows, so its visibility is animated to match.
    updateChromeVisibility(true);
    Q_EMIT stateChanged();
}

void TilehallContentView::setIsSearching(bool searching)
{
    if (searching == m_isSearching)
        return;
    m_isSearching = searching;
    // Gestures are allowed only while neither a search runs nor a folder is open.
    setGestureFlags(!searching && !m_openedGroupID);
    updateChromeVisibility(true);
    Q_EMIT stateChanged();
}

void TilehallContentView::setOpenedGroupID(std::optional<QUuid> id)
{
    if (id == m_openedGroupID)
        return;
    m_openedGroupID = id;
    setGestureFlags(!m_isSearching && !id);
    // The engine is told the same group, so both sides agree on which folder is open.
    m_engine.setOpenedGroupID(id);
    // Closing a folder ends name editing here; the stateChanged below covers that change too.
    if (!id)
        m_isEditingFolderName = false;
    updateChromeVisibility(true);
    Q_EMIT stateChanged();
    // A folder that is not in the layout cannot stay open.
    if (missingOpenedGroupID())
        resetFolderState();
}

void TilehallContentView::setIsEditingFolderName(bool editing)
{
    if (editing == m_isEditingFolderName)
        return;
    m_isEditingFolderName = editing;
    Q_EMIT stateChanged();
}

void TilehallContentView::setFolderClosing(bool closing)
{
    if (closing == m_folderClosing)
        return;
    m_folderClosing = closing;
    updateChromeVisibility(true);
    Q_EMIT stateChanged();
}

void TilehallContentView::setFolderAnimating(bool animating)
{
    if (animating == m_folderAnimating)
        return;
    m_folderAnimating = animating;
    Q_EMIT stateChanged();
}

void TilehallContentView::setUninstallScanningApp(std::optional<AppItem> app)
{
    if (app == m_uninstallScanningApp)
        return;
    m_uninstallScanningApp = std::move(app);
    Q_EMIT stateChanged();
}

void TilehallContentView::setHasUninstallPlan(bool present)
{
    if (present == m_hasUninstallPlan)
        return;
    m_hasUninstallPlan = present;
    Q_EMIT stateChanged();
}

bool TilehallContentView::isInMotion() const
{
    // A view that is not presented is never reported as moving.
    if (!m_engine.isPresented())
        return false;
    const InteractionManager* folderPager = m_engine.activeFolderPager;
    // The active folder pager counts only when it is another object than the engine, so the engine
    // is not asked twice.
    return m_folderAnimating || m_engine.isInMotion() || (folderPager && folderPager != &m_engine && folderPager->isInMotion());
}

std::optional<QUuid> TilehallContentView::missingOpenedGroupID() const
{
    // An opened group the layout no longer has is returned so callers can close it.
    if (m_openedGroupID && !findGroup(*m_openedGroupID))
        return m_openedGroupID;
    return std::nullopt;
}

std::optional<PageEntry> TilehallContentView::reorderGhostEntry(const QUuid& id) const
{
    // Searches every entry of every page in order and returns the first with the id.
    for (const TilehallPage& page : m_layout.layout().pages) {
        for (const PageEntry& entry : page.entries) {
            if (entry.id() == id)
                return entry;
        }
    }
    return std::nullopt;
}

// ---- frames ----

void TilehallContentView::onIconFrames(const std::optional<QHash<QUuid, QRectF>>& frames, double translation)
{
    // The frames and the strip's shift since their capture are handed to the engine unchanged; the
    // chrome frames take the same path below.
    applyCapturedIconFrames(m_engine, frames, translation);
}

void TilehallContentView::onChromeFrames(const std::optional<QList<QRectF>>& frames, double translation)
{
    applyCapturedChromeFrames(m_engine, frames, translation);
}

} // namespace corvanta
