#include "Platform/X11ServerComposition.h"

#include "Platform/X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

#include <QHash>
#include <QSize>
#include <QSysInfo>

#include "Platform/X11ShmSegment.h" // Xlib's names clash with Qt's: after Qt's headers

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace corvanta {

namespace {

class X11ComposedSurface : public ComposedSurface {
public:
    X11ComposedSurface(Display* display, Window child, const QSize& size, XRenderPictFormat* opaque)
        : m_display(display), m_child(child), m_size(size)
    {
        m_opaque = opaque;
        m_argb = XRenderFindStandardFormat(display, PictStandardARGB32);
        m_childPicture = XRenderCreatePicture(display, child, opaque, 0, nullptr);
        const Pixmap buffer = XCreatePixmap(display, child, unsigned(size.width()), unsigned(size.height()), unsigned(opaque->depth));
        m_buffer = XRenderCreatePicture(display, buffer, opaque, 0, nullptr);
        XFreePixmap(display, buffer); // the picture keeps it
    }

    ~X11ComposedSurface() override
    {
        // At exit the connection may be closed already (or the server gone): nothing to free then,
        // the server drops it all with the connection.
        if (X11Desktop::display() != m_display)
            return;
        for (auto it = m_layers.cbegin(); it != m_layers.cend(); ++it)
            freeLayer(it.key(), *it);
        for (const auto& [layer, held] : m_spare)
            freeLayer(layer, held);
        if (m_warming.layer)
            freeLayer(m_warming.layer, m_warming.held);
        XRenderFreePicture(m_display, m_buffer);
        XRenderFreePicture(m_display, m_childPicture);
        XDestroyWindow(m_display, m_child);
        XFlush(m_display);
    }

    Layer upload(const QImage& source) override
    {
        if (source.isNull() || !m_argb || X11Desktop::display() != m_display)
            return 0;
        const bool opaque = !source.hasAlphaChannel();
        const QImage image = source.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        XRenderPictFormat* format = opaque ? m_opaque : m_argb;
        const auto depth = unsigned(format->depth);
        // A picture let go of before is filled again: the server's memory for a new one is new to
        // it, and touching its pages costs more than the pixels themselves.
        const auto spare = std::find_if(m_spare.begin(), m_spare.end(),
                                        [&](const auto& entry) { return entry.second.size == image.size() && entry.second.opaque == opaque; });
        Layer layer = 0;
        Held held{image.size(), 0, opaque};
        if (spare != m_spare.end()) {
            layer = spare->first;
            held = spare->second;
            m_spare.erase(spare);
        } else if (m_warming.layer && m_warming.held.size == image.size() && !opaque) {
            layer = m_warming.layer; // what of it is warm already is saved
            held = m_warming.held;
            m_warming = {};
        } else {
            held.pixmap = XCreatePixmap(m_display, m_child, unsigned(image.width()), unsigned(image.height()), depth);
        }
        if (!putShared(held.pixmap, image, depth) && !putThroughSocket(held.pixmap, image, depth)) {
            if (layer)
                freeLayer(layer, held);
            else
                XFreePixmap(m_display, held.pixmap);
            return 0;
        }
        if (!layer)
            layer = Layer(XRenderCreatePicture(m_display, held.pixmap, format, 0, nullptr));
        m_layers.insert(layer, held);
        return layer;
    }

    // A page's picture is megabytes; through the socket the client waits while they are copied
    // into the kernel and out again, through the surface's segment it copies them once.
    bool putShared(Pixmap pixmap, const QImage& image, unsigned depth)
    {
        const size_t bytes = size_t(image.bytesPerLine()) * size_t(image.height());
        if (m_noSharedMemory)
            return false;
        if (m_segment && m_segment->size() >= bytes) {
            if (m_putPending)
                XSync(m_display, False); // the server has read the last picture before it is written over
        } else {
            m_segment.reset();
            m_segment = X11ShmSegment::create(m_display, bytes);
            if (!m_segment) {
                m_noSharedMemory = true; // a remote display: the socket it is
                return false;
            }
        }
        Visual visual = masks32();
        XImage* x = XShmCreateImage(m_display, &visual, depth, ZPixmap, m_segment->data(), m_segment->info(), unsigned(image.width()),
                                    unsigned(image.height()));
        if (!x || x->bits_per_pixel != 32 || x->bytes_per_line != image.bytesPerLine() || x->byte_order != nativeByteOrder()) {
            if (x)
                XDestroyImage(x);
            m_noSharedMemory = true;
            return false;
        }
        std::memcpy(m_segment->data(), image.constBits(), bytes);
        const GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
        XShmPutImage(m_display, pixmap, gc, x, 0, 0, 0, 0, unsigned(image.width()), unsigned(image.height()), False);
        XFreeGC(m_display, gc);
        XDestroyImage(x); // the struct alone: the pixels are the segment's
        m_putPending = true;
        return true;
    }

    bool putThroughSocket(Pixmap pixmap, const QImage& image, unsigned depth)
    {
        Visual visual = masks32();
        XImage* x = XCreateImage(m_display, &visual, depth, ZPixmap, 0, const_cast<char*>(reinterpret_cast<const char*>(image.constBits())),
                                 unsigned(image.width()), unsigned(image.height()), 32, int(image.bytesPerLine()));
        if (!x)
            return false;
        x->byte_order = nativeByteOrder(); // Qt's pixels are native words
        const GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
        XPutImage(m_display, pixmap, gc, x, 0, 0, 0, 0, unsigned(image.width()), unsigned(image.height()));
        XFreeGC(m_display, gc);
        x->data = nullptr; // the image's own
        XDestroyImage(x);
        return true;
    }

    // Only its masks are read, for a 32-bit image of either depth.
    static Visual masks32()
    {
        Visual visual{};
        visual.red_mask = 0xff0000;
        visual.green_mask = 0x00ff00;
        visual.blue_mask = 0x0000ff;
        return visual;
    }

    struct Held {
        QSize size;
        Pixmap pixmap = 0;
        bool opaque = false;
    };

    void freeLayer(Layer layer, const Held& held)
    {
        XRenderFreePicture(m_display, Picture(layer));
        XFreePixmap(m_display, held.pixmap);
    }

    static int nativeByteOrder() { return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst; }

    void release(Layer layer) override
    {
        const auto it = m_layers.constFind(layer);
        if (it == m_layers.cend())
            return;
        const Held held = *it;
        m_layers.erase(it);
        if (X11Desktop::display() != m_display)
            return;
        m_spare.insert(m_spare.begin(), {layer, held});
        if (m_spare.size() > kSpare) {
            freeLayer(m_spare.back().first, m_spare.back().second);
            m_spare.pop_back();
        }
    }

    bool present(Layer base, const std::vector<Placement>& placements) override
    {
        if (X11Desktop::display() != m_display)
            return false;
        // One frame in flight: the next is composed once the server has shown the last.
        if (m_presented || m_putPending)
            XSync(m_display, False);
        const bool handedOver = m_putPending;
        m_putPending = false;
        if (!m_shown) {
            // No background: mapped, the child shows what the screen showed until it is drawn.
            XMapWindow(m_display, m_child);
            m_shown = true;
        }
        const auto w = unsigned(m_size.width()), h = unsigned(m_size.height());
        if (m_layers.contains(base))
            XRenderComposite(m_display, PictOpSrc, base, None, m_buffer, 0, 0, 0, 0, 0, 0, w, h);
        for (const Placement& p : placements) {
            const auto it = m_layers.constFind(p.layer);
            if (it == m_layers.cend())
                continue;
            XRenderComposite(m_display, PictOpOver, p.layer, None, m_buffer, 0, 0, 0, 0, p.at.x(), p.at.y(), unsigned(it->size.width()),
                             unsigned(it->size.height()));
        }
        XRenderComposite(m_display, PictOpSrc, m_buffer, None, m_childPicture, 0, 0, 0, 0, 0, 0, w, h);
        if (!handedOver)
            warmAhead();
        XFlush(m_display);
        m_presented = true;
        return true;
    }

    // The frames that hand over a picture have the least time to spare: a page coming in at the
    // end of a jump. A frame that hands over none readies a picture of the area's size for them,
    // touching a band of its memory at a time, so that no frame pays for all of it.
    void warmAhead()
    {
        if (m_spare.size() >= kSpare || !m_argb)
            return;
        const int w = m_size.width(), h = m_size.height();
        if (!m_warming.layer) {
            m_warming.held = {m_size, XCreatePixmap(m_display, m_child, unsigned(w), unsigned(h), 32), false};
            m_warming.layer = Layer(XRenderCreatePicture(m_display, m_warming.held.pixmap, m_argb, 0, nullptr));
            m_warming.rows = 0;
        }
        constexpr int kBytesAFrame = 1 << 20;
        const int band = std::max(1, kBytesAFrame / std::max(1, w * 4));
        const XRenderColor clear{0, 0, 0, 0};
        XRenderFillRectangle(m_display, PictOpSrc, Picture(m_warming.layer), &clear, 0, m_warming.rows, unsigned(w),
                             unsigned(std::min(band, h - m_warming.rows)));
        m_warming.rows += band;
        if (m_warming.rows >= h) {
            m_spare.emplace_back(m_warming.layer, m_warming.held);
            m_warming = {};
        }
    }

    // Before the first frame: the spare pictures are made at once, the server filling them while
    // nobody waits for a frame.
    void readyAhead() override
    {
        if (X11Desktop::display() != m_display)
            return;
        while (m_argb && m_spare.size() < kSpare)
            warmAhead();
        XFlush(m_display);
    }

    void hide() override
    {
        if (!m_shown || X11Desktop::display() != m_display)
            return;
        // The window beneath has no background either: until it draws, the screen keeps the last
        // frame presented.
        XUnmapWindow(m_display, m_child);
        XFlush(m_display);
        m_shown = false;
    }

private:
    Display* m_display;
    Window m_child;
    QSize m_size;
    XRenderPictFormat* m_opaque = nullptr;
    XRenderPictFormat* m_argb = nullptr;
    Picture m_childPicture = 0;
    Picture m_buffer = 0;
    QHash<Layer, Held> m_layers;
    // Pictures let go of, the last first, for the next of their size: a flip draws a page or two.
    static constexpr size_t kSpare = 2;
    std::vector<std::pair<Layer, Held>> m_spare;
    struct Warming {
        Layer layer = 0;
        Held held;
        int rows = 0; // touched so far, from the top
    } m_warming;
    bool m_shown = false;
    bool m_presented = false;
    // Pictures go to the server through one segment, grown to the largest; a picture put through
    // it is read by the server before the next is written.
    std::unique_ptr<X11ShmSegment> m_segment;
    bool m_putPending = false;
    bool m_noSharedMemory = false;
};

} // namespace

X11ServerComposition::X11ServerComposition(Display* display) : m_display(display)
{
    int event = 0, error = 0;
    m_available = display && XRenderQueryExtension(display, &event, &error) && XShapeQueryExtension(display, &event, &error);
}

std::unique_ptr<ComposedSurface> X11ServerComposition::open(std::uintptr_t window, const QRect& area)
{
    if (!m_available || !window || area.isEmpty() || X11Desktop::display() != m_display)
        return nullptr;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, Window(window), &attributes) || attributes.depth != 24)
        return nullptr; // a translucent window is blended by a compositor, which composes itself
    XRenderPictFormat* opaque = XRenderFindVisualFormat(m_display, attributes.visual);
    if (!opaque)
        return nullptr;
    XSetWindowAttributes set{};
    set.background_pixmap = None;
    set.bit_gravity = NorthWestGravity;
    const Window child = XCreateWindow(m_display, Window(window), area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWBitGravity, &set);
    if (!child)
        return nullptr;
    // No input region: clicks, the wheel and the pointer's crossings belong to the window beneath.
    XShapeCombineRectangles(m_display, child, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    return std::make_unique<X11ComposedSurface>(m_display, child, area.size(), opaque);
}

ServerComposition* ServerComposition::forQtDisplay()
{
    if (qEnvironmentVariable("CORVANTA_SERVER_COMPOSITION") == QLatin1String("0"))
        return nullptr;
    Display* display = X11Desktop::display();
    if (!display || X11Desktop::isCompositing(display))
        return nullptr;
    // One for each connection (a test's next application has its own), never destroyed: its
    // surfaces check the connection is still Qt's before they touch it.
    static Display* forDisplay = nullptr;
    static X11ServerComposition* composition = nullptr;
    if (forDisplay != display) {
        composition = new X11ServerComposition(display);
        forDisplay = display;
    }
    return composition;
}

} // namespace corvanta
