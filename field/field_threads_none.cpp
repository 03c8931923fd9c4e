// field_threads.h without threads, for builds that have none (WebAssembly without shared
// memory) or are configured without them: no worker ever starts, and every part of a job
// runs on the caller, in order.
#include "field/field_threads.h"

int availableProcessorCount() { return 1; }

bool startFieldThreads(int count) { return count <= 1; }

void stopFieldThreads() {}

int fieldThreadCount() { return 1; }

void runFieldParts(FieldPartJob job, void* context, int parts) {
    for (int part = 0; part < parts; ++part) job(context, part);
}
