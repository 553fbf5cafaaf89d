#include "Platform/ServerComposition.h"
#include "Support/InteractionManager.h"
#include "Views/AppIconView.h"
#include "Views/ComposedPaging.h"
#include "Views/GridHosts.h"
#include "Views/LayerHostWindow.h"
#include "Views/LayerItem.h"
#include "Platform/WindowLevels.h"
#include "Views/PagerLayerBox.h"
#include "Views/RootViewTestKit.h"
#include "Views/TilehallGridView.h"
#include "common/FakeWindowing.h"

#include <QApplication>
#include <QHash>
#include <QPainter>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

// A window server that keeps what it is handed and composes nothing itself: a frame is recorded,
// and can be composed here in software the way the server would.
class RecordingComposition : public ServerComposition {
public:
    struct Frame {
        ComposedSurface::Layer base = 0;
        std::vector<ComposedSurface::Placement> placements;
    };
    QHash<ComposedSurface::Layer, QImage> layers;
    std::vector<Frame> frames;
    QRect area;
    int opened = 0;
    int uploads = 0;
    int readied = 0;
    bool isOpen = false;
    bool shown = false;

    std::unique_ptr<ComposedSurface> open(std::uintptr_t window, const QRect& at) override
    {
        if (!window)
            return nullptr;
        ++opened;
        isOpen = true;
        area = at;
        return std::make_unique<Surface>(*this);
    }

    QImage compose(const Frame& frame) const
    {
        QImage out = layers.value(frame.base).convertToFormat(QImage::Format_RGB32);
        QPainter painter(&out);
        for (const auto& p : frame.placements)
            painter.drawImage(p.at, layers.value(p.layer));
        return out;
    }

private:
    struct Surface : ComposedSurface {
        explicit Surface(RecordingComposition& owner) : owner(owner) {}
        ~Surface() override
        {
            owner.isOpen = false;
            owner.shown = false;
        }
        Layer upload(const QImage& image) override
        {
            const Layer layer = ++next;
            ++owner.uploads;
            QImage plain = image;
            plain.setDevicePixelRatio(1);
            owner.layers.insert(layer, plain);
            return layer;
        }
        void release(Layer layer) override { owner.layers.remove(layer); }
        bool present(Layer base, const std::vector<Placement>& placements) override
        {
            owner.frames.push_back({base, placements});
            owner.shown = true;
            return true;
        }
        void hide() override { owner.shown = false; }
        void readyAhead() override { ++owner.readied; }
        RecordingComposition& owner;
        Layer next = 0;
    };
};

class ComposedPagingTest : public RootViewTest {
protected:
    RecordedStack recorded;
    LayerHostWindow window{WindowLevel::overlay, LayerHostWindow::Focus::neverFocused, recorded.stack};
    RecordingComposition server;

    ComposedPagingTest()
    {
        window.setFrame(QRectF(0, 0, 1440, 900));
        hostLayer = window.contentLayer();
        composition = &server;
    }
    ~ComposedPagingTest() override
    {
        // The view lives in the window's scene: it goes before the window and the server.
        delete view;
        view = nullptr;
    }

    PagerLayerBox& box() { return *view->hosts()->pager(); }

    void presentThreePages() { presentPages({9, 9, 9}); }
    // Pages of as many applications as `sizes` says, shown on the first.
    void presentPages(const QList<int>& sizes)
    {
        QList<TilehallPage> pages;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            QList<PageEntry> entries;
            for (int j = 0; j < sizes[i]; ++j)
                entries << PageEntry(app(QStringLiteral("P%1 %2").arg(i).arg(j))); // unique in any case
            pages << page(entries);
        }
        storeWithPages(pages);
        makeView();
        window.show();
        shortcuts.setTilehallVisible(true);
        show();
        scheduler.advance(0.5);
        settleTheView();
    }
    // The view's pending drawing (its paint, and the cells' art made between frames).
    void settleTheView()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            scheduler.advance(0);
        }
    }
    // What the view draws itself, over the whole window.
    QImage viewShows()
    {
        window.viewport()->repaint();
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// The largest difference of one colour channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
        }
    }
    return largest;
}

} // namespace

