/*
 * Measures one transition at a time. start() resets the per-measurement state, hooks a frame
 * observer onto the window and, for a "scroll" that follows the pager, starts a repeating poll.
 * Each painted frame first takes the samples due since the previous frame, then records the probe
 * value that this frame presents. stop() takes the last due samples and detaches the observer;
 * when asked to log, it turns the recorded change times into one "PERF fps" line and, for pager
 * runs, a "PERF pager" line. The session counter ties a delayed stop to the measurement that asked
 * for it, and beginPagerSettle() and notePagerCommit() feed the pager statistics between start and
 * stop.
 */
#include "Support/TransitionFPSMeter.h"

#include "Support/Logger.h"
#include "Support/QtScheduler.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// Formats a number with a fixed count of decimals; for example, fixed(12.345, 1) gives "12.3".
// Every number in the log lines goes through it.
QString fixed(double value, int decimals)
{
    return QString::asprintf("%.*f", decimals, value);
}

} // namespace

TransitionFPSMeter::TransitionFPSMeter(Scheduler& scheduler, bool measuresPager, bool pagerUsesLegacyUpdates)
    : m_scheduler(scheduler), m_measuresPager(measuresPager), m_pagerLegacy(pagerUsesLegacyUpdates)
{
}

TransitionFPSMeter::~TransitionFPSMeter()
{
    // Detaches the frame observer, whose lambda captures this, so the window stops calling into
    // the meter; no line is logged.
    stop(false);
}

TransitionFPSMeter& TransitionFPSMeter::shared()
{
    // One meter for the program, built on first use, with both pager flags read once from the
    // environment.
    static TransitionFPSMeter meter(QtScheduler::shared(), qgetenv("QUORLA_PAGER_METRICS") == "1",
                                    qgetenv("QUORLA_PAGER_LEGACY") == "1");
    return meter;
}

void TransitionFPSMeter::start(const QString& label, FrameSource* window, double duration, const TimingCurve& timing)
{
    // Any running measurement ends silently first. The session is bumped even when the window
    // turns out unusable, so a pending stopAfter of the old measurement is voided either way.
    stop(false);
    ++m_session;
    if (!window || !window->hasPresentableContent())
        return;
    m_label = label;
    m_t0 = m_scheduler.now();
    // 60 Hz is assumed when the window is on no screen; the value only appears in the log line.
    m_screenMaxFPS = window->screenMaxFramesPerSecond().value_or(60);
    m_frameTimes.clear();
    m_tickCount = 0;
    m_lastValue = -1;
    m_presented.reset();
    m_duration = duration;
    m_timing = timing;
    m_pagerPhase = QStringLiteral("follow");
    m_pagerFrames.clear();
    m_pagerLastX.reset();
    m_pagerCommitCost = 0;
    m_pagerCommitMax = 0;
    m_pagerCommitCount = 0;

    m_window = window;
    m_windowObject = window->frameSourceObject();
    // From here on, every frame the window paints runs notePaintedFrame, until stop() removes the
    // observer.
    window->setFrameObserver([this] { notePaintedFrame(); });
    m_measuring = true;
    // Only a "scroll" measurement with pager metrics on polls the pager's position, once every
    // sampleInterval.
    if (followsPager())
        m_pagerTimer = ScheduledTask(&m_scheduler, m_scheduler.scheduleRepeating(sampleInterval, [this] { followPager(); }));
}

void TransitionFPSMeter::notePaintedFrame()
{
    // The window presents the probe as it stands at this frame: its value from 0 to 1 along the
    // timing curve, held at 1 once the duration has passed.
    if (!m_measuring)
        return;
    // Samples due before this frame must see the value the previous frame presented, so they are
    // taken before m_presented changes.
    sampleUntil(m_scheduler.now());
    const double elapsed = m_scheduler.now() - m_t0;
    // A zero or negative duration counts as finished (progress 1). For example, with a duration of
    // 0.3 s and 0.15 s elapsed, progress is 0.5 and the probe takes the curve's value at 0.5.
    const double progress = m_duration > 0 ? std::clamp(elapsed / m_duration, 0.0, 1.0) : 1.0;
    m_presented = float(m_timing.value(progress));
}

