// The worker pool's operating-system side on POSIX threads (Linux and other POSIX
// systems, and Emscripten's threads on Web Workers in the page's threaded build). Differs
// from field_threads_win32.cpp only in the calls: pthread threads, a semaphore each, and the
// processors of this process's affinity mask where the system has one, no more than a cgroup
// v2 CPU quota allows (cpu_quota.h); in a browser, those it reports.
#include "field/cpu_quota.h"
#include "field/field_threads.h"
#include "field/field_threads_platform.h"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__EMSCRIPTEN__)
#include <emscripten/threading.h>
#endif

namespace field_threads_platform {

namespace {

pthread_t threads[kMaxFieldThreads];
ThreadEntry entries[kMaxFieldThreads];
int workerIndex[kMaxFieldThreads];
sem_t wakeUps[kMaxFieldThreads];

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
    if (sem_init(&wakeUps[worker], 0, 0) != 0) return false;
    if (pthread_create(&threads[worker], nullptr, run, &workerIndex[worker]) != 0) {
        sem_destroy(&wakeUps[worker]);
        return false;
    }
#if defined(__linux__)
    // Named for top -H and the like, apart from the GL driver's threads.
    pthread_setname_np(threads[worker], "tess-field");
#endif
    return true;
}

#if defined(__EMSCRIPTEN__)
// In a browser the page's thread may not wait in pthread_join (Emscripten warns on the
// page's console that it could hang the page). It waits here instead, as pthread_join would,
// running what workers may have handed the page's thread in the meantime; a worker woken to
// stop ends at once and needs nothing of the page's thread.
void joinThread(int worker) {
    while (pthread_tryjoin_np(threads[worker], nullptr) == EBUSY) emscripten_main_thread_process_queued_calls();
    sem_destroy(&wakeUps[worker]);
}
#else
void joinThread(int worker) {
    pthread_join(threads[worker], nullptr);
    sem_destroy(&wakeUps[worker]);
}
#endif

void sleepUntilWoken(int worker) {
    while (sem_wait(&wakeUps[worker]) != 0 && errno == EINTR) {
    }
}
void wake(int worker) { sem_post(&wakeUps[worker]); }

}  // namespace field_threads_platform
