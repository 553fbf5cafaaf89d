/*
 * Tests of the overlay presenter, each driven through a PresenterRig: the presenter is reached
 * through p(), and recording fakes stand for the surfaces, engine, backdrop, icon gate and a
 * virtual scheduler. A test calls showTilehall, hideTilehall, toggleTilehall or the reopen
 * handler, then advances the virtual clock so scheduled completions run, and then checks the
 * recorded surface calls, engine state and captured log lines. Together the tests pin down several
 * rules: the transition duration, the generation counter that makes a late hide completion skip
 * its order-out, the gates a show waits at, and the heavy refresh that follows a show. Nothing
 * scheduled runs until the clock is advanced or runPending is called.
 */
#include "App/ShellTestKit.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::test;

namespace {

// Show, then wait well past the rapid-repeat window.
void showAndSettle(PresenterRig& rig)
{
    // Advancing one second lets the 0.25 s show and its quarter-second capture hold both pass, so
    // the next call in a test is never treated as a rapid repeat.
    rig.p().showTilehall();
    rig.scheduler.advance(1.0);
}

} // namespace

TEST(OverlayPresenter, ShowCommitsTheVisibleStateAndLogsItsLines)
{
    PresenterRig rig;
    LogCapture log;
    // A fresh rig has shown nothing yet, so this takes the first-show path, with a full reset and
    // an immediate draw.
    rig.p().showTilehall();

    EXPECT_TRUE(rig.visible());
    EXPECT_TRUE(rig.p().overlayOnScreen());
    EXPECT_TRUE(rig.engine.isPresented());
    EXPECT_DOUBLE_EQ(rig.engine.transitionDuration, 0.25);
    // The generation starts at 1 with the first show; hide completions compare against it to tell
    // whether a newer show has begun.
    EXPECT_EQ(rig.p().overlayGeneration(), 1);
    // First show: moved onto the target screen, reset to transparent before ordering in, drawn at once.
    EXPECT_EQ(rig.surfaces.calls.mid(0, 2), (QStringList{"fit:A", "cover:A"}));
    // Resetting to transparent before ordering in keeps the window from appearing for one frame at
    // its old opacity.
    EXPECT_LT(rig.surfaces.calls.indexOf("resetToHidden"), rig.surfaces.calls.indexOf("orderFront"));
    // The draw comes before the animation starts because a first show does not defer its display
    // (deferDisplay=false in the log).
    EXPECT_LT(rig.surfaces.calls.indexOf("display"), rig.surfaces.calls.indexOf("animateShow:0.25:0"));
    EXPECT_EQ(rig.surfaces.count("activate"), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Tilehall shown — isVisible=true, duration=0.25s, continuing=false, deferDisplay=false")));
    EXPECT_TRUE(log.contains(QStringLiteral("PERF show — 屏/移窗=")));
    EXPECT_TRUE(log.contains(QStringLiteral("到动画起播=")));
    EXPECT_TRUE(log.contains(QStringLiteral("瓦厅换屏 → {{0, 0}, {1440, 900}}，壁纸缓存作废")));
    // The capture hold covers the transition and a quarter second more.
    EXPECT_DOUBLE_EQ(rig.backdrop.hold, rig.scheduler.now() + 0.25 + 0.25);
}

TEST(OverlayPresenter, DurationRuleForRapidRepeatsAndLaunches)
{
    {
        // The clock starts with the process: a show right after start is still a first show.
        PresenterRig early(0.0);
        early.p().showTilehall();
        EXPECT_DOUBLE_EQ(early.engine.transitionDuration, 0.25);
    }
    PresenterRig rig;
    rig.p().showTilehall();
    // The second show lands 50 ms in, inside the first 0.25 s transition, so it continues that
    // transition instead of starting over.
    rig.scheduler.advance(0.05);
    // A second show 50 ms later: rapid and continuing (no reset to transparent).
    rig.p().showTilehall();
    EXPECT_DOUBLE_EQ(rig.engine.transitionDuration, 0.1);
    // resetToHidden is still counted once: the continuing show snaps the cover and suppresses the
    // engine's transition animation instead of resetting.
    EXPECT_EQ(rig.surfaces.count("resetToHidden"), 1);
    EXPECT_TRUE(rig.engine.suppressTransitionAnimation);
    EXPECT_EQ(rig.surfaces.count("snapCover"), 1);

    // Well after the last end: the regular duration again.
    rig.scheduler.advance(1.0);
    rig.p().hideTilehall();
    EXPECT_DOUBLE_EQ(rig.engine.transitionDuration, 0.25);
    // lastTransitionEndAt is the clock the rapid rule measures from; the next show, 0.01 s after
    // this hide, is judged against it.
    const double endOfHide = rig.p().lastTransitionEndAt();

    // A hide while an application is launching: exactly 0.25 s even right after a transition, and
    // the rapid rule's clock is left alone.
    rig.scheduler.advance(0.01);
    rig.p().showTilehall();
    const double endOfShow = rig.p().lastTransitionEndAt();
    EXPECT_DOUBLE_EQ(rig.engine.transitionDuration, 0.1);
    EXPECT_NE(endOfShow, endOfHide);
    // Once a launch is under way the hide takes exactly 0.25 s, and lastTransitionEndAt keeps the
    // show's value, so the following checks depend on this call coming before the hide.
    rig.engine.setLaunchingAppID(QUuid::createUuid());
    rig.p().hideTilehall();
    EXPECT_DOUBLE_EQ(rig.engine.transitionDuration, 0.25);
    EXPECT_DOUBLE_EQ(rig.p().lastTransitionEndAt(), endOfShow);
}

TEST(OverlayPresenter, HideCompletionOrdersOutAndYieldsTheForegroundOnlyWhenNoAppWasLaunched)
{
    // Each case sets the suppress flag the way a launch does; only the log lines tell the two
    // cases apart.
    for (const bool launched : {false, true}) {
        PresenterRig rig;
        showAndSettle(rig);
        LogCapture log;
        rig.p().setSuppressForegroundYield(launched);
        rig.p().hideTilehall();
        EXPECT_FALSE(rig.visible());
        EXPECT_FALSE(rig.engine.isPresented());
        EXPECT_TRUE(rig.p().overlayOnScreen()) << "stays ordered in through the hide animation";
        EXPECT_EQ(rig.surfaces.count("animateHide:0.25:presented"), 1);

        // Advancing exactly the 0.25 s duration runs the hide completion, which orders both
        // windows out and restores the menu bar.
        rig.scheduler.advance(0.25);
        EXPECT_FALSE(rig.p().overlayOnScreen());
        EXPECT_EQ(rig.surfaces.count("orderOut"), 1);
        EXPECT_EQ(rig.surfaces.count("restoreMenuBar"), 1);
        EXPECT_EQ(rig.handOvers, 1);
        EXPECT_TRUE(log.contains(QStringLiteral("Tilehall hidden — tilehall.isVisible=false, cover.isVisible=false")));
        EXPECT_TRUE(log.contains(QStringLiteral("PERF hide — 动画+移除=")));
        EXPECT_EQ(log.contains(QStringLiteral("本次隐藏由启动应用触发")), launched);
        EXPECT_EQ(log.contains(QStringLiteral("阶段28：保持前台不交还")), !launched);
        // The completion clears the suppress flag, so the next hide yields the foreground unless a
        // launch sets the flag again.
        EXPECT_FALSE(rig.p().suppressForegroundYield());
    }
}

TEST(OverlayPresenter, AShowDuringTheHideAnimationMakesTheHideCompletionStale)
{
    PresenterRig rig;
    showAndSettle(rig);
    rig.p().hideTilehall();
    rig.scheduler.advance(0.1);
    LogCapture log;
    // This show arrives 0.1 s into the 0.25 s hide, continues from it, and advances the generation
    // that the pending completion will check.
    rig.p().showTilehall();
    EXPECT_TRUE(log.contains(QStringLiteral("continuing=true")));

    rig.scheduler.advance(1.0);
    EXPECT_TRUE(log.contains(QStringLiteral("隐藏动画完成时已进入新一轮显示（generation 已推进），跳过 orderOverlayOut")));
    EXPECT_EQ(rig.surfaces.count("orderOut"), 0);
    EXPECT_TRUE(rig.surfaces.isWindowVisible());
    EXPECT_TRUE(rig.p().overlayOnScreen());
    EXPECT_TRUE(rig.visible());
}

// F4, a pause, F4 (hide), 0.19 s later F4 again: the show waits at its gates (here for the icons)
// past the end of the hide animation.
TEST(OverlayPresenter, AShowWaitingAtItsGatesMakesTheHideCompletionStale)
{
    PresenterRig rig;
    showAndSettle(rig);
    rig.p().hideTilehall();
    // After 0.19 s the hide has 0.06 s left; with both gates unready, the show spins up to 100 ms,
    // so the hide completion fires while the show is still waiting at its gates.
    rig.scheduler.advance(0.19);
    rig.iconsReady = false;
    rig.backdrop.image = false;
    rig.surfaces.calls.clear();
    LogCapture log;
    rig.p().showTilehall();

    EXPECT_TRUE(log.contains(QStringLiteral("隐藏动画完成时已进入新一轮显示（generation 已推进），跳过 orderOverlayOut")));
    EXPECT_FALSE(log.contains(QStringLiteral("Tilehall hidden")));
    EXPECT_EQ(rig.surfaces.count("orderOut"), 0);
    EXPECT_TRUE(rig.visible());
    EXPECT_TRUE(rig.p().overlayOnScreen());
    // Even 2 s later nothing orders the windows out, so the stale completion left no delayed
    // removal behind.
    rig.scheduler.advance(2.0);
    EXPECT_EQ(rig.surfaces.count("orderOut"), 0);
    EXPECT_TRUE(rig.surfaces.isWindowVisible());
}

TEST(OverlayPresenter, HideWhileHiddenOrdersOutAtOnce)
{
    PresenterRig rig;
    LogCapture log;
    rig.p().hideTilehall();
    // With nothing shown there is no animation to wait for, so the menu bar is restored and the
    // windows are ordered out at once, in that order.
    EXPECT_EQ(rig.surfaces.calls, (QStringList{"restoreMenuBar", "orderOut"}));
    EXPECT_EQ(rig.handOvers, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("hideTilehall() called — isVisible=false")));
}

