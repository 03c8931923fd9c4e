// The documents' links as a reader follows them: every relative link of README.md and
// docs/*.md names a file of the source tree, and an anchor names a heading of the document it
// points into, as GitHub makes anchors from headings. Links inside code are not links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

bool opensFence(const std::string& line) {
    const std::string::size_type start = line.find_first_not_of(' ');
    return start != std::string::npos && line.compare(start, 3, "```") == 0;
}

// The text's lines outside fenced code, without their code spans' backticks and, unless
// keepCodeText, without the spans' text either.
std::vector<std::string> proseLines(const std::string& markdown, bool keepCodeText) {
    std::vector<std::string> lines;
    std::istringstream in(markdown);
    std::string line;
    bool fenced = false;
    while (std::getline(in, line)) {
        if (opensFence(line)) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        std::string prose;
        bool inCode = false;
        for (char ch : line) {
            if (ch == '`') inCode = !inCode;
            else if (!inCode || keepCodeText) prose += ch;
        }
        lines.push_back(prose);
    }
    return lines;
}

// The targets of the inline links and images, a title after the target left off. Link text
// may run over lines; the target is on the line of its "](".
std::vector<std::string> linkTargets(const std::string& markdown) {
    std::vector<std::string> targets;
    for (const std::string& line : proseLines(markdown, false)) {
        for (std::string::size_type at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
            const std::string::size_type end = line.find_first_of(" )", at + 2);
            if (end != std::string::npos) targets.push_back(line.substr(at + 2, end - at - 2));
        }
    }
    return targets;
}

// GitHub's anchors: the heading's text in lower case, spaces as hyphens, other ASCII
// punctuation dropped; a repeated one gains -1, -2 and so on.
std::set<std::string> headingAnchors(const std::string& markdown) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    for (const std::string& line : proseLines(markdown, true)) {
        if (line.empty() || line[0] != '#') continue;
        std::string::size_type start = line.find_first_not_of('#');
        if (start == std::string::npos || line[start] != ' ') continue;
        std::string slug;
        for (unsigned char ch : line.substr(start + 1)) {
            const bool kept = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch >= 0x80;
            if (ch >= 'A' && ch <= 'Z') slug += static_cast<char>(ch - 'A' + 'a');
            else if (kept) slug += static_cast<char>(ch);
            else if (ch == ' ') slug += '-';
        }
        while (!slug.empty() && slug.back() == '-') slug.pop_back();
        const int repeats = seen[slug]++;
        anchors.insert(repeats == 0 ? slug : slug + "-" + std::to_string(repeats));
    }
    return anchors;
}

// The relative links of document (a file under root) that lead nowhere: to no file, to one
// outside root, or to a heading the file does not have.
std::vector<std::string> brokenLinks(const fs::path& root, const fs::path& document) {
    std::vector<std::string> broken;
    for (const std::string& target : linkTargets(tess_test::readFile(document))) {
        if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
        const std::string::size_type hash = target.find('#');
        const std::string file = target.substr(0, hash);
        const fs::path resolved = file.empty() ? document : (document.parent_path() / file).lexically_normal();
        const fs::path inTree = resolved.lexically_relative(root);
        bool found = !inTree.empty() && *inTree.begin() != ".." && fs::exists(resolved);
        if (found && hash != std::string::npos) {
            found = headingAnchors(tess_test::readFile(resolved)).count(target.substr(hash + 1)) == 1;
        }
        if (!found) broken.push_back(target);
    }
    return broken;
}

TEST(DocsLinks, EveryRelativeLinkLeadsToAFileOrHeadingOfTheTree) {
    const fs::path root = fs::path(TESSALOON_SOURCE_DIR).lexically_normal();
    ASSERT_TRUE(fs::is_regular_file(root / "README.md"));
    std::vector<fs::path> documents{root / "README.md"};
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "docs")) {
        if (entry.path().extension() == ".md") documents.push_back(entry.path());
    }
    for (const fs::path& document : documents) {
        const std::string name = document.lexically_relative(root).string();
        EXPECT_EQ(std::vector<std::string>{}, brokenLinks(root, document)) << "links of " << name << " that lead nowhere";
    }
}

// The checker on a small tree of its own: what it must find, and what it must pass by.
TEST(DocsLinks, FindsWhatLeadsNowhereAndReadsNoCodeAsALink) {
    tess_test::ScratchDirectory scratch("tess-doc-links");
    ASSERT_TRUE(scratch.ok());
    const fs::path root = scratch.path() / "tree";
    scratch.write("outside.md", "# Outside\n");
    scratch.write("tree/picture.png", "");
    scratch.write("tree/docs/other.md", "# Other\n\n## Build `it`: fast (really)\n\n## Again\n\n## Again\n");
    const fs::path readme = scratch.write("tree/README.md",
                                          "# Top\n"
                                          "![a picture whose text runs\nover two lines](picture.png)\n"
                                          "[built](docs/other.md#build-it-fast-really) [twice](docs/other.md#again-1)\n"
                                          "[up](#top) [titled](picture.png \"a title\") [web](https://example.org/x.md)\n"
                                          "`[in code](in-code.md)` and\n"
                                          "```\n[in a fence](in-fence.md)\n```\n"
                                          "[gone](docs/gone.md) [no such heading](#nowhere)\n"
                                          "[not there](docs/other.md#top) [outside](../outside.md)\n");
    EXPECT_EQ((std::vector<std::string>{"docs/gone.md", "#nowhere", "docs/other.md#top", "../outside.md"}),
              brokenLinks(root, readme));
}

}  // namespace
