// The processors a Linux cgroup v2 CPU quota lets this process use: cpu.max of its own
// cgroup and of every cgroup above it, the tightest of them, rounded up to whole processors.
// The POSIX field threads count no more processors than this (field_threads_posix.cpp).
#pragma once

// The processors one cpu.max text allows ("max 100000": no quota, 0; "150000 100000": 2),
// 0 for a text that is not a quota.
int processorsInCpuMax(const char* text);
// The tightest quota over this process's cgroup and those above it, from the mount table
// and cgroup file given (/proc/self/mountinfo and /proc/self/cgroup for this process);
// 0 when there is none, or no cgroup v2 hierarchy to read it from.
int cgroupQuotaProcessors(const char* mountinfoPath, const char* cgroupPath);