TEST(OverlayPresenter, PinchHandoffSetsTheStartOfAHideForAShortWhile)
{
    PresenterRig rig;
    showAndSettle(rig);
    // The pinch handoff is stamped with the current time; a hide 0.1 s later starts its animation
    // from the handed-off 0.4 instead of from fully presented.
    rig.p().setPinchHandoff(0.4f, rig.scheduler.now());
    rig.scheduler.advance(0.1);
    rig.p().hideTilehall();
    EXPECT_EQ(rig.surfaces.count("animateHide:0.25:0.4"), 1);

    rig.scheduler.advance(1);
    showAndSettle(rig);
    rig.p().setPinchHandoff(0.4f, rig.scheduler.now());
    // At 0.31 s the handoff has gone stale, and the hide starts from presented again.
    rig.scheduler.advance(0.31);
    rig.p().hideTilehall();
    EXPECT_EQ(rig.surfaces.count("animateHide:0.25:presented"), 1);
}

TEST(OverlayPresenter, HeavyRefreshAfterTheTransitionUnlessARecentOneCoversTheSameScreen)
{
    PresenterRig rig;
    showAndSettle(rig);
    rig.scheduler.advance(0.3); // duration + 0.25 has passed
    EXPECT_EQ(rig.rescans, 1);
    // The default background gets one refresh at strength 0.8 once the transition and its hold are
    // over, together with one rescan.
    ASSERT_EQ(rig.backdrop.refreshes.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.backdrop.refreshes[0], 0.8);
    // Marking the scan finished is what allows the next show, on the same screen within 2 s, to
    // reuse the previous refresh.
    rig.scanFinished = true;
    rig.p().hideTilehall();
    rig.scheduler.advance(0.4);

    // 1 s after the last one, same screen, scan done: reuse.
    LogCapture log;
    rig.p().showTilehall();
    rig.scheduler.advance(1);
    EXPECT_TRUE(log.contains(QStringLiteral("阶段27：距上次唤出 <2s 且屏幕未变")));
    EXPECT_EQ(rig.rescans, 1);
    rig.p().hideTilehall();
    // Two seconds pass so that the next show falls outside the reuse window and refreshes again.
    rig.scheduler.advance(2);

    // Later, with the plain wallpaper: refreshed at strength 0; with a colour: only the rescan.
    rig.config.backgroundType = BackgroundType::wallpaper;
    showAndSettle(rig);
    rig.scheduler.advance(0.3);
    EXPECT_EQ(rig.rescans, 2);
    EXPECT_DOUBLE_EQ(rig.backdrop.refreshes.back(), 0.0);
    rig.p().hideTilehall();
    rig.scheduler.advance(3);
    rig.config.backgroundType = BackgroundType::color;
    const auto refreshes = rig.backdrop.refreshes.size();
    showAndSettle(rig);
    rig.scheduler.advance(0.3);
    EXPECT_EQ(rig.rescans, 3);
    EXPECT_EQ(rig.backdrop.refreshes.size(), refreshes);
}

