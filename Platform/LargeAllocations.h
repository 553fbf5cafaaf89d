#pragma once

namespace corvanta {

// A full-screen bitmap is 33 MB at 3840 × 2160, and every show and hide makes the one its
// transition fades anew. The C library hands allocations that large to the kernel and takes them
// back when they are freed, so each new one faults its pages in afresh: thousands of faults, tens
// to hundreds of milliseconds at 4K on a virtual machine, in the frames of the show. Served from
// the heap instead, the memory a freed bitmap leaves stays mapped for the next one of its size.
// Called once, first thing in main.
void keepLargeAllocationsMapped();

} // namespace corvanta
