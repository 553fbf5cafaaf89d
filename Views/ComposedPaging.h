#pragma once

#include "Platform/ServerComposition.h"
#include "Support/Clock.h"
#include "Views/PassingPages.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QGraphicsItem;
class QGraphicsObject;
class QPainter;

namespace corvanta {

class LayerHostWindow;
class Scheduler;

// Lets the window server compose the page strip's frames while it moves. Each page near the view
// is drawn once into a picture of its own and the box's still area (what lies under the strip)
// into another; a frame is then the still and the pages at their places, composed by the server,
// with nothing drawn here. The strip itself stays where it was in the scene until it comes to
// rest, so the view draws nothing under the composed frames either.
//
// A page is drawn again when what its cells show changes (an icon arriving), at most ten times a
// second; the still is drawn again at each show of the window and change of the area.
class ComposedPaging : public QObject {
    Q_OBJECT
public:
    // `strip`: the item whose children are the pages, each as wide as the box; `box`: the item
    // whose area the frames fill.
    ComposedPaging(QGraphicsObject& box, QGraphicsObject& strip, QGraphicsObject& stripMover, Scheduler& scheduler);
    ~ComposedPaging() override;

    // None (the default): the view always draws the strip.
    void setComposition(ServerComposition* composition);
    // Whether nothing but the strip moves in the box's area now (no drag, no folder, no edit mode);
    // unset: always.
    std::function<bool()> allowed;
    // Changes whenever what lies under the strip changes (the background); unset: never.
    std::function<quint64()> stillKey;
    // What the pages a long jump passes over show (hidden, they make no cells); unset: nothing.
    PassingPages passing;

    // Readies the surface at each of `delays` seconds from now where the strip could be composed
    // then: its still drawn (again, where what lies under the strip has changed since) and pictures
    // for the pages made in the server, so that the first flip of a showing pays for none of it.
    // Asked again, the earlier ones are dropped. prepare(): the same at once; nothing mid-flip.
    void prepareSoon(const QList<double>& delays);
    void prepare();

    // Shows the strip at translation `t` through the server; `rest` is where it comes to rest. False
    // when it cannot: the caller then moves the strip itself (after stop()).
    bool present(double t, double rest);
    // Whether the frames on screen are the server's.
    bool isPresenting() const { return m_presenting; }
    // The view draws the strip again: call after placing the strip where the last present showed
    // it. The server's last frame stays on screen until the view has drawn the same.
    void stop();

    // The pages drawn so far into pictures (for the tests).
    int pagesDrawn() const { return m_pagesDrawn; }
    double pageWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Page {
        ComposedSurface::Layer layer = 0;
        quint64 key = 0;
        double drawnAt = -1;
        double checkedAt = -1;
        double usedAt = 0;
    };
    LayerHostWindow* hostView() const;
    // The view whose strip may be composed now, or null.
    LayerHostWindow* composableView() const;
    quint64 stillKeyOf(LayerHostWindow& view) const;
    QRect areaInWindow(LayerHostWindow& view) const;
    // The surface's area in the view's own coordinates.
    QRect areaInView() const;
    bool ensureSurface(LayerHostWindow& view);
    // `mayDraw`: whether the page may be drawn this frame; if not, a page that needs it shows its
    // last picture or its placeholders until a later frame.
    ComposedSurface::Layer pageLayer(QGraphicsItem* page, bool mayDraw);
    ComposedSurface::Layer passingLayer(const QGraphicsItem* page);
    // Paints into the scratch picture, cleared, and uploads it.
    ComposedSurface::Layer upload(const std::function<void(QPainter&)>& paint);
    void drawStill(LayerHostWindow& view);
    void keepFewPages();
    void closeSurface();
    void hideWhenViewHasDrawn();

    QGraphicsObject& m_box;
    QGraphicsObject& m_strip;
    QGraphicsObject& m_stripMover;
    Scheduler& m_scheduler;
    ServerComposition* m_composition = nullptr;
    QPointer<LayerHostWindow> m_view;
    std::unique_ptr<ComposedSurface> m_surface;
    QRect m_area;
    double m_dpr = 1;
    ComposedSurface::Layer m_still = 0;
    quint64 m_stillKey = 0;
    QHash<QGraphicsItem*, Page> m_pages;
    struct Passing {
        ComposedSurface::Layer layer = 0;
        int frame = 0; // the last frame it is in
    };
    QHash<quint64, Passing> m_passingLayers; // by passing.key
    int m_frame = 0;
    bool m_presenting = false;
    QImage m_scratch; // a page is drawn here, in memory already mapped
    int m_stopGeneration = 0;
    int m_pagesDrawn = 0;
    std::vector<ScheduledTask> m_prepare;
};

} // namespace corvanta
