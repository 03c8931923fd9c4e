// What a GNU ld map file (-Wl,-Map) says about the archive members a program links: which
// member came in, and for which symbol of which file. The Windows programs ship stripped, so
// the map their build writes is where their symbols can still be seen.
#pragma once

#include <string>
#include <vector>

namespace tess_windows_test {

struct LinkedMember {
    std::string member;    // "path/libx.a(object.o)"
    std::string referrer;  // the file that needed it; empty for a whole archive linked as such
    std::string symbol;    // the symbol it was needed for
};

// The members of the map's first section, in order; empty when the file cannot be read.
std::vector<LinkedMember> linkedMembers(const std::string& mapPath);

}  // namespace tess_windows_test
