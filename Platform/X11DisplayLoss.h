#pragma once

#include <functional>

typedef struct _XDisplay Display;

namespace corvanta::X11DisplayLoss {

// Losing the X server is the session ending: the process must end through its own termination,
// with status 0. Left alone, both libraries on the connection end the process themselves: Xlib by
// exit() from inside the failing call (with the connection's lock held, so anything touching it
// during exit hangs for good), and Qt by exit(1) as soon as its event processing sees the broken
// connection, while the thread pool still works with objects the exit then destroys. Worse, a
// failing Xlib call that is made to return leaves its caller going on with a connection Xlib's
// own bookkeeping no longer holds (a crash in the next request).
//
// Before the application object: a display named for Qt's X backend that cannot be reached falls
// back to no display at all instead of aborting the process, so `connectionFailed` can tell; one
// that goes while the object sets its connection up (where Qt may crash on the missing replies)
// ends the process at once, with status 0. One that never answers ends the start with a line on
// standard error and status 1 (see EndingWatchdog).
void prepareConnection();
// Once the application object exists: whether it came up without the X display it was started
// for. Puts the environment back as it was given, for the programs the process starts.
bool connectionFailed();

// Installed as soon as the application object (and with it Qt's X connection) exists. `endNow`
// runs on the main thread wherever the process would otherwise go on into the broken connection:
// Xlib's notice during a call on the main thread, and Qt's notice, the warning it prints just
// before its own exit (kept from standard error: the log's own line says the display went). It
// is expected to end the process; where it returns (an end already under way, whose layout is
// written before it touches the display), the process ends there with status 0: a failing Xlib
// call made to return leaves the next request on the connection to crash.
// Xlib's notice on another thread asks the main thread for the termination instead, and marks it
// for work under way there (the hidden draw).
void install(std::function<void()> endNow);

// `main` returns, its end done: `endNow` goes with main's locals, and a loss noticed from here on
// (destructors close the connections) ends the process at once with status 0.
void leavingMain();

// Our own X connections return from a broken call too, rather than exit, and are cut with the
// others. `forget` comes before the connection is closed.
void adopt(Display* display);
void forget(Display* display);

// Breaks every connection adopted (Qt's among them) at once, from any thread: a call waiting for
// a server that stopped answering fails, and the process goes on as if the server had gone. Does
// nothing before a connection is adopted.
void cutConnections();

// Whether a connection has broken since the start. Xlib may not be called on one that has.
bool isLost();

} // namespace corvanta::X11DisplayLoss
