#pragma once

namespace corvanta::test {

// Does what Xlib does when a connection used on another thread than the main one breaks: calls the
// process's handler of broken connections there, and returns once it has.
void breakXConnectionOnAnotherThread();

} // namespace corvanta::test
