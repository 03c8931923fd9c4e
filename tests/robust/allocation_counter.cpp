// Counting replacements of malloc, calloc, realloc and every form of operator new. Each
// forwards to glibc's own allocator; a request counts as the program's when its return
// address lies in the executable code of this binary or of the C and C++ runtimes (which
// allocate on the program's behalf, in fopen or a growing std::string). The GL driver calls
// malloc from its own libraries, so its requests are counted only in the total.
#include "allocation_counter.h"

#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Written by start() before counting is switched on, only read while it is on.
constexpr int kMaxCodeRanges = 16;
CodeRange gCodeRanges[kMaxCodeRanges];
int gCodeRangeCount = 0;

std::atomic<bool> gCounting{false};
std::atomic<long> gProgramCount{0};
std::atomic<long> gAllCount{0};

int addExecutableSegments(dl_phdr_info* info, std::size_t, void*) {
    // The first object is the executable itself, whose name is empty.
    const bool isExecutable = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    const bool isRuntime = info->dlpi_name != nullptr && (std::strstr(info->dlpi_name, "/libstdc++.so") != nullptr ||
                                                           std::strstr(info->dlpi_name, "/libc.so") != nullptr);
    if (!isExecutable && !isRuntime) return 0;
    for (int i = 0; i < info->dlpi_phnum && gCodeRangeCount < kMaxCodeRanges; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
            gCodeRanges[gCodeRangeCount++] = CodeRange{begin, begin + segment.p_memsz};
        }
    }
    return 0;
}

bool isProgramCode(const void* returnAddress) {
    const auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
    for (int i = 0; i < gCodeRangeCount; ++i) {
        if (address >= gCodeRanges[i].begin && address < gCodeRanges[i].end) return true;
    }
    return false;
}

void countRequest(const void* returnAddress) {
    if (!gCounting.load(std::memory_order_acquire)) return;
    gAllCount.fetch_add(1, std::memory_order_relaxed);
    if (isProgramCode(returnAddress)) gProgramCount.fetch_add(1, std::memory_order_relaxed);
}

void* allocateOrThrow(std::size_t size) {
    void* block = __libc_malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* block = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

namespace allocation_counter {

void start() {
    gCounting.store(false, std::memory_order_release);
    gCodeRangeCount = 0;
    dl_iterate_phdr(addExecutableSegments, nullptr);
    gProgramCount.store(0, std::memory_order_relaxed);
    gAllCount.store(0, std::memory_order_relaxed);
    gCounting.store(true, std::memory_order_release);
}

AllocationCounts stop() {
    gCounting.store(false, std::memory_order_release);
    AllocationCounts counts;
    counts.program = gProgramCount.load(std::memory_order_relaxed);
    counts.all = gAllCount.load(std::memory_order_relaxed);
    return counts;
}

}  // namespace allocation_counter

// The C allocator. glibc asks that free be replaced together with malloc; it only forwards.
extern "C" void* malloc(std::size_t size) noexcept {
    countRequest(__builtin_return_address(0));
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    countRequest(__builtin_return_address(0));
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) noexcept {
    countRequest(__builtin_return_address(0));
    return __libc_realloc(block, size);
}

extern "C" void free(void* block) noexcept { __libc_free(block); }

// Every form of operator new counts for its own caller; the library's forms would otherwise
// forward to one another and hide who asked.
void* operator new(std::size_t size) {
    countRequest(__builtin_return_address(0));
    return allocateOrThrow(size);
}

void* operator new[](std::size_t size) {
    countRequest(__builtin_return_address(0));
    return allocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    countRequest(__builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    countRequest(__builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    countRequest(__builtin_return_address(0));
    return allocateAlignedOrThrow(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    countRequest(__builtin_return_address(0));
    return allocateAlignedOrThrow(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    countRequest(__builtin_return_address(0));
    return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    countRequest(__builtin_return_address(0));
    return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, std::size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::size_t) noexcept { __libc_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete(void* block, std::align_val_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { __libc_free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { __libc_free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(block); }
