// The scripts and tests of the tree name no file of a fixed name in a folder every user may
// write (/tmp and its kin): another user can put a link there first, and whoever opens the name
// then writes where the link leads (as root, anywhere). A file there must come from mktemp,
// mkdtemp or the like, which make a name nobody had.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fixed name under a shared folder, written out or through $TMPDIR.
const std::regex kSharedName(R"((/tmp|/var/tmp|/dev/shm|/run/lock|/var/lock|\$TMPDIR|\$\{TMPDIR(:-[^}]*)?\})/[A-Za-z0-9._-]+)");

bool isScriptOrSource(const fs::path& path) {
    static const std::set<std::string> kExtensions = {".sh", ".cmake", ".cpp", ".h", ".mjs", ".js", ".py", ".in"};
    if (kExtensions.count(path.extension().string()) == 1 || path.filename() == "CMakeLists.txt") return true;
    std::ifstream in(path);
    std::string first;
    return std::getline(in, first) && first.rfind("#!", 0) == 0;
}

// Every script and source file of the tree; build trees (any folder with a CMakeCache.txt),
// installed packages of npm's, the repository's own folder and this file (whose cases name
// such files on purpose) aside.
std::vector<fs::path> treeFiles(const fs::path& root) {
    std::vector<fs::path> files;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->is_directory() &&
            (entry->path().filename() == ".git" || entry->path().filename() == "node_modules" ||
             fs::exists(entry->path() / "CMakeCache.txt"))) {
            entry.disable_recursion_pending();
        } else if (entry->is_regular_file() && entry->path().filename() != "shared_folders_test.cpp" &&
                   isScriptOrSource(entry->path())) {
            files.push_back(entry->path());
        }
    }
    return files;
}

// A match that is no template mktemp or mkdtemp fills in: neither one itself nor the start of a
// string literal that the line goes on to make one of.
bool fixedName(const std::string& line, const std::smatch& match) {
    if (match.str().find("XXXXXX") != std::string::npos) return false;
    const std::size_t after = static_cast<std::size_t>(match.position() + match.length());
    const bool literalGoesOn = after < line.size() && (line[after] == '"' || line[after] == '\'');
    return !literalGoesOn || line.find("XXXXXX", after) == std::string::npos;
}

// The lines of text naming a fixed file in a shared folder: "path:line: text".
std::vector<std::string> sharedNamesIn(const fs::path& file) {
    std::vector<std::string> found;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        for (std::sregex_iterator match(line.begin(), line.end(), kSharedName), end; match != end; ++match) {
            if (!fixedName(line, *match)) continue;
            found.push_back(file.string() + ":" + std::to_string(number) + ": " + match->str());
        }
    }
    return found;
}

TEST(SharedFolders, TheCheckFindsTheNamesItLooksFor) {
    const std::vector<std::pair<std::string, bool>> lines = {
        {"exec 9>/tmp/tool.lock", true},
        {"cp x \"${TMPDIR:-/tmp}/out.txt\"", true},
        {"touch $TMPDIR/state", true},
        {"mktemp -d /tmp/tool-XXXXXX", false},
        {"std::string pattern = \"/tmp/\" + stem + \"-XXXXXX\";", false},
        {"std::string folder = \"/tmp/tool-failure-\" + name + \"-XXXXXX\";", false},
        {"cp a /tmp/fixed; mktemp -d /tmp/tool-XXXXXX", true},
        {"scratch=${TMPDIR:-/tmp}", false},
        {"// shared memory files go to /tmp instead.", false},
    };
    for (const auto& [text, named] : lines) {
        std::smatch match;
        const bool found = std::regex_search(text, match, kSharedName) && fixedName(text, match);
        EXPECT_EQ(found, named) << text;
    }
}

TEST(SharedFolders, NoScriptOrTestNamesAFixedFileInThem) {
    const std::vector<fs::path> files = treeFiles(TESSALOON_SOURCE_DIR);
    ASSERT_FALSE(files.empty());
    std::ostringstream found;
    for (const fs::path& file : files) {
        for (const std::string& line : sharedNamesIn(file)) found << line << "\n";
    }
    EXPECT_EQ(found.str(), "");
}

}  // namespace
