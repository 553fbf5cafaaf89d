/*
 * Drives TransitionFPSMeter with a virtual clock and a fake window, and checks the PERF lines it
 * logs. Harness builds the scheduler, window and meter together. A test starts the meter on the
 * window and paints at chosen milliseconds through paintAt, which advances the virtual clock and
 * calls the observer the meter installed. It then stops the meter directly, or through stopAfter
 * followed by a scheduler advance. LogCapture collects the messages and perfLines keeps those
 * containing "PERF ", so no test needs a real display or real time.
 */
#include "Support/TransitionFPSMeter.h"
#include "Support/VirtualScheduler.h"
#include "common/LogCapture.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Stands in for a window: the meter registers its frame observer through setFrameObserver, and
// paint() plays a presented frame by calling it.
class FakeWindow final : public FrameSource {
public:
    QObject object;
    // Cleared to show that a start on a window without presentable content measures nothing.
    bool content = true;
    // Reset to report no screen rate, in which case the line reads 60Hz.
    std::optional<int> fps = 120;
    std::function<void()> observer;

    QObject* frameSourceObject() override { return &object; }
    bool hasPresentableContent() const override { return content; }
    std::optional<int> screenMaxFramesPerSecond() const override { return fps; }
    void setFrameObserver(std::function<void()> o) override { observer = std::move(o); }
    void paint()
    {
        // A paint before the meter has installed an observer is dropped.
        if (observer)
            observer();
    }
};

struct Harness {
    VirtualScheduler scheduler;
    FakeWindow window;
    TransitionFPSMeter meter;
    // The flag switches the pager lines on; the third argument is false in every test.
    explicit Harness(bool pager = false) : meter(scheduler, pager, false) {}

    // Paints at the given milliseconds after the start.
    void paintAt(std::initializer_list<int> ms)
    {
        const double start = scheduler.now();
        for (int t : ms) {
            // Times are offsets from the call's start, so each step advances only by the
            // remainder: for {1, 17} the clock moves 1 ms, then 16 ms.
            scheduler.advance(start + t / 1000.0 - scheduler.now());
            window.paint();
        }
    }
    QStringList perfLines(const test::LogCapture& log) const { return log.messages().filter(QStringLiteral("PERF ")); }
};

} // namespace

TEST(TransitionFPSMeter, WritesOneLineWithRateGapsAndStalls)
{
    Harness h;
    test::LogCapture log;
    h.meter.start(QStringLiteral("show"), &h.window, 0.25, TimingCurve::easeOut());
    // The samples are taken as the frames come: nothing wakes every 4 ms meanwhile.
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);
    // Each frame is seen by the next 4 ms sample: at 4, 20, 36, 52, 120, 160 and 176 ms.
    h.paintAt({1, 17, 33, 50, 119, 157, 175});
    // The stop falls due 370 ms after the start (175 ms already passed plus 195 ms), and
    // advance(1) fires it.
    h.meter.stopAfter(0.37 - 0.175);
    h.scheduler.advance(1);
    const QStringList lines = h.perfLines(log);
    ASSERT_EQ(lines.size(), 1);
    // Seven frames seen by the samples at 4 through 176 ms give a window of 172 ms and 6
    // intervals, so 6 / 0.172 s ≈ 34.9 fps; the gaps of 68 and 40 ms are the stalls, and 52→120 is
    // the largest.
    EXPECT_EQ(lines[0], QStringLiteral("PERF fps show — 渲染=34.9fps（7 帧/动画窗 172ms，最大帧间隔=68ms，采样率=249/s，屏幕上限=120Hz，总耗时=370ms，"
                                       "卡顿帧=52→120ms(68) 120→160ms(40)）"));
    EXPECT_FALSE(h.meter.isMeasuring());
    EXPECT_EQ(h.scheduler.pendingCount(), 0u); // nothing keeps running while idle
}

TEST(TransitionFPSMeter, SmoothSingleAndShortMeasurements)
{
    {
        Harness h;
        test::LogCapture log;
        h.meter.start(QStringLiteral("hide"), &h.window, 0.25, TimingCurve::easeIn());
        // Four frames 16 ms apart: no gap is long enough to be listed as a stall.
        h.paintAt({0, 16, 32, 48});
        h.scheduler.advance(0.1 - 0.048);
        h.meter.stop(true);
        ASSERT_EQ(h.perfLines(log).size(), 1);
        EXPECT_TRUE(h.perfLines(log)[0].endsWith(QStringLiteral("，卡顿帧=无）")));
    }
    {
        Harness h;
        h.window.fps.reset(); // on no screen: 60
        test::LogCapture log;
        h.meter.start(QStringLiteral("show"), &h.window, 0.25, TimingCurve::easeOut());
        h.paintAt({10});
        h.scheduler.advance(0.05);
        h.meter.stop(true);
        ASSERT_EQ(h.perfLines(log).size(), 1);
        // One frame has no interval, so rate and window are zero; the total of 60 ms is the 10 ms
        // paint plus the 50 ms wait.
        EXPECT_TRUE(h.perfLines(log)[0].startsWith(QStringLiteral("PERF fps show — 渲染=0.0fps（1 帧/动画窗 0ms，最大帧间隔=0ms，")));
        EXPECT_TRUE(h.perfLines(log)[0].endsWith(QStringLiteral("屏幕上限=60Hz，总耗时=60ms）")));
    }
    {
        Harness h;
        test::LogCapture log;
        h.meter.start(QStringLiteral("show"), &h.window, 0.25, TimingCurve::easeOut());
        h.scheduler.advance(0.02);
        h.meter.stop(true);
        EXPECT_TRUE(h.perfLines(log).isEmpty()); // 20 ms or less: no line
    }
}

