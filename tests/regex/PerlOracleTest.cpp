// Differential test: for commands and texts that Perl and the engine both
// accept, the engine must give what `perl -0777 -pe COMMAND` gives. Not
// compared: a dollar, backslash and quote in a replacement, which Perl reads
// as its output record separator variable followed by a quote, while here it is the text after the
// match, since the command builder quotes every single quote.
#include "regex/BRegExp.h"
#include "regex/LineBreaks.h"
#include "substitution/FileTransform.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

std::string PerlResult(const test::TempDir& dir, const std::string& command,
                       const std::string& text) {
    test::WriteBytes(dir / "script.pl", command + ";\n");
    test::WriteBytes(dir / "in", text);
    pid_t perl = test::Spawn({"perl", "-0777", "-p", dir / "script.pl"},
                             {.input = dir / "in", .output = dir / "out"});
    if (test::Wait(perl).status != 0)
        throw std::runtime_error("perl failed on " + command);
    return test::ReadBytes(dir / "out");
}

TEST(PerlOracle, EngineGivesPerlsBytes) {
    if (test::Wait(test::Spawn({"perl", "-e", "1"})).status != 0)
        GTEST_SKIP() << "perl is not installed";
    const std::string dates = "On 2024-01-31 and 1999-12-01, not 12-31.\n";
    const std::string prose = "The colour of the Color is COLOR; foo food foo.\n\tTabbed line  \n";
    const std::string mixed = "東京 2024-05-06 Tokyo\r\n大阪 colour\r\n";
    struct Case {
        std::string command;
        std::string text;
    } cases[] = {
        {"s/a\\/b/it\\'s/g", "a/b and a/b"},
        {"s/a\\/b/it\\'s/ig", "A/B and a/b"},
        {"s/x*/-/g", "abc"},
        {"s/\\d*/-/g", "a12b"},
        {"s/\\w?"
         "?/<$&>/g",
         "bar"},
        {"s/(\\d{4})-(\\d{2})-(\\d{2})/$3.$2.$1/g", dates},
        {"s/(\\d{4})-(\\d{2})-(\\d{2})/$1-$2-$3/g", mixed},
        {"s/colou?r/[$&]/ig", prose},
        {"s/colou?r/[$&]/g", prose},
        {"s/(\\w+) (\\w+)/\\u$2 \\U$1\\E!/g", prose},
        {"s/(\\w+)/\\L\\u$1/g", "hELLO wORLD"},
        {"s/\\s+$//g", "a  \nb  \n"},
        {"s/^/> /g", "a\nb\n"},
        {"s/(?m)^/> /g", "a\nb\n"},
        {"s/(?<y>\\d+)/$+{y}$+{y}/g", dates},
        {"s/b/[$`]/g", "abcb"},
        {"s/./X/g", "a\nb"},
        {"s/(?s)./X/g", "a\nb"},
        {"s/(a)|(b)/[$1$2]/g", "abc"},
        {"s/\\bfoo\\b/bar/g", prose},
        {"s/\\x41/\\x42/g", "AAA"},
        {"s/\\t/\\\\t/g", prose},
        {"s/a{2,3}/Y/g", "aaaaaaa"},
        {"s/(?=b)/^/g", "abab"},
        {"s/$/E/g", "a\n"},
        {"s/\\r\\n/\\n/g", mixed},
        {"s/東京/Tokyo/g", mixed},
        {"s/\\x00/<NUL>/g", std::string("a\0b\0", 4)},
        {"s/(\\w)(\\w)/\\2\\1/g", "abcdef"},
        {"s/o/0/ig", "Foo BOO"},
        {"s/(?m)^\\s*#.*\\n//g", "# c\ncode\n  # c2\nmore\n"},
        {"s/(a|ab)(c|bcd)(d*)/[$1|$2|$3]/g", "abcd"},
        {"s/(?i)straße/X/g", "STRASSE straße"},
        {"s/\\d+(?=px)/N/g", "10px 20em 30px"},
        {"s/(?<=\\$)\\d+/N/g", "$5 and 6"},
        {"s/[[:upper:]]+/U/g", "abCDeF"},
        {"s/(x)?y/[$1]/g", "xy y"},
        {"s/ +/ /g", "a   b    c"},
        {"s/^\\s+|\\s+$//g", "  trim me  "},
        {"s/\\n\\n+/\\n/g", "a\n\n\nb\n\nc"},
        // Case changes nest as functions; the outermost that reaches a character wins.
        {"s/(..)/\\u\\l$1/g", "aB cD"},
        {"s/(..)/\\l\\u$1/g", "aB cD"},
        {"s/(..)/\\U$1\\l$1/g", "aB cD"},
        {"s/(..)/\\l\\EX/g", "aB cD"},
        {"s/(..)/\\L\\u$1/g", "aB cD"},
        {"s/(..)/\\U\\l$1/g", "aB cD"},
        {"s/(..)/\\u$1\\E\\u$1/g", "aB cD"},
        {"s/(..)/\\U$1\\L\\E$1/g", "aB cD"},
        {"s/(..)/\\U$1\\u\\E$1/g", "aB cD"},
        {"s/(..)/\\Lab\\Ucd$1/g", "aB cD"},
        {"s/(x?)(\\w)/\\u$1$2/g", "ab"},
        // Octal codes and \\1 to \\9.
        {"s/(..)/\\12/g", "aB cD"},
        {"s/(..)/\\012/g", "aB cD"},
        {"s/(..)/\\1\\18\\89\\1000/g", "aB cD"},
        {"s/(..)/\\0\\08/g", "aB cD"},
        // \\x{...} ends at the first character that is not a hex digit.
        {"s/(..)/\\x{41g2}/g", "aB cD"},
        {"s/(..)/\\x{_41}\\x{4__1}\\x{ 42}\\x{43_}\\x{}/g", "aB cD"},
        // Several groups of one name: the first that took part gives $+{n}.
        {"s/(?<n>foo)|(?<n>bar)/[$+{n}]/g", "foo bar baz"},
        {"s/(?:(?<n>a)|b)(?<n>c)/[$+{n}]/g", "ac bc"},
        // Perl syntax that PCRE2 10.42 lacks, rewritten before compiling.
        {"s/a{,2}/<$&>/g", "aaab"},
        {"s/x{ 2, 3 }/Y/g", "x xx xxxx"},
        {"s/(?<=af?)x/Y/g", "afx ax x"},
        {"s/(?<![cd]{1,2})x/Y/g", "cdx dx x ax"},
        {"s/(?<=(?:a|bc)d)x/Y/g", "adx bcdx cdx"},
        {"s/[a-\\d]+|[[:digit:]-z]+/X/g", "a-1b 1-zy"},
        {"s/(?a)(\\d{4})(?u:-(\\w+))/$2$1/g", dates},
        {"s/(?aai)k|S/X/g", "kKsS"},
        {"s/(?u)\\bfoo\\b/bar/g", prose},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        std::string expected = PerlResult(dir, c.command, c.text);
        std::string actual = c.text;
        try {
            TBRegExp engine;
            engine.Subst(c.command, actual);
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.command << " threw " << error.what();
            continue;
        }
        EXPECT_EQ(actual, expected) << c.command;
    }
}

