/*
 * Checks the tilehall overlay window and the menu-bar cover strip: the slow-motion factor parsed
 * from an optional string and the transition duration it scales, the frames both windows take on a
 * screen, the levels, flags and focus a recorded window stack sees, how Escape is routed, and how
 * the cover view sets its opacity and paints. Each test builds its own screen with
 * test::makeScreen and its own recorded stack. The slow-motion test unsets the environment
 * variable it sets, so later durations read the default.
 */
#include "Support/NotificationCenter.h"
#include "Views/LayerItem.h"
#include "Views/MenuBarCoverView.h"
#include "Views/MenuBarCoverWindow.h"
#include "Views/TilehallWindow.h"
#include "common/FakeWindowing.h"
#include "common/LogCapture.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QPainter>
#include <QLineEdit>
#include <QWindow>

#include <gtest/gtest.h>

using namespace corvanta;

TEST(TilehallWindow, SlowMotionFactorAcceptsOnlyCompleteFiniteNumbers)
{
    // Only an exact, finite, positive number is taken, and it is capped at 20: "25" and "1e308"
    // give 20, while "0", "-1", padded text, "inf" and "nan" all fall back to 1.
    const struct {
        const char* value; // null: unset
        double factor;
    } cases[] = {
        {nullptr, 1}, {"4", 4}, {"0.5", 0.5}, {"abc", 1}, {"0", 1}, {"-1", 1}, {" 4", 1}, {"4 ", 1}, {"4x", 1},
        {"", 1},      {"inf", 1}, {"nan", 1}, {"1e308", 20}, {"25", 20}, {"20", 20},
    };
    for (const auto& c : cases) {
        const std::optional<QString> value = c.value ? std::optional<QString>(QString::fromLatin1(c.value)) : std::nullopt;
        EXPECT_DOUBLE_EQ(TilehallWindow::slowMotionFactor(value), c.factor) << (c.value ? c.value : "(unset)");
    }
    qputenv("CORVANTA_SLOWMO", "4");
    // With a factor of 4 the base duration of 0.25 becomes 0.25 × 4 = 1.0.
    EXPECT_DOUBLE_EQ(TilehallWindow::transitionDuration(), 1.0);
    qunsetenv("CORVANTA_SLOWMO");
    EXPECT_DOUBLE_EQ(TilehallWindow::transitionDuration(), 0.25);
}

TEST(TilehallWindow, FramesOfTheOverlayAndTheStrip)
{
    // The overlay is the screen grown by 4 on every side: 1440×900 at the origin gives (-4, -4,
    // 1448, 908). In these cases the strip is six taller than the menu bar and sits on the
    // overlay's bottom edge: 904 − 30 = 874.
    const struct {
        QRectF screen;
        double menuBar;
        QRectF overlay;
        std::optional<QRectF> strip;
    } cases[] = {
        {{0, 0, 1440, 900}, 24, {-4, -4, 1448, 908}, QRectF(-4, 874, 1448, 30)},
        {{-1280, 0, 1280, 800}, 25, {-1284, -4, 1288, 808}, QRectF(-1284, 773, 1288, 31)},
        {{0, 0, 1920, 1080}, 0, {-4, -4, 1928, 1088}, std::nullopt}, // a menu bar that hides itself
    };
    for (const auto& c : cases) {
        const DisplayScreen screen = test::makeScreen(QStringLiteral("s"), c.screen, c.menuBar);
        EXPECT_EQ(TilehallWindow::frameFor(screen.frame), c.overlay);
        const auto strip = MenuBarCoverWindow::stripHeightFor(screen);
        ASSERT_EQ(strip.has_value(), c.strip.has_value());
        if (strip) {
            EXPECT_EQ(MenuBarCoverWindow::frameFor(screen, *strip), *c.strip);
        }
    }
    // Level and curve points are read back as plain constants; the stack test below checks the
    // same level on a real window.
    EXPECT_EQ(TilehallWindow::overlayLevel(), 19);
    EXPECT_EQ(TilehallWindow::showTiming().x2(), 0.58);
    EXPECT_EQ(TilehallWindow::hideTiming().x1(), 0.42);
}

TEST(TilehallWindow, IsPlacedAnchoredAndKeptOnItsLevel)
{
    test::RecordedStack recorded;
    const DisplayScreen screen = test::makeScreen(QStringLiteral("main"), {0, 0, 1440, 900});
    TilehallWindow window(screen, recorded.stack);
    EXPECT_EQ(window.frame(), QRectF(-4, -4, 1448, 908));
    EXPECT_EQ(window.contentLayer()->boundingRect(), QRectF(0, 0, 1448, 908));
    EXPECT_EQ(window.contentAnchor(), QPointF(724, 454)); // the screen's centre, from the window's top left
    EXPECT_EQ(recorded.stack.level(window.windowHandle()), 19);
    EXPECT_TRUE(window.windowFlags() & Qt::X11BypassWindowManagerHint);

    // A resolution change re-fits the same window.
    window.fitToScreen(test::makeScreen(QStringLiteral("main"), {0, 0, 1920, 1080}));
    // Fitting again moves the same window instead of making a new one; the anchor follows as 1928
    // / 2 = 964.
    EXPECT_EQ(window.frame(), QRectF(-4, -4, 1928, 1088));
    EXPECT_EQ(window.contentAnchor(), QPointF(964, 544));

    auto* field = new QLineEdit;
    window.setContentWidget(field);
    EXPECT_EQ(window.contentWidget(), field);
    // The content widget is stretched over the whole overlay frame, margin included.
    EXPECT_EQ(field->size(), QSize(1928, 1088));

    window.orderFront(true);
    EXPECT_TRUE(window.isVisible());
    // Ordering front with true asks the stack to focus this window's handle, and nothing else is
    // focused.
    EXPECT_EQ(recorded.log->focused, QList<QWindow*>{window.windowHandle()});
    window.orderOut();
    EXPECT_FALSE(window.isVisible());
}

