// What the worker pool (field_threads_pool.cpp) needs from an operating system: threads,
// a wake-up of each worker's own to sleep on, and the processor count. Implemented by
// field_threads_posix.cpp and field_threads_win32.cpp.
#pragma once

namespace field_threads_platform {

using ThreadEntry = void (*)(int worker);

int processorCount();
// Starts a thread running entry(worker) for worker slot 0 ... kMaxFieldThreads - 2, with its
// wake-up; false, with nothing left of it, when either cannot be had.
bool startThread(int worker, ThreadEntry entry);
// Joins the slot's thread and ends its wake-up.
void joinThread(int worker);

// A worker's own wake-up, which is kept until taken (a counting semaphore): the worker sleeps
// in sleepUntilWoken until another thread's wake gives it one, or returns at once with one
// given earlier. One wake wakes that worker alone.
void sleepUntilWoken(int worker);
void wake(int worker);

}  // namespace field_threads_platform
