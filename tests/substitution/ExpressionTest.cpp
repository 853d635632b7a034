/*
 * Checks ParseExpression, which turns a Perl-style s, tr or y command into a SubstitutionRule. One
 * test goes the whole way: expression to rule, rule to command through BuildCommand, command run
 * by TBRegExp on a sample text, and the result compared with Perl's. Two others read the parsed
 * fields directly, so that a slip in splitting or unescaping shows without the engine. The last
 * holds the exact wording of the errors.
 */
#include "substitution/Expression.h"

#include "TestSupport.h"
#include "regex/BRegExp.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// Each command with what `perl -0777 -pe COMMAND` made of kPerlInput, as
// perl 5.36 answered when these cases were written.
const std::string kPerlInput = "a|b a.b a/b {a} (b) [c] <d> aa A#a c] a\\b\nb";

// The answers are stored texts, so the test runs without Perl, but a change to kPerlInput means
// asking Perl again for each row. An escaped delimiter loses its backslash and regains its special
// meaning: s|a\|b|X|g replaces 'a' or 'b', and in s.a\..X.g the '.' matches any character, so
// "a|b" becomes "Xb". Bracket delimiters keep the backslash in the pattern: s(\(b\))[\]]g replaces
// the literal "(b)" only.
TEST(ParseExpression, ReadsEachFormAsPerlDoes) {
    struct Case {
        std::string expression;
        std::string perl;
    } cases[] = {
        {"s/a/X/g", "X|b X.b X/b {X} (b) [c] <d> XX A#X c] X\\b\nb"},
        {"s/a/X/", "X|b a.b a/b {a} (b) [c] <d> aa A#a c] a\\b\nb"},
        {"s/A/X/gi", "X|b X.b X/b {X} (b) [c] <d> XX X#X c] X\\b\nb"},
        {"s|a\\|b|X|g", "X|X X.X X/X {X} (X) [c] <d> XX A#X c] X\\X\nX"},
        {"s#a\\#b#X#g", "a|b a.b a/b {a} (b) [c] <d> aa A#a c] a\\b\nb"},
        {"s.a\\..X.g", "Xb Xb Xb {X (b) [c] <d> X A#Xc] Xb\nb"},
        {"s!a/b!X\\!Y!g", "a|b a.b X!Y {a} (b) [c] <d> aa A#a c] a\\b\nb"},
        {"s/a\\/b/<\\/>/g", "a|b a.b </> {a} (b) [c] <d> aa A#a c] a\\b\nb"},
        {"s{a}{X}g", "X|b X.b X/b {X} (b) [c] <d> XX A#X c] X\\b\nb"},
        {"s{\\{a\\}}{X}g", "a|b a.b a/b X (b) [c] <d> aa A#a c] a\\b\nb"},
        {"s(\\(b\\))[\\]]g", "a|b a.b a/b {a} ] [c] <d> aa A#a c] a\\b\nb"},
        {"s<a><\\>>g", ">|b >.b >/b {>} (b) [c] <d> >> A#> c] >\\b\nb"},
        {"s[c\\]]{X}g", "a|b a.b a/b {a} (b) [X <d> aa A#a X a\\b\nb"},
        {"s{a{2}}{X}g", "a|b a.b a/b {a} (b) [c] <d> X A#a c] a\\b\nb"},
        {"s{a} {X}g", "X|b X.b X/b {X} (b) [c] <d> XX A#X c] X\\b\nb"},
        {"s{a}/X\\//g", "X/|b X/.b X//b {X/} (b) [c] <d> X/X/ A#X/ c] X/\\b\nb"},
        {"s'a'X'g", "X|b X.b X/b {X} (b) [c] <d> XX A#X c] X\\b\nb"},
        {"s,a,X,", "X|b a.b a/b {a} (b) [c] <d> aa A#a c] a\\b\nb"},
        {"s/(a)(.)/$2$1/g", "|ab .ab /ab {}a (b) [c] <d> aa A# ac] \\ab\nb"},
        {"s/^/> /mg", "> a|b a.b a/b {a} (b) [c] <d> aa A#a c] a\\b\n> b"},
        {"s/a.b/X/s", "X a.b a/b {a} (b) [c] <d> aa A#a c] a\\b\nb"},
        {"s/ a \\| b /X/xg", "X a.b a/b {a} (b) [c] <d> aa A#a c] a\\b\nb"},
        {"s:\\\\:X:g", "a|b a.b a/b {a} (b) [c] <d> aa A#a c] aXb\nb"},
        {"s~b~\\~~g", "a|~ a.~ a/~ {a} (~) [c] <d> aa A#a c] a\\~\n~"},
        {"s/a/X/gxi", "X|b X.b X/b {X} (b) [c] <d> XX X#X c] X\\b\nb"},
        {"s{(?<w>a)}<[$+{w}]>g", "[a]|b [a].b [a]/b {[a]} (b) [c] <d> [a][a] A#[a] c] [a]\\b\nb"},
    };
    for (const Case& c : cases) {
        try {
            // Parsing and running share one try block, so a throw from either is reported with its
            // expression and the remaining rows still run.
            const SubstitutionRule rule = ParseExpression(c.expression);
            std::string text = kPerlInput;
            TBRegExp engine;
            // Case is folded only by the rule's own 'i' here: s/a/X/g leaves the 'A' of "A#a",
            // s/A/X/gi replaces both letters.
            engine.Subst(BuildCommand(rule, CommandTail::CaseSensitive), text);
            EXPECT_EQ(text, c.perl) << c.expression;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.expression << " threw " << error.what();
        }
    }
}

