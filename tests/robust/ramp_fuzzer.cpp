// libFuzzer entry for the ramp parser: any bytes as the ramp file. A crash, a read
// outside the input or a wrong texel (reported by abort) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ramp_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = checkRampParse(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "ramp parser: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
