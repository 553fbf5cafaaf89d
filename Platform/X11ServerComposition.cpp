#include "Platform/X11ServerComposition.h"

#include "Platform/X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

#include <QHash>
#include <QSize>
#include <QSysInfo>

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
            XRenderFreePicture(m_display, it.key());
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
        const Pixmap pixmap = XCreatePixmap(m_display, m_child, unsigned(image.width()), unsigned(image.height()), depth);
        Visual visual{}; // only its masks are read, for a 32-bit image of either depth
        visual.red_mask = 0xff0000;
        visual.green_mask = 0x00ff00;
        visual.blue_mask = 0x0000ff;
        XImage* x = XCreateImage(m_display, &visual, depth, ZPixmap, 0, const_cast<char*>(reinterpret_cast<const char*>(image.constBits())),
                                 unsigned(image.width()), unsigned(image.height()), 32, int(image.bytesPerLine()));
        if (!x) {
            XFreePixmap(m_display, pixmap);
            return 0;
        }
        x->byte_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst; // Qt's pixels are native words
        const GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
        XPutImage(m_display, pixmap, gc, x, 0, 0, 0, 0, unsigned(image.width()), unsigned(image.height()));
        XFreeGC(m_display, gc);
        x->data = nullptr; // the image's own
        XDestroyImage(x);
        const Picture picture = XRenderCreatePicture(m_display, pixmap, format, 0, nullptr);
        XFreePixmap(m_display, pixmap);
        m_layers.insert(picture, image.size());
        return Layer(picture);
    }

    void release(Layer layer) override
    {
        if (m_layers.remove(layer) && X11Desktop::display() == m_display)
            XRenderFreePicture(m_display, layer);
    }

    bool present(Layer base, const std::vector<Placement>& placements) override
    {
        if (X11Desktop::display() != m_display)
            return false;
        // One frame in flight: the next is composed once the server has shown the last.
        if (m_presented)
            XSync(m_display, False);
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
            XRenderComposite(m_display, PictOpOver, p.layer, None, m_buffer, 0, 0, 0, 0, p.at.x(), p.at.y(), unsigned(it->width()),
                             unsigned(it->height()));
        }
        XRenderComposite(m_display, PictOpSrc, m_buffer, None, m_childPicture, 0, 0, 0, 0, 0, 0, w, h);
        XFlush(m_display);
        m_presented = true;
        return true;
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
    QHash<Layer, QSize> m_layers;
    bool m_shown = false;
    bool m_presented = false;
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
