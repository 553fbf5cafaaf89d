#include "Platform/BrokenPipeSignal.h"

#include <gio/gio.h>

#include <csignal>
#include <dlfcn.h>

namespace corvanta {

namespace {

void onBrokenPipe(int) {}

// Two libraries of the process set SIGPIPE to be ignored, process-wide, when first used, which
// would undo the handler and hand the ignoring on to every program the process starts: GLib when
// its socket class is first made (the session bus for the desktop's settings, on a thread of its
// own), and libdbus with every connection it opens, unless told not to. The class is made now,
// before the handler, and libdbus is told, where it is loaded.
void keepLibrariesFromIgnoringIt()
{
    (void)g_type_class_ref(G_TYPE_SOCKET); // held for the run: its set-up is done once
    using ChangeSigpipe = void (*)(unsigned int willModify);
    if (const auto change = reinterpret_cast<ChangeSigpipe>(::dlsym(RTLD_DEFAULT, "dbus_connection_set_change_sigpipe")))
        change(0);
}

} // namespace

void catchBrokenPipeSignal()
{
    keepLibrariesFromIgnoringIt();
    struct sigaction action = {};
    action.sa_handler = &onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace corvanta
