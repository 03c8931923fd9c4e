// How every program's error lines echo an outside value: quoted, plain text kept as it is,
// every byte a terminal could act on (C0 and C1 controls, DEL) or that is not UTF-8 written
// as an escape, and every character that changes unseen how the text shows as its code point.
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

// Characters that are not shown but reorder, hide or split what is: each escaped as its code
// point, wherever it stands, with the shown neighbours of each range's ends kept as they are.
TEST(QuotedValue, EscapesTheCharactersThatChangeHowTheTextAroundThemShows) {
    struct Case {
        std::string value;
        std::string quoted;
    };
    const Case cases[] = {
        {"\xe2\x80\xae" "12", "'\\u202e12'"},                            // RIGHT-TO-LEFT OVERRIDE
        {"a\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "'a\\u202a\\u202b\\u202c\\u202d'"},  // embeddings, pop
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "'\\u2066\\u2067\\u2068\\u2069'"},  // the isolates
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "'\\u200e\\u200f\\u061c'"},  // LRM, RLM, ARABIC LETTER MARK
        {"x\xe2\x80\x8by\xe2\x80\x8cz\xe2\x80\x8d", "'x\\u200by\\u200cz\\u200d'"},  // zero width space, (non-)joiner
        {"\xe2\x81\xa0\xef\xbb\xbf" "bom", "'\\u2060\\ufeffbom'"},  // WORD JOINER, the byte-order mark
        {"soft\xc2\xadhyphen", "'soft\\u00adhyphen'"},
        {"line\xe2\x80\xa8para\xe2\x80\xa9", "'line\\u2028para\\u2029'"},
        {"\xf3\xa0\x80\x81\xf3\xa0\x81\xbf", "'\\u{e0001}\\u{e007f}'"},  // LANGUAGE TAG, CANCEL TAG
        {"\xf0\x9d\x85\xb3", "'\\u{1d173}'"},                            // MUSICAL SYMBOL BEGIN BEAM
        // Shown characters next to the ranges stay: U+200A HAIR SPACE, U+2010 HYPHEN,
        // U+2027 HYPHENATION POINT, U+202F NARROW NO-BREAK SPACE, U+FEFE, U+E0080.
        {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xef\xbb\xbe\xf3\xa0\x82\x80",
         "'\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xef\xbb\xbe\xf3\xa0\x82\x80'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.quoted, quotedValue(c.value)) << c.quoted;
    }
}

}  // namespace