void TransitionFPSMeter::sampleUntil(double now)
{
    // A sample due at the very moment of a frame is taken before it, as a timer due then would be.
    const auto due = qint64(std::floor((now - m_t0) / sampleInterval + 1e-9));
    // No new sample has come due since the last frame or stop.
    if (due <= m_tickCount)
        return;
    // Only the first of these samples can see a change: the value stays until the next frame.
    if (m_presented && *m_presented != m_lastValue) {
        m_lastValue = *m_presented;
        // The change is dated at the first pending sample, m_tickCount + 1, not at the frame's own
        // time.
        m_frameTimes.append(m_t0 + double(m_tickCount + 1) * sampleInterval);
    }
    // The remaining pending samples saw the same value; they count only toward the sampling rate.
    m_tickCount = due;
}

void TransitionFPSMeter::followPager()
{
    // The view is held weakly; once it is destroyed, or while no reader is set, nothing is
    // recorded.
    if (m_pagerView && m_pagerPresentedX) {
        if (const auto raw = m_pagerPresentedX()) {
            // The bounds origin moves opposite to the content, so its x is negated to read as a
            // content position.
            const double x = m_pagerTracksBounds ? -*raw : *raw;
            // Only a change of position counts as a pager frame, timed at the poll that saw it.
            if (!m_pagerLastX || *m_pagerLastX != x) {
                m_pagerLastX = x;
                m_pagerFrames.append(m_scheduler.now());
            }
        }
    }
}

void TransitionFPSMeter::stopAfter(double delay)
{
    // A start() before the delay elapses raises m_session, so this scheduled stop then does
    // nothing.
    const int session = m_session;
    m_delayedStop = ScheduledTask(&m_scheduler, m_scheduler.schedule(delay, [this, session] {
        if (m_session == session)
            stop(true);
    }));
}

void TransitionFPSMeter::stop(bool log)
{
    if (m_measuring)
        sampleUntil(m_scheduler.now());
    m_measuring = false;
    m_pagerTimer.cancel();
    // The window pointer is only used while its object still exists; once that object is
    // destroyed, the QPointer reads null and the window is left alone.
    if (m_window && m_windowObject)
        m_window->setFrameObserver({});
    m_window = nullptr;
    m_windowObject.clear();
    if (!log)
        return;

    const double elapsed = m_scheduler.now() - m_t0;
    // Measurements of 20 ms or less end without a line.
    if (elapsed <= 0.02)
        return;
    const qsizetype n = m_frameTimes.size();
    double fps = 0, span = 0, maxGap = 0;
    QStringList stalls;
    if (n >= 2) {
        span = m_frameTimes.last() - m_frameTimes.first();
        for (qsizetype i = 1; i < n; ++i) {
            const double earlier = m_frameTimes[i - 1], later = m_frameTimes[i];
            maxGap = std::max(maxGap, later - earlier);
            // Gaps over stallGap (25 ms) are listed as start→end(gap), in milliseconds from m_t0.
            if (later - earlier > stallGap)
                stalls << QStringLiteral("%1→%2ms(%3)")
                              .arg(fixed((earlier - m_t0) * 1000, 0), fixed((later - m_t0) * 1000, 0), fixed((later - earlier) * 1000, 0));
        }
        // n changes over a span give n − 1 intervals; for example, 31 changes over 0.5 s give 60
        // fps. A span of 10 ms or less reports 0.
        fps = span > 0.01 ? double(n - 1) / span : 0;
    }
    // Because samples are counted up to the end, this comes out near 1 / sampleInterval = 250 per
    // second.
    const double samplingRate = m_tickCount / elapsed;
    QString stallPart;
    if (n >= 2)
        stallPart = QStringLiteral("，卡顿帧=") + (stalls.isEmpty() ? QStringLiteral("无") : stalls.join(QLatin1Char(' ')));
    CLOG_INFO(QStringLiteral("PERF fps ") + m_label + QStringLiteral(" — 渲染=") + fixed(fps, 1) + QStringLiteral("fps（")
              + QString::number(n) + QStringLiteral(" 帧/动画窗 ") + fixed(span * 1000, 0) + QStringLiteral("ms，最大帧间隔=")
              + fixed(maxGap * 1000, 0) + QStringLiteral("ms，采样率=") + fixed(samplingRate, 0) + QStringLiteral("/s，屏幕上限=")
              + QString::number(m_screenMaxFPS) + QStringLiteral("Hz，总耗时=") + fixed(elapsed * 1000, 0) + QStringLiteral("ms")
              + stallPart + QStringLiteral("）"));
    // The pager phase still open is reported here, with its own line.
    reportPagerPhase();
}

