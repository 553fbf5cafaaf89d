#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

namespace corvanta {

// An area of one of our windows whose frames the window server composes from pictures handed to
// it once: a strip of pages moving over a still costs us a few requests a frame instead of a
// full-area copy and blend. Shown above the window's own drawing while it lives.
class ComposedSurface {
public:
    using Layer = std::uint32_t; // 0: none

    struct Placement {
        Layer layer = 0;
        QPoint at; // the layer's top left, in the area's pixels
    };

    virtual ~ComposedSurface() = default;

    // Hands `image` to the server (premultiplied ARGB32 keeps its transparency; RGB32 is opaque).
    // 0 when the server took none.
    virtual Layer upload(const QImage& image) = 0;
    virtual void release(Layer layer) = 0;
    // Composes one frame, `base` copied and each placement blended over it in order, and shows it
    // at once over the window's own drawing. False when the server could not (the surface is then
    // of no more use).
    virtual bool present(Layer base, const std::vector<Placement>& placements) = 0;
    // Shows the window's own drawing again; the layers stay for the next present.
    virtual void hide() = 0;
    // Makes the server ready, ahead of the frames, for pictures of the area's size, without waiting
    // for it. Optional.
    virtual void readyAhead() {}
};

class ServerComposition {
public:
    virtual ~ServerComposition() = default;
    // A surface over `area` (the window's pixels) of the native window `window`, or none where the
    // server cannot compose for it. The surface is hidden until it presents.
    virtual std::unique_ptr<ComposedSurface> open(std::uintptr_t window, const QRect& area) = 0;

    // The server composition of the platform Qt runs on, or null where there is none (no X
    // server, a compositing manager blending our windows, or "CORVANTA_SERVER_COMPOSITION" = "0").
    static ServerComposition* forQtDisplay();
};

} // namespace corvanta