// With CR LF line breaks, a rule that names no CR or LF by escape gives the
// text that Perl gives for the same text with LF line breaks, with CR LF put
// back: line breaks typed in the rule, anchors, dots, negated classes and
// empty matches see CR LF as the one line break. A CR on its own stays an
// ordinary character in both.
TEST(PerlOracle, CrLfTextsGiveWhatPerlGivesForTheirLfForm) {
    if (test::Wait(test::Spawn({"perl", "-e", "1"})).status != 0)
        GTEST_SKIP() << "perl is not installed";
    const auto crlf = [](const std::string& text) {
        std::string result;
        for (const char c : text)
            result += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return result;
    };
    const std::string notes =
        "# Title\nTokyo colour\n\n  # note\nend, of, text\nlast\rline\nCR at the end\r\n";
    const std::string commands[] = {
        "s/(?m)$/。/g",
        "s/$/E/g",
        "s/(?m)^/> /g",
        "s/(?m)^\\s*#.*\n//g",
        "s/(?m)^$\n//g",
        "s/\n\n+/\n/g",
        "s/./X/g",
        "s/.+/<$&>/g",
        "s/.*/<$&>/g",
        "s/\\N+$/<$&>/g",
        "s/(?s).*?e/<$&>/g",
        "s/(?s)./X/g",
        "s/[^,]+/<$&>/g",
        "s/[^a]/X/g",
        "s/[^\\n]*/<$&>/g",
        "s/[^#]?/X/g",
        "s/[^t]*?t/<$&>/g",
        "s/[^e]++/<$&>/g",
        "s/,[^,]*+/<$&>/g",
        "s/(?<=[^a])e/E/g",
        "s/x*/-/g",
        "s/\\b/|/g",
        "s/\\Z/Z/g",
        "s/(?x) colour # a word\n | \\# /X/g",
        "s/\\Qof,\ntext\\E/X/g",
        "s/[ \n]+/ /g",
        "s/\n/\n\n/g",
        "s/(\\w+)$/[$1]/g",
        "s/ +$//g",
        "s/(?m) +$//g",
        "s/(?m)[^\\n]*$/<$&>/g",
        "s/[^\\n]+\n/<$&>/g",
        "s/\\s+/ /g",
        "s/\\W+/_/g",
        "s/(?m)^(.*)\n(.*)$/$2\n$1/g",
    };
    test::TempDir dir;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::string expected = crlf(PerlResult(dir, command, notes));
        std::string actual = crlf(notes);
        ASSERT_EQ(LineBreakOf(actual), LineBreak::CRLF);
        try {
            TBRegExp engine;
            engine.StartBudget(actual.size());
            Utf8Form form = Utf8Form::Unknown;
            engine.Subst(command, actual, TBRegExp::ResultLimit(actual.size()), form,
                         LineBreak::CRLF);
        } catch (const std::exception& error) {
            ADD_FAILURE() << " threw " << error.what();
            continue;
        }
        EXPECT_EQ(actual, expected);
    }
}

