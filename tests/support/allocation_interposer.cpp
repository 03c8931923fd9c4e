// The test programs' replacement allocation functions (see allocation_interposer.h). Without a
// sanitizer every form forwards to glibc's own entry points (__libc_malloc and its kin), so a
// block from operator new is counted once, not again by the replaced malloc beneath it. With
// one, the sanitizer owns malloc and free: operator new forwards to them and the C allocator
// is left alone.
#include "tests/support/allocation_interposer.h"

#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define TESS_SANITIZER_OWNS_OPERATOR_NEW 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESS_SANITIZER_OWNS_OPERATOR_NEW 1
#endif
#endif

#ifdef TESS_SANITIZER_OWNS_OPERATOR_NEW
// ThreadSanitizer's runtime defines every form of operator new and delete itself and links them
// whole, so none can be replaced: the interposer steps aside, counts nothing and refuses nothing,
// and says so (allocationsCounted), for the tests that count to skip.
namespace tess_test {

long liveBlocks() { return 0; }
long blocksHandedOut() { return 0; }
void startCounting() {}
AllocationCounts stopCounting() { return {}; }
void refuseRequestOfAtLeast(std::size_t, int) {}
bool refusalMade() { return false; }
void withdrawRefusal() {}
bool allocationsCounted() { return false; }

void allocateOneBlock() {
    int* volatile block = new int(1);
    delete block;
}

}  // namespace tess_test
#else  // the interposer proper

#if defined(__SANITIZE_ADDRESS__)
#define TESS_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESS_SANITIZER_OWNS_MALLOC 1
#endif
#endif

#ifndef TESS_SANITIZER_OWNS_MALLOC
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}
#endif

