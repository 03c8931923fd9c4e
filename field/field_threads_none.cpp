// field_threads.h without threads, for builds that have none (WebAssembly without shared
// memory) or are configured without them: no worker ever starts, and every part of a job
// runs on the caller, in order.
#include "field/field_threads.h"

int availableProcessorCount() { return 1; }

bool startFieldThreads(int count) { return count <= 1; }

void stopFieldThreads() {}

int fieldThreadCount() { return 1; }

namespace {

// The job started and its next part, all on the caller.
struct {
    FieldPartJob job = nullptr;
    void* context = nullptr;
    int parts = 0;
    int next = 0;
} started;

}  // namespace

void startFieldParts(FieldPartJob job, void* context, int parts, FieldJobEnd, int) {
    started.job = job;
    started.context = context;
    started.parts = parts;
    started.next = 0;
}

bool takeFieldPart() {
    if (started.next >= started.parts) return false;
    started.job(started.context, started.next++);
    return true;
}

void finishFieldParts() {
    while (takeFieldPart()) {
    }
}

void runFieldParts(FieldPartJob job, void* context, int parts, FieldJobEnd end, int threads) {
    startFieldParts(job, context, parts, end, threads);
    finishFieldParts();
}