// Rules run in turn on the text the rule before left, also when that rule
// emptied it: `perl -0777 -pe 's/…//g; s/^$/…/g'` runs the second on the
// empty text.
TEST(PerlOracle, RulesAfterOneThatEmptiedTheTextStillRun) {
    if (test::Wait(test::Spawn({"perl", "-e", "1"})).status != 0)
        GTEST_SKIP() << "perl is not installed";
    struct Case {
        std::vector<SubstitutionRule> rules;
        std::string text;
    } cases[] = {
        {{{"^draft\\n", ""}, {"^$", "(empty)\\n"}}, "draft\n"},
        {{{"a", ""}, {"^", "["}, {"$", "]"}}, "aaa"},
        {{{"x+", ""}, {"\\A\\z", "nothing"}, {"g", "G"}}, "xx"},
        {{{".*", ""}, {"(?m)^", "> "}}, "one"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        std::string script;
        for (const SubstitutionRule& rule : c.rules)
            script += (script.empty() ? "" : "; ") + BuildCommand(rule, CommandTail::CaseSensitive);
        SCOPED_TRACE(script + " on \"" + c.text + "\"");
        const std::string expected = PerlResult(dir, script, c.text);
        FileTransformer transformer(RuleSet(c.rules), true, "UTF-8");
        std::string actual = c.text;
        RuleCounts counts;
        transformer.Apply("file", actual, counts);
        EXPECT_EQ(actual, expected);
    }
    // Where Perl's slurp reads an empty file as one empty text, an empty
    // file stays as it is (README, Rules, "Differences from Perl").
    FileTransformer transformer(RuleSet(std::vector<SubstitutionRule>{{"^$", "(empty)"}}), true,
                                "UTF-8");
    std::string empty;
    RuleCounts counts;
    transformer.Apply("file", empty, counts);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(PerlResult(dir, "s/^$/(empty)/g", ""), "(empty)");
}

} // namespace
} // namespace quillswap
