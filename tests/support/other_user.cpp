// The other user: setpriv with nobody's ids, the way a person would switch users for a test.
#include "tests/support/other_user.h"

#include <pwd.h>
#include <unistd.h>

namespace tess_test {

std::optional<OtherUser> otherUser(std::string& whyNot) {
    if (geteuid() != 0) {
        whyNot = "only root can act as another user";
        return std::nullopt;
    }
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) {
        whyNot = "no user nobody to act as";
        return std::nullopt;
    }
    return OtherUser{nobody->pw_uid, nobody->pw_gid};
}

ChildRun runAsOtherUser(const OtherUser& user, const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"setpriv", "--reuid=" + std::to_string(user.uid),
                                        "--regid=" + std::to_string(user.gid), "--clear-groups", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return runToEnd(command, {}, std::chrono::seconds(30));
}

}  // namespace tess_test
