// A directory of one test's own under /tmp, removed with everything in it when the test is
// done with it.
#pragma once

#include <filesystem>
#include <string>

namespace tess_test {

class ScratchDirectory {
public:
    // /tmp/<stem>-XXXXXX, made at once; path() is empty when it could not be made.
    explicit ScratchDirectory(const std::string& stem = "tess-scratch");
    // Owner permissions go back on every directory first, so a tree a test made read-only
    // goes too.
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

    // Writes the bytes exactly as given to name (relative to path()), making parent
    // directories as needed; the file's path. A write that fails fails the running test, with
    // its reason: a test never goes on with a fixture it does not have.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

// The whole of a file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace tess_test