TEST(TilehallWindow, EscapeGoesToTheViewsFirstThenClosesTheOverlay)
{
    test::RecordedStack recorded;
    TilehallWindow window(test::makeScreen(QStringLiteral("main"), {0, 0, 800, 600}), recorded.stack);
    int closes = 0;
    // The map starts non-empty, so finding it empty afterwards proves that the close notification
    // carried an empty userInfo.
    QVariantMap info{{QStringLiteral("marker"), true}};
    NotificationCenter::defaultCenter().addObserver(Notifications::tilehallShouldClose, &window, [&](const QVariantMap& userInfo) {
        ++closes;
        info = userInfo;
    });
    bool viewsConsume = true;
    // The handler answers whether the views took Escape; the window posts the close notification
    // only when it returns false.
    window.setEscapeHandler([&] { return viewsConsume; });
    test::LogCapture log;

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &esc);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("ESC pressed — consumed by UI state (clear search / close folder)")));

    viewsConsume = false;
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &again);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(info.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("ESC pressed — closing tilehall")));
}

TEST(MenuBarCoverWindow, NeverTakesInputAndDimsWithTheScrim)
{
    test::RecordedStack recorded;
    const DisplayScreen screen = test::makeScreen(QStringLiteral("main"), {0, 0, 1440, 900});
    MenuBarCoverWindow cover(screen, 30, {1448, 908}, recorded.stack);
    // The cover takes the frame that frameFor gives for a strip height of 30.
    EXPECT_EQ(cover.frame(), QRectF(-4, 874, 1448, 30));
    EXPECT_EQ(recorded.stack.level(cover.windowHandle()), 26);
    EXPECT_TRUE(cover.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(cover.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    // The cover view is as wide as the overlay and as tall as the strip.
    EXPECT_EQ(cover.coverView()->boundingRect(), QRectF(0, 0, 1448, 30));

    cover.setModalScrim(0.35);
    EXPECT_TRUE(cover.hasModalScrim());
    EXPECT_DOUBLE_EQ(cover.modalScrimOpacity(), 0.35);
    cover.setModalScrim(0.001);
    // A near-zero scrim opacity counts as no scrim at all.
    EXPECT_FALSE(cover.hasModalScrim());
}

TEST(MenuBarCoverView, StripOpacityFollowsPinchThenTransitionThenPresentation)
{
    MenuBarCoverView view({1448, 908}, 30, nullptr);
    // While the layer transition is on, the strip's content stays fully opaque and the layer
    // animates it.
    EXPECT_EQ(view.stripContentOpacity(), 1); // the layer transition animates the strip
    view.setLayerTransitionEnabled(false);
    // With the transition off, opacity follows presentation; an interactive progress overrides it
    // until it is cleared with nullopt.
    EXPECT_EQ(view.opacity(), 0);
    view.setPresented(true);
    EXPECT_EQ(view.opacity(), 1);
    view.setInteractiveProgress(0.4);
    EXPECT_DOUBLE_EQ(view.opacity(), 0.4);
    view.setInteractiveProgress(std::nullopt);
    view.setPresented(false);
    EXPECT_EQ(view.opacity(), 0);
}

TEST(MenuBarCoverView, ShowsTheTopOfTheGridsBackgroundUnderTheScrim)
{
    QGraphicsScene scene;
    // A 100×400 grid background drawn in a strip 30 tall: pixels at y 15 lie inside the strip,
    // pixels at y 35 lie outside it.
    auto* view = new MenuBarCoverView({100, 400}, 30, nullptr);
    scene.addItem(view);
    view->setBackground(BackgroundType::color, 0.8, QStringLiteral("#FF0000FF"));
    const auto render = [&] {
        QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 100, 40), QRectF(0, 0, 100, 40));
        return image;
    };
    QImage image = render();
    EXPECT_EQ(image.pixelColor(50, 15), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(50, 35).alpha(), 0); // clipped to the strip

    view->setModalScrimOpacity(0.5);
    image = render();
    // A scrim of 0.5 roughly halves the red channel, 255 × 0.5 ≈ 128, with 2 allowed for rounding.
    EXPECT_NEAR(image.pixelColor(50, 15).red(), 128, 2);
    EXPECT_EQ(image.pixelColor(50, 35).alpha(), 0); // the scrim is clipped too
}
