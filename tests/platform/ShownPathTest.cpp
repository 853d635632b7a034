/*
 * Checks the form in which a path is shown to the user, through one table of raw bytes and
 * expected text. Control characters become backslash escapes and bytes that are not valid UTF-8
 * become \x escapes one by one, while valid text stays as it is. A backslash is not doubled, so
 * the shown form cannot be turned back into the path.
 */
#include "platform/ShownPath.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

TEST(ShownPath, ControlCharactersAreWrittenVisibly) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        // A std::string, since a path with a NUL in it needs the `s` suffix to keep the bytes
        // after it. Some literals below are split because a hex escape would otherwise swallow the
        // digits that follow.
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "/d/a.txt", "/d/a.txt"},
        {"CR kept from a Windows list", "/d/a.txt\r", "/d/a.txt\\r"},
        {"tab and line break", "a\tb\nc", "a\\tb\\nc"},
        {"other controls", "\x01\x1b[31m\x7f"s, "\\x01\\x1b[31m\\x7f"},
        {"NUL", "a\0b"s, "a\\x00b"},
        {"C1 control in UTF-8", "a\xc2\x85z", "a\\u0085z"},
        {"Japanese and accented letters", "/d/東京é.txt", "/d/東京é.txt"},
        {"backslash", "C:\\new\\file", "C:\\new\\file"},
        {"C1 CSI in UTF-8",
         "a\xc2\x9b"
         "31m",
         "a\\u009b31m"},
        {"last C1 control and first letter after them", "\xc2\x9f\xc2\xa0", "\\u009f\xc2\xa0"},
        {"lone CSI byte, as an 8-bit terminal takes it",
         "a\x9b"
         "31m",
         "a\\x9b31m"},
        {"bytes that are not UTF-8", "\xff\xc2", "\\xff\\xc2"},
        {"Shift_JIS", "\x93\x8c\x8b\x9e.txt", "\\x93\\x8c\\x8b\\x9e.txt"},
        {"cut sequence before ASCII", "\xe6\x9d.txt", "\\xe6\\x9d.txt"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"four-byte character", "\xf0\x9f\x98\xba", "\xf0\x9f\x98\xba"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownPath(c.path), c.shown) << c.name;
}

} // namespace
} // namespace quillswap
