// The worker pool's operating-system side on Win32 threads, for the mingw-w64 build whose
// win32 thread model has no std::thread: CreateThread, one slim reader/writer lock with a
// condition variable (all in kernel32, so the static executable needs no other DLL), and
// the processors of the process's affinity mask (GetProcessAffinityMask: start /affinity
// narrows it), or GetSystemInfo's count where the mask cannot be had. Otherwise as
// field_threads_posix.cpp.
#include "field/field_threads.h"
#include "field/field_threads_platform.h"

#include <windows.h>

namespace field_threads_platform {

namespace {

HANDLE threads[kMaxFieldThreads];
ThreadEntry entries[kMaxFieldThreads];
SRWLOCK srwLock = SRWLOCK_INIT;
CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;

DWORD WINAPI run(LPVOID argument) {
    const int worker = static_cast<int>(reinterpret_cast<INT_PTR>(argument));
    entries[worker](worker);
    return 0;
}

}  // namespace

int processorCount() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        int count = 0;
        for (; processMask != 0; processMask &= processMask - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

bool startThread(int worker, ThreadEntry entry) {
    entries[worker] = entry;
    threads[worker] = CreateThread(nullptr, 0, run, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(worker)), 0, nullptr);
    return threads[worker] != nullptr;
}

void joinThread(int worker) {
    WaitForSingleObject(threads[worker], INFINITE);
    CloseHandle(threads[worker]);
    threads[worker] = nullptr;
}

void lock() { AcquireSRWLockExclusive(&srwLock); }
void unlock() { ReleaseSRWLockExclusive(&srwLock); }
void waitLocked() { SleepConditionVariableSRW(&condition, &srwLock, INFINITE, 0); }
void wakeAllLocked() { WakeAllConditionVariable(&condition); }
void wakeOneLocked() { WakeConditionVariable(&condition); }

}  // namespace field_threads_platform
