// The floor a flip through the pages is set beside: a client that does nothing but what a flip
// must, on the same display and driven by the same wheel notches. It maps an override-redirect
// window over the whole screen showing a still background and a page of 35 icon tiles with their
// labels; each notch moves the strip by one screen width in 0.4 s on the grid's own curve, a frame
// every 1/60 s. No toolkit, no scene, no icons to load: what is left is the composing of each
// frame, and who does it.
//
//   software  each frame is composed here (the background copied, the two pages' tiles blended
//             over it) and put on the window through shared memory, as a toolkit painting in
//             software does;
//   server    the background and the page are handed to the server once, and each frame is three
//             RENDER composites and a copy done by the server, as a compositing window server does.
//
// Usage: corvanta_pagingfloor software|server   (runs until killed)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr double kFlipSeconds = 0.4;
constexpr double kFrameSeconds = 1.0 / 60;
constexpr int kColumns = 7, kRows = 5, kIcon = 72, kLabelHeight = 16;

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void sleepUntil(double when)
{
    timespec t{};
    t.tv_sec = time_t(when);
    t.tv_nsec = long((when - double(t.tv_sec)) * 1e9);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

// The grid's settle curve, a cubic Bézier through (0, 0), (0.58, 1): progress at time fraction x.
double easeOut(double x)
{
    const auto bezier = [](double a, double b, double t) { return 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t; };
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(0, 0.58, mid) < x ? lo : hi) = mid;
    }
    return bezier(0, 1, (lo + hi) / 2);
}

// The still under the strip: an opaque gradient, `stride` pixels a row.
std::vector<uint32_t> makeBackground(int width, int height, int stride)
{
    std::vector<uint32_t> pixels(size_t(stride) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(stride) + size_t(x)] =
                0xff000000u | unsigned((x * 255 / width) << 16) | unsigned((y * 255 / height) << 8) | 0x60u;
    return pixels;
}

struct Rect {
    int x, y, w, h;
};

// A page: premultiplied ARGB, transparent but for its tiles (rounded squares, a soft edge) and the
// bars standing in for their labels.
struct Page {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<Rect> tiles; // what is not transparent
};

Page makePage(int width, int height)
{
    Page page{width, height, std::vector<uint32_t>(size_t(width) * size_t(height), 0u), {}};
    const int pitchX = width / kColumns, pitchY = (height - 120) / kRows;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int x0 = column * pitchX + (pitchX - kIcon) / 2, y0 = 80 + row * pitchY + (pitchY - kIcon - kLabelHeight - 6) / 2;
            const uint32_t colour = 0x203040u + uint32_t(row * 0x2a0000 + column * 0x001c10);
            for (int y = 0; y < kIcon; ++y) {
                for (int x = 0; x < kIcon; ++x) {
                    // Rounded corners of radius 16 with a one-pixel soft edge.
                    const double dx = std::max({16.0 - x, x - (kIcon - 17.0), 0.0}), dy = std::max({16.0 - y, y - (kIcon - 17.0), 0.0});
                    const double alpha = std::clamp(16.5 - std::hypot(dx, dy), 0.0, 1.0);
                    const auto a = uint32_t(alpha * 255);
                    const uint32_t r = ((colour >> 16) & 0xff) * a / 255, g = ((colour >> 8) & 0xff) * a / 255, b = (colour & 0xff) * a / 255;
                    page.pixels[size_t(y0 + y) * size_t(width) + size_t(x0 + x)] = (a << 24) | (r << 16) | (g << 8) | b;
                }
            }
            const int lx = x0 - 10, ly = y0 + kIcon + 6, lw = kIcon + 20;
            for (int y = 0; y < kLabelHeight; ++y)
                for (int x = 0; x < lw; ++x)
                    page.pixels[size_t(ly + y) * size_t(width) + size_t(lx + x)] = ((x / 3 + y) % 4) ? 0x00000000u : 0xe0e0e0e0u;
            page.tiles.push_back({x0, y0, kIcon, kIcon});
            page.tiles.push_back({lx, ly, lw, kLabelHeight});
        }
    }
    return page;
}

