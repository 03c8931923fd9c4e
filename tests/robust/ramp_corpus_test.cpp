// Every build holds the ramp parser to the fuzzer's property on the stored corpus, so the
// awkward inputs (long lines, CRLF, NUL bytes, numbers out of range) stay covered without clang.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ramp_check.h"

namespace {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RampCorpus, EveryFileParsesToItsLeadingNumbers) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TESS_RAMP_CORPUS_DIR)) {
        const std::vector<std::uint8_t> bytes = readBytes(entry.path());
        EXPECT_EQ(checkRampParse(bytes.data(), bytes.size()), "") << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0) << "no corpus in " << TESS_RAMP_CORPUS_DIR;
}

}  // namespace
