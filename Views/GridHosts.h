#pragma once

#include "Views/DockDropHintView.h"
#include "Views/DrawAheadQueue.h"
#include "Views/FrameRegistry.h"
#include "Views/GridCellServices.h"
#include "Views/PageIndicator.h"
#include "Views/PagerLayerBox.h"
#include "Views/SearchResultsView.h"
#include "Views/TilehallGridView.h"
#include "Views/TilehallSearchField.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace corvanta {

class ReorderGhostHost;
class TilehallContentView;

// The root view's main content, placed into its areas: the search field in the search bar area,
// the paged grid (or, while a search runs, its results) in the grid area, the page dots in the
// dots area and the Dock-drop hint above everything. Each follows the root view's state, the
// layout store and the engine; only the pager box and the dots follow the pager itself.
class GridHosts : public QObject {
    Q_OBJECT
public:
    explicit GridHosts(TilehallContentView& root);
    ~GridHosts() override;

    TilehallSearchField* searchField() const { return m_searchField; }
    PagerLayerBox* pager() const { return m_pager; }
    SearchResultsView* searchResults() const { return m_results; }
    PageIndicator* pageDots() const { return m_dots; }
    DockDropHintView* dockDropHint() const { return m_dockHint; }
    ReorderGhostHost* reorderGhost() const { return m_ghost; }
    // The page view of page `index` when its cells are built; none for an empty page slot.
    TilehallGridView* pageView(int index) const;
    DrawAheadQueue& drawAheadQueue() { return m_drawAhead; }
    // The bytes the pages away from the one on screen may keep, all they drew and then their
    // icons alone (see Options::farPagesBytes and farPagesIconBytes).
    void setFarPagesBytes(qint64 bytes, qint64 iconBytes);

private:
    void layout();
    void rebuildStrip(bool animated);
    void updatePageStates();
    void updateSearch();
    void updateDockHint();
    void wirePage(TilehallGridView* view);
    void makeCellsAheadSoon();
    void pageNearChanged(const QUuid& id);
    void keepFarPagesWithinBound();
    // Logs where the first and the last page's dots are whenever the row changes (pages or width):
    // a driver from outside clicks them there.
    void noteDotsRow();
    // A page slot's entry count is kept on the slot item: a page a long jump passes over shows a
    // placeholder for each, whether the server composes the frames or the view draws them.
    static constexpr int kEntryCountData = 0;
    quint64 passingKey(const QGraphicsItem* page) const;
    void paintPassing(QPainter& painter, const QGraphicsItem* page) const;

    TilehallContentView& m_root;
    QPointer<TilehallSearchField> m_searchField;
    QPointer<PagerLayerBox> m_pager;
    QPointer<SearchResultsView> m_results;
    QPointer<PageIndicator> m_dots;
    QPointer<DockDropHintView> m_dockHint;
    ReorderGhostHost* m_ghost = nullptr;
    FrameReport m_searchReport;
    // One slot per page, by page id, in page order; a slot holds the page view once built.
    struct PageSlot {
        QPointer<QGraphicsObject> slot;
        QPointer<TilehallGridView> view;
    };
    QList<QUuid> m_pageOrder;
    QHash<QUuid, PageSlot> m_slots;
    ScheduledTask m_cellsAhead;
    DrawAheadQueue m_drawAhead;
    // Pages that went far, the most recently near first, while they hold what they drew, with the
    // bytes they held as they went.
    struct FarPage {
        QUuid id;
        qint64 bytes;
        bool iconsOnly = false;
    };
    QList<FarPage> m_farPages;
    qint64 m_farPagesBytes;
    qint64 m_farPagesIconBytes;
    int m_notedDotsCount = -1;
    double m_notedDotsWidth = -1;
    static constexpr double kCellsAheadDelay = 0.4;
    // The launch under way and whether it started from the search results; only the cell the user
    // chose plays the zoom, though the hidden grid holds the same application.
    std::optional<QUuid> m_launchID;
    bool m_launchFromResults = false;
    void noteLaunchSource();
};

} // namespace corvanta
