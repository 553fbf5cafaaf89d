#include "Platform/LargeAllocations.h"

#include <malloc.h>

namespace corvanta {
namespace {

// The most the C library lets the heap serve (32 MiB on 64-bit systems): a 3840 × 2160 bitmap at
// four bytes a pixel, with the overlay's margin, fits under it.
constexpr int kHeapServedUpTo = 32 * 1024 * 1024;
// Free memory at the top of the heap is given back only beyond this: room for two such bitmaps
// (the overlay's and the next one made before it is freed).
constexpr int kKeptFreeAtTop = 72 * 1024 * 1024;
// Arenas the C library may give threads. Each thread of its own (the icon loads run on several)
// would keep the most it ever held, freed or not, and paging through thousands of icons raises
// every one of them in turn; two shared arenas reuse what one thread freed for the next.
constexpr int kArenas = 2;

} // namespace

void keepLargeAllocationsMapped()
{
    mallopt(M_MMAP_THRESHOLD, kHeapServedUpTo);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeAtTop);
    mallopt(M_ARENA_MAX, kArenas);
}

void giveBackFreeMemory()
{
    // All of it, the room kept for bitmaps included: the next show faults in what its bitmap
    // needs once, rather than the process holding what the prune freed for good.
    malloc_trim(0);
}

} // namespace corvanta
