// The allocation interposer of the test programs (target tess_test_allocations): linked in, it
// replaces every form of the global operator new and delete and, in builds without a
// sanitizer (whose allocator owns malloc), malloc, calloc and realloc as well. It counts what
// is live and what is asked for, fills every new block with a pattern, and refuses one large
// request on demand. Everything forwards to the C library's allocator.
// (A real program run by a test has refuse_allocation_preload.cpp preloaded instead, target
// tess_test_refuse_allocation.)
#pragma once

#include <cstddef>

namespace tess_test {

// Blocks handed out by operator new (any form, any caller) and not yet given back.
long liveBlocks();
// Blocks handed out by operator new since the program started.
long blocksHandedOut();

// Every byte of a block from operator new holds this until the caller writes it, so that a
// field left unwritten does not pass for a zero.
constexpr unsigned char kNewBlockFill = 0xA5;

struct AllocationCounts {
    // Requests by any form of operator new, whoever made them.
    long operatorNew = 0;
    // Those and, where the C allocator is replaced (builds without a sanitizer), every malloc,
    // calloc and realloc of the process, the GL driver's included.
    long all = 0;
    // Of all, the requests whose caller is this executable (the program's code is linked into
    // it) or the C and C++ runtimes that allocate on its behalf (fopen, a growing string):
    // what "the program allocates nothing per frame" is about.
    long program = 0;
};

// Resets the counts and counts from here on, on every thread.
void startCounting();
// Stops counting and returns what was counted since startCounting.
AllocationCounts stopCounting();

// The request of at least this many bytes that comes after `skipping` others of that size is
// refused (nullptr from the nothrow forms of operator new, std::bad_alloc from the others);
// later requests succeed again. Only operator new refuses.
void refuseRequestOfAtLeast(std::size_t bytes, int skipping = 0);
// Whether the refusal asked for last has been made.
bool refusalMade();
// Withdraws a refusal that was asked for but has not happened.
void withdrawRefusal();

// One request of operator new, made and given back, that the compiler may not leave out: the
// control a test that counts a window puts in it, so that a window where nothing is counted
// (1 expected, 0 seen) fails rather than passing for a window that allocated nothing.
void allocateOneBlock();

// False in a ThreadSanitizer build, whose runtime keeps operator new to itself: the interposer
// then replaces nothing, every count stays 0 and no refusal is made.
bool allocationsCounted();

}  // namespace tess_test
