// The property the ramp fuzzer and the corpus test hold the parser to, for any bytes:
// each texel is the atof value of its line piece, and texels past the pieces stay zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Parses the bytes as a ramp file; empty when the result is as it must be,
// otherwise a description of the first texel that is wrong.
std::string checkRampParse(const std::uint8_t* data, std::size_t size);
