/*
 * Turns a rule into a Perl-style command, s/pattern/replacement/flags, and checks it both as text
 * and by running it in the engine. Quoting comes first, so that a slash or quote typed by the user
 * cannot end a part early. The flags then come from the letter case of the run or from the rule
 * itself. A text that would swallow the delimiter after it is refused with an exception.
 */
#include "substitution/Rules.h"

#include "TestSupport.h"
#include "regex/BRegExp.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// The number of backslashes right before a slash or quote decides. After an even number, zero
// included, the character is bare and gets a backslash; after an odd number it is already escaped
// and stays. So a\\/b becomes a\\\/b, while \\\/ is left as it is. Any other character ends the
// count: in \x/ the slash still gets its own.
TEST(QuoteForCommand, EscapesTheSlashesAndQuotesThatTheUserLeftUnescaped) {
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
        {"the user's escaped slash stays", "a\\/b", "a\\/b"},
        {"the user's escaped quote stays", "it\\'s", "it\\'s"},
        {"escaped slashes of a URL", "https?:\\/\\/", "https?:\\/\\/"},
        {"a slash after an escaped backslash", "a\\\\/b", "a\\\\\\/b"},
        {"a quote after an escaped backslash", "\\\\'", "\\\\\\'"},
        {"a slash after three backslashes", "\\\\\\/", "\\\\\\/"},
        {"runs end at other characters", "\\x/", "\\x\\/"},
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

// A rule's own flags follow the letter case of the run, which they cannot undo.
TEST(BuildCommand, OwnFlagsAfterTheCaseOfTheRun) {
    // A rule with empty flags differs from one without flags: it loses the g that the tail would
    // have given. When the run ignores case, an i is put in front, as in "im", unless the flags
    // already have one. An i of the rule's own stays in a case-sensitive run.
    struct Case {
        std::string flags;
        bool caseSensitive;
        std::string command;
    } cases[] = {
        {"", true, "s/a/b/"},     {"", false, "s/a/b/i"},    {"m", false, "s/a/b/im"},
        {"gi", true, "s/a/b/gi"}, {"gi", false, "s/a/b/gi"}, {"sx", true, "s/a/b/sx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildCommand({"a", "b", c.flags}, TailFor(c.caseSensitive)), c.command)
            << c.flags << " " << c.caseSensitive;
}

// An empty replacement is valid and deletes the match. Texts that end in an escaped slash or in a
// pair of backslashes pass, because the delimiter after them is still read as one.
TEST(BuildCommand, EdgeCases) {
    EXPECT_EQ(BuildCommand({"x", ""}, CommandTail::CaseSensitive), "s/x//g");
    EXPECT_EQ(BuildCommand({"one\ntwo\n", "z"}, CommandTail::CaseSensitive), "s/one\ntwo\n/z/g");
    EXPECT_EQ(BuildCommand({"a\\/", "b"}, CommandTail::IgnoreCase), "s/a\\//b/ig");
    EXPECT_EQ(BuildCommand({"a\\\\", "b\\\\"}, CommandTail::CaseSensitive), "s/a\\\\/b\\\\/g");
}

// A loose backslash at the end would escape the delimiter and run the two parts together. Three
// backslashes are one pair and a loose one, so they are refused too. When both texts are wrong,
// the pattern is the one reported.
TEST(BuildCommand, RefusesATextEndingInAnOddBackslash) {
    struct Case {
        const char* name;
        SubstitutionRule rule;
        std::string message;
    } cases[] = {
        {"replacement", {"x", "C:\\temp\\"}, "置換文字列の末尾の \\ は \\\\ と書いてください"},
        {"replacement of three",
         {"x", "a\\\\\\"},
         "置換文字列の末尾の \\ は \\\\ と書いてください"},
        {"replacement of one", {"x", "\\"}, "置換文字列の末尾の \\ は \\\\ と書いてください"},
        {"pattern", {"\\/x\\", "y"}, "パターンの末尾の \\ は \\\\ と書いてください"},
        {"pattern first", {"a\\", "b\\"}, "パターンの末尾の \\ は \\\\ と書いてください"},
    };
    for (const auto& c : cases)
        EXPECT_THROW_MSG(BuildCommand(c.rule, CommandTail::CaseSensitive), EBRegExpError,
                         c.message);
}

// What the user typed means in the engine what it means in Perl.
TEST(BuildCommand, UserEscapesReachTheEngineAsTyped) {
    struct Case {
        const char* name;
        SubstitutionRule rule;
        std::string text;
        std::string expected;
    } cases[] = {
        {"escaped slashes in the pattern", {"https?:\\/\\/", ""}, "see https://x", "see x"},
        {"escaped quote in the replacement", {"x", "it\\'s"}, "x", "it's"},
        {"escaped quote in the pattern", {"it\\'s", "ok"}, "it's", "ok"},
        {"plain slash and quote", {"a/b", "it's"}, "a/b", "it's"},
        {"escaped backslash, then a slash", {"a\\\\/b", "<$&>"}, "a\\/b", "<a\\/b>"},
        {"escaped backslash at the end", {"C:\\\\", "D:\\\\"}, "C:\\x", "D:\\x"},
        {"postmatch", {"b", "[$']"}, "abc", "a[c]c"},
    };
    for (const auto& c : cases) {
        TBRegExp engine;
        // Subst changes its argument in place, hence the copy.
        std::string text = c.text;
        try {
            engine.Subst(BuildCommand(c.rule, CommandTail::CaseSensitive), text);
            EXPECT_EQ(text, c.expected) << c.name;
        } catch (const std::exception& error) {
            // Caught here so that the failure carries the row's name and the remaining rows still
            // run.
            ADD_FAILURE() << c.name << " threw " << error.what();
        }
    }
}

// The pattern is not trimmed: three spaces are a pattern like another. An empty replacement does
// not switch a rule off, since it means deletion.
TEST(IsActive, DependsOnThePatternAlone) {
    EXPECT_TRUE(IsActive({"   ", ""}));
    EXPECT_TRUE(IsActive({"x", ""}));
    EXPECT_FALSE(IsActive({"", "replacement"}));
    EXPECT_FALSE(IsActive({"", ""}));
}

} // namespace
} // namespace quillswap