TEST(TransitionFPSMeter, CountsOnlyFramesThatPresentANewProbeValue)
{
    Harness h;
    test::LogCapture log;
    h.meter.start(QStringLiteral("show"), &h.window, 0.1, TimingCurve::easeOut());
    EXPECT_FALSE(h.meter.presentedProbeValue()); // nothing presented before the first frame
    // Five frames while the probe runs, the one after its end, then caret blinks and icon
    // arrivals that present the same finished probe again.
    h.paintAt({3, 23, 43, 63, 83, 119, 139, 159, 179, 199});
    EXPECT_EQ(h.meter.presentedProbeValue(), 1.0f);
    h.meter.stop(true);
    ASSERT_EQ(h.perfLines(log).size(), 1);
    // Samples at 4 and 120 ms bound the six counted frames (120 − 4 = 116 ms); the four later
    // paints present the finished value 1.0 again and are not counted.
    EXPECT_TRUE(h.perfLines(log)[0].contains(QStringLiteral("（6 帧/动画窗 116ms，"))) << h.perfLines(log)[0].toStdString();

    // Two paints within one sample are one frame.
    Harness twice;
    test::LogCapture log2;
    twice.meter.start(QStringLiteral("hide"), &twice.window, 0.25, TimingCurve::easeIn());
    // Paints at 5 and 6 ms are both seen by the 8 ms sample and 21 ms by the 24 ms one: 2 frames,
    // 24 − 8 = 16 ms.
    twice.paintAt({5, 6, 21});
    twice.scheduler.advance(0.05);
    twice.meter.stop(true);
    ASSERT_EQ(twice.perfLines(log2).size(), 1);
    EXPECT_TRUE(twice.perfLines(log2)[0].contains(QStringLiteral("（2 帧/动画窗 16ms，"))) << twice.perfLines(log2)[0].toStdString();
}

TEST(TransitionFPSMeter, ARestartDropsTheFirstMeasurementAndItsDelayedStop)
{
    Harness h;
    test::LogCapture log;
    h.meter.start(QStringLiteral("show"), &h.window, 0.25, TimingCurve::easeOut());
    h.meter.stopAfter(0.37);
    h.scheduler.advance(0.1);
    // Restarts before the show's stop at 370 ms comes due.
    h.meter.start(QStringLiteral("hide"), &h.window, 0.25, TimingCurve::easeIn());
    h.paintAt({0, 16});
    h.scheduler.advance(0.4); // the show's stop comes due and does nothing
    EXPECT_TRUE(h.perfLines(log).isEmpty());
    EXPECT_TRUE(h.meter.isMeasuring());
    h.meter.stop(true);
    ASSERT_EQ(h.perfLines(log).size(), 1);
    EXPECT_TRUE(h.perfLines(log)[0].startsWith(QStringLiteral("PERF fps hide")));

    // Without content there is nothing to measure; a window gone mid-measurement is let go.
    h.window.content = false;
    h.meter.start(QStringLiteral("show"), &h.window, 0.25, TimingCurve::easeOut());
    EXPECT_FALSE(h.meter.isMeasuring());
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);
}

TEST(TransitionFPSMeter, PagerPhasesOnlyWithPagerMetrics)
{
    for (bool metrics : {false, true}) {
        // The Harness flag is the pager-metrics switch; without it only the fps line is written.
        Harness h(metrics);
        QObject pager;
        double x = 0;
        // The pager's position is read from x, which each scroll frame moves by −10.
        h.meter.setPagerView(&pager, true, [&x]() -> std::optional<double> { return x; });
        test::LogCapture log;
        const auto scrollFrames = [&](int frames) {
            for (int i = 0; i < frames; ++i) {
                x -= 10;
                h.scheduler.advance(0.016);
                h.window.paint();
            }
        };
        h.meter.start(QStringLiteral("scroll"), &h.window, 3, TimingCurve::linear());
        scrollFrames(5);
        h.meter.notePagerCommit(0.002);
        h.meter.notePagerCommit(0.004);
        h.meter.beginPagerSettle();
        scrollFrames(3);
        h.meter.stopAfter(0.45);
        h.scheduler.advance(1);
        const QStringList lines = h.perfLines(log);
        if (!metrics) {
            EXPECT_EQ(lines.size(), 1);
            EXPECT_TRUE(log.messages().filter(QStringLiteral("PERF pager")).isEmpty());
            continue;
        }
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("PERF pager phase=follow — 内容位置变化=")));
        // Two commits of 2 and 4 ms: mean 3.000, longest 4.000.
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("，超过25ms=0，提交=2，平均/最长提交=3.000/4.000ms，legacy=false")));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("PERF fps scroll")));
        // The settle phase begins after both commits, so it reports none.
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("PERF pager phase=settle")));
        EXPECT_TRUE(lines[2].contains(QStringLiteral("，提交=0，")));
    }
}
