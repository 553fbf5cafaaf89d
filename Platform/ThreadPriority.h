#pragma once

namespace corvanta {

// Behind the frames on the main thread: background work, whether a frame waits for it or not. Not
// further behind: on a busy machine a thread at the last nice values, or in the idle class, waits
// a second or more for the processor, both for its next check of the end and for the exit itself,
// which waits for every thread.
constexpr int kBehindTheFrames = 10;

// Puts the calling thread behind the program's other threads for the rest of its life: the
// kernel's nice value `niceness`, never a higher priority than the thread has already.
void lowerCurrentThreadPriority(int niceness = kBehindTheFrames);

} // namespace corvanta
