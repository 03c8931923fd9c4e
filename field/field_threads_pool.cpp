// The worker pool behind field_threads.h, on the primitives of field_threads_platform.h.
//
// A job is published with a new generation; workers and the caller take its parts off one
// atomic word, and the caller then waits for the last ones to finish.
//
// A worker with nothing left to take sleeps at once: it never polls for the next job.
// Polling was measured against sleeping, on the demo itself (flat out and --realtime) and in
// the benchmarks' back-to-back frames: it cost the workers over ten times their work in CPU
// and made no frame measurably shorter, as the wake-up it saves is small beside a frame and a
// poller holds a processor others could use (docs/performance.md, Time and power).
// Sleeping workers are woken under the lock; the sleeper count and the published word are
// both sequentially consistent, so a job is never published between a worker's last look and
// its sleep without the publisher seeing it asleep.
#include <atomic>
#include <cstdint>

#include "field/field_threads.h"
#include "field/field_threads_platform.h"

namespace platform = field_threads_platform;

namespace {

inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The job in hand is one word, so that taking a part can never mix two jobs: the
// generation (bits 32 ... 63), the number of parts (16 ... 31) and the next part to take
// (0 ... 15). Workers wait for the generation to change.
using Ticket = std::uint64_t;
constexpr int kMaxParts = 0xffff;

unsigned generationOf(Ticket t) { return static_cast<unsigned>(t >> 32); }
int partsOf(Ticket t) { return static_cast<int>(t >> 16 & 0xffff); }
int nextPartOf(Ticket t) { return static_cast<int>(t & 0xffff); }

struct Pool {
    int workers = 0;  // running, beside the caller
    std::atomic<Ticket> ticket{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> sleepers{0};
    std::atomic<int> unfinished{0};
    // The job of the current generation, written before the ticket that publishes it and
    // read only by a thread holding one of its parts, so never while it is rewritten.
    FieldPartJob job = nullptr;
    void* context = nullptr;

    ~Pool() { stop(); }

    unsigned generation() const { return generationOf(ticket.load(std::memory_order_acquire)); }

    // Takes and runs parts of generation seen until none is left.
    void takeParts(unsigned seen) {
        Ticket t = ticket.load(std::memory_order_acquire);
        for (;;) {
            if (generationOf(t) != seen || nextPartOf(t) >= partsOf(t)) return;
            if (!ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                continue;
            }
            job(context, nextPartOf(t));
            unfinished.fetch_sub(1, std::memory_order_release);
            t = ticket.load(std::memory_order_acquire);
        }
    }

    // True when a new generation was published, false when the pool stops.
    bool awaitJob(unsigned& seen) {
        if (generation() == seen) {
            platform::lock();
            sleepers.fetch_add(1);
            while (generationOf(ticket.load()) == seen && !stopping.load()) platform::waitLocked();
            sleepers.fetch_sub(1);
            platform::unlock();
        }
        if (stopping.load()) return false;
        seen = generation();
        return true;
    }

    void publish(FieldPartJob newJob, void* newContext, int parts) {
        job = newJob;
        context = newContext;
        unfinished.store(parts, std::memory_order_relaxed);
        const Ticket next = Ticket(generation() + 1u) << 32 | Ticket(parts) << 16;
        ticket.store(next);  // sequentially consistent, against the sleepers' count
        if (sleepers.load() == 0) return;
        platform::lock();
        platform::wakeAllLocked();
        platform::unlock();
    }

    void stop() {
        if (workers == 0) return;
        stopping.store(true);
        platform::lock();
        platform::wakeAllLocked();
        platform::unlock();
        for (int w = 0; w < workers; ++w) platform::joinThread(w);
        workers = 0;
        stopping.store(false);
    }
};

Pool pool;

void workerLoop(int) {
    unsigned seen = pool.generation();
    while (pool.awaitJob(seen)) pool.takeParts(seen);
}

}  // namespace

int availableProcessorCount() {
    const int count = platform::processorCount();
    return count > 0 ? count : 1;
}

bool startFieldThreads(int count) {
    count = count < 1 ? 1 : count > kMaxFieldThreads ? kMaxFieldThreads : count;
    if (pool.workers == count - 1) return true;
    pool.stop();
    for (int w = 0; w < count - 1; ++w) {
        if (!platform::startThread(w, workerLoop)) {
            pool.stop();
            return false;
        }
        ++pool.workers;
    }
    return true;
}

void stopFieldThreads() { pool.stop(); }

int fieldThreadCount() { return pool.workers + 1; }

void runFieldParts(FieldPartJob job, void* context, int parts) {
    if (parts <= 0) return;
    if (pool.workers == 0 || parts == 1 || parts > kMaxParts) {
        for (int part = 0; part < parts; ++part) job(context, part);
        return;
    }
    pool.publish(job, context, parts);
    pool.takeParts(pool.generation());
    while (pool.unfinished.load(std::memory_order_acquire) != 0) pauseBriefly();
}
