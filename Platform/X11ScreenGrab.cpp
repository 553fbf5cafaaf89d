#include "Platform/X11ScreenGrab.h"

#include "Platform/X11Desktop.h"
#include "Platform/X11ErrorTrap.h"

#include <QtConcurrent/QtConcurrentMap>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "Platform/X11ShmSegment.h" // Xlib's names clash with Qt's: after Qt's headers

#include <algorithm>

namespace corvanta {

struct X11ScreenGrab::Segment {
    std::unique_ptr<X11ShmSegment> shared;
    XImage* image = nullptr;

    ~Segment()
    {
        if (image) {
            image->data = nullptr; // the segment's, detached after
            XDestroyImage(image);
        }
    }
};

X11ScreenGrab::X11ScreenGrab(Display* display) : m_display(display)
{
    m_unavailable = !m_display || !XShmQueryExtension(m_display);
}

X11ScreenGrab::~X11ScreenGrab() = default;

X11ScreenGrab* X11ScreenGrab::forQtDisplay()
{
    Display* display = X11Desktop::display();
    if (!display)
        return nullptr;
    // Never destroyed: at exit the connection is already closed (the server drops the segment with
    // it), and detaching through a closed connection would crash. A new connection (a test's next
    // application) gets a grabber of its own; the old one is left as it is, for the same reason.
    static Display* grabbedDisplay = nullptr;
    static X11ScreenGrab* grabber = nullptr;
    if (grabbedDisplay != display) {
        grabber = new X11ScreenGrab(display);
        grabbedDisplay = display;
    }
    return grabber;
}

X11ScreenGrab::Segment* X11ScreenGrab::segmentFor(const QSize& size)
{
    for (auto it = m_segments.begin(); it != m_segments.end(); ++it) {
        if ((*it)->image->width == size.width() && (*it)->image->height == size.height()) {
            std::rotate(m_segments.begin(), it, it + 1);
            return m_segments.front().get();
        }
    }
    // Screens come and go; segments of sizes no longer asked for go with them.
    constexpr size_t kept = 4;
    if (m_segments.size() >= kept)
        m_segments.pop_back();
    const int screen = DefaultScreen(m_display);
    Visual* visual = DefaultVisual(m_display, screen);
    const int depth = DefaultDepth(m_display, screen);
    // Only the layout QImage::Format_RGB32 reads as it is: 32 bits a pixel, 8 bits a channel.
    if ((depth != 24 && depth != 32) || !visual || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00
        || visual->blue_mask != 0xff) {
        m_unavailable = true;
        return nullptr;
    }
    auto segment = std::make_unique<Segment>();
    XShmSegmentInfo info{};
    segment->image = XShmCreateImage(m_display, visual, unsigned(depth), ZPixmap, nullptr, &info, unsigned(size.width()),
        unsigned(size.height()));
    if (!segment->image || segment->image->bits_per_pixel != 32 || segment->image->byte_order != LSBFirst) {
        m_unavailable = true;
        return nullptr;
    }
    segment->shared = X11ShmSegment::create(m_display, size_t(segment->image->bytes_per_line) * size_t(size.height()));
    if (!segment->shared) {
        m_unavailable = true;
        return nullptr;
    }
    segment->image->data = segment->shared->data();
    segment->image->obdata = reinterpret_cast<char*>(segment->shared->info());
    m_segments.insert(m_segments.begin(), std::move(segment));
    return m_segments.front().get();
}

bool X11ScreenGrab::grab(const QRect& rootRect, QImage& into)
{
    Segment* segment = m_unavailable || rootRect.isEmpty() ? nullptr : segmentFor(rootRect.size());
    if (!segment)
        return false;
    XImage* image = segment->image;
    {
        X11ErrorTrap trap(m_display, false); // the grab waits for its reply, so its error is in by then
        if (!XShmGetImage(m_display, DefaultRootWindow(m_display), image, rootRect.x(), rootRect.y(), AllPlanes) || trap.failed())
            return false;
    }
    if (into.size() != rootRect.size() || into.format() != QImage::Format_RGB32 || !into.isDetached())
        into = QImage(rootRect.size(), QImage::Format_RGB32);
    if (into.isNull())
        return false;
    // The server leaves the unused top byte as it likes; RGB32 wants it full. The copy lies between
    // a show's key and its first frame (3 ms at 3840x2160): bands of rows go to Qt's pool, which
    // the painter uses the same way and which nothing else of ours holds.
    const int width = rootRect.width(), height = rootRect.height();
    const int bands = std::clamp(height / 256, 1, 4);
    QList<std::pair<int, int>> rows;
    for (int band = 0; band < bands; ++band)
        rows.append({height * band / bands, height * (band + 1) / bands});
    uchar* const target = into.bits(); // detached above: the bands write, nothing else touches it
    const size_t targetStride = size_t(into.bytesPerLine());
    QtConcurrent::blockingMap(rows, [&](const std::pair<int, int>& range) {
        for (int y = range.first; y < range.second; ++y) {
            const auto* from = reinterpret_cast<const quint32*>(image->data + size_t(y) * size_t(image->bytes_per_line));
            auto* to = reinterpret_cast<quint32*>(target + size_t(y) * targetStride);
            for (int x = 0; x < width; ++x)
                to[x] = from[x] | 0xff000000u;
        }
    });
    return true;
}

} // namespace corvanta
