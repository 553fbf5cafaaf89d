#pragma once

#include <optional>

namespace corvanta {

// Whether the program would run on X (no other Qt platform asked for in QT_QPA_PLATFORM) with no
// X display named in DISPLAY: Qt then finds no platform to run on and aborts the process, whatever
// else (a Wayland display) is there.
bool lacksAnXDisplay();

// Why the X display named in DISPLAY cannot be had.
enum class UnreachableXDisplay {
    badName,      // DISPLAY names no display at all
    noServer,     // nothing takes the connection there (no server, no such host, no route, a
                  // host that does not answer within 5 s)
    refused,      // a server took it and refused us (most often: no authorisation)
    noSuchScreen, // the server has no screen of the number named
};

// Connects to the display the program would run on, before anything else of the start, and says
// why it cannot. None when it can, when the program does not run on X, or when the server takes
// longer than `milliseconds` to tell (one stopped: the start's own bounds take it from there); the
// machine of a display over TCP is given 5 s more to take the connection. The connection is made
// by a child process, ended as soon as it has told or the time is up, so that nothing is left
// inside the X libraries when Qt connects. A refusal the connecting library prints on standard
// error, in English, never gets there.
std::optional<UnreachableXDisplay> whyTheXDisplayCannotBeReached(int milliseconds);

} // namespace corvanta
