// Scratch directories: made with mkdtemp, so two tests running at once never share one.
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tess_test {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory(const std::string& stem) {
    std::string pattern = "/tmp/" + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

ScratchDirectory::~ScratchDirectory() {
    if (path_.empty()) {
        return;
    }
    // Only directories need it (unlinking a file takes write permission on its directory),
    // and a link is passed over so nothing outside the tree is touched.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code walk;
    for (fs::recursive_directory_iterator entry(path_, walk), end; !walk && entry != end; entry.increment(walk)) {
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

fs::path ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    std::error_code ignored;  // a folder that cannot be made shows in the open
    fs::create_directories(file.parent_path(), ignored);
    errno = 0;
    std::FILE* out = std::fopen(file.string().c_str(), "wb");
    const bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    int failure = errno;
    if (out != nullptr && std::fclose(out) != 0 && failure == 0) failure = errno;
    if (!written || failure != 0) {
        ADD_FAILURE() << "cannot write " << file << " in the scratch directory: "
                      << (failure != 0 ? std::strerror(failure) : "short write");
    }
    return file;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tess_test
