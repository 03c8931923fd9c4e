// How every program's error lines echo an outside value: quoted, plain text kept as it is,
// every byte a terminal could act on (C0 and C1 controls, DEL) or that is not UTF-8 written
// as an escape.
#include <gtest/gtest.h>

#include <string>

#include "app/common/program_io.h"

namespace {

TEST(QuotedValue, KeepsTextAndEscapesEveryControlByte) {
    struct Case {
        std::string value;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "''"},
        {"data/shader.txt", "'data/shader.txt'"},
        {"12abc --x=1 \"it's\"", "'12abc --x=1 \"it's\"'"},
        {"1\n2", "'1\\n2'"},
        {"a\tb\rc", "'a\\tb\\rc'"},
        {"\x1b[2J\x1b]0;title\a", "'\\x1b[2J\\x1b]0;title\\x07'"},
        {std::string("nul\0here", 8), "'nul\\x00here'"},
        {"del\x7f", "'del\\x7f'"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x82", "'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x82'"},  // é € 🎂
        {"\xc2\x9b" "31m \xc2\x85", "'\\xc2\\x9b31m \\xc2\\x85'"},  // U+009B (CSI), U+0085: C1 controls
        {"\xc2\xa0", "'\xc2\xa0'"},                                // U+00A0, the first after them
        {"\x9b" "31m", "'\\x9b31m'"},                               // a raw C1 byte
        {"\xff\xfe", "'\\xff\\xfe'"},
        {"\xe2\x82", "'\\xe2\\x82'"},                                // cut short at the end
        {"\xe2\x82x", "'\\xe2\\x82x'"},                              // cut short before text
        {"\xc0\xaf \xe0\x80\xaf", "'\\xc0\\xaf \\xe0\\x80\\xaf'"},   // overlong forms of '/'
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},                       // a UTF-16 surrogate
        {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},              // past U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.quoted, quotedValue(c.value)) << c.quoted;
    }
}

}  // namespace
