#include <gtest/gtest.h>

#include "Platform/ServerComposition.h"
#include "common/ProcessUntil.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace corvanta;
using corvanta::test::processUntil;

namespace {

// A window of ours painted in one colour, counting the presses it gets.
class RedWindow : public QWidget {
public:
    RedWindow()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(100, 100, 400, 300);
        // Painted opaque by us alone, as the overlay is: no background for the server to fill.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(200, 0, 0)); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The screen as another client sees it.
struct ScreenSeen {
    Display* display = XOpenDisplay(nullptr);
    ~ScreenSeen()
    {
        if (display)
            XCloseDisplay(display);
    }
    QRgb at(int x, int y) const
    {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return qRgb(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff));
    }
    int childrenOf(unsigned long window) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return -1;
        if (children)
            XFree(children);
        return int(count);
    }
    void click(int x, int y) const
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
};

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// The red window shown, and a surface over part of it: at (50, 50) in the window, 200 × 100.
class ServerCompositionOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(screen.display, nullptr);
        ServerComposition* composition = ServerComposition::forQtDisplay();
        ASSERT_NE(composition, nullptr);
        window.show();
        ASSERT_TRUE(processUntil([&] { return screen.at(160, 160) == qRgb(200, 0, 0); }));
        surface = composition->open(window.winId(), QRect(50, 50, 200, 100));
        ASSERT_NE(surface, nullptr);
    }

    ScreenSeen screen;
    RedWindow window;
    std::unique_ptr<ComposedSurface> surface;
};

} // namespace

// The server composes the area from what it was handed: an opaque still and a translucent layer
// over it, shown over the window's own drawing, never in the way of the pointer, and gone with a
// hide (the window's drawing back) or with the surface.
TEST_F(ServerCompositionOnX11, ComposesOverTheWindowUntilHidden)
{
    const QRgb red = qRgb(200, 0, 0);
    QImage still(200, 100, QImage::Format_RGB32);
    still.fill(QColor(0, 160, 0));
    QImage glass(60, 40, QImage::Format_ARGB32_Premultiplied);
    glass.fill(qRgba(0, 0, 100, 128)); // premultiplied: blue at about half its strength
    const ComposedSurface::Layer stillLayer = surface->upload(still);
    const ComposedSurface::Layer glassLayer = surface->upload(glass);
    ASSERT_NE(stillLayer, 0u);
    ASSERT_NE(glassLayer, 0u);
    XSync(screen.display, False);
    EXPECT_EQ(screen.at(160, 160), red); // nothing shows before the first present

    ASSERT_TRUE(surface->present(stillLayer, {{glassLayer, QPoint(10, 20)}}));
    const QRgb green = qRgb(0, 160, 0);
    const QRgb blended = qRgb(0, 160 * 127 / 255, 100);
    ASSERT_TRUE(processUntil([&] { return screen.at(155, 155) == green; }));
    EXPECT_TRUE(near(screen.at(100 + 50 + 10 + 5, 100 + 50 + 20 + 5), blended)) << std::hex << screen.at(165, 175);
    EXPECT_EQ(screen.at(100 + 50 + 200 + 5, 160), red); // beside the area, the window's own
    // The next frame moves the layer; the still is copied again under it.
    ASSERT_TRUE(surface->present(stillLayer, {{glassLayer, QPoint(100, 20)}}));
    ASSERT_TRUE(processUntil([&] { return screen.at(165, 175) == green; }));
    EXPECT_TRUE(near(screen.at(100 + 50 + 100 + 5, 175), blended));

    // A click on the composed area reaches the window beneath.
    screen.click(100 + 60, 100 + 60);
    EXPECT_TRUE(processUntil([&] { return window.presses == 1; }));

    surface->hide();
    window.update();
    EXPECT_TRUE(processUntil([&] { return screen.at(155, 155) == red; }));
    EXPECT_EQ(screen.childrenOf(window.winId()), 1); // kept for the next present
    surface.reset();
    EXPECT_TRUE(processUntil([&] { return screen.childrenOf(window.winId()) == 0; }));
}

// Pictures go to the server through one kept segment and the server's memory of pictures let go
// of is filled again: each layer still shows its own pixels when several are handed over before
// a present, when a larger one follows smaller ones, and when one takes the place of one released.
TEST_F(ServerCompositionOnX11, EveryLayerShowsItsOwnPixelsThroughKeptMemory)
{

    const auto layerOf = [&](QRgb colour) {
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        return surface->upload(image);
    };
    const QRgb blue = qRgb(0, 0, 220), yellow = qRgb(220, 220, 0), white = qRgb(255, 255, 255), green = qRgb(0, 160, 0);
    const ComposedSurface::Layer first = layerOf(blue);
    const ComposedSurface::Layer second = layerOf(yellow); // before the server has shown the first
    QImage still(200, 100, QImage::Format_RGB32);          // larger than those before it
    still.fill(green);
    const ComposedSurface::Layer base = surface->upload(still);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(base, 0u);
    // Window at (100, 100), area at (50, 50) in it: an area pixel (x, y) is on screen at (150 + x, 150 + y).
    ASSERT_TRUE(surface->present(base, {{first, QPoint(10, 20)}, {second, QPoint(100, 20)}}));
    ASSERT_TRUE(processUntil([&] { return screen.at(150 + 30, 150 + 40) == blue; })) << std::hex << screen.at(180, 190);
    EXPECT_EQ(screen.at(150 + 120, 150 + 40), yellow);
    EXPECT_EQ(screen.at(150 + 5, 150 + 5), green);

    surface->release(first);
    const ComposedSurface::Layer third = layerOf(white);
    ASSERT_NE(third, 0u);
    ASSERT_TRUE(surface->present(base, {{third, QPoint(10, 20)}, {second, QPoint(100, 20)}}));
    ASSERT_TRUE(processUntil([&] { return screen.at(150 + 30, 150 + 40) == white; })) << std::hex << screen.at(180, 190);
    EXPECT_EQ(screen.at(150 + 120, 150 + 40), yellow);

    // A clear layer where a white one was: nothing of the white stays.
    surface->release(third);
    const ComposedSurface::Layer clear = layerOf(qRgba(0, 0, 0, 0));
    ASSERT_NE(clear, 0u);
    ASSERT_TRUE(surface->present(base, {{clear, QPoint(10, 20)}, {second, QPoint(100, 20)}}));
    ASSERT_TRUE(processUntil([&] { return screen.at(150 + 30, 150 + 40) == green; })) << std::hex << screen.at(180, 190);
    EXPECT_EQ(screen.at(150 + 120, 150 + 40), yellow);

    // Frames that hand over nothing ready pictures of the area's size; a page put into one shows
    // as itself: blue on its left half, clear on its right.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(surface->present(base, {{second, QPoint(100, 20)}}));
    QImage page(200, 100, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::transparent);
    QPainter(&page).fillRect(QRect(0, 0, 100, 100), blue);
    const ComposedSurface::Layer whole = surface->upload(page);
    ASSERT_NE(whole, 0u);
    ASSERT_TRUE(surface->present(base, {{whole, QPoint(0, 0)}}));
    ASSERT_TRUE(processUntil([&] { return screen.at(150 + 50, 150 + 50) == blue; })) << std::hex << screen.at(200, 200);
    EXPECT_EQ(screen.at(150 + 150, 150 + 50), green);
    EXPECT_EQ(screen.at(150 + 120, 150 + 40), green); // the yellow layer is not in this frame
}
