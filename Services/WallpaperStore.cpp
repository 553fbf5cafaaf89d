/*
 * Keeps the blurred backdrop for one screen up to date on the main thread, while the resolve,
 * fingerprint and blur run on a background runner. refresh() decides whether a job is needed from
 * the wallpaper identity, the verified generation and strength, a capture hold, and the slot in
 * m_refreshState that holds one active and one pending request. Each job reports back on the main
 * thread through confirmUnchanged, foundNoWallpaper, complete or a bare finishRequest, each of
 * which frees the slot and replays the pending request. The generation, bumped on identity, screen
 * and wallpaper changes, makes older results stale. The blur cache also records the latest result,
 * so restoreLatestForLaunch can publish it synchronously at launch.
 */
#include "Services/WallpaperStore.h"

#include "Platform/ScreenFrames.h"
#include "Platform/WallpaperChangeSource.h"
#include "Services/WallpaperBlurCache.h"
#include "Support/Clock.h"
#include "Support/Logger.h"
#include "Support/QtScheduler.h"
#include "Support/TaskRunner.h"
#include "Support/TerminationRequest.h"

#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvanta {
namespace {

// Two strengths this close count as the same request when deciding to skip an already verified
// wallpaper.
constexpr double kStrengthTolerance = 0.001;
// Radii within half a pixel, with an equal fingerprint, count as the same backdrop, so there is no
// new blur and no new publish.
constexpr double kRadiusTolerance = 0.5;
// At full strength the radius is 3% of the display width. A 4096 × 2304 picture measures 2048
// wide, so strength 0.5 gives 0.5 × 2048 × 0.03 ≈ 30.7 px.
constexpr double kRadiusWidthFactor = 0.03;
// Below this radius the blur cache is neither read nor written, and blurred() returns the picture
// unchanged.
constexpr double kMinimumCachedRadius = 1.5;
// Holds shorter than 60 ms are rescheduled without a log line.
constexpr double kHoldLogThreshold = 0.06;
// Seconds within which a further active-space change is ignored.
constexpr double kSpaceThrottle = 1.5;
// Longest single event-loop slice while waiting for the first frame, so an arriving frame is
// noticed within about 5 ms.
constexpr double kFirstFrameSlice = 0.005;

QString frameText(const QRectF& frame)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

} // namespace

// Everything a finished job hands back to the main thread. kind records whether the image came
// from the blur cache.
struct WallpaperStore::JobResult {
    WallpaperRefreshState::Request request;
    quint64 fingerprint = 0;
    double radius = 0;
    WallpaperIdentity identity;
    QSize sourceSize;
    QImage image;
    ResultKind kind = ResultKind::Fresh;
};

WallpaperStore::WallpaperStore(Dependencies d, QObject* parent)
    : QObject(parent),
      m_scheduler(d.scheduler),
      m_background(std::move(d.background)),
      m_main(std::move(d.main)),
      m_provider(d.provider),
      m_cache(d.cache),
      m_changes(d.changes),
      m_screen(d.screenFrame)
{
    // The default wait for waitForFirstFrame: a nested event loop that a scheduled callback quits
    // after the given seconds, so queued main-thread results are delivered while it waits.
    m_runLoopSlice = [this](double seconds) {
        QEventLoop loop;
        ScheduledTask wake(&m_scheduler, m_scheduler.schedule(seconds, [&loop] { loop.quit(); }));
        loop.exec();
    };
}

WallpaperStore::~WallpaperStore() = default;

WallpaperStore& WallpaperStore::shared()
{
    // Both objects are created on the heap and never deleted. The change source watches the
    // provider's index path.
    static auto* changes = new LinuxWallpaperChangeSource(WallpaperProvider::shared().locations().indexPlistPath);
    static auto* instance = new WallpaperStore({QtScheduler::shared(), threadPoolRunner(), mainThreadRunner(), WallpaperProvider::shared(),
                                                WallpaperBlurCache::shared(), changes, ScreenFrames::mainScreenFrame()});
    return *instance;
}

