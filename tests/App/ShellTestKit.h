/*
 * Test doubles and a rig for driving an OverlayPresenter without real windows or a real clock.
 * FakeSurfaces and FakeBackdrop record each call in public lists and counters, so tests can check
 * the order and number of calls; tests set public flags such as window, active, stuck, image and
 * noWallpaper to steer what the fakes report. PresenterRig wires a presenter to these fakes, a
 * VirtualScheduler, a ShortcutManager over a FakeGlobalHotKey and an InteractionManager. Its
 * dependency lambdas read rig fields at each call, so a test can change target, exiting or
 * iconsReady between presenter calls.
 */
#pragma once

#include "App/OverlayPresenter.h"
#include "Services/ShortcutManager.h"
#include "Support/InteractionTestKit.h"
#include "common/FakeGlobalHotKey.h"
#include "common/LogCapture.h"

#include <QStringList>

namespace corvanta::test {

// Records what the presenter does to the windows; "visible" follows orderFront and orderOut
// unless the test makes a window stick.
class FakeSurfaces final : public OverlaySurfaces {
public:
    bool hasWindow() const override { return window; }
    void fitWindowToScreen(const DisplayScreen& screen) override { calls << "fit:" + screen.name; }
    void rebuildCover(const DisplayScreen& screen) override { calls << "cover:" + screen.name; }
    bool isApplicationActive() const override { return active; }
    void activateApplication() override
    {
        calls << "activate";
        active = true;
    }
    void hideMenuBar() override { calls << "hideMenuBar"; }
    void restoreMenuBar() override { calls << "restoreMenuBar"; }
    void resetWindowToHidden() override { calls << "resetToHidden"; }
    // The distinct names let a test tell a continued show ("snapCover") from a fresh one
    // ("prepareCover").
    void prepareCover(bool continuing) override { calls << (continuing ? "snapCover" : "prepareCover"); }
    void orderFront() override
    {
        calls << "orderFront";
        // Both flags turn on together; orderOut is the only call here that turns them off.
        windowVisible = coverVisible = true;
    }
    void layoutContent() override { calls << "layout"; }
    void displayWindow() override { calls << "display"; }
    void displayCover() override { calls << "displayCover"; }
    void animateShow(double duration, bool continuing) override
    {
        calls << QStringLiteral("animateShow:%1:%2").arg(duration).arg(continuing);
    }
    void animateHide(double duration, std::optional<double> start) override
    {
        // An absent start is logged as "presented": animateHide(0.25, nullopt) records
        // "animateHide:0.25:presented", while a start of 0.5 records "animateHide:0.25:0.5".
        calls << QStringLiteral("animateHide:%1:%2").arg(duration).arg(start ? QString::number(*start) : QStringLiteral("presented"));
    }
    void startFrameMeter(const QString& label, double, const TimingCurve&) override { calls << "meter:" + label; }
    void stopFrameMeterAfter(double) override {}
    void orderOut() override
    {
        calls << "orderOut";
        // With stuck set, the call is still recorded but the window stays visible, which models a
        // window that fails to hide.
        if (!stuck)
            windowVisible = coverVisible = false;
    }
    bool isWindowVisible() const override { return windowVisible; }
    bool isCoverVisible() const override { return coverVisible; }

    // Only whole entries match, so screen calls must be counted with the name, as in "fit:A".
    int count(const QString& call) const { return int(calls.count(call)); }

    QStringList calls;
    bool window = true;
    bool active = false;
    bool windowVisible = false;
    bool coverVisible = false;
    bool stuck = false;
};

class FakeBackdrop final : public OverlayBackdrop {
public:
    void setScreen(const DisplayScreen& screen) override { screens << screen.name; }
    void refresh(double strength) override { refreshes.push_back(strength); }
    // The hold only ever moves later: raising to 5 and then to 3 leaves 5.
    void raiseCaptureHold(double until) override { hold = std::max(hold, until); }
    // Each call is counted, and the timeout is ignored; the answer is just whether an image is
    // set.
    bool waitForFirstFrame(double) override
    {
        ++waits;
        return image;
    }
    bool hasImage() const override { return image; }
    bool knowsNoWallpaper() const override { return noWallpaper; }

    QStringList screens;
    std::vector<double> refreshes;
    double hold = 0;
    bool image = true;
    bool noWallpaper = false;
    int waits = 0;
};

inline DisplayScreen screenNamed(const QString& name, double x = 0)
{
    // The x offset moves both rects, so screenNamed("B", 1440) sits just right of the default
    // screen at 0.
    return DisplayScreen{name, QRectF(x, 0, 1440, 900), QRectF(x, 0, 1440, 875)};
}

// A presenter over fakes, on virtual time. The run loop's slices only advance the clock (and run
// whatever the test hooks in).
struct PresenterRig {
    VirtualScheduler scheduler;
    FakeGlobalHotKey hotKey;
    // Declared after hotKey and scheduler because it is built from them, and members are
    // constructed in declaration order.
    ShortcutManager shortcuts{hotKey, scheduler};
    FakeInteractionPlatform platform;
    InteractionManager engine{scheduler, platform, PagerVariants{}};
    FakeSurfaces surfaces;
    FakeBackdrop backdrop;
    LayoutConfig config;
    DisplayScreen target = screenNamed(QStringLiteral("A"));
    std::optional<DisplayScreen> dockScreen;
    bool iconsReady = true;
    bool scanFinished = false;
    int rescans = 0;
    int handOvers = 0;
    int sliceCount = 0;
    bool exiting = false;
    std::function<void()> duringSlice;
    std::function<void()> cancelPinch; // the regular transitions' first step
    std::unique_ptr<OverlayPresenter> presenter;

    explicit PresenterRig(double start = 1000.0) : scheduler(start)
    {
        OverlayPresenter::Dependencies d;
        d.scheduler = &scheduler;
        // The test hook runs before the clock advances, so within a slice it sees the time from
        // before that slice.
        d.runLoopSlice = [this](double seconds) {
            ++sliceCount;
            if (duringSlice)
                duringSlice();
            scheduler.advance(seconds);
        };
        d.shortcuts = &shortcuts;
        d.engine = &engine;
        d.surfaces = &surfaces;
        d.backdrop = &backdrop;
        d.icons.isPrewarmFinished = [this] { return iconsReady; };
        d.icons.missCount = [] { return 0; };
        d.icons.resetMissCount = [] {};
        d.config = [this] { return config; };
        d.targetScreen = [this] { return target; };
        d.dockScreenForReopen = [this] { return dockScreen; };
        d.baseDuration = [] { return 0.25; };
        d.didFinishAppScan = [this] { return scanFinished; };
        d.rescanApps = [this] { ++rescans; };
        d.hooks.isExiting = [this] { return exiting; };
        d.hooks.handOverToSuccessorAndExit = [this] { ++handOvers; };
        d.hooks.cancelPinchForRegularTransition = [this] {
            if (cancelPinch)
                cancelPinch();
        };
        // The presenter is built last, after every fake and counter its lambdas capture through
        // this already exists.
        presenter = std::make_unique<OverlayPresenter>(std::move(d));
    }

    OverlayPresenter& p() { return *presenter; }
    // Visibility is read from the shortcut manager's state, not from the fake windows' flags.
    bool visible() const { return shortcuts.isTilehallVisible(); }
};

} // namespace corvanta::test