TEST(ParseExpression, TakesTheTextsAndFlagsApart) {
    // The closing brace is found by counting pairs: {2} opens and closes inside the pattern, \}
    // does not count, and the next '}' ends it. The blanks before '[' are skipped.
    const SubstitutionRule rule = ParseExpression("s{a{2}\\}}  [x\\]y]gigx");
    EXPECT_EQ(rule.pattern, "a{2}\\}");
    EXPECT_EQ(rule.replacement, "x]y");
    // A repeated flag is kept once, in order of first appearance: "gigx" gives "gix".
    EXPECT_EQ(rule.flags, "gix");
    EXPECT_EQ(ParseExpression("s/a/b/").flags, "");
    EXPECT_EQ(ParseExpression("s/a/b/").kind, RuleKind::Substitution);
}

TEST(ParseExpression, TakesATransliterationsListsApart) {
    struct Case {
        std::string expression;
        std::string search, replacement, flags;
    } cases[] = {
        {"tr/０-９/0-9/", "０-９", "0-9", ""},
        {"y/a-c//dscd", "a-c", "", "dsc"},
        {"tr/\\/\\-\\\\/x\\/y/r", "/\\-\\\\", "x/y", "r"},
        {"tr{a\\}b}  [x\\]y]", "a}b", "x]y", ""},
        {"tr{{a}}{b}", "{a}", "b", ""},
        {"tr#\\##\\n#c", "#", "\\n", "c"},
    };
    for (const Case& c : cases) {
        const SubstitutionRule rule = ParseExpression(c.expression);
        EXPECT_EQ(rule.kind, RuleKind::Transliteration) << c.expression;
        EXPECT_EQ(rule.pattern, c.search) << c.expression;
        EXPECT_EQ(rule.replacement, c.replacement) << c.expression;
        EXPECT_EQ(rule.flags, c.flags) << c.expression;
    }
}

// The message depends on where reading stops. In s{a{b}{c} the inner pairs close but the outer
// brace does not, so the pattern is unterminated, not the replacement missing. A blank may
// separate bracketed parts, yet it cannot be a delimiter itself.
TEST(ParseExpression, NamesTheExpressionAndWhatIsWrong) {
    struct Bad {
        std::string expression;
        std::string what;
    } cases[] = {
        {"", "it does not begin with 's', 'tr' or 'y'"},
        {"/a/b/g", "it does not begin with 's', 'tr' or 'y'"},
        {"t/a/b/", "it does not begin with 's', 'tr' or 'y'"},
        {"Y/a/b/", "it does not begin with 's', 'tr' or 'y'"},
        {"tr", "the search list is missing"},
        {"tr/a", "the search list is not terminated (no closing '/')"},
        {"y/a/b", "the replacement list is not terminated (no closing '/')"},
        {"tr{a}", "the replacement list is missing"},
        {"tr{a} (b", "the replacement list is not terminated (no closing ')')"},
        {"tra-b-", "'a' cannot be a delimiter"},
        {"tr/a/b/g", "unknown flag 'g' (flags are c, d, s and r)"},
        {"y/a/b/i", "unknown flag 'i' (flags are c, d, s and r)"},
        {"s", "the pattern is missing"},
        {"sxaxbx", "'x' cannot be a delimiter"},
        {"s a b ", "' ' cannot be a delimiter"},
        {"s\\a\\b\\", "'\\' cannot be a delimiter"},
        {"s/a", "the pattern is not terminated (no closing '/')"},
        {"s/a\\/b", "the pattern is not terminated (no closing '/')"},
        {"s/a/b", "the replacement is not terminated (no closing '/')"},
        {"s{a{b}{c}", "the pattern is not terminated (no closing '}')"},
        {"s{a}", "the replacement is missing"},
        {"s{a", "the pattern is not terminated (no closing '}')"},
        {"s{a}(b", "the replacement is not terminated (no closing ')')"},
        {"s/a/b/ge", "unknown flag 'e' (flags are g, i, m, s and x)"},
        {"s/a/b/g/", "unknown flag '/' (flags are g, i, m, s and x)"},
    };
    for (const Bad& c : cases)
        EXPECT_THROW_MSG(ParseExpression(c.expression), EExpressionError,
                         "expression '" + c.expression + "': " + c.what);
}

} // namespace
} // namespace quillswap