TEST(OverlayPresenter, MovingToAnotherScreenAlsoMovesTheBackdrop)
{
    PresenterRig rig;
    showAndSettle(rig);
    rig.p().hideTilehall();
    rig.scheduler.advance(1);
    // Clearing the recorded screens means the check below sees only the screen passed on by this
    // show.
    rig.backdrop.screens.clear();

    rig.p().showTilehall(screenNamed(QStringLiteral("B"), 1440));
    EXPECT_EQ(rig.p().tilehallScreen()->name, QStringLiteral("B"));
    EXPECT_EQ(rig.engine.screenWidth, 1440);
    EXPECT_EQ(rig.backdrop.screens.value(0), QStringLiteral("B"));
    EXPECT_EQ(rig.surfaces.count("cover:B"), 1);
}

TEST(OverlayPresenter, SteadyShowDefersTheDrawBehindTheAnimationStart)
{
    PresenterRig rig;
    showAndSettle(rig);
    rig.p().hideTilehall();
    rig.scheduler.advance(1);
    // Calls are cleared so the display count covers only this steady show, whose draw waits for
    // the deferred task.
    rig.surfaces.calls.clear();
    LogCapture log;
    rig.p().showTilehall();
    EXPECT_TRUE(log.contains(QStringLiteral("deferDisplay=true")));
    EXPECT_EQ(rig.surfaces.count("display"), 0);
    // runPending runs the queued draw that sits behind the animation start.
    rig.scheduler.runPending();
    EXPECT_EQ(rig.surfaces.count("display"), 1);
}

