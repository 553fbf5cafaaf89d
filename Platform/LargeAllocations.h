#pragma once

namespace corvanta {

// A full-screen bitmap is 33 MB at 3840 × 2160, and every show and hide makes the one its
// transition fades anew. The C library hands allocations that large to the kernel and takes them
// back when they are freed, so each new one faults its pages in afresh: thousands of faults, tens
// to hundreds of milliseconds at 4K on a virtual machine, in the frames of the show. Served from
// the heap instead, the memory a freed bitmap leaves stays mapped for the next one of its size.
// The threads share two arenas rather than one each, so what one icon thread frees serves the
// next. Called once, first thing in main.
void keepLargeAllocationsMapped();

// Hands the free memory of the heap back to the system, what keepLargeAllocationsMapped() keeps
// for the bitmaps included. For the moment a large structure has gone for good (a layout pruned
// to a fraction of itself): the C library would otherwise keep its pages for the life of the
// process.
void giveBackFreeMemory();

} // namespace corvanta
