// The fold both window files take F11's presses and releases through: a press toggles only
// when it finds the key up, so a held key's repeated presses toggle once.
#include <gtest/gtest.h>

#include <string>

#include "app/key_toggle.h"

namespace {

struct FoldCase {
    const char* name;
    const char* keys;  // 'p' a press, 'r' a release, in order
    const char* toggles;  // per key: 't' toggles, '.' does not
};

TEST(KeyToggle, ToggleOncePerPressThatFindsTheKeyUp) {
    const FoldCase cases[] = {
        {"OnePress", "pr", "t."},
        {"HeldAndRepeated", "pppr", "t..."},
        {"PressedTwice", "prpr", "t.t."},
        {"ReleaseFirst", "rpr", ".t."},
        {"ReleasedTwice", "prrp", "t..t"},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyToggle key;
        std::string toggled;
        for (const char* at = c.keys; *at != '\0'; ++at) toggled += key.take(*at == 'p') ? 't' : '.';
        EXPECT_EQ(toggled, c.toggles);
    }
}

}  // namespace
