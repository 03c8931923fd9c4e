// The worker pool behind field_threads.h, on the primitives of field_threads_platform.h.
// - A job is published with a new generation; workers and the caller take its parts off one
//   atomic word, and the caller then waits for the last ones to finish.
// - A worker with nothing left to take sleeps and never polls for the next frame; after a job
//   that says another follows (FieldJobEnd::kMoreFollow) it first spins a bounded while
//   (docs/architecture.md, The field threads).
// - Sleepers are woken under the lock; the sleeper count and the published word are both
//   sequentially consistent, so a job is never published between a worker's last look and its
//   sleep without the publisher seeing it asleep.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "field/field_parts_on_caller.h"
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

// How long a worker waits for the next job of a frame before it sleeps.
constexpr std::chrono::microseconds kFollowingJobWait{50};

struct Pool {
    int workers = 0;  // running, beside the caller
    std::atomic<Ticket> ticket{0};
    std::atomic<bool> moreFollow{false};  // the latest job's FieldJobEnd, as a hint
    // Sleepers still to be woken for the latest job, by the first worker that sees it: a
    // wake-up costs the thread that makes it several microseconds on a virtual machine, which
    // the caller would otherwise pay once per helper before it starts on its own parts.
    std::atomic<int> wakesLeft{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> sleepers{0};
    std::atomic<int> unfinished{0};
    // The job of the current generation, written before the ticket that publishes it and
    // read only by a thread holding one of its parts, so never while it is rewritten.
    FieldPartJob job = nullptr;
    void* context = nullptr;

    ~Pool() { stop(); }

    unsigned generation() const { return generationOf(ticket.load(std::memory_order_acquire)); }

    // Takes and runs one part of generation seen; false when none is left.
    bool takePart(unsigned seen) {
        Ticket t = ticket.load(std::memory_order_acquire);
        for (;;) {
            if (generationOf(t) != seen || nextPartOf(t) >= partsOf(t)) return false;
            if (ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) break;
        }
        job(context, nextPartOf(t));
        unfinished.fetch_sub(1, std::memory_order_release);
        return true;
    }
    void takeParts(unsigned seen) {
        while (takePart(seen)) {
        }
    }

    // True when a new generation was published, false when the pool stops.
    bool awaitJob(unsigned& seen) {
        if (generation() == seen && moreFollow.load(std::memory_order_relaxed)) {
            const auto until = std::chrono::steady_clock::now() + kFollowingJobWait;
            for (int spin = 1; generation() == seen && !stopping.load(std::memory_order_relaxed); ++spin) {
                pauseBriefly();
                if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
            }
        }
        if (generation() == seen) {
            platform::lock();
            sleepers.fetch_add(1);
            while (generationOf(ticket.load()) == seen && !stopping.load()) platform::waitLocked();
            sleepers.fetch_sub(1);
            platform::unlock();
        }
        if (stopping.load()) return false;
        seen = generation();
        // Two more each: the wake-ups spread as a tree, none of the threads paying for many.
        int left = wakesLeft.load();
        int more = 0;
        do {
            more = left < 2 ? left : 2;
        } while (more > 0 && !wakesLeft.compare_exchange_weak(left, left - more));
        if (more > 0) wake(more);
        return true;
    }

    // Wakes up to count sleepers.
    void wake(int count) {
        const int sleeping = sleepers.load();
        if (sleeping == 0) return;
        platform::lock();
        if (count >= sleeping) {
            platform::wakeAllLocked();
        } else {
            for (int w = 0; w < count; ++w) platform::wakeOneLocked();
        }
        platform::unlock();
    }

    // Publishes the job as a new generation, which it returns, and has at most helpers
    // sleepers woken for it: one by the caller, the others by the first worker to see it.
    unsigned publish(FieldPartJob newJob, void* newContext, int parts, FieldJobEnd end, int helpers) {
        job = newJob;
        context = newContext;
        unfinished.store(parts, std::memory_order_relaxed);
        moreFollow.store(end == FieldJobEnd::kMoreFollow, std::memory_order_relaxed);
        // No more sleepers than there are parts beside the caller's first: a job of few parts
        // wakes no thread it has nothing for.
        if (helpers > parts - 1) helpers = parts - 1;
        wakesLeft.store(helpers - 1);
        const unsigned generationNow = generation() + 1u;
        ticket.store(Ticket(generationNow) << 32 | Ticket(parts) << 16);  // sequentially consistent, against the sleepers' count
        if (helpers > 0) wake(1);
        return generationNow;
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

namespace {

// The job the caller started: published to the workers, or run on the caller alone (no
// worker, one part, or more parts than a ticket holds).
struct Started {
    bool published = false;
    unsigned generation = 0;
    PartsOnCaller onCaller;
} started;

}  // namespace

void startFieldParts(FieldPartJob job, void* context, int parts, FieldJobEnd end, int threads) {
    started = Started{};
    if (parts <= 0) return;
    if (pool.workers == 0 || parts == 1 || parts > kMaxParts || threads <= 1) {
        started.onCaller = PartsOnCaller{job, context, parts, 0};
        return;
    }
    started.published = true;
    started.generation = pool.publish(job, context, parts, end, threads - 1);
}

bool takeFieldPart() { return started.published ? pool.takePart(started.generation) : started.onCaller.take(); }

void finishFieldParts() {
    while (takeFieldPart()) {
    }
    if (started.published) {
        while (pool.unfinished.load(std::memory_order_acquire) != 0) pauseBriefly();
    }
    started = Started{};
}

void runFieldParts(FieldPartJob job, void* context, int parts, FieldJobEnd end, int threads) {
    startFieldParts(job, context, parts, end, threads);
    finishFieldParts();
}
