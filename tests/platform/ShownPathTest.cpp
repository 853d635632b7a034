/*
 * Checks that ShownPath turns control characters in a path into visible escapes and leaves other
 * text alone, including bytes that are not UTF-8. A table pairs each path with its expected form.
 */
#include "platform/ShownPath.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

TEST(ShownPath, ControlCharactersAreWrittenVisibly) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string path;
        std::string shown;
    };
    // The s suffix keeps the length of the literal, so "a\0b"s holds three bytes instead of ending
    // at the NUL. Backslashes stay single, so an escape in the result cannot be told from the same
    // characters in a name.
    const Case cases[] = {
        {"plain", "/d/a.txt", "/d/a.txt"},
        {"CR kept from a Windows list", "/d/a.txt\r", "/d/a.txt\\r"},
        {"tab and line break", "a\tb\nc", "a\\tb\\nc"},
        {"other controls", "\x01\x1b[31m\x7f"s, "\\x01\\x1b[31m\\x7f"},
        {"NUL", "a\0b"s, "a\\x00b"},
        {"C1 control in UTF-8", "a\xc2\x85z", "a\\u0085z"},
        {"Japanese and accented letters", "/d/東京é.txt", "/d/東京é.txt"},
        {"backslash", "C:\\new\\file", "C:\\new\\file"},
        {"bytes that are not UTF-8", "\xff\xc2", "\xff\xc2"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownPath(c.path), c.shown) << c.name;
}

} // namespace
} // namespace quillswap
