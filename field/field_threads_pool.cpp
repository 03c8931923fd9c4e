// The worker pool behind field_threads.h, on the primitives of field_threads_platform.h.
// - A job is published with a new generation; workers and the caller take its parts off one
//   atomic word, and the caller then waits for the last ones to finish.
// - A worker with nothing left to take sleeps and never polls for the next frame; after a job
//   that says another follows (FieldJobEnd::kMoreFollow) it first spins a bounded while
//   (docs/architecture.md, The field threads).
// - Each worker sleeps on a wake-up of its own, which its waker first claims (the asleep flag,
//   true to false): one wake-up wakes one chosen thread and none is lost, the flag and the
//   published word being sequentially consistent.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "field/field_parts_on_caller.h"
#include "field/field_threads.h"
#include "field/field_threads_platform.h"

namespace platform = field_threads_platform;

namespace {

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
// A wake-up costs the thread that makes it about 9 us on this KVM guest and the sleeper comes
// some 15 us after that, so they spread as a tree: the caller wakes two sleepers for a job (one
// came too late: the first helper's own wake-ups held it up), and each thread woken one more
// before it takes a part (docs/architecture.md).
constexpr int kCallerWakes = 2;
constexpr int kWakesEach = 1;

struct Pool {
    int workers = 0;  // running, beside the caller
    std::atomic<Ticket> ticket{0};
    std::atomic<bool> moreFollow{false};  // the latest job's FieldJobEnd, as a hint
    // Sleepers still to be woken for the latest job, by the workers it wakes.
    std::atomic<int> wakesLeft{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> asleep[kMaxFieldThreads] = {};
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

    // Whether the job in hand has parts not yet taken.
    bool partsLeft() const {
        const Ticket t = ticket.load(std::memory_order_acquire);
        return nextPartOf(t) < partsOf(t);
    }

    // Wakes up to count sleepers, looking from worker first on, while the job has parts left.
    void wakeSleepers(int count, int first) {
        for (int look = 0; look < workers && count > 0 && partsLeft(); ++look) {
            const int w = (first + look) % workers;
            if (asleep[w].load() && asleep[w].exchange(false)) {
                platform::wake(w);
                --count;
            }
        }
    }

    // True when a new generation was published, false when the pool stops.
    bool awaitJob(int worker, unsigned& seen) {
        if (generation() == seen && moreFollow.load(std::memory_order_relaxed)) {
            const auto until = std::chrono::steady_clock::now() + kFollowingJobWait;
            for (int spin = 1; generation() == seen && !stopping.load(std::memory_order_relaxed); ++spin) {
                pauseBriefly();
                if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
            }
        }
        if (generation() == seen) {
            asleep[worker].store(true);
            if (generationOf(ticket.load()) == seen && !stopping.load()) {
                platform::sleepUntilWoken(worker);
            } else if (!asleep[worker].exchange(false)) {
                platform::sleepUntilWoken(worker);  // claimed already: take the wake-up given
            }
        }
        if (stopping.load()) return false;
        seen = generation();
        int left = wakesLeft.load();
        int more = 0;
        do {
            more = left < kWakesEach ? left : kWakesEach;
        } while (more > 0 && !wakesLeft.compare_exchange_weak(left, left - more));
        if (more > 0) wakeSleepers(more, worker + 1);
        return true;
    }

    // Publishes the job as a new generation, which it returns, and has at most helpers
    // sleepers woken for it: kCallerWakes by the caller, the others by the workers woken.
    unsigned publish(FieldPartJob newJob, void* newContext, int parts, FieldJobEnd end, int helpers) {
        job = newJob;
        context = newContext;
        unfinished.store(parts, std::memory_order_relaxed);
        moreFollow.store(end == FieldJobEnd::kMoreFollow, std::memory_order_relaxed);
        // No more sleepers than there are parts beside the caller's first: a job of few parts
        // wakes no thread it has nothing for.
        if (helpers > parts - 1) helpers = parts - 1;
        const int direct = helpers < kCallerWakes ? helpers : kCallerWakes;
        wakesLeft.store(helpers - direct);
        const unsigned generationNow = generation() + 1u;
        ticket.store(Ticket(generationNow) << 32 | Ticket(parts) << 16);  // sequentially consistent, against the asleep flags
        wakeSleepers(direct, 0);
        return generationNow;
    }

    void stop() {
        if (workers == 0) return;
        stopping.store(true);
        for (int w = 0; w < workers; ++w) {
            if (asleep[w].exchange(false)) platform::wake(w);
        }
        for (int w = 0; w < workers; ++w) platform::joinThread(w);
        workers = 0;
        stopping.store(false);
    }
};

Pool pool;

void workerLoop(int worker) {
    unsigned seen = pool.generation();
    while (pool.awaitJob(worker, seen)) pool.takeParts(seen);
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
