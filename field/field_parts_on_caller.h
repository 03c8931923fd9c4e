// A job's parts run on the calling thread alone, one at a time, lowest first: what
// field_threads_none.cpp does with every job, and the pool (field_threads_pool.cpp) with a job
// it does not share out.
#pragma once

#include "field/field_threads.h"

struct PartsOnCaller {
    FieldPartJob job = nullptr;
    void* context = nullptr;
    int parts = 0;
    int next = 0;

    // Runs the next part; false when none is left.
    bool take() {
        if (next >= parts) return false;
        job(context, next++);
        return true;
    }
};
