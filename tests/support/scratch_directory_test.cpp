// Scratch directories: a fixture file that cannot be written fails the test that wanted it.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scratch_directory.h"

namespace {

TEST(ScratchDirectoryWrite, WritesTheBytesAsGivenAndFailsTheTestWhenItCannot) {
    const tess_test::ScratchDirectory scratch("tess-scratch-test");
    ASSERT_TRUE(scratch.ok());
    const std::string bytes("one\0two\r\n", 9);
    const std::filesystem::path file = scratch.write("deep/er/file", bytes);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);

    // Below a file there is no folder to make, and under /dev/full no room.
    EXPECT_NONFATAL_FAILURE(scratch.write("deep/er/file/below", "x"), "Not a directory");
    std::filesystem::create_symlink("/dev/full", scratch.path() / "full");
    EXPECT_NONFATAL_FAILURE(scratch.write("full", std::string(8192, 'f')), "No space left on device");
}

}  // namespace
