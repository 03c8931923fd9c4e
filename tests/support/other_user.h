// Another user of the machine for the tests that need one (a link planted in a shared folder,
// a file only its owner may write): nobody, reached through setpriv, which only root may use.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace tess_test {

struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// nobody, when the test runs as root and the system has that user; else nothing, with whyNot
// saying so (for GTEST_SKIP).
std::optional<OtherUser> otherUser(std::string& whyNot);

// argv run to its end as that user, with no supplementary groups.
ChildRun runAsOtherUser(const OtherUser& user, const std::vector<std::string>& argv);

}  // namespace tess_test
