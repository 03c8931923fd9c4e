// Replaces the global allocation functions of the soak binary with ones that count every heap
// request and tell apart those made by the program's own code from the GL driver's.
#pragma once

namespace allocation_counter {

struct AllocationCounts {
    // Requests whose caller is this executable (the program's code is linked into it) or the
    // C and C++ runtimes the program calls: what "nothing is allocated per frame" is about.
    long program = 0;
    // Every request of the process, the GL driver's per-draw bookkeeping included.
    long all = 0;
};

// Resets both counts and counts from here on, on every thread.
void start();
// Stops counting and returns what was counted since start.
AllocationCounts stop();

}  // namespace allocation_counter