void WallpaperStore::refresh(double strength)
{
    // Kept so complete() can drop results for a strength no longer wanted, and so
    // invalidateAndRefresh() can reuse it.
    m_currentStrength = strength;
    const WallpaperIdentity identity = m_provider.currentWallpaperIdentity(m_screen);

    // The first refresh only records an identity. A later, different token drops verification and
    // bumps the generation.
    if (m_lastIdentity && m_lastIdentity->token != identity.token) {
        CLOG_INFO(QStringLiteral("阶段137：壁纸身份变化（%1 → %2），作废免重采并重新采集")
                      .arg(m_lastIdentity->token, identity.token));
        m_lastFingerprint.reset();
        m_verifiedGeneration.reset();
        // A job still running resolved the old wallpaper: the new generation makes it stale.
        ++m_refreshState.generation;
        m_provider.invalidateResolveCache();
    }

    // Nothing the failed lookup depended on has changed: another one would find nothing again,
    // and log it again.
    if (knowsNoWallpaper())
        return;

    // Skips when an image is held and this generation was verified at a strength within 0.001 of
    // the current one.
    if (!m_blurredImage.isNull() && m_lastFingerprint && m_verifiedGeneration
        && *m_verifiedGeneration == m_refreshState.generation
        && std::abs(strength - m_verifiedStrength) <= kStrengthTolerance) {
        m_lastIdentity = identity;
        CLOG_INFO(QStringLiteral("阶段64：壁纸已在本代校验过且强度未变，跳过重复采集"));
        return;
    }

    // While m_captureHoldUntil lies ahead, the refresh is re-run once it passes, through a
    // QPointer so a destroyed store ignores it.
    const double remaining = m_captureHoldUntil - m_scheduler.now();
    if (remaining > 0) {
        if (remaining > kHoldLogThreshold)
            CLOG_INFO(QStringLiteral("阶段64：采集静默窗内，推迟 %1ms 后再采集").arg(qint64(remaining * 1000)));
        m_scheduler.schedule(remaining, [self = QPointer<WallpaperStore>(this), strength] {
            if (self)
                self->refresh(strength);
        });
        return;
    }

    // An idle slot starts a job. A request equal to the active one drops any pending request, and
    // a different one replaces the pending request, so only the latest waits.
    const WallpaperRefreshState::Request request{m_refreshState.generation, strength};
    if (!m_refreshState.active) {
        m_refreshState.active = request;
        m_refreshState.pending.reset();
        startJob(request, identity);
    } else if (request == *m_refreshState.active) {
        m_refreshState.pending.reset();
    } else {
        m_refreshState.pending = request;
    }
}

void WallpaperStore::startJob(const WallpaperRefreshState::Request& request, const WallpaperIdentity& identity)
{
    // The job reads nothing of the store: everything it needs is captured here.
    const QRectF screen = m_screen;
    const double lastRadius = m_lastRadius;
    const std::optional<quint64> lastFingerprint = m_lastFingerprint;
    WallpaperProvider* provider = &m_provider;
    WallpaperBlurCache* cache = &m_cache;
    const TaskRunner toMain = m_main;
    QPointer<WallpaperStore> self(this);

    // Only the provider and cache are used off the main thread. Results reach the store through
    // onMain, which drops them if the store is gone.
    m_background([=] {
        const auto onMain = [toMain, self](std::function<void(WallpaperStore&)> step) {
            toMain([self, step = std::move(step)] {
                if (self)
                    step(*self);
            });
        };
        // Frees the slot without changing any verification state; used when blurring yields
        // nothing.
        const auto finish = [&] { onMain([](WallpaperStore& store) { store.finishRequest(); }); };

        // An ending process wants no backdrop: the job stops before each costly step.
        if (backgroundWorkStopped())
            return;
        // The picture is decoded no larger than the blur, or the plain view, needs for this
        // strength.
        const QImage image = provider->currentWallpaper(screen, WallpaperProvider::decodeSide(screen, request.strength));
        if (backgroundWorkStopped())
            return;
        if (image.isNull()) {
            CLOG_WARN(QStringLiteral("WallpaperStore: 未能获取壁纸，保留渐变兜底"));
            onMain([request, identity](WallpaperStore& store) { store.foundNoWallpaper(request, identity); });
            return;
        }
        const quint64 fingerprint = WallpaperProvider::fingerprint(image);
        // Strength is clamped to 0–1 and the radius floored at 1 px. For a 1000-wide picture,
        // strength 0.05 gives 1.5, and strength 0.02 gives 0.6, raised to 1.
        const double radius = std::max(std::clamp(request.strength, 0.0, 1.0)
                                           * (WallpaperProvider::displayPixelWidth(image.size()) * kRadiusWidthFactor),
                                       1.0);
        // Compared with the fingerprint and radius captured when the job started. A match needs no
        // blur; only the verification is recorded.
        if (lastFingerprint && *lastFingerprint == fingerprint && std::abs(radius - lastRadius) <= kRadiusTolerance) {
            onMain([request, identity](WallpaperStore& store) { store.confirmUnchanged(request, identity); });
            return;
        }
        JobResult result{request, fingerprint, radius, identity, image.size(), {}, ResultKind::Fresh};
        // The cache is keyed on fingerprint, radius and source size. A miss blurs the picture and
        // stores the result for later refreshes and launches.
        if (radius >= kMinimumCachedRadius) {
            result.image = cache->image(fingerprint, radius, image.width(), image.height());
            if (!result.image.isNull()) {
                result.kind = ResultKind::FromCache;
            } else {
                result.image = WallpaperProvider::blurred(image, radius);
                if (result.image.isNull()) {
                    finish();
                    return;
                }
                cache->store(result.image, fingerprint, radius, image.width(), image.height());
            }
        } else {
            // Below 1.5 px, blurred() returns the picture as it is, so an unblurred image is
            // published.
            result.image = WallpaperProvider::blurred(image, radius);
            if (result.image.isNull()) {
                finish();
                return;
            }
        }
        onMain([result](WallpaperStore& store) { store.complete(result); });
    });
}

