// The field update's worker threads: a small pool started once, which runs one job split
// into parts with the calling thread taking part. The build picks one implementation:
// field_threads_posix.cpp (POSIX threads), field_threads_win32.cpp (Win32 threads) or
// field_threads_none.cpp (no threads: every part on the caller), so nothing else in the
// program knows which it has. Only one thread at a time may start, stop or run jobs.
#pragma once

// A spinning thread's hint to the processor that it waits on another.
inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Each part is run exactly once, by some thread, before runFieldParts returns.
using FieldPartJob = void (*)(void* context, int part);

constexpr int kMaxFieldThreads = 64;

// The processors this process may run on (at least 1).
int availableProcessorCount();
// Makes count threads (the caller and count - 1 workers, count clamped to 1 ...
// kMaxFieldThreads) take part in every job from now on, stopping any workers running
// before. False, with only the caller left, when a worker cannot be started.
bool startFieldThreads(int count);
// Stops and joins the workers; jobs then run on the caller alone. Harmless to repeat.
void stopFieldThreads();
// The threads that take part in a job: 1 when no worker runs.
int fieldThreadCount();
// What the workers do once none of a job's parts is left: kLastOfFrame, sleep at once;
// kMoreFollow, another job of the same frame is coming, so wait for it a short bounded while
// (spinning, tens of microseconds) before they sleep. Between frames they always sleep.
enum class FieldJobEnd { kLastOfFrame, kMoreFollow };
// Runs job(context, part) for every part 0 ... parts - 1 and returns when all are done.
// Parts are taken lowest first; at most threads threads, the caller among them, are woken for
// them. Allocates nothing.
void runFieldParts(FieldPartJob job, void* context, int parts, FieldJobEnd end = FieldJobEnd::kLastOfFrame,
                   int threads = kMaxFieldThreads);
// The same job in three steps, so that the caller can do work of its own while the workers
// take parts: startFieldParts publishes it; takeFieldPart runs the lowest part not yet taken
// on the caller (false when none is left); finishFieldParts takes the rest and returns when
// all are done, and must come before the next job.
void startFieldParts(FieldPartJob job, void* context, int parts, FieldJobEnd end = FieldJobEnd::kLastOfFrame,
                     int threads = kMaxFieldThreads);
bool takeFieldPart();
void finishFieldParts();