namespace {

// --- the allocator underneath ---------------------------------------------------------------

void* rawAllocate(std::size_t size) {
#ifdef TESS_SANITIZER_OWNS_MALLOC
    return std::malloc(size);
#else
    return __libc_malloc(size);
#endif
}

void* rawAllocateAligned(std::size_t size, std::size_t alignment) {
#ifdef TESS_SANITIZER_OWNS_MALLOC
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
#else
    return __libc_memalign(alignment, size);
#endif
}

// Out of line: inlined into a delete, the free would look mismatched to the compiler against
// the new it pairs with.
[[gnu::noinline]] void rawRelease(void* block) noexcept {
#ifdef TESS_SANITIZER_OWNS_MALLOC
    std::free(block);
#else
    __libc_free(block);
#endif
}

// --- counting -------------------------------------------------------------------------------

struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Written by startCounting before counting is switched on, only read while it is on.
constexpr int kMaxCodeRanges = 16;
CodeRange gCodeRanges[kMaxCodeRanges];
int gCodeRangeCount = 0;

std::atomic<bool> gCounting{false};
std::atomic<long> gOperatorNewCount{0};
std::atomic<long> gAllCount{0};
std::atomic<long> gProgramCount{0};

std::atomic<long> gLiveBlocks{0};
std::atomic<long> gBlocksHandedOut{0};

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

enum class Form { kOperatorNew, kCAllocator };

void countRequest(const void* returnAddress, Form form) {
    if (!gCounting.load(std::memory_order_acquire)) return;
    if (form == Form::kOperatorNew) gOperatorNewCount.fetch_add(1, std::memory_order_relaxed);
    gAllCount.fetch_add(1, std::memory_order_relaxed);
    if (isProgramCode(returnAddress)) gProgramCount.fetch_add(1, std::memory_order_relaxed);
}

// --- refusing -------------------------------------------------------------------------------

// 0: no refusal pending. Read on every request; the rest only under the lock.
std::atomic<std::size_t> gRefuseAtLeast{0};
std::mutex gRefusalLock;
int gRefusalSkipsLeft = 0;
bool gRefusalMade = false;

bool refuse(std::size_t size) {
    const std::size_t threshold = gRefuseAtLeast.load();
    if (threshold == 0 || size < threshold) return false;
    std::lock_guard<std::mutex> lock(gRefusalLock);
    if (gRefuseAtLeast.load() == 0) return false;
    if (gRefusalSkipsLeft > 0) {
        --gRefusalSkipsLeft;
        return false;
    }
    gRefuseAtLeast.store(0);
    gRefusalMade = true;
    return true;
}

// --- operator new's forms -------------------------------------------------------------------

void* handOut(void* block, std::size_t size) {
    if (block != nullptr) {
        std::memset(block, tess_test::kNewBlockFill, size);
        gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
        gBlocksHandedOut.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void* allocate(std::size_t size, const void* caller) noexcept {
    countRequest(caller, Form::kOperatorNew);
    if (refuse(size)) return nullptr;
    return handOut(rawAllocate(size == 0 ? 1 : size), size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment, const void* caller) noexcept {
    countRequest(caller, Form::kOperatorNew);
    if (refuse(size)) return nullptr;
    return handOut(rawAllocateAligned(size == 0 ? 1 : size, static_cast<std::size_t>(alignment)), size);
}

void* orThrow(void* block) {
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    rawRelease(block);
}

}  // namespace

namespace tess_test {

long liveBlocks() { return gLiveBlocks.load(); }

long blocksHandedOut() { return gBlocksHandedOut.load(); }

void startCounting() {
    gCounting.store(false, std::memory_order_release);
    gCodeRangeCount = 0;
    dl_iterate_phdr(addExecutableSegments, nullptr);
    gOperatorNewCount.store(0, std::memory_order_relaxed);
    gAllCount.store(0, std::memory_order_relaxed);
    gProgramCount.store(0, std::memory_order_relaxed);
    gCounting.store(true, std::memory_order_release);
}

AllocationCounts stopCounting() {
    gCounting.store(false, std::memory_order_release);
    AllocationCounts counts;
    counts.operatorNew = gOperatorNewCount.load(std::memory_order_relaxed);
    counts.all = gAllCount.load(std::memory_order_relaxed);
    counts.program = gProgramCount.load(std::memory_order_relaxed);
    return counts;
}

void refuseRequestOfAtLeast(std::size_t bytes, int skipping) {
    std::lock_guard<std::mutex> lock(gRefusalLock);
    gRefusalSkipsLeft = skipping;
    gRefusalMade = false;
    gRefuseAtLeast.store(bytes == 0 ? 1 : bytes);
}

bool refusalMade() {
    std::lock_guard<std::mutex> lock(gRefusalLock);
    return gRefusalMade;
}

void withdrawRefusal() {
    std::lock_guard<std::mutex> lock(gRefusalLock);
    gRefuseAtLeast.store(0);
}

bool allocationsCounted() { return true; }

void allocateOneBlock() {
    int* volatile block = new int(1);  // volatile: the pair must not be elided
    delete block;
}

}  // namespace tess_test

#ifndef TESS_SANITIZER_OWNS_MALLOC
// The C allocator. glibc asks that free be replaced together with malloc; it only forwards.
extern "C" void* malloc(std::size_t size) noexcept {
    countRequest(__builtin_return_address(0), Form::kCAllocator);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    countRequest(__builtin_return_address(0), Form::kCAllocator);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) noexcept {
    countRequest(__builtin_return_address(0), Form::kCAllocator);
    return __libc_realloc(block, size);
}

extern "C" void free(void* block) noexcept { __libc_free(block); }
#endif

// Every form of operator new counts for its own caller; the library's forms would otherwise
// forward to one another and hide who asked.
void* operator new(std::size_t size) { return orThrow(allocate(size, __builtin_return_address(0))); }
void* operator new[](std::size_t size) { return orThrow(allocate(size, __builtin_return_address(0))); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, __builtin_return_address(0));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return orThrow(allocateAligned(size, alignment, __builtin_return_address(0)));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return orThrow(allocateAligned(size, alignment, __builtin_return_address(0)));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment, __builtin_return_address(0));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment, __builtin_return_address(0));
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
#endif  // TESS_SANITIZER_OWNS_OPERATOR_NEW
