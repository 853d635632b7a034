#include "platform/ErrorText.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

TEST(ErrorBoxText, AppendsAFullStopAfterAnyLastByteAboveIt) {
    struct Case {
        const char* name;
        std::string message;
        std::string shown;
    };
    const Case cases[] = {
        {"japanese", "ファイルが見つかりません", "ファイルが見つかりません."},
        {"letter", "match limit exceeded", "match limit exceeded."},
        {"digit", "ルール 3", "ルール 3."},
        {"slash, just above the stop", "path/", "path/."},
        {"stop", "Done.", "Done."},
        {"closing parenthesis", "I/O エラー (5)", "I/O エラー (5)"},
        {"space", "trailing ", "trailing "},
        {"hyphen, just below the stop", "dash-", "dash-"},
        {"line break", "two\nlines\n", "two\nlines\n"},
        {"empty", "", ""},
        {"invalid UTF-8 byte", "bad \xff", "bad \xff."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.name;
}

} // namespace
} // namespace quillswap
