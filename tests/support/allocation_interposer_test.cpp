// The allocation interposer the field, loop, surface and soak tests rely on: a count that saw
// nothing or a refusal that never came would let those tests pass without proving anything.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "tests/support/allocation_interposer.h"

namespace {

// Exercises the replaced operator new and delete, the counting window and the refusal through the
// functions of tess_test. The counters and the pending refusal belong to the whole process, so
// live and handed-out totals are compared with values taken beforehand. AllocationCounts covers
// only the span from startCounting to stopCounting, and the assertions wait until that span is
// closed. The refusal tests work around a threshold of 1 MiB, so smaller requests made in between
// are left alone.
constexpr std::size_t kLarge = std::size_t{1} << 20;

// An alignment above what plain operator new guarantees makes the compiler choose the
// std::align_val_t forms for new and delete.
struct alignas(64) Aligned {
    unsigned char bytes[64];
};

// allocateAndRelease must make exactly one request and release it, because the test expects every
// count to be 1.
struct FormCase {
    const char* name;
    std::function<void()> allocateAndRelease;
};

class EveryFormOfNew : public testing::TestWithParam<FormCase> {};

// Each form counts once, as the program's own, and gives its block back.
TEST_P(EveryFormOfNew, CountsOnceAsTheProgramsAndGivesItBack) {
    const long live = tess_test::liveBlocks();
    const long handedOut = tess_test::blocksHandedOut();
    tess_test::startCounting();
    GetParam().allocateAndRelease();
    // Counting ends before the first expectation, so that nothing the test framework allocates can
    // enter the counts.
    const tess_test::AllocationCounts counts = tess_test::stopCounting();
    EXPECT_EQ(counts.operatorNew, 1);
    EXPECT_EQ(counts.all, 1);
    EXPECT_EQ(counts.program, 1);
    EXPECT_EQ(tess_test::blocksHandedOut(), handedOut + 1);
    EXPECT_EQ(tess_test::liveBlocks(), live);
}

// volatile: a pair the compiler can see through must not be elided.
INSTANTIATE_TEST_SUITE_P(
    Forms, EveryFormOfNew,
    testing::Values(FormCase{"Plain", [] { int* volatile p = new int(1); delete p; }},
                    FormCase{"Array", [] { int* volatile p = new int[4]; delete[] p; }},
                    FormCase{"Nothrow", [] { int* volatile p = new (std::nothrow) int(1); delete p; }},
                    FormCase{"NothrowArray", [] { int* volatile p = new (std::nothrow) int[4]; delete[] p; }},
                    FormCase{"Aligned", [] { Aligned* volatile p = new Aligned; delete p; }},
                    FormCase{"AlignedArray", [] { Aligned* volatile p = new Aligned[2]; delete[] p; }}),
    [](const testing::TestParamInfo<FormCase>& p) { return std::string(p.param.name); });

TEST(AllocationInterposer, FillsANewBlockAndCountsItLiveUntilDeleted) {
    const long live = tess_test::liveBlocks();
    // Default-initialised on purpose: an added () or {} would zero the bytes and wipe out the fill
    // pattern.
    unsigned char* block = new unsigned char[256];
    EXPECT_EQ(tess_test::liveBlocks(), live + 1);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(block[i], tess_test::kNewBlockFill) << "byte " << i;
    }
    delete[] block;
    EXPECT_EQ(tess_test::liveBlocks(), live);
}

TEST(AllocationInterposer, CountsTheCAllocatorWhereItReplacesIt) {
    tess_test::startCounting();
    // volatile keeps the compiler from removing the unused malloc and free pair.
    void* volatile block = std::malloc(32);
    std::free(block);
    const tess_test::AllocationCounts counts = tess_test::stopCounting();
    EXPECT_EQ(counts.operatorNew, 0);
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#elif defined(__has_feature)
    const bool sanitized = __has_feature(address_sanitizer);
#else
    const bool sanitized = false;
#endif
    // AddressSanitizer keeps malloc to itself, so nothing is counted there. Elsewhere the one
    // malloc counts once in all and, as its return address lies in this executable, once in
    // program; free adds nothing.
    EXPECT_EQ(counts.all, sanitized ? 0 : 1);
    EXPECT_EQ(counts.program, sanitized ? 0 : 1);
}

TEST(AllocationInterposer, CountsNothingOutsideStartAndStop) {
    tess_test::startCounting();
    tess_test::stopCounting();
    int* volatile p = new int(1);
    delete p;
    tess_test::startCounting();
    EXPECT_EQ(tess_test::stopCounting().operatorNew, 0);
}

// The request of at least the size after `skipping` others of that size is refused, once;
// smaller requests pass untouched.
TEST(AllocationInterposer, RefusesTheChosenLargeRequestOnceAndOnlyIt) {
    // With skipping at 2, the requests of kLarge and kLarge + 1 bytes use up the two skips, and
    // the third large one is refused.
    for (int skipping = 0; skipping < 3; ++skipping) {
        SCOPED_TRACE(skipping);
        tess_test::refuseRequestOfAtLeast(kLarge, skipping);
        for (int i = 0; i < skipping; ++i) {
            // One byte under the threshold: it must neither be refused nor use up a skip.
            char* small = new (std::nothrow) char[kLarge - 1];
            ASSERT_NE(small, nullptr);
            delete[] small;
            char* large = new (std::nothrow) char[kLarge + static_cast<std::size_t>(i)];
            ASSERT_NE(large, nullptr) << "request " << i << " was refused";
            delete[] large;
            EXPECT_FALSE(tess_test::refusalMade());
        }
        // A refused request never reaches the underlying allocator, so the live count must not
        // move.
        const long live = tess_test::liveBlocks();
        EXPECT_EQ(new (std::nothrow) char[kLarge], nullptr);
        EXPECT_TRUE(tess_test::refusalMade());
        EXPECT_EQ(tess_test::liveBlocks(), live);
        // Making the refusal also disarms it, so the same size succeeds straight afterwards.
        char* after = new (std::nothrow) char[kLarge];
        EXPECT_NE(after, nullptr);
        delete[] after;
    }
}

TEST(AllocationInterposer, ThrowingFormsThrowWhenRefused) {
    tess_test::refuseRequestOfAtLeast(kLarge);
    // The null result becomes std::bad_alloc inside operator new, so the delete is not reached.
    EXPECT_THROW(
        {
            char* volatile p = new char[kLarge];
            delete[] p;
        },
        std::bad_alloc);
    EXPECT_TRUE(tess_test::refusalMade());
}

TEST(AllocationInterposer, AWithdrawnRefusalNeverComes) {
    tess_test::refuseRequestOfAtLeast(kLarge);
    tess_test::withdrawRefusal();
    char* block = new (std::nothrow) char[kLarge];
    EXPECT_NE(block, nullptr);
    delete[] block;
    // Withdrawing clears the threshold without marking the refusal as made.
    EXPECT_FALSE(tess_test::refusalMade());
}

}  // namespace
