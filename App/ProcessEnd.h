#pragma once

#include <functional>

namespace corvanta::ProcessEnd {

// How long the end waits, after the save, for background tasks to notice it; each looks between
// its items, so only one item's work is left. A task that takes longer (a file on a stalled disk,
// an icon decoded at low priority on a busy machine) is not waited for: the process then ends
// without destroying what such a task could still be using, everything worth keeping written.
constexpr int backgroundGraceMilliseconds = 150;

// Ends the process where the rest of its end would be unsafe: the flushed log is the last thing
// written, and no destructor runs (those of the application object talk to the display).
[[noreturn]] void exitAtOnce(int status);

// The end of `main` once its event loop is over (or skipped): the termination (which runs once),
// the wait for the background work, and the exit without destructors where they would be unsafe:
// a task still running, or the display gone. Otherwise returns `status` for `main` to return.
int finishAfterEventLoop(int status, const std::function<void()>& terminate);

} // namespace corvanta::ProcessEnd
