// Replacement global allocation functions for the field tests (see allocation_probe.h).
#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Routes the plain, array, nothrow and sized forms of operator new and delete through one allocate
// and one deallocate, so the same two counters follow a block whichever form made it. The
// functions in allocation_probe read those counters and arm or withdraw a single refusal. The
// counters and the threshold are atomic, so threads that allocate at the same time lose no count.
std::atomic<long> gLiveBlocks{0};
std::atomic<long> gBlocksHandedOut{0};
// 0: no failure pending.
std::atomic<std::size_t> gFailAtLeast{0};

void* allocate(std::size_t bytes) {
    const std::size_t threshold = gFailAtLeast.load();
    if (threshold != 0 && bytes >= threshold) {
        // Disarmed before returning, so one refusal is spent once: with 1000 armed, a request for
        // 999 bytes passes and leaves it armed, and one for 1000 is refused and clears it.
        gFailAtLeast.store(0);
        return nullptr;
    }
    // malloc(0) may return null, which would read as a failure, so an empty request takes one
    // byte.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) {
        std::memset(block, allocation_probe::kFillByte, bytes);
        ++gLiveBlocks;
        ++gBlocksHandedOut;
    }
    return block;
}

void* allocateOrThrow(std::size_t bytes) {
    void* block = allocate(bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void deallocate(void* block) {
    // Deleting null is legal and must not lower the live count.
    if (block != nullptr) {
        --gLiveBlocks;
        std::free(block);
    }
}

}  // namespace

namespace allocation_probe {

long liveBlocks() {
    return gLiveBlocks.load();
}

long blocksHandedOut() {
    return gBlocksHandedOut.load();
}

void failNextRequestOfAtLeast(std::size_t bytes) {
    gFailAtLeast.store(bytes);
}

void clearFailure() {
    gFailAtLeast.store(0);
}

}  // namespace allocation_probe

void* operator new(std::size_t bytes) {
    return allocateOrThrow(bytes);
}
void* operator new[](std::size_t bytes) {
    return allocateOrThrow(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return allocate(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return allocate(bytes);
}
void operator delete(void* block) noexcept {
    deallocate(block);
}
void operator delete[](void* block) noexcept {
    deallocate(block);
}
void operator delete(void* block, std::size_t) noexcept {
    deallocate(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    deallocate(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    deallocate(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    deallocate(block);
}