TEST_F(ComposedPagingTest, AFlipIsComposedByTheServerAndEndsOnWhatTheViewDraws)
{
    presentThreePages();
    ASSERT_TRUE(window.isVisible());
    const QImage before = viewShows();
    EXPECT_TRUE(server.frames.empty()); // at rest the view draws

    // Whoever counts the window's frames (the frame-rate meter) sees each composed one.
    size_t framesSeen = 0;
    window.setFrameObserver([&framesSeen] { ++framesSeen; });
    engine.settle(1, QStringLiteral("test"));
    scheduler.advance(0.05);
    ASSERT_FALSE(server.frames.empty());
    EXPECT_TRUE(server.shown);
    EXPECT_EQ(framesSeen, server.frames.size());
    window.setFrameObserver({});
    const double stripAt = box().strip()->scenePos().x();
    scheduler.advance(0.05);
    // Mid-flip: the strip stays put in the scene, and the frame shows pages 0 and 1 one page width
    // apart, where the strip is said to be.
    EXPECT_EQ(box().strip()->scenePos().x(), stripAt);
    const double t = box().shownTranslation();
    EXPECT_LT(t, 0);
    EXPECT_GT(t, -1440);
    const auto& mid = server.frames.back();
    ASSERT_EQ(mid.placements.size(), 2u);
    EXPECT_EQ(mid.placements[0].at.x(), qRound(t));
    EXPECT_EQ(mid.placements[1].at.x(), qRound(t + 1440));
    // The first frames showed page 0 where the view had drawn it.
    const QImage beforeInArea = before.copy(server.area);
    EXPECT_LE(largestDifference(server.compose(server.frames.front()), beforeInArea), 2);

    scheduler.advance(0.6);
    EXPECT_EQ(engine.pagerOffset().page(), 1);
    EXPECT_EQ(box().shownTranslation(), -1440);
    EXPECT_EQ(box().strip()->scenePos().x(), box().mapToScene(QPointF(-1440, 0)).x()); // placed where the flip ended
    // The server's last frame stays until the view has drawn the same.
    const auto& last = server.frames.back();
    ASSERT_EQ(last.placements.size(), 1u);
    EXPECT_EQ(last.placements[0].at, QPoint(0, 0));
    const QImage atRest = viewShows().copy(server.area);
    settleTheView();
    EXPECT_FALSE(server.shown);
    EXPECT_TRUE(server.isOpen); // kept, with its pictures, for the next flip
    EXPECT_LE(largestDifference(server.compose(last), atRest), 2);
    EXPECT_GT(largestDifference(atRest, beforeInArea), 50); // another page, not the same picture twice

    // Each page was drawn once for the whole flip, and the next flip back draws none again.
    const int drawn = box().composedPaging()->pagesDrawn();
    EXPECT_EQ(drawn, 2);
    const size_t framesBefore = server.frames.size();
    engine.settle(0, QStringLiteral("test"));
    scheduler.advance(0.7);
    settleTheView();
    EXPECT_GT(server.frames.size(), framesBefore + 10);
    EXPECT_EQ(box().composedPaging()->pagesDrawn(), drawn);
    EXPECT_LE(largestDifference(server.compose(server.frames.back()), beforeInArea), 2);

    // A new background while shown: the next flip is composed over it, not over the old one.
    LayoutConfig config = store->config();
    config.backgroundType = BackgroundType::color;
    config.backgroundColor = QStringLiteral("#3366CC");
    store->setConfig(config);
    settleTheView();
    const QImage overTheColour = viewShows().copy(server.area);
    engine.settle(1, QStringLiteral("test"));
    scheduler.advance(0.05);
    EXPECT_EQ(server.compose(server.frames.back()).pixel(2, server.area.height() - 2), QColor(0x33, 0x66, 0xCC).rgb());
    engine.settle(0, QStringLiteral("test"));
    scheduler.advance(0.7);
    settleTheView();
    EXPECT_LE(largestDifference(server.compose(server.frames.back()), overTheColour), 2);
}