bool TransitionFPSMeter::followsPager() const
{
    // Pager following needs both the constructor's flag and the label "scroll".
    return m_measuresPager && m_label == QLatin1String("scroll");
}

void TransitionFPSMeter::reportPagerPhase()
{
    // Fewer than two position changes leave no interval to report.
    if (!followsPager() || m_pagerFrames.size() < 2)
        return;
    const qsizetype n = m_pagerFrames.size();
    const double window = m_pagerFrames.last() - m_pagerFrames.first();
    const double rate = window > 0 ? double(n - 1) / window : 0;
    double maxGap = 0;
    int slow = 0;
    for (qsizetype i = 1; i < n; ++i) {
        const double gap = m_pagerFrames[i] - m_pagerFrames[i - 1];
        maxGap = std::max(maxGap, gap);
        slow += gap > stallGap ? 1 : 0;
    }
    // The mean commit cost, or zero when no commit was noted.
    const double average = m_pagerCommitCount >= 1 ? m_pagerCommitCost / m_pagerCommitCount : 0;
    CLOG_INFO(QStringLiteral("PERF pager phase=") + m_pagerPhase + QStringLiteral(" — 内容位置变化=") + fixed(rate, 1)
              + QStringLiteral("/s，最大间隔=") + fixed(maxGap * 1000, 1) + QStringLiteral("ms，超过25ms=") + QString::number(slow)
              + QStringLiteral("，提交=") + QString::number(m_pagerCommitCount) + QStringLiteral("，平均/最长提交=")
              + fixed(average * 1000, 3) + QStringLiteral("/") + fixed(m_pagerCommitMax * 1000, 3) + QStringLiteral("ms，legacy=")
              + (m_pagerLegacy ? QStringLiteral("true") : QStringLiteral("false")));
}

void TransitionFPSMeter::beginPagerSettle()
{
    if (!followsPager() || !m_measuring)
        return;
    // The follow phase so far is logged and its counters are reset, so the settle figures start
    // fresh within the same measurement.
    reportPagerPhase();
    m_pagerPhase = QStringLiteral("settle");
    m_pagerFrames.clear();
    m_pagerLastX.reset();
    m_pagerCommitCost = 0;
    m_pagerCommitMax = 0;
    m_pagerCommitCount = 0;
}

void TransitionFPSMeter::notePagerCommit(double cost)
{
    // Commits outside a pager measurement are ignored.
    if (!followsPager() || !m_measuring)
        return;
    ++m_pagerCommitCount;
    m_pagerCommitCost += cost;
    m_pagerCommitMax = std::max(m_pagerCommitMax, cost);
}

void TransitionFPSMeter::setPagerView(QObject* view, bool tracksBounds, std::function<std::optional<double>()> presentedX)
{
    // Can be set before or during a measurement; followPager reads these fields on every poll.
    m_pagerView = view;
    m_pagerTracksBounds = tracksBounds;
    m_pagerPresentedX = std::move(presentedX);
}

} // namespace corvanta