// Records that this generation and strength show the current wallpaper, which lets refresh() skip
// the next matching request.
void WallpaperStore::markVerified(const WallpaperRefreshState::Request& request, const WallpaperIdentity& identity)
{
    m_verifiedGeneration = request.generation;
    m_verifiedStrength = request.strength;
    m_lastIdentity = identity;
}

void WallpaperStore::confirmUnchanged(const WallpaperRefreshState::Request& request, const WallpaperIdentity& identity)
{
    markVerified(request, identity);
    finishRequest();
}

void WallpaperStore::complete(const JobResult& result)
{
    // A result from an older generation, or for a strength changed since, is dropped. Exact
    // comparison works because both values come from the same refresh argument.
    if (result.request.generation != m_refreshState.generation || result.request.strength != m_currentStrength) {
        finishRequest();
        return;
    }
    // The image restored at launch already shows this fingerprint and radius. Only the
    // verification and the latest record are updated, with no second publish.
    if (m_lastFingerprint && *m_lastFingerprint == result.fingerprint
        && std::abs(m_lastRadius - result.radius) <= kRadiusTolerance && !m_blurredImage.isNull()) {
        m_lastRadius = result.radius;
        markVerified(result.request, result.identity);
        finishRequest();
        writeLatest(result.fingerprint, result.radius, result.sourceSize);
        CLOG_INFO(QStringLiteral("阶段63：首帧已由缓存恢复，跳过重复发布（指纹一致）"));
        return;
    }
    m_lastFingerprint = result.fingerprint;
    m_lastRadius = result.radius;
    markVerified(result.request, result.identity);
    finishRequest();
    if (result.kind == ResultKind::FromCache)
        CLOG_INFO(QStringLiteral("WallpaperStore: 壁纸模糊缓存命中 radius=%1px %2x%3")
                      .arg(result.radius, 0, 'f', 1)
                      .arg(result.sourceSize.width())
                      .arg(result.sourceSize.height()));
    else
        CLOG_INFO(QStringLiteral("WallpaperStore: 壁纸更新完成 radius=%1px").arg(result.radius, 0, 'f', 1));
    // Records fingerprint, radius, source size and screen size, which restoreLatestForLaunch
    // matches on the next launch; the image is then published animated.
    writeLatest(result.fingerprint, result.radius, result.sourceSize);
    publish(result.image, true);
}

void WallpaperStore::foundNoWallpaper(const WallpaperRefreshState::Request& request, const WallpaperIdentity& identity)
{
    // The identity is what a later refresh compares: a picture set meanwhile changes it.
    if (request.generation == m_refreshState.generation) {
        // Only a current-generation result marks the wallpaper missing, so a lookup for a
        // wallpaper since replaced does not mark the new one.
        m_emptyGeneration = request.generation;
        m_lastIdentity = identity;
    }
    finishRequest();
}

void WallpaperStore::finishRequest()
{
    // The slot is freed before the pending request is replayed. refresh() then rebuilds it with
    // the current generation and re-runs every skip check.
    m_refreshState.active.reset();
    if (m_refreshState.pending) {
        const double strength = m_refreshState.pending->strength;
        m_refreshState.pending.reset();
        refresh(strength);
    }
}

void WallpaperStore::writeLatest(quint64 fingerprint, double radius, QSize sourceSize)
{
    m_cache.writeLatest(fingerprint, radius, sourceSize.width(), sourceSize.height(), m_screen.width(),
                        m_screen.height());
}

void WallpaperStore::publish(const QImage& image, bool animated)
{
    // Each publish replaces the held image. animated is false only for the launch restore.
    m_blurredImage = image;
    m_blurredImageAnimated = animated;
    Q_EMIT blurredImageChanged();
}

