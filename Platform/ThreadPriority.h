#pragma once

namespace corvanta {

// Behind the frames on the main thread: loads and writes a frame may be waiting for.
constexpr int kBehindTheFrames = 10;
// Behind everything else of ours and of the machine's: work no one waits for now.
constexpr int kBehindEverything = 19;

// Puts the calling thread behind the program's other threads for the rest of its life: the
// kernel's nice value `niceness`, never a higher priority than the thread has already. Not the
// idle class: on a busy machine an idle thread waits a second or more for the processor, and the
// process's exit waits for it.
void lowerCurrentThreadPriority(int niceness = kBehindTheFrames);

} // namespace corvanta
