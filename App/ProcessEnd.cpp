/*
 * Ends the process in one of two ways: at once with only the log flushed, or after the termination
 * callback and a bounded wait for background work, returning the status when a normal return is
 * safe.
 */
#include "App/ProcessEnd.h"

#include "Platform/EndingWatchdog.h"
#include "Platform/X11DisplayLoss.h"
#include "Support/Logger.h"
#include "Support/TaskRunner.h"

#include <cstdlib>

namespace corvanta::ProcessEnd {

void exitAtOnce(int status)
{
    Logger::shared().flushBeforeExit();
    // _Exit skips atexit handlers and static destructors.
    std::_Exit(status);
}

int finishAfterEventLoop(int status, const std::function<void()>& terminate)
{
    terminate();
    const bool idle = waitForBackgroundWork(backgroundGraceMilliseconds);
    if (!idle)
        CLOG_WARN(QStringLiteral("后台任务未在 %1ms 内结束 — 直接退出进程").arg(backgroundGraceMilliseconds));
    if (!idle || X11DisplayLoss::isLost())
        exitAtOnce(status);
    EndingWatchdog::leavingMain();
    return status;
}

} // namespace corvanta::ProcessEnd