// Makes the next refresh run a full job and resolve from scratch. Clearing the identity also means
// that refresh has nothing to compare against.
void WallpaperStore::forgetVerification()
{
    m_lastFingerprint.reset();
    m_verifiedGeneration.reset();
    m_lastIdentity.reset();
    m_provider.invalidateResolveCache();
}

void WallpaperStore::setScreen(const QRectF& frame)
{
    if (frame == m_screen)
        return;
    CLOG_INFO(QStringLiteral("WallpaperStore: 屏幕切换 %1 -> %2，壁纸缓存作废").arg(frameText(m_screen), frameText(frame)));
    m_screen = frame;
    // The bump makes any job for the old frame stale when its result arrives.
    ++m_refreshState.generation;
    m_lastRadius = 0;
    forgetVerification();
}

void WallpaperStore::invalidateAndRefresh()
{
    ++m_refreshState.generation;
    forgetVerification();
    refresh(m_currentStrength);
}

void WallpaperStore::startObservingWallpaperChanges()
{
    // Connects at most once. The flag is set even without a change source, so later calls stay
    // no-ops.
    if (m_isObservingWallpaper)
        return;
    m_isObservingWallpaper = true;
    if (!m_changes)
        return;
    connect(m_changes, &WallpaperChangeSource::desktopNotification, this, [this](const QVariantMap& userInfo) {
        // Only notifications carrying BackgroundChanged trigger a refresh.
        if (!userInfo.contains(QStringLiteral("BackgroundChanged")))
            return;
        CLOG_INFO(QStringLiteral("WallpaperStore: 收到系统壁纸变更通知，立即重新采集"));
        invalidateAndRefresh();
    });
    connect(m_changes, &WallpaperChangeSource::activeSpaceChanged, this, &WallpaperStore::spaceChanged);
    m_changes->start();
}

void WallpaperStore::spaceChanged()
{
    const double now = m_scheduler.now();
    // Changes at 0, 1.0 and 2.0 s refresh at 0 and 2.0 only, because a skipped change does not
    // move the window.
    if (now - m_lastSpaceRefreshAt > kSpaceThrottle) {
        m_lastSpaceRefreshAt = now;
        CLOG_INFO(QStringLiteral("WallpaperStore: 活动空间变化，重新采集壁纸"));
        invalidateAndRefresh();
    } else {
        CLOG_INFO(QStringLiteral("WallpaperStore: 活动空间变化（距上次 <1.5s，节流跳过）"));
    }
}

void WallpaperStore::restoreLatestForLaunch()
{
    // Runs only while no image is held.
    if (!m_blurredImage.isNull())
        return;
    const double started = m_scheduler.now();
    // Matches only an entry written for the current screen size. Its fingerprint and radius are
    // restored so the first refresh can recognise the same wallpaper and skip republishing.
    const auto entry = m_cache.readLatestEntry(m_screen.width(), m_screen.height());
    const qint64 elapsedMs = qint64((m_scheduler.now() - started) * 1000);
    const qint64 width = qint64(m_screen.width()), height = qint64(m_screen.height());
    if (entry) {
        m_lastFingerprint = entry->fingerprint;
        m_lastRadius = entry->radius;
        publish(entry->image, false);
        CLOG_INFO(QStringLiteral("阶段64：首帧壁纸=同步恢复（耗时 %1ms，%2x%3，指纹已回填）").arg(elapsedMs).arg(width).arg(height));
    } else {
        CLOG_INFO(QStringLiteral("阶段64：首帧壁纸恢复未命中（耗时 %1ms，latest 指针缺失或屏幕尺寸不符 %2x%3），等待本次解析")
                      .arg(elapsedMs)
                      .arg(width)
                      .arg(height));
    }
}

bool WallpaperStore::waitForFirstFrame(double timeout)
{
    if (!m_blurredImage.isNull())
        return true;
    // Polls in nested event-loop slices, returning false on timeout, on a known-missing wallpaper
    // or on termination.
    const double deadline = m_scheduler.now() + timeout;
    for (;;) {
        if (!m_blurredImage.isNull())
            return true;
        const double left = deadline - m_scheduler.now();
        // An ending process turns its loops no more: the frame could not arrive.
        if (left <= 0 || knowsNoWallpaper() || TerminationRequest::isRequested())
            return false;
        // Each slice is capped by the time left, so the deadline is not passed by more than a few
        // milliseconds.
        m_runLoopSlice(std::min(left, kFirstFrameSlice));
    }
}

// Does nothing but write a log line.
void kickDesktopWallpaper(const QRectF&)
{
    CLOG_INFO(QStringLiteral("桌面层恢复：已跳过（阶段 49 起不再抓屏，避免录屏授权弹窗）"));
}

} // namespace corvanta