TEST(OverlayPresenter, GatesTimeOutAfterATenthOfASecondInShortSlices)
{
    PresenterRig rig;
    // Neither gate ever becomes ready here, so both time out and the show goes ahead on the
    // fallback paths.
    rig.iconsReady = false;
    rig.backdrop.image = false;
    LogCapture log;
    rig.p().showTilehall();
    EXPECT_TRUE(log.contains(QStringLiteral("阶段64：首帧壁纸门控超时（>100ms），按渐变兜底上屏（壁纸到齐后交叉淡入）")));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段45：图标预热超时（>100ms），首帧降级走异步加载")));
    // The gates spin in 5 ms slices until 100 ms have passed, which gives 20 slices.
    EXPECT_EQ(rig.sliceCount, 20); // 100 ms in 5 ms slices
    EXPECT_TRUE(rig.visible()) << "the show goes on without them";
    EXPECT_FALSE(log.contains(QStringLiteral("阶段146")));
}

// A desktop with no wallpaper to find: the gradient is the backdrop, so a show neither waits for
// one nor warns, and a steady show defers its draw as it would with a picture.
TEST(OverlayPresenter, NoWallpaperToFindOpensOverTheGradientWithoutWaiting)
{
    PresenterRig rig;
    rig.backdrop.image = false;
    rig.backdrop.noWallpaper = true;
    LogCapture log;
    showAndSettle(rig);
    rig.p().hideTilehall();
    // Three seconds put the second show past both the rapid window and the reuse window, making it
    // a steady show.
    rig.scheduler.advance(3);
    rig.p().showTilehall();

    EXPECT_EQ(rig.backdrop.waits, 0);
    EXPECT_EQ(rig.sliceCount, 0);
    EXPECT_FALSE(log.contains(QStringLiteral("阶段64：首帧壁纸门控超时")));
    EXPECT_TRUE(log.contains(QStringLiteral("deferDisplay=true")));
    EXPECT_GT(rig.backdrop.hold, rig.scheduler.now()) << "the refresh after the show still waits for the transition";
}

