// field_threads.h without threads, for builds that have none (WebAssembly without shared
// memory) or are configured without them: no worker ever starts, and every part of a job
// runs on the caller, in order.
#include "field/field_parts_on_caller.h"
#include "field/field_threads.h"

int availableProcessorCount() { return 1; }

bool startFieldThreads(int count) { return count <= 1; }

void stopFieldThreads() {}

int fieldThreadCount() { return 1; }

namespace {

PartsOnCaller started;

}  // namespace

void startFieldParts(FieldPartJob job, void* context, int parts, FieldJobEnd, int) {
    started = PartsOnCaller{job, context, parts, 0};
}

bool takeFieldPart() { return started.take(); }

void finishFieldParts() {
    while (started.take()) {
    }
}

void runFieldParts(FieldPartJob job, void* context, int parts, FieldJobEnd end, int threads) {
    startFieldParts(job, context, parts, end, threads);
    finishFieldParts();
}
