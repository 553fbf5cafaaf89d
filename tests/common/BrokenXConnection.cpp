/*
 * Runs the process's installed Xlib I/O error handler on a new thread and waits for it.
 */
#include "common/BrokenXConnection.h"

#include <thread>

#include <X11/Xlib.h>

namespace corvanta::test {

void breakXConnectionOnAnotherThread()
{
    // Xlib gives back the current handler only by replacing it, so the next line restores it.
    const XIOErrorHandler onBroken = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(onBroken);
    std::thread([onBroken] { onBroken(nullptr); }).join();
}

} // namespace corvanta::test