TEST(OverlayPresenter, TogglesArrivingWhileTheGatesSpinWaitForTheCommit)
{
    PresenterRig rig;
    rig.iconsReady = false;
    int presses = 0;
    // The callback runs once per gate slice: the first two slices toggle, and the third makes the
    // icons ready so the spin ends.
    rig.duringSlice = [&] {
        if (presses++ < 2)
            rig.p().toggleTilehall();
        else
            rig.iconsReady = true;
    };
    rig.p().showTilehall();
    EXPECT_TRUE(rig.visible());
    // The generation is still 1: the toggles made during the spin were queued and did not re-enter
    // the show.
    EXPECT_EQ(rig.p().overlayGeneration(), 1) << "the show was not re-entered";

    // After the commit the two toggles run in turn: hide, then show again.
    LogCapture log;
    rig.duringSlice = nullptr;
    // Running the queued work carries out the two toggles in order, first a hide, then a show.
    rig.scheduler.runPending();
    EXPECT_EQ(log.count(QStringLiteral("hideTilehall() called — isVisible=true")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Tilehall shown")), 1);
    EXPECT_TRUE(rig.visible());
}

TEST(OverlayPresenter, ShowIsRefusedWhileQuittingOrWithoutAWindow)
{
    PresenterRig rig;
    // After setQuitting a show touches no surface at all.
    rig.p().setQuitting();
    rig.p().showTilehall();
    EXPECT_FALSE(rig.visible());
    EXPECT_TRUE(rig.surfaces.calls.isEmpty());

    PresenterRig bare;
    // Without a window the show stops early and only logs.
    bare.surfaces.window = false;
    LogCapture log;
    bare.p().showTilehall();
    EXPECT_FALSE(bare.visible());
    EXPECT_TRUE(log.contains(QStringLiteral("showTilehall: no window reference!")));
}

TEST(OverlayPresenter, WindowsThatSurviveTheHideAreOrderedOutAgainThenReported)
{
    PresenterRig rig;
    showAndSettle(rig);
    // The stuck flag keeps the windows visible after orderOut, so the presenter's later check
    // finds them still on screen.
    rig.surfaces.stuck = true;
    LogCapture log;
    rig.p().hideTilehall();
    // 0.25 s of animation plus the 0.6 s wait before the check leads to a second orderOut.
    rig.scheduler.advance(0.25 + 0.6);
    EXPECT_TRUE(log.contains(QStringLiteral("隐藏后仍有遮罩窗在屏幕上（tilehall,cover），补一次 orderOut")));
    EXPECT_EQ(rig.surfaces.count("orderOut"), 2);
    // Another 0.5 s with the windows still stuck produces the final report line.
    rig.scheduler.advance(0.5);
    EXPECT_TRUE(log.contains(QStringLiteral("遮罩窗二次 orderOut 后仍未移除，需人工排查")));
}

TEST(OverlayPresenter, ReopenShowsOnTheDockScreenHidesWhenVisibleAndIsIgnoredWhileStartingOrExiting)
{
    PresenterRig rig;
    rig.dockScreen = screenNamed(QStringLiteral("D"), 1440);
    LogCapture log;
    // The reopen handler returns true in every case; with false as its argument it shows the
    // overlay on the dock's screen.
    EXPECT_TRUE(rig.p().applicationShouldHandleReopen(false));
    EXPECT_TRUE(rig.visible());
    EXPECT_EQ(rig.p().tilehallScreen()->name, QStringLiteral("D"));
    EXPECT_TRUE(log.contains(QStringLiteral("PERF reopen(show) — dockScreen=")));

    rig.scheduler.advance(1);
    // With true as its argument, the visible overlay is hidden.
    EXPECT_TRUE(rig.p().applicationShouldHandleReopen(true));
    EXPECT_FALSE(rig.visible());
    rig.scheduler.advance(1);

    // While the cold-start splash is active, a reopen is ignored; the same holds once exiting is
    // set, below.
    rig.p().setColdStartSplashActive(true);
    EXPECT_TRUE(rig.p().applicationShouldHandleReopen(false));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段154：冷启动进度中，忽略本次 reopen")));
    rig.p().setColdStartSplashActive(false);
    rig.exiting = true;
    EXPECT_TRUE(rig.p().applicationShouldHandleReopen(false));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段88.5：正在退出，忽略本次 reopen")));
    EXPECT_FALSE(rig.visible());
}
