/*
 * Builds the root view's content items in their areas and keeps them in step with the root view,
 * the layout store and the engine through the connections made in the constructor. The page strip
 * is rebuilt from the layout on each layout, each layout change and, before pages are prepared,
 * each page change. Every page keeps a slot item by id; it gets a grid view only when the root
 * says to build it, and its cells report icon frames into the pager's strip registry. Pages whose
 * slots go hidden are tracked most recent first and lose their drawings to stay within two byte
 * bounds.
 */
#include "Views/GridHosts.h"

#include "Services/LayoutManager.h"
#include "Support/InteractionManager.h"
#include "Support/Logger.h"
#include "Support/TransitionFPSMeter.h"
#include "Views/ComposedPaging.h"
#include "Views/ContentLayers.h"
#include "Views/DockDropHintView.h"
#include "Views/PageIndicator.h"
#include "Views/PagerLayerBox.h"
#include "Views/ReorderGhostHost.h"
#include "Views/SearchResultsView.h"
#include "Views/TilehallContentView.h"
#include "Views/TilehallSearchField.h"

#include <QPainter>

namespace corvanta {

namespace {

// The server is readied once the show's last frame is on screen, so that a flip soon after the
// show pays for none of it, and looked at again past the background's refresh that follows it.
constexpr double kReadyComposedPagingAfterShowEnds = 0.05;
// Seconds. The first delay is added to the transition duration and this one passed as is, both to
// prepareSoon when the overlay is shown.
constexpr double kReadyComposedPagingAgainAfterShow = 1.0;

} // namespace

// The far-page byte bounds start from the options; setFarPagesBytes may change them later. The
// items are made first, then the connections, and layout() and updateSearch() run last so every
// item starts in the current state.
GridHosts::GridHosts(TilehallContentView& root)
    : QObject(&root), m_root(root), m_drawAhead(root.scheduler()), m_farPagesBytes(root.options().farPagesBytes),
      m_farPagesIconBytes(root.options().farPagesIconBytes)
{
    InteractionManager& engine = root.interactionManager();
    PagerOffset& pagerOffset = engine.pagerOffset();

    // ---- search bar ----
    m_searchField = new TilehallSearchField(root.scheduler(), root.searchBarArea());
    // The text is set before the search runs, so the search sees the new text.
    m_searchField->onChange = [this](const QString& text) {
        m_root.setSearchText(text);
        m_root.performSearch();
    };
    m_searchField->onSubmit = [this] { m_root.submitSearch(); };
    m_searchField->onTap = [this] { m_root.interactionManager().shouldCancelClose = true; };
    // The report stays empty until layout() gives it the field's frame.
    m_searchReport = FrameReport(root.frameRegistry(), FrameKind::chrome);

    // ---- paged grid ----
    const auto mode = root.options().pagerLayer ? PagerLayerBox::Mode::layerHosted : PagerLayerBox::Mode::offsetBased;
    m_pager = new PagerLayerBox(pagerOffset, root.scheduler(), mode, root.options().pagerLayer ? root.fpsMeter() : nullptr, root.gridArea());
    m_pager->setFrameSpace(&root);
    m_pager->onScrollBegin = [this] { m_root.markPagesPrepared(); };
    m_pager->onPageChange = [this] { m_root.markPagesPrepared(); };
    // Frames the pager captured of its strip, with the strip's shift at capture, go to the root to
    // apply.
    m_pager->onIconFrames = [this](const std::optional<QHash<QUuid, QRectF>>& frames, double shift) { m_root.onIconFrames(frames, shift); };
    m_pager->onChromeFrames = [this](const std::optional<QList<QRectF>>& frames, double shift) { m_root.onChromeFrames(frames, shift); };
    // The server composes a flip's frames only while nothing else moves over or in the pages.
    m_pager->setServerComposition(root.serverComposition(), [this] {
        const InteractionManager& e = m_root.interactionManager();
        // False while jiggling, dragging, launching, a group is open or results are shown.
        return !e.isJiggleMode() && !e.reorderDraggedEntryID() && !e.launchingAppID() && !m_root.openedGroupID() && !m_root.showsSearchResults();
    });
    if (ComposedPaging* composed = m_pager->composedPaging())
        composed->stillKey = [this] { return m_root.backgroundKey(); };
    // Pages a long jump passes over get a key and a placeholder painter instead of their real
    // content.
    m_pager->setPassingPages({[this](const QGraphicsItem* page) { return passingKey(page); },
        [this](QPainter& painter, const QGraphicsItem* page) { paintPassing(painter, page); }});

    // ---- search results ----
    GridCellServices resultServices = root.cellServices();
    // Result cells report into the root's registry, whereas page cells report into the strip's
    // (rebuildStrip).
    resultServices.frames = &root.frameRegistry();
    m_results = new SearchResultsView(resultServices, root.gridArea());
    m_results->onLaunch = [this](const AppItem& app) { m_root.launchApp(app, QStringLiteral("Search result launched: ") + app.name); };

    // ---- page dots ----
    m_dots = new PageIndicator(root.scheduler(), &root.frameRegistry(), &root, root.pageDotsArea());
    m_dots->onTap = [this](int index) {
        CLOG_INFO(QStringLiteral("Page dot tapped: ") + QString::number(index));
        InteractionManager& e = m_root.interactionManager();
        e.shouldCancelClose = true;
        e.settle(index, QStringLiteral("page dot"));
    };
    m_dots->setCurrentPage(pagerOffset.page());

    // ---- Dock hint ----
    m_dockHint = new DockDropHintView(root.overlay(TilehallContentView::Overlay::dockDropHint));
    // Hidden until updateDockHint finds the cursor over the Dock drop zone.
    m_dockHint->setVisible(false);

    // ---- reorder ghost ----
    m_ghost = new ReorderGhostHost(root.cellServices(), engine, root.overlay(TilehallContentView::Overlay::reorderGhost),
        [this](const QUuid& id) { return m_root.reorderGhostEntry(id); }, [this] { return m_root.metrics(); }, this);

    // The field appears with every show of the overlay. Once the show has played, the server is
    // readied for the first flip.
    connect(&engine, &InteractionManager::isPresentedChanged, this, [this] {
        // Only a show acts; a hide changes nothing here.
        if (!m_root.interactionManager().isPresented())
            return;
        if (m_searchField)
            m_searchField->focusSoon();
        if (ComposedPaging* composed = m_pager->composedPaging())
            composed->prepareSoon({m_root.interactionManager().transitionDuration + kReadyComposedPagingAfterShowEnds,
                                   kReadyComposedPagingAgainAfterShow});
    });
    connect(&root, &TilehallContentView::metricsChanged, this, &GridHosts::layout);
    connect(&root, &TilehallContentView::pagesPreparedChanged, this, [this] { rebuildStrip(false); });
    connect(&root, &TilehallContentView::stateChanged, this, [this] {
        updateSearch();
        updatePageStates();
    });
    connect(&root, &TilehallContentView::searchResultsChanged, this, &GridHosts::updateSearch);
    LayoutManager& store = root.layoutManager();
    // The rebuild animates only when the root is applying a grid change.
    connect(&store, &LayoutManager::layoutChanged, this, [this] { rebuildStrip(m_root.isApplyingGridChange()); });
    connect(&pagerOffset, &PagerOffset::pageChanged, this, [this] {
        if (m_dots)
            m_dots->setCurrentPage(m_root.interactionManager().pagerOffset().page());
        // Before pages are prepared, a page change rebuilds the strip so the new pages get built;
        // afterwards the pages near the new one get their cells ahead of time instead.
        if (!m_root.pagesPrepared())
            rebuildStrip(false);
        else
            makeCellsAheadSoon();
    });
    for (auto signal : {&InteractionManager::isJiggleModeChanged, &InteractionManager::launchingAppIDChanged,
             &InteractionManager::reorderDraggedEntryIDChanged, &InteractionManager::mergeCandidateIDChanged})
        connect(&engine, signal, this, &GridHosts::updatePageStates);
    // Connected after the four above, so updatePageStates has already latched the launch source;
    // noteLaunchSource is a no-op when the id is unchanged. The results see the launch only if it
    // started from them.
    connect(&engine, &InteractionManager::launchingAppIDChanged, this, [this] {
        noteLaunchSource();
        if (m_results)
            m_results->setLaunchingAppID(m_launchFromResults ? m_launchID : std::nullopt);
    });
    for (auto signal : {&InteractionManager::isOverDockDropZoneChanged, &InteractionManager::dockDropAlreadyPresentChanged,
             &InteractionManager::reorderCursorChanged, &InteractionManager::isPresentedChanged})
        connect(&engine, signal, this, &GridHosts::updateDockHint);

    // Sizes everything once at start, since metricsChanged fires only on later changes.
    layout();
    updateSearch();
}

GridHosts::~GridHosts() = default;

void GridHosts::layout()
{
    const QSizeF barSize = m_root.searchBarArea()->size();
    m_searchField->setSize(barSize);
    // The layout frame ignores transition scale, so the field's hit area stays put while the
    // overlay zooms.
    m_searchReport.report(layoutFrame(m_searchField, QRectF(QPointF(0, 0), barSize), &m_root));

    const QSizeF gridSize = m_root.gridArea()->size();
    m_pager->setHeight(gridSize.height());
    m_pager->setPageWidth(gridSize.width());
    m_results->setSize(gridSize);
    m_results->setMetrics(m_root.metrics());

    m_dots->setWidth(m_root.pageDotsArea()->size().width());
    m_dots->reportFrames();
    rebuildStrip(false);
}

void GridHosts::noteDotsRow()
{
    const int count = m_dots->pageCount();
    const double width = m_root.pageDotsArea()->size().width();
    // Returns when neither count nor width changed, or the row has no width or no pages, so each
    // row is logged once.
    if ((count == m_notedDotsCount && width == m_notedDotsWidth) || width <= 0 || count <= 0)
        return;
    m_notedDotsCount = count;
    m_notedDotsWidth = width;
    // Whole points in the overlay window, whose origin is its top left corner.
    const auto centre = [this](int page) {
        // Page dot's hit rectangle, mapped into the root's coordinates and rounded at its centre.
        const QPoint at = layoutFrame(m_dots, m_dots->hitRect(page), &m_root).center().toPoint();
        return QStringLiteral("(") + QString::number(at.x()) + QStringLiteral(", ") + QString::number(at.y()) + QStringLiteral(")");
    };
    CLOG_INFO(QStringLiteral("Page dots: ") + QString::number(count) + QStringLiteral(" pages, ")
              + QString::number(m_dots->shownPages().size()) + QStringLiteral(" shown — first page's dot at ") + centre(0)
              + QStringLiteral(", last page's at ") + centre(count - 1) + QStringLiteral(" in the window"));
}

quint64 GridHosts::passingKey(const QGraphicsItem* page) const
{
    // Key 0 for a page with no entries; otherwise a hash of the entry count, grid metrics and page
    // size, so a change in any of them yields a new key.
    const qsizetype entries = page->data(kEntryCountData).value<qsizetype>();
    if (entries <= 0)
        return 0;
    const GridMetrics& m = m_root.metrics();
    const QSizeF size = page->boundingRect().size();
    return qHashMulti(1, entries, m.columns, m.rows, m.columnPitch, m.rowPitch, m.iconSize, size.width(), size.height());
}

void GridHosts::paintPassing(QPainter& painter, const QGraphicsItem* page) const
{
    // Where the page's grid view stands in its slot (rebuildStrip).
    const GridMetrics& m = m_root.metrics();
    const QSizeF size = page->boundingRect().size();
    // For example 5 columns at pitch 100 make a grid 500 wide; on a page 600 wide the translation
    // is 50.
    const QSizeF grid(m.columnPitch * double(m.columns), m.rowPitch * double(m.rows));
    painter.save();
    // Centres like rebuildStrip centres the view, but from the metrics, as a passed page may have
    // no view.
    painter.translate((size.width() - grid.width()) / 2, (size.height() - grid.height()) / 2);
    TilehallGridView::paintPlaceholders(painter, page->data(kEntryCountData).value<qsizetype>(), m);
    painter.restore();
}

TilehallGridView* GridHosts::pageView(int index) const
{
    // Out of range gives null; an unbuilt slot also gives a null view.
    if (index < 0 || index >= m_pageOrder.size())
        return nullptr;
    return m_slots.value(m_pageOrder.at(index)).view;
}

void GridHosts::wirePage(TilehallGridView* view)
{
    // Launching or opening a group leaves jiggle mode first.
    view->onLaunch = [this](const AppItem& app) {
        InteractionManager& engine = m_root.interactionManager();
        if (engine.isJiggleMode())
            engine.exitJiggleMode();
        m_root.launchApp(app, QStringLiteral("App launched: ") + app.name);
    };
    view->onGroupOpen = [this](const QUuid& id) {
        InteractionManager& engine = m_root.interactionManager();
        if (engine.isJiggleMode())
            engine.exitJiggleMode();
        Logger::shared().info(QStringLiteral("Group opened: ") + id.toString(QUuid::WithoutBraces).toUpper(), __FILE__,
            "pagesContent(metrics:pageWidth:height:)", __LINE__);
        engine.shouldCancelClose = true;
        m_root.openFolder(id, std::nullopt);
    };
    view->onDelete = [this](const AppItem& app) {
        m_root.interactionManager().shouldCancelClose = true;
        m_root.requestDelete(app);
    };
    view->onRenameGroup = [this](const QUuid& id, const QString& name) { m_root.layoutManager().renameGroup(id, name); };
}

void GridHosts::rebuildStrip(bool animated)
{
    const QList<TilehallPage>& pages = m_root.layoutManager().layout().pages;
    const double pageWidth = m_root.gridArea()->size().width();
    const double height = m_root.gridArea()->size().height();
    const GridMetrics& metrics = m_root.metrics();
    // With no pages the strip is still one page wide.
    m_pager->setTotalWidth(pageWidth * double(std::max<qsizetype>(1, pages.size())));
    m_dots->setPageCount(int(std::max<qsizetype>(1, pages.size())));
    noteDotsRow();

    GridCellServices services = m_root.cellServices();
    // Page cells report into the strip's registry in the strip's coordinates, not the root's.
    services.frames = &m_pager->stripFrames();
    services.frameSpace = m_pager->strip();
    services.drawAheadQueue = &m_drawAhead;
    const auto state = TilehallGridView::State::from(m_root.interactionManager(), !m_root.openedGroupID(), m_root.openedGroupID());

    // Slots of pages still present move from m_slots into kept; whatever is left in m_slots
    // afterwards belongs to removed pages.
    QHash<QUuid, PageSlot> kept;
    m_pageOrder.clear();
    for (qsizetype k = 0; k < pages.size(); ++k) {
        const TilehallPage& page = pages.at(k);
        PageSlot slot = m_slots.take(page.id);
        if (!slot.slot) {
            slot.slot = new LayerSlot(m_pager->strip());
            // Hidden until the pager finds it near the page on screen: its cells are made and load
            // their icons only then.
            slot.slot->setVisible(false);
            // Showing or hiding the slot drives the far-page tracking.
            connect(slot.slot, &QGraphicsObject::visibleChanged, this, [this, id = page.id] { pageNearChanged(id); });
        }
        static_cast<LayerSlot*>(slot.slot.data())->setSize({pageWidth, height});
        // Read by passingKey and paintPassing.
        slot.slot->setData(kEntryCountData, page.entries.size());
        // Page k sits at k times the page width.
        slot.slot->setPos(pageWidth * double(k), 0);
        // A page the root does not build loses its view, and with it everything the view held; the
        // QPointer then reads null.
        if (m_root.buildsPage(int(k))) {
            if (!slot.view) {
                slot.view = new TilehallGridView(services, page, metrics, slot.slot);
                wirePage(slot.view);
            } else {
                slot.view->setMetrics(metrics);
                slot.view->setPage(page, animated);
            }
            slot.view->setState(state);
            const QRectF bounds = slot.view->boundingRect();
            slot.view->setPos((pageWidth - bounds.width()) / 2, (height - bounds.height()) / 2);
            // Reported after positioning, so the frames are in the view's new place.
            slot.view->reportFrames();
        } else if (slot.view) {
            delete slot.view;
        }
        m_pageOrder.append(page.id);
        kept.insert(page.id, slot);
    }
    // Deleting a slot item also deletes its child view.
    for (const PageSlot& gone : std::as_const(m_slots))
        delete gone.slot;
    m_slots = kept;
    // Runs after every slot is placed; it may show or hide slots, which calls pageNearChanged.
    m_pager->updateNearPages();
    if (m_root.pagesPrepared())
        makeCellsAheadSoon();
}

void GridHosts::makeCellsAheadSoon()
{
    // Pages two away get their cells once a flip has settled, so the next flip finds them made
    // and only shows them.
    Scheduler& scheduler = m_root.scheduler();
    // For example, on page 3 pages 1 to 5 make their cells; pageView returns null past either end,
    // so edge pages need no check.
    m_cellsAhead = ScheduledTask(&scheduler, scheduler.schedule(kCellsAheadDelay, [this] {
        const int current = m_root.interactionManager().pagerOffset().page();
        for (int k = current - 2; k <= current + 2; ++k) {
            if (TilehallGridView* view = pageView(k))
                view->makeCells();
        }
    }));
}

void GridHosts::pageNearChanged(const QUuid& id)
{
    // Any earlier entry goes first, so a page is listed at most once; it is re-added only if it is
    // now hidden and has a view.
    const PageSlot slot = m_slots.value(id);
    m_farPages.removeIf([&id](const FarPage& far) { return far.id == id; });
    if (!slot.slot || slot.slot->isVisible() || !slot.view)
        return;
    // Most recent first, with the bytes measured as the page went hidden.
    m_farPages.prepend({id, slot.view->heldBytes()});
    keepFarPagesWithinBound();
}

void GridHosts::setFarPagesBytes(qint64 bytes, qint64 iconBytes)
{
    m_farPagesBytes = bytes;
    m_farPagesIconBytes = iconBytes;
    keepFarPagesWithinBound();
}

void GridHosts::keepFarPagesWithinBound()
{
    // Most recent first: all they drew within the first bound, their icons alone within the second.
    qint64 held = 0;
    qint64 heldIcons = 0;
    // With a bound of 100, far pages of 60 then 50 bytes: the first counts 60; the second would
    // reach 110, so it keeps only its icons, is re-measured and counts against the icon bound. An
    // icons-only page over that bound releases everything and leaves the list.
    for (qsizetype i = 0; i < m_farPages.size();) {
        FarPage& far = m_farPages[i];
        const PageSlot slot = m_slots.value(far.id);
        // Entries whose page went away, lost its view or is shown again are dropped without
        // releasing anything.
        if (!slot.view || !slot.slot || slot.slot->isVisible()) {
            m_farPages.removeAt(i);
            continue;
        }
        if (!far.iconsOnly && held + far.bytes > m_farPagesBytes) {
            slot.view->releaseDrawing(TilehallGridView::Keep::icons);
            far.iconsOnly = true;
            far.bytes = slot.view->heldBytes();
        }
        if (far.iconsOnly && heldIcons + far.bytes > m_farPagesIconBytes) {
            slot.view->releaseDrawing(TilehallGridView::Keep::nothing);
            m_farPages.removeAt(i);
            continue;
        }
        (far.iconsOnly ? heldIcons : held) += far.bytes;
        ++i;
    }
}

void GridHosts::noteLaunchSource()
{
    const std::optional<QUuid> launching = m_root.interactionManager().launchingAppID();
    // Unchanged id: the decision taken when the launch began stands.
    if (launching == m_launchID)
        return;
    m_launchID = launching;
    // Decided once per launch: the results may be cleared while the zoom still plays.
    m_launchFromResults = launching && m_root.showsSearchResults();
}

void GridHosts::updatePageStates()
{
    noteLaunchSource();
    auto state = TilehallGridView::State::from(m_root.interactionManager(), !m_root.openedGroupID(), m_root.openedGroupID());
    // A launch from the results is withheld from the grid pages, so only the results cell plays
    // the zoom.
    if (m_launchFromResults)
        state.launchingAppID.reset();
    for (const PageSlot& slot : std::as_const(m_slots)) {
        if (slot.view)
            slot.view->setState(state);
    }
}

void GridHosts::updateSearch()
{
    m_searchField->setText(m_root.searchText());
    m_searchField->setIsSearching(m_root.isSearching());
    m_searchField->setTakesClicks(m_root.searchBarTakesClicks());
    const bool results = m_root.showsSearchResults();
    // The results and the pager are shown alternately; hidden results are emptied.
    m_results->setVisible(results);
    m_pager->setVisible(!results);
    if (results)
        m_results->setResults(m_root.searchResults(), m_root.searchText());
    else
        m_results->setResults({}, QString());
}

void GridHosts::updateDockHint()
{
    const InteractionManager& engine = m_root.interactionManager();
    // A hidden overlay shows no hint, whatever a drag cut short by the hide left behind.
    m_dockHint->setVisible(engine.isOverDockDropZone() && engine.isPresented());
    m_dockHint->setAlreadyInDock(engine.dockDropAlreadyPresent());
    // Follows the cursor within the root's bounds even while hidden, so the hint is already in
    // place when shown.
    m_dockHint->followCursor(engine.reorderCursor(), m_root.boundingRect());
}

} // namespace corvanta
