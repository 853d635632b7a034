#include "substitution/Rules.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

TEST(QuoteForCommand, EscapesSlashesAndQuotesOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::string quoted;
    } cases[] = {
        {"plain", "abc", "abc"},
        {"empty", "", ""},
        {"slash", "a/b", "a\\/b"},
        {"quote", "it's", "it\\'s"},
        {"both, repeated", "//''", "\\/\\/\\'\\'"},
        {"backslashes are not doubled", "a\\d+", "a\\d+"},
        {"an escaped slash gets its own backslash", "a\\/b", "a\\\\/b"},
        {"line breaks pass", "a\nb\n", "a\nb\n"},
        {"multibyte text passes", "東京/大阪", "東京\\/大阪"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteForCommand(c.text), c.quoted) << c.name;
}

TEST(BuildCommand, WorkedExampleForBothTails) {
    SubstitutionRule rule{"a/b", "it's"};
    EXPECT_EQ(BuildCommand(rule, TailFor(true)), "s/a\\/b/it\\'s/g");
    EXPECT_EQ(BuildCommand(rule, TailFor(false)), "s/a\\/b/it\\'s/ig");
}

TEST(BuildCommand, EdgeCases) {
    EXPECT_EQ(BuildCommand({"x", ""}, CommandTail::CaseSensitive), "s/x//g");
    EXPECT_EQ(BuildCommand({"one\ntwo\n", "z"}, CommandTail::CaseSensitive), "s/one\ntwo\n/z/g");
    EXPECT_EQ(BuildCommand({"a\\/", "b"}, CommandTail::IgnoreCase), "s/a\\\\//b/ig");
}

TEST(IsActive, DependsOnThePatternAlone) {
    EXPECT_TRUE(IsActive({"   ", ""}));
    EXPECT_TRUE(IsActive({"x", ""}));
    EXPECT_FALSE(IsActive({"", "replacement"}));
    EXPECT_FALSE(IsActive({"", ""}));
}

} // namespace
} // namespace quillswap
