// Reads the "Archive member included to satisfy reference by file (symbol)" section: a member
// at the start of a line, then (on the same line past column 30, or on the next, indented) the
// referring file and the symbol in parentheses.
#include "tests/app/win32/link_map.h"

#include <fstream>

namespace tess_windows_test {

namespace {

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "file (symbol)" into its parts; a symbol may hold parentheses of its own (a C++ signature).
void readReason(const std::string& text, LinkedMember& member) {
    const std::string reason = trimmed(text);
    int depth = 0;
    for (std::size_t i = reason.size(); i-- > 0;) {
        if (reason[i] == ')') ++depth;
        if (reason[i] == '(' && --depth == 0) {
            member.referrer = trimmed(reason.substr(0, i));
            member.symbol = reason.substr(i + 1, reason.size() - i - 2);
            return;
        }
    }
}

}  // namespace

std::vector<LinkedMember> linkedMembers(const std::string& mapPath) {
    std::vector<LinkedMember> members;
    std::ifstream in(mapPath);
    std::string line;
    if (!std::getline(in, line) || line.rfind("Archive member included", 0) != 0) return members;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            // The next section's heading ends this one.
            const std::size_t close = line.find(')');
            if (close == std::string::npos) break;
            members.push_back(LinkedMember{line.substr(0, close + 1), "", ""});
            readReason(line.substr(close + 1), members.back());
        } else if (!members.empty()) {
            readReason(line, members.back());
        }
    }
    return members;
}

}  // namespace tess_windows_test
