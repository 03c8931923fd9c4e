// What the worker pool (field_threads_pool.cpp) needs from an operating system: threads,
// one lock with one condition to sleep on, and the processor count. Implemented by
// field_threads_posix.cpp and field_threads_win32.cpp.
#pragma once

namespace field_threads_platform {

using ThreadEntry = void (*)(int worker);

int processorCount();
// Starts a thread running entry(worker) for worker slot 0 ... kMaxFieldThreads - 2.
bool startThread(int worker, ThreadEntry entry);
void joinThread(int worker);

// The pool's one lock, and the condition its idle workers sleep on.
void lock();
void unlock();
void waitLocked();  // releases the lock while asleep; may wake without cause
void wakeAllLocked();
void wakeOneLocked();  // at least one sleeper, if any

}  // namespace field_threads_platform
