// drawSurface allocates nothing once it has run: every global operator new of this test
// binary is counted while a frame's extraction and drawing run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "render/surface.h"
#include "tests/render/animated_field.h"
#include "tests/render/shell_gl.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void* countedAllocation(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

// Kept out of line: inlined into a delete, the free would look mismatched to the compiler
// against the new it pairs with.
[[gnu::noinline]] void countedRelease(void* p) noexcept { std::free(p); }

// Counts the allocations made while it lives.
class AllocationCount {
public:
    AllocationCount() {
        gAllocations = 0;
        gCounting = true;
    }
    ~AllocationCount() { gCounting = false; }
    long made() const { return gAllocations.load(); }
};

}  // namespace

void* operator new(std::size_t size) {
    void* p = countedAllocation(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void operator delete(void* p) noexcept { countedRelease(p); }
void operator delete[](void* p) noexcept { countedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { countedRelease(p); }

namespace {

using SurfaceAllocation = ShellGLTest;

TEST_F(SurfaceAllocation, NoneAfterTheFirstFrame) {
    AnimatedField field;
    auto drawFrame = [&] {
        drawShellFrame(field.grid());
        glFinish();
    };
    field.step();
    drawFrame();

    for (int frame = 0; frame < 20; ++frame) {
        field.step();
        AllocationCount count;
        drawFrame();
        EXPECT_EQ(count.made(), 0) << "frame " << frame + 2;
    }
}

TEST(SurfaceAllocationProbe, CountsAnAllocation) {
    // The probe itself must see an allocation, or the test above proves nothing.
    AllocationCount count;
    int* volatile p = new int(1);  // volatile: the pair must not be elided
    delete p;
    EXPECT_EQ(count.made(), 1);
}

}  // namespace
