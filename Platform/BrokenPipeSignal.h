#pragma once

namespace corvanta {

// A write on a pipe or a socket nobody reads any more (the X server's socket at a logout, a
// standard output whose reader has gone) raises SIGPIPE, whose default action ends the process
// there, unsaved. Caught for the whole run, the write fails instead and the process goes on to
// notice the loss its own way. Caught rather than ignored: the programs the process starts get
// the default back with their exec, as they expect. The first thing `main` does; calling it
// again changes nothing.
void catchBrokenPipeSignal();

} // namespace corvanta