TEST_F(ComposedPagingTest, APageIsDrawnAgainWhenAnIconArrivesDuringTheFlip)
{
    presentThreePages();
    engine.settle(1, QStringLiteral("test"));
    scheduler.advance(0.05);
    const int drawn = box().composedPaging()->pagesDrawn();
    TilehallGridView* second = view->hosts()->pageView(1);
    ASSERT_NE(second, nullptr);
    AppIconView* cell = second->appCell(second->page().entries.first().id());
    ASSERT_NE(cell, nullptr);
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(250, 20, 20));
    cell->setIcon(icon);
    settleTheView();
    scheduler.advance(0.12); // at most ten times a second
    EXPECT_EQ(box().composedPaging()->pagesDrawn(), drawn + 1);
    scheduler.advance(0.6);
    settleTheView();
    // The red icon is in the last frame as the view draws it.
    EXPECT_LE(largestDifference(server.compose(server.frames.back()), viewShows().copy(server.area)), 2);
}

TEST_F(ComposedPagingTest, AWindowHiddenMidFlipLetsGoOfTheServersSurface)
{
    presentThreePages();
    engine.settle(1, QStringLiteral("test"));
    scheduler.advance(0.1);
    ASSERT_TRUE(server.shown);
    window.hide();
    EXPECT_FALSE(server.isOpen);
    scheduler.advance(0.6);
    // The rest of the flip is the view's own: nothing composed for a window no one sees.
    EXPECT_FALSE(server.shown);
    EXPECT_EQ(box().strip()->scenePos().x(), box().mapToScene(QPointF(-1440, 0)).x());
}

// Making the still and the server's first pictures held the first flip of a showing for several
// frames: they are made once the show has played, so that even a flip right after it draws its
// page only, and the still again past the background's refresh, where that changed it.
TEST_F(ComposedPagingTest, TheServerIsReadiedAfterTheShowForTheFirstFlip)
{
    presentThreePages(); // half a second after the show
    EXPECT_TRUE(server.isOpen);
    // Hidden before its time: nothing is readied for a window no one sees.
    hide();
    window.hide();
    EXPECT_FALSE(server.isOpen);
    scheduler.advance(1.5);
    EXPECT_FALSE(server.isOpen);
    server.readied = server.uploads = 0;

    window.show();
    show();
    scheduler.advance(engine.transitionDuration);
    settleTheView();
    EXPECT_FALSE(server.isOpen); // the show's last frames are the view's
    scheduler.advance(0.1);
    settleTheView();
    ASSERT_TRUE(server.isOpen);
    EXPECT_FALSE(server.shown);
    EXPECT_TRUE(server.frames.empty());
    EXPECT_EQ(server.readied, 1);
    ASSERT_EQ(server.uploads, 1); // the still

    // The background changes before the second look: the still is drawn again, once.
    LayoutConfig config = store->config();
    config.backgroundType = BackgroundType::color;
    config.backgroundColor = QStringLiteral("#3366CC");
    store->setConfig(config);
    settleTheView();
    scheduler.advance(1.0);
    settleTheView();
    ASSERT_EQ(server.uploads, 2);
    ASSERT_EQ(server.layers.size(), 1); // the first still let go
    const ComposedSurface::Layer still = server.layers.keys().value(0);
    EXPECT_EQ(server.compose({still, {}}).pixel(2, server.area.height() - 2), QColor(0x33, 0x66, 0xCC).rgb());

    const QImage before = viewShows().copy(server.area);
    engine.settle(1, QStringLiteral("test"));
    scheduler.advance(1.0 / 60);
    ASSERT_FALSE(server.frames.empty());
    // The first frames draw their pages only, over the still made ahead.
    EXPECT_EQ(server.frames.front().base, still);
    EXPECT_EQ(server.uploads, 2 + box().composedPaging()->pagesDrawn());
    EXPECT_LE(largestDifference(server.compose(server.frames.front()), before), 2);
    scheduler.advance(0.7);
    settleTheView();
    EXPECT_EQ(engine.pagerOffset().page(), 1);
    EXPECT_EQ(server.readied, 2);
}

