#pragma once

namespace corvanta {

// Whether the program would run on X (no other Qt platform asked for in QT_QPA_PLATFORM) with no
// X display named in DISPLAY: Qt then finds no platform to run on and aborts the process, whatever
// else (a Wayland display) is there.
bool lacksAnXDisplay();

} // namespace corvanta