// Premultiplied source over an opaque destination, the page's tiles only, the page's left edge at
// `left` in the frame.
void blendPage(const Page& page, int left, uint32_t* frame, int stride, int width)
{
    for (const Rect& tile : page.tiles) {
        const int x0 = std::max(tile.x + left, 0), x1 = std::min(tile.x + left + tile.w, width);
        if (x0 >= x1)
            continue;
        for (int y = tile.y; y < tile.y + tile.h; ++y) {
            const uint32_t* s = &page.pixels[size_t(y) * size_t(page.width) + size_t(x0 - left)];
            uint32_t* d = frame + size_t(y) * size_t(stride) + size_t(x0);
            for (int x = 0; x < x1 - x0; ++x) {
                const uint32_t inverse = 255 - (s[x] >> 24);
                uint32_t rb = (d[x] & 0x00ff00ffu) * inverse, g = (d[x] & 0x0000ff00u) * inverse;
                rb = ((rb + 0x00800080u + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
                g = ((g + 0x00008000u + ((g >> 8) & 0x0000ff00u)) >> 8) & 0x0000ff00u;
                d[x] = 0xff000000u | ((s[x] & 0x00ffffffu) + rb + g);
            }
        }
    }
}

struct FloorWindow {
    Display* display = nullptr;
    int width = 0, height = 0;
    Window window = 0;
    GC gc = nullptr;
};

class SoftwareFlip {
public:
    SoftwareFlip(FloorWindow& d, const Page& page) : m_d(d), m_page(page)
    {
        const int screen = DefaultScreen(d.display);
        m_image = XShmCreateImage(d.display, DefaultVisual(d.display, screen), unsigned(DefaultDepth(d.display, screen)), ZPixmap, nullptr,
                                  &m_shm, unsigned(d.width), unsigned(d.height));
        m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(d.height), IPC_CREAT | 0600);
        m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        XShmAttach(d.display, &m_shm);
        XSync(d.display, False);
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
        m_background = makeBackground(d.width, d.height, m_image->bytes_per_line / 4);
    }

    void draw(double offset)
    {
        auto* frame = reinterpret_cast<uint32_t*>(m_image->data);
        const int stride = m_image->bytes_per_line / 4;
        std::memcpy(frame, m_background.data(), m_background.size() * 4);
        const int shift = int(std::lround(offset)) % m_d.width;
        blendPage(m_page, -shift, frame, stride, m_d.width);
        blendPage(m_page, m_d.width - shift, frame, stride, m_d.width);
        XShmPutImage(m_d.display, m_d.window, m_d.gc, m_image, 0, 0, 0, 0, unsigned(m_d.width), unsigned(m_d.height), False);
        // The buffer is drawn into again only once the server has read it.
        XSync(m_d.display, False);
    }

private:
    FloorWindow& m_d;
    const Page& m_page;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
    std::vector<uint32_t> m_background;
};

class ServerFlip {
public:
    ServerFlip(FloorWindow& d, const Page& page) : m_d(d)
    {
        Display* x = d.display;
        const int screen = DefaultScreen(x);
        XRenderPictFormat* opaque = XRenderFindVisualFormat(x, DefaultVisual(x, screen));
        XRenderPictFormat* argb = XRenderFindStandardFormat(x, PictStandardARGB32);
        m_window = XRenderCreatePicture(x, d.window, opaque, 0, nullptr);
        const Pixmap back = XCreatePixmap(x, d.window, unsigned(d.width), unsigned(d.height), unsigned(DefaultDepth(x, screen)));
        m_back = XRenderCreatePicture(x, back, opaque, 0, nullptr);

        const std::vector<uint32_t> background = makeBackground(d.width, d.height, d.width);
        m_background = upload(background.data(), d.width, d.height, unsigned(DefaultDepth(x, screen)), opaque, DefaultVisual(x, screen));
        Visual argbVisual{};
        m_page = upload(page.pixels.data(), page.width, page.height, 32, argb, &argbVisual);
        XSync(x, False);
    }

    void draw(double offset)
    {
        Display* x = m_d.display;
        const int shift = int(std::lround(offset)) % m_d.width;
        const auto w = unsigned(m_d.width), h = unsigned(m_d.height);
        XRenderComposite(x, PictOpSrc, m_background, None, m_back, 0, 0, 0, 0, 0, 0, w, h);
        XRenderComposite(x, PictOpOver, m_page, None, m_back, shift, 0, 0, 0, 0, 0, unsigned(m_d.width - shift), h);
        if (shift > 0)
            XRenderComposite(x, PictOpOver, m_page, None, m_back, 0, 0, 0, 0, m_d.width - shift, 0, unsigned(shift), h);
        XRenderComposite(x, PictOpSrc, m_back, None, m_window, 0, 0, 0, 0, 0, 0, w, h);
        XSync(x, False);
    }

private:
    Picture upload(const uint32_t* pixels, int width, int height, unsigned depth, XRenderPictFormat* format, Visual* visual)
    {
        Display* x = m_d.display;
        const Pixmap pixmap = XCreatePixmap(x, m_d.window, unsigned(width), unsigned(height), depth);
        XImage* image = XCreateImage(x, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)), unsigned(width),
                                     unsigned(height), 32, width * 4);
        const GC gc = XCreateGC(x, pixmap, 0, nullptr);
        XPutImage(x, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        XFreeGC(x, gc);
        image->data = nullptr; // the pixels are the caller's
        XDestroyImage(image);
        return XRenderCreatePicture(x, pixmap, format, 0, nullptr);
    }

    FloorWindow& m_d;
    Picture m_window = 0, m_back = 0, m_background = 0, m_page = 0;
};