// Handing the server a page's picture is the costly part of a frame: the frames of a long jump draw
// one page at most, even at its end, where the page it comes to rest on and its neighbour come in
// together. The page it comes to rest on goes first; the neighbour shows its placeholders.
TEST_F(ComposedPagingTest, AFrameDrawsOnePageAtMost)
{
    presentPages(QList<int>(300, 2));
    engine.settle(299, QStringLiteral("page dot"));
    int most = 0;
    for (int tick = 0; tick < 30; ++tick) {
        const size_t frames = server.frames.size();
        const int drawn = box().composedPaging()->pagesDrawn();
        scheduler.advance(1.0 / 60);
        ASSERT_LE(server.frames.size(), frames + 1);
        most = std::max(most, box().composedPaging()->pagesDrawn() - drawn);
    }
    settleTheView();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(engine.pagerOffset().page(), 299);
    // The last frame, at rest, needed no picture of its own: it is the one of the page at rest.
    ASSERT_FALSE(server.frames.empty());
    ASSERT_EQ(server.frames.back().placements.size(), 1u);
    EXPECT_EQ(server.frames.back().placements.front().at, QPoint(0, 0));
}

// Whether the server composes the frames (true) or the view draws them itself (false, as under a
// compositing manager).
class PassingPagesTest : public ComposedPagingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PassingPagesTest, AJumpShowsThePagesItPassesAsPlaceholdersWithoutMakingTheirCells)
{
    const bool serverComposes = GetParam();
    if (!serverComposes)
        composition = nullptr;
    QList<int> sizes(24, 9);
    sizes[12] = 3;
    presentPages(sizes);

    // From the first page to the last, as a click on its dot does.
    engine.settle(23, QStringLiteral("page dot"));
    std::vector<QImage> shown;
    size_t seen = server.frames.size();
    // The frames of the settle's 0.4 s, the last one at rest.
    for (int tick = 0; tick < 24; ++tick) {
        scheduler.advance(1.0 / 60);
        if (!serverComposes) {
            shown.push_back(viewShows());
        } else if (server.frames.size() > seen) {
            shown.push_back(server.compose(server.frames.back()));
            seen = server.frames.size();
        }
    }
    settleTheView();
    ASSERT_GE(shown.size(), 20u);
    // Each frame is another picture: the pages passed over move through it rather than leaving an
    // empty backdrop that stays the same for many frames.
    int same = 0;
    QString which;
    for (size_t i = 1; i < shown.size(); ++i) {
        const bool alike = largestDifference(shown[i - 1], shown[i]) <= 2;
        same += alike ? 1 : 0;
        if (alike)
            which += QString::number(i) + u' ';
    }
    EXPECT_EQ(same, 0) << "of " << shown.size() << " frames: " << which.toStdString();
    // The pages between were shown from one picture per look, never made (the two before the last
    // are made once it is reached, ready for the next flip).
    for (int i = 2; i < 21; ++i) {
        const TilehallGridView* passed = view->hosts()->pageView(i);
        EXPECT_TRUE(!passed || !passed->hasCells()) << "page " << i;
    }
    EXPECT_EQ(engine.pagerOffset().page(), 23);
    EXPECT_EQ(server.frames.empty(), !serverComposes);
}

INSTANTIATE_TEST_SUITE_P(ServerOrView, PassingPagesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ServerComposes" : "ViewDraws"; });
