#include "Platform/EndingWatchdog.h"

#include "Support/Logger.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <semaphore.h>
#include <time.h>

namespace corvanta::EndingWatchdog {

namespace {

// 0 stands for "not set" in the times below: the monotonic clock is far past it.
std::atomic<qint64> g_endAskedAt{0};
// Layout writes under way: the debounced one on its thread and the end's own may overlap.
std::atomic<int> g_writesUnderWay{0};
std::atomic<qint64> g_startDeadline{0};
std::atomic<bool> g_started{false};
std::atomic<bool> g_quiet{false};
sem_t g_wake;
// Never destroyed: the thread may still read it while the process's exit destroys the rest.
std::mutex& lineMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}
QString& startLine() // under lineMutex()
{
    static auto* line = new QString;
    return *line;
}

void log(LogLevel level, const QString& line)
{
    if (!g_quiet.load())
        Logger::shared().log(level, line, __FILE__, "EndingWatchdog", __LINE__);
}

// Async-signal-safe.
qint64 nowMs() noexcept
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000 + 1;
}

void wake() noexcept
{
    if (g_started.load())
        ::sem_post(&g_wake);
}

std::optional<qint64> ifSet(qint64 value) { return value ? std::optional<qint64>(value) : std::nullopt; }

// The log's last lines are worth a moment, not the process's end: a log that cannot take them
// (a stalled disk, a pipe nobody reads) is waited for within the log's own bound.
[[noreturn]] void finish(int status)
{
    if (!g_quiet.load())
        Logger::shared().flushBeforeExit();
    std::_Exit(status);
}

void run(const std::function<void()>& cutDisplay)
{
    bool cut = false;
    for (;;) {
        const Situation situation{ifSet(g_endAskedAt.load()), cut, writeUnderWay(), ifSet(g_startDeadline.load())};
        const Decision decision = decide(situation, nowMs());
        switch (decision.step) {
        case Decision::Step::cutDisplay:
            log(LogLevel::Warning, QStringLiteral("终止请求后 ") + QString::number(Bounds{}.cutDisplayAfterMs)
                                       + QStringLiteral("ms 仍未结束 — 切断 X 连接，按显示断开的流程结束"));
            if (cutDisplay)
                cutDisplay();
            cut = true;
            continue;
        case Decision::Step::exit:
            log(LogLevel::Warning, exitLine(g_endAskedAt.load(), nowMs()));
            finish(0);
        case Decision::Step::giveUpStart: {
            QString line;
            {
                const std::lock_guard<std::mutex> hold(lineMutex());
                line = startLine();
            }
            log(LogLevel::Error, line);
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
            finish(1);
        }
        case Decision::Step::wait:
            break;
        }
        if (!decision.wakeAt) {
            while (::sem_wait(&g_wake) != 0 && errno == EINTR) {
            }
            continue;
        }
        const qint64 left = std::max<qint64>(0, *decision.wakeAt - nowMs());
        timespec until = {};
        ::clock_gettime(CLOCK_MONOTONIC, &until);
        const qint64 nanoseconds = qint64(until.tv_nsec) + (left % 1000) * 1'000'000;
        until.tv_sec += time_t(left / 1000 + nanoseconds / 1'000'000'000);
        until.tv_nsec = long(nanoseconds % 1'000'000'000);
        // Woken early by news or a signal: the situation is looked at again.
        ::sem_clockwait(&g_wake, CLOCK_MONOTONIC, &until);
    }
}

} // namespace

Decision decide(const Situation& situation, qint64 now, const Bounds& bounds)
{
    // An end asked for while the start waits is an end like any other (nothing is owned yet).
    if (!situation.endAskedAt) {
        if (!situation.startDeadline)
            return {};
        if (now >= *situation.startDeadline)
            return {Decision::Step::giveUpStart, std::nullopt};
        return {Decision::Step::wait, situation.startDeadline};
    }
    const qint64 asked = *situation.endAskedAt;
    if (!situation.displayCut && now >= asked + bounds.cutDisplayAfterMs)
        return {Decision::Step::cutDisplay, std::nullopt};
    // A write under way is let finish (the end of the write is news that wakes the thread).
    const qint64 exitAt = asked + bounds.exitAfterMs + (situation.saving ? bounds.saveGraceMs : 0);
    if (now >= exitAt)
        return {Decision::Step::exit, std::nullopt};
    return {Decision::Step::wait, situation.displayCut ? exitAt : std::min(exitAt, asked + bounds.cutDisplayAfterMs)};
}

QString exitLine(qint64 endAskedAt, qint64 now)
{
    return QStringLiteral("终止请求后 ") + QString::number(now - endAskedAt) + QStringLiteral("ms 仍未结束 — 直接结束进程");
}

void start(std::function<void()> cutDisplay)
{
    if (g_started.load() || ::sem_init(&g_wake, 0, 0) != 0)
        return;
    g_started.store(true);
    // Never joined: it ends with the process.
    std::thread([cutDisplay = std::move(cutDisplay)] { run(cutDisplay); }).detach();
    // An end asked for before the thread ran.
    wake();
}

void endAsked() noexcept
{
    qint64 unset = 0;
    g_endAskedAt.compare_exchange_strong(unset, nowMs());
    wake();
}

Saving::Saving()
{
    g_writesUnderWay.fetch_add(1);
}

Saving::~Saving()
{
    g_writesUnderWay.fetch_sub(1);
    wake();
}

bool writeUnderWay() { return g_writesUnderWay.load() > 0; }

void leavingMain() { g_quiet.store(true); }

void expectStartWithin(qint64 milliseconds, const QString& line)
{
    {
        const std::lock_guard<std::mutex> hold(lineMutex());
        startLine() = line;
    }
    g_startDeadline.store(nowMs() + milliseconds);
    wake();
}

void startAnswered()
{
    g_startDeadline.store(0);
    wake();
}

} // namespace corvanta::EndingWatchdog
