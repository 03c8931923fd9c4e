// The worker pool's operating-system side on POSIX threads (Linux and other POSIX
// systems). Differs from field_threads_win32.cpp only in the calls: pthread threads, one
// mutex and condition variable, and the processors of this process's affinity mask where
// the system has one, no more than a cgroup v2 CPU quota allows (cpu_quota.h).
#include "field/cpu_quota.h"
#include "field/field_threads.h"
#include "field/field_threads_platform.h"

#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace field_threads_platform {

namespace {

pthread_t threads[kMaxFieldThreads];
ThreadEntry entries[kMaxFieldThreads];
int workerIndex[kMaxFieldThreads];
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t condition = PTHREAD_COND_INITIALIZER;

void* run(void* argument) {
    const int worker = *static_cast<int*>(argument);
    entries[worker](worker);
    return nullptr;
}

}  // namespace

int processorCount() {
    int count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    const int quota = cgroupQuotaProcessors("/proc/self/mountinfo", "/proc/self/cgroup");
    if (quota > 0 && quota < count) count = quota;
#endif
    return count;
}

bool startThread(int worker, ThreadEntry entry) {
    entries[worker] = entry;
    workerIndex[worker] = worker;
    return pthread_create(&threads[worker], nullptr, run, &workerIndex[worker]) == 0;
}

void joinThread(int worker) { pthread_join(threads[worker], nullptr); }

void lock() { pthread_mutex_lock(&mutex); }
void unlock() { pthread_mutex_unlock(&mutex); }
void waitLocked() { pthread_cond_wait(&condition, &mutex); }
void wakeAllLocked() { pthread_cond_broadcast(&condition); }

}  // namespace field_threads_platform
