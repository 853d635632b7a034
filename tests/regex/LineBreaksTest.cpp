// A text's line breaks: told per text, and meant by a rule's anchors, dots,
// negated classes and typed line breaks in a text whose lines end in CR LF.
#include "regex/LineBreaks.h"
#include "regex/BRegExp.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// CR and LF written out, for readable failures.
std::string Shown(std::string_view text) {
    std::string shown;
    for (const char c : text)
        shown += c == '\r'   ? std::string("\\r")
                 : c == '\n' ? std::string("\\n")
                             : std::string(1, c);
    return shown;
}

std::string Apply(LineBreak lines, const std::string& command, std::string text) {
    TBRegExp engine;
    engine.StartBudget(text.size());
    Utf8Form form = Utf8Form::Unknown;
    engine.Subst(command, text, TBRegExp::ResultLimit(text.size()), form, lines);
    return text;
}

TEST(LineBreakOf, CrLfWhenEveryLfFollowsACr) {
    struct Row {
        const char* text;
        LineBreak expected;
    } rows[] = {
        {"", LineBreak::LF},           {"no line break", LineBreak::LF},
        {"a\rb\r", LineBreak::LF}, // CRs alone are no line breaks
        {"a\nb\n", LineBreak::LF},     {"a\r\nb\r\n", LineBreak::CRLF},
        {"a\r\nb", LineBreak::CRLF},   {"\r\n", LineBreak::CRLF},
        {"a\rb\r\n", LineBreak::CRLF}, {"a\r\nb\n", LineBreak::LF},
        {"a\nb\r\n", LineBreak::LF},   {"\n\r\n", LineBreak::LF},
        {"a\r\r\n", LineBreak::CRLF},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LineBreakOf(row.text), row.expected) << Shown(row.text);
}

