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

} // namespace

// The server composes the area from what it was handed: an opaque still and a translucent layer
// over it, shown over the window's own drawing, never in the way of the pointer, and gone with a
// hide (the window's drawing back) or with the surface.
TEST(ServerCompositionOnX11, ComposesOverTheWindowUntilHidden)
{
    ScreenSeen screen;
    ASSERT_NE(screen.display, nullptr);
    ServerComposition* composition = ServerComposition::forQtDisplay();
    ASSERT_NE(composition, nullptr);
    RedWindow window;
    window.show();
    const QRgb red = qRgb(200, 0, 0);
    ASSERT_TRUE(processUntil([&] { return screen.at(160, 160) == red; }));

    auto surface = composition->open(window.winId(), QRect(50, 50, 200, 100));
    ASSERT_NE(surface, nullptr);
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
