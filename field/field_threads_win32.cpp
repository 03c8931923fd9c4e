// The worker pool's operating-system side on Win32 threads, for the mingw-w64 build whose
// win32 thread model has no std::thread: CreateThread, a semaphore each (all in kernel32, so
// the static executable needs no other DLL), and the processors of the process's affinity
// mask (GetProcessAffinityMask: start /affinity narrows it), or GetSystemInfo's count where
// the mask cannot be had. Otherwise as field_threads_posix.cpp.
#include "field/field_threads.h"
#include "field/field_threads_platform.h"

#include <windows.h>

namespace field_threads_platform {

namespace {

HANDLE threads[kMaxFieldThreads];
HANDLE wakeUps[kMaxFieldThreads];
ThreadEntry entries[kMaxFieldThreads];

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
    wakeUps[worker] = CreateSemaphoreA(nullptr, 0, 0x7fffffff, nullptr);
    if (wakeUps[worker] == nullptr) return false;
    threads[worker] = CreateThread(nullptr, 0, run, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(worker)), 0, nullptr);
    if (threads[worker] == nullptr) {
        CloseHandle(wakeUps[worker]);
        wakeUps[worker] = nullptr;
        return false;
    }
    return true;
}

void joinThread(int worker) {
    WaitForSingleObject(threads[worker], INFINITE);
    CloseHandle(threads[worker]);
    threads[worker] = nullptr;
    CloseHandle(wakeUps[worker]);
    wakeUps[worker] = nullptr;
}

void sleepUntilWoken(int worker) { WaitForSingleObject(wakeUps[worker], INFINITE); }
void wake(int worker) { ReleaseSemaphore(wakeUps[worker], 1, nullptr); }

}  // namespace field_threads_platform