template <typename Flip> [[noreturn]] void run(FloorWindow& d, Flip& flip)
{
    // The strip's offset in pixels; a notch sends it one screen width on from where it is, its
    // flight then starting over from there.
    double offset = 0, from = 0, to = 0, start = -1;
    flip.draw(offset);
    while (true) {
        while (XPending(d.display) || start < 0) {
            XEvent event;
            XNextEvent(d.display, &event);
            if (event.type == ButtonPress && (event.xbutton.button == 4 || event.xbutton.button == 5)) {
                from = offset;
                to = std::round(offset / d.width) * d.width + (event.xbutton.button == 5 ? d.width : -d.width);
                start = now();
            } else if (event.type == Expose && event.xexpose.count == 0) {
                flip.draw(offset);
            }
        }
        const double t = now();
        const double progress = std::min((t - start) / kFlipSeconds, 1.0);
        offset = from + (to - from) * easeOut(progress);
        // Offsets grow either way; the strip shows the same page at every multiple of the width.
        flip.draw(std::fmod(std::fmod(offset, d.width) + d.width, d.width));
        if (progress >= 1)
            start = -1;
        else
            sleepUntil(t + kFrameSeconds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool server = argc == 2 && std::strcmp(argv[1], "server") == 0;
    if (argc != 2 || (!server && std::strcmp(argv[1], "software") != 0)) {
        std::fprintf(stderr, "usage: corvanta_pagingfloor software|server\n");
        return 2;
    }
    FloorWindow d;
    d.display = XOpenDisplay(nullptr);
    int eventBase = 0, errorBase = 0;
    if (!d.display || !XShmQueryExtension(d.display) || !XRenderQueryExtension(d.display, &eventBase, &errorBase)) {
        std::fprintf(stderr, "no display with MIT-SHM and RENDER\n");
        return 1;
    }
    const int screen = DefaultScreen(d.display);
    d.width = DisplayWidth(d.display, screen);
    d.height = DisplayHeight(d.display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = None;
    d.window = XCreateWindow(d.display, RootWindow(d.display, screen), 0, 0, unsigned(d.width), unsigned(d.height), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
    d.gc = XCreateGC(d.display, d.window, 0, nullptr);
    XSelectInput(d.display, d.window, ExposureMask | ButtonPressMask);
    XMapRaised(d.display, d.window);
    XSync(d.display, False);

    const Page page = makePage(d.width, d.height);
    if (server) {
        ServerFlip flip(d, page);
        run(d, flip);
    }
    SoftwareFlip flip(d, page);
    run(d, flip);
}