// In a CR LF text a rule means by a line break what it means in an LF text,
// while \r, \n and \R keep their meaning on the bytes. Each row is tried on
// the CR LF text, and on the same text with LF line breaks, where the rule
// works as it always has.
TEST(CrLfText, RulesMeanItsLineBreaks) {
    struct Row {
        const char* name;
        std::string command;
        std::string crlfText, crlfExpected;
        std::string lfText, lfExpected;
    } rows[] = {
        {"(?m)$ ends each line before its CR", "s/(?m)$/。/g", "について\r\nです\r\n",
         "について。\r\nです。\r\n。", "について\nです\n", "について。\nです。\n。"},
        {"$ before the last line break", "s/$/E/g", "a\r\nb\r\n", "a\r\nbE\r\nE", "a\nb\n",
         "a\nbE\nE"},
        {"\\Z before the last line break", "s/b\\Z/B/g", "b\r\nb\r\n", "b\r\nB\r\n", "b\nb\n",
         "b\nB\n"},
        {"(?m)^ after each line break", "s/(?m)^/> /g", "a\r\nb\r\n", "> a\r\n> b\r\n", "a\nb\n",
         "> a\n> b\n"},
        {". does not take the CR", "s/./X/g", "ab\r\nc", "XX\r\nX", "ab\nc", "XX\nX"},
        {".+ ends before the CR", "s/.+/<$&>/g", "ab\r\ncd\r\n", "<ab>\r\n<cd>\r\n", "ab\ncd\n",
         "<ab>\n<cd>\n"},
        {"\\N does not take the CR", "s/\\N+/<$&>/g", "ab\r\ncd", "<ab>\r\n<cd>", "ab\ncd",
         "<ab>\n<cd>"},
        {"a negated class takes the pair as one", "s/[^a]/X/g", "a\r\nb", "aXX", "a\nb", "aXX"},
        {"a run of a negated class goes through the pair", "s/[^,]+/<$&>/g", "a,b\r\nc",
         "<a>,<b\r\nc>", "a,b\nc", "<a>,<b\nc>"},
        {"a negated class that leaves out \\n stops before the pair", "s/[^\\n]+/<$&>/g",
         "ab\r\ncd", "<ab>\r\n<cd>", "ab\ncd", "<ab>\n<cd>"},
        {"[^x]* may end before the pair, never inside it", "s/[^\\n]*/X/g", "ab\r\ncd", "XX\r\nXX",
         "ab\ncd", "XX\nXX"},
        {"(?s). takes the pair as one", "s/(?s)./X/g", "a\r\nb", "XXX", "a\nb", "XXX"},
        {"a two-line rule", "s/foo\nbar/X/g", "foo\r\nbar\r\n", "X\r\n", "foo\nbar\n", "X\n"},
        {"a typed line break in the replacement", "s/,/\n/g", "a,b\r\n", "a\r\nb\r\n", "a,b\n",
         "a\nb\n"},
        {"\\r\\n to \\n converts the line breaks", "s/\\r\\n/\\n/g", "a\r\nb\r\n", "a\nb\n",
         "a\nb\n", "a\nb\n"},
        {"\\n in the replacement writes LF", "s/,/\\n/g", "a,b\r\n", "a\nb\r\n", "a,b\n", "a\nb\n"},
        {"\\n matches the LF alone", "s/\\n/|/g", "a\r\nb\r\n", "a\r|b\r|", "a\nb\n", "a|b|"},
        {"\\R matches a pair, an LF or a CR", "s/\\R/|/g", "a\r\nb\rc\r\n", "a|b|c|", "a\nb\rc\n",
         "a|b|c|"},
        {"a CR alone is a character", "s/./X/g", "a\rb\r\n", "XXX\r\n", "a\rb\n", "XXX\n"},
        {"a CR alone ends no line", "s/(?m)$/E/g", "a\rb\r\n", "a\rbE\r\nE", "a\rb\n", "a\rbE\nE"},
        {"empty matches not inside the pair", "s/x*/-/g", "a\r\nb", "-a-\r\n-b-", "a\nb",
         "-a-\n-b-"},
        {"(?x) comments end at the typed line break", "s/(?x) a # a comment\n b/X/g", "ab\r\n",
         "X\r\n", "ab\n", "X\n"},
        {"a typed line break inside \\Q…\\E", "s/\\Qa.\nb\\E/X/g", "a.\r\nb", "X", "a.\nb", "X"},
        {"a class with a typed line break takes the pair", "s/[ \n]+/ /g", "a \r\n b", "a b",
         "a \n b", "a b"},
        {"a negated class in a lookbehind", "s/(?<=[^a])b/X/g", "a\r\nbab", "a\r\nXab", "a\nbab",
         "a\nXab"},
        {"a typed line break in a lookbehind", "s/(?<=a\n)b/X/g", "a\r\nb", "a\r\nX", "a\nb",
         "a\nX"},
        {"[^\\r] keeps its meaning on the bytes", "s/[^\\r]+/X/g", "a\r\nb", "X\rX", "a\nb", "X"},
        {"(?<!.) at the start of each line", "s/(?<!.)x/Y/g", "x\r\nxx", "Y\r\nYx", "x\nxx",
         "Y\nYx"},
        {"(?x) space and comments before a quantifier", "s/(?x)a [^a] # any\n + b/X/g",
         "a\r\n\r\nb", "X", "a\n\nb", "X"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(LineBreakOf(row.crlfText), LineBreak::CRLF);
        ASSERT_EQ(LineBreakOf(row.lfText), LineBreak::LF);
        try {
            EXPECT_EQ(Shown(Apply(LineBreak::CRLF, row.command, row.crlfText)),
                      Shown(row.crlfExpected));
            EXPECT_EQ(Shown(Apply(LineBreak::LF, row.command, row.lfText)), Shown(row.lfExpected));
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// Quantifiers on a negated class: none, ? and the lazy and possessive
// forms keep the pair whole; counted repeats count its two characters.
TEST(CrLfText, QuantifiersOfANegatedClass) {
    struct Row {
        std::string command;
        std::string text;
        std::string expected;
    } rows[] = {
        {"s/[^a]?b/X/g", "\r\nb", "X"},
        {"s/a[^a]*?b/X/g", "a\r\nbb", "Xb"},
        {"s/a[^a]*+/X/g", "a\r\nb", "X"},
        {"s/a[^\\n]*+/X/g", "ab\r\n", "X\r\n"},
        {"s/a[^a]++/X/g", "a\r\nb", "X"},
        {"s/a[^\\n]++/X/g", "a\r\nb", "a\r\nb"},
        {"s/a[^a]+?/X/g", "a\r\nb", "Xb"},
        {"s/[^a]{2}/X/g", "b\r\nb", "bXb"},
        {"s/[^\\n]{1,3}/X/g", "abc\r\n", "X\r\n"},
        {"s/[^\\n]{0,9}$/X/g", "abc\r\n", "XX\r\nX"},
        {"s/[^a]{2,}/X/g", "ba\r\n", "baX"},
        // Under (?x) a mode may stand after blanks and comments, as in Perl.
        {"s/[^a]+ ?/X/gx", "b\r\nb", "XXX"},
        {"s/[^a]+ # lazy\n?/X/gx", "bb", "XX"},
        {"s/.+\n?/X/gsx", "b\r\nb", "XXX"},
        {"s/.+\u0085\n?/X/gsx", "b\r\nb", "XXX"},
        {"s/a[^a]* +/X/gx", "a\r\nb", "X"},
        {"s/[^a]{1,3}\t?/X/gx", "bbb", "XXX"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        try {
            EXPECT_EQ(Shown(Apply(LineBreak::CRLF, row.command, row.text)), Shown(row.expected));
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// A run of a negated class or of (?s). over a long span, which a group
// repeated per character would pay for in stack.
TEST(CrLfText, LongRunsOfANegatedClassDoNotRunOutOfStack) {
    std::string text;
    for (int line = 0; line < 200'000; ++line)
        text += "a line of words\r\n";
    for (const char* command : {"s/^[^x]*$/X/g", "s/(?s)^.*$/X/g", "s/^[^x]*?\\z/X/g"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Apply(LineBreak::CRLF, command, text), "X") << command;
    }
}

// The engine compiles a command a second time for CR LF texts: errors there
// name the position in the pattern as the user wrote it.
TEST(CrLfText, TheRewrittenPatternKeepsGroupsAndErrorsPointIntoTheRule) {
    EXPECT_EQ(Apply(LineBreak::CRLF, "s/([^,]+),(?<b>[^\n]+)\n/$+{b}-$1;/g", "a,b\r\nc,d\r\n"),
              "b-a;d-c;");
    CrLfPattern rewritten("a\nb[^x]c");
    EXPECT_EQ(rewritten.UserOffset(0), 0u);
    const std::size_t c = rewritten.Text().rfind('c');
    EXPECT_EQ(rewritten.UserOffset(c), 7u);
    EXPECT_EQ(rewritten.UserOffset(rewritten.Text().find('b')), 2u);
    // A lookbehind whose nested alternatives differ in length once the typed
    // line break is two characters still compiles, matching its LF.
    EXPECT_EQ(Apply(LineBreak::CRLF, "s/(?<=(?:a|\n))b/X/g", "ab\r\nb"), "aX\r\nX");
}

// Perl's syntax is spelled out first, then the line breaks: both hold in a CR
// LF text, and an error still points where the rule has it.
TEST(CrLfText, PerlSyntaxAndLineBreaksTogether) {
    EXPECT_EQ(Apply(LineBreak::CRLF, "s/(?m)(?<=af?)b{ 1, 2 }$/X/g", "abb\r\nafb\r\n"),
              "aX\r\nafX\r\n");
    EXPECT_EQ(Apply(LineBreak::CRLF, "s/[^x]{,3}\n/-/g", "ab\r\nc\r\n"), "--");
    for (const LineBreak lines : {LineBreak::LF, LineBreak::CRLF}) {
        try {
            Apply(lines, "s/x{,2}\n[^a](/y/g", "x\r\n");
            ADD_FAILURE() << "an unclosed group compiled";
        } catch (const EBRegExpError& error) {
            EXPECT_NE(std::string(error.what()).find("先頭から 11 文字の位置"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace quillswap
