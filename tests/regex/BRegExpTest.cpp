/*
 * Tests TBRegExp through whole commands of the form s/pattern/replacement/flags and compares the
 * rewritten text, the returned count or the thrown message with what is expected. Tables that only
 * need the resulting text go through RunCases, which calls Apply for each row and so gives each
 * row an engine of its own. The other tests hold the engine themselves, because they look at the
 * count, pass more arguments to Subst, check the text after an error or reuse one engine. Subst
 * rewrites its text argument in place, so a table's text is copied before each call.
 */
#include "regex/BRegExp.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// Takes the text by value, so Subst rewrites a copy and the caller's row stays intact for the
// comparison. The new engine keeps a command compiled for one row from affecting the next.
// Exceptions pass through to the caller.
std::string Apply(const std::string& command, std::string text) {
    TBRegExp engine;
    engine.Subst(command, text);
    return text;
}

struct Case {
    const char* name;
    // The command as the engine gets it, after C++ has read the literal: "s/a\\/b/X/g" arrives as
    // s/a\/b/X/g.
    std::string command;
    std::string text;
    std::string expected;
};

// Goes on after a wrong or throwing row, so one run reports all the rows that fail.
void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(Apply(c.command, c.text), c.expected) << c.name << ": " << c.command;
        } catch (const std::exception& error) {
            // Without this catch the first throwing row would end the test, and the report would
            // not tell which row it was.
            ADD_FAILURE() << c.name << ": " << c.command << " threw " << error.what();
        }
    }
}

TEST(TBRegExpParser, ReadsDelimitersAndTheQuotingOfTheCommandBuilder) {
    RunCases({
        {"plain", "s/b/X/g", "abcb", "aXcX"},
        {"escaped slash in pattern", "s/a\\/b/X/g", "a/b", "X"},
        {"escaped slash in replacement", "s/a/\\//g", "aa", "//"},
        {"escaped quote in pattern", "s/it\\'s/X/g", "it's", "X"},
        {"escaped quote in replacement", "s/x/it\\'s/g", "x", "it's"},
        {"escaped backslash before delimiter", "s/a\\\\/X/g", "a\\b", "Xb"},
        {"other escapes reach the pattern", "s/\\d+/N/g", "a12b3", "aNbN"},
        {"named group with quotes", "s/(?\\'w\\'\\w+)/<$+{w}>/g", "ab cd", "<ab> <cd>"},
        {"back reference by name with quotes", "s/(?\\'c\\'.)\\k\\'c\\'/D/g", "aabcc", "DbD"},
        {"postmatch through quoting", "s/b/[$\\']/g", "abc", "a[c]c"},
        {"line breaks inside pattern", "s/a\nb/X/g", "a\nb", "X"},
    });
}

// Answers as perl -0777 -pe gives them for the same command.
TEST(TBRegExpParser, FlagsOfTheCommandApplyAsInPerl) {
    // Holds both cases of "a", a "b" at the start of two lines and no line break at the end, so i,
    // m and s each change what the patterns below find.
    const std::string text = "Aa\nb a\nb";
    RunCases({
        {"without g only the first match", "s/a/X/", text, "AX\nb a\nb"},
        {"i alone", "s/a/X/i", text, "Xa\nb a\nb"},
        {"first empty match only", "s/x*/-/", text, "-Aa\nb a\nb"},
        {"m: ^ at every line", "s/^b/X/mg", text, "Aa\nX a\nX"},
        {"without m: ^ at the start only", "s/^b/X/g", text, text},
        {"m with an empty match", "s/^/> /mg", text, "> Aa\n> b a\n> b"},
        {"s: dot takes a line break", "s/a.b/X/sg", text, "AX X"},
        {"without s: dot does not", "s/a.b/X/g", text, text},
        {"x: blanks and comments", "s/a \\n b # c/X/xg", text, "AX X"},
        {"x after leading options", "s/(*UTF)a \\n b/X/gx", text, "AX X"},
        {"all together, in any order", "s/^B.A/X/xsmi", text, "Aa\nX\nb"},
    });
}

TEST(TBRegExpParser, FlagsOfTheCommandApplyToCrLfTexts) {
    TBRegExp engine;
    std::string text = "Aa\r\nb\r\nb";
    Utf8Form form = Utf8Form::Unknown;
    // Only LineBreak::CRLF lets $ match before \r\n. If lines ended at \n alone, the \r would keep
    // ^b$ from matching the second line, and the last b would be replaced instead. The count would
    // still be 1, so the text comparison below tells the two apart. The 1000 is the result limit,
    // far above what is needed here.
    EXPECT_EQ(engine.Subst("s/^b$/X/m", text, 1000, form, LineBreak::CRLF), 1u);
    EXPECT_EQ(text, "Aa\r\nX\r\nb");
}

TEST(TBRegExpParser, ErrorsOfAPatternWithFlagsPointIntoThePatternAsWritten) {
    TBRegExp engine;
    std::string text = "abc";
    // Position 3 is the end of a(b, counted from the pattern's own first character. Whatever the
    // engine does to apply x and s must not shift it.
    EXPECT_THROW_MSG(engine.Subst("s/a(b/x/xs", text), EBRegExpError,
                     "パターンの誤り (先頭から 3 文字の位置): ( に対応する ) がありません");
}

TEST(TBRegExpParser, RejectsMalformedCommands) {
    // In the row with the user's \/, the command is s/a\\//b/g: the backslash pair is taken
    // together, the next slash closes the pattern, the one after it closes an empty replacement,
    // and b is read as a flag. In s/a/b\/g the last slash is escaped, so the replacement runs to
    // the end of the command.
    struct Bad {
        const char* name;
        std::string command;
        std::string message;
    } cases[] = {
        {"no s/", "x/a/b/g", "invalid command: it does not begin with \"s/\""},
        {"pattern not closed", "s/abc", "invalid command: no closing \"/\" after the pattern"},
        {"replacement not closed", "s/a/b",
         "invalid command: no closing \"/\" after the replacement"},
        {"escaped closing slash", "s/a/b\\/g",
         "invalid command: no closing \"/\" after the replacement"},
        {"unknown flag", "s/a/b/ge",
         "invalid command: unknown flag \"e\" after the replacement (expected g, i, m, s or x)"},
        {"user's \\/ becomes a delimiter", "s/a\\\\//b/g",
         "invalid command: unknown flag \"b\" after the replacement (expected g, i, m, s or x)"},
        {"pattern error with offset", "s/a(b/x/g",
         "パターンの誤り (先頭から 3 文字の位置): ( に対応する ) がありません"},
        {"invalid UTF-8 in pattern", "s/a\xff/x/g",
         "パターンの誤り (先頭から 1 文字の位置): UTF-8 として正しくないバイトがあります"},
    };
    for (const auto& c : cases) {
        TBRegExp engine;
        std::string text = "abc";
        EXPECT_THROW_MSG(engine.Subst(c.command, text), EBRegExpError, c.message);
        // A rejected command must leave the text as it was.
        EXPECT_EQ(text, "abc") << c.name;
    }
}

// The frequent mistakes are told in words of our own, at a position counted in
// characters; PCRE2's English is kept for the rare rest.
TEST(TBRegExpParser, PatternErrorsSayWhatIsWrongAndWhere) {
    // The start shared by the messages; each row goes on with its position. For 東京(b that is 4,
    // the number of characters, where a count of UTF-8 bytes would give 8.
    const std::string at = "パターンの誤り (先頭から ";
    struct Bad {
        std::string pattern;
        std::string message;
    } cases[] = {
        {"東京(b", at + "4 文字の位置): ( に対応する ) がありません"},
        {"東京)", at + "2 文字の位置): 対応する ( のない ) があります"},
        {"[東京", at + "3 文字の位置): [ に対応する ] がありません"},
        {"*a", at + "0 文字の位置): 繰り返し (* + ? {n}) の前に繰り返すものがありません"},
        {"東\\i", at + "2 文字の位置): \\ の後に使えない文字があります"},
        {"(?<=a+)b",
         at + "0 文字の位置): 後読み (?<= (?<! の中は長さが決まっていなければなりません"},
        {"x{3,2}", at + "5 文字の位置): {n,m} の n が m より大きくなっています"},
        {"[z-a]", at + "3 文字の位置): [ ] の中の範囲の順序が逆です"},
        {"(a)\\2", at + "4 文字の位置): 存在しないグループを参照しています"},
        {"\\U",
         at + "2 文字の位置): \\u \\l \\U \\L は置換文字列でだけ使えます (パターンでは使えません)"},
        {"東京\xff", at + "2 文字の位置): UTF-8 として正しくないバイトがあります"},
        {"(?<1a>x)", at + "3 文字の位置) (subpattern name must start with a non-digit)"},
    };
    for (const auto& c : cases) {
        TBRegExp engine;
        // Compile gets no text, so a faulty pattern has to be reported before there is anything to
        // match.
        EXPECT_THROW_MSG(engine.Compile("s/" + c.pattern + "/x/g"), EBRegExpError, c.message);
    }
}

// An empty text is matched like any other, as Perl matches it; a file that
// is empty as read never reaches the engine (see FileTransformer::Apply).
TEST(TBRegExp, EmptyTextIsMatchedAsAnyOther) {
    TBRegExp engine;
    std::string text;
    EXPECT_EQ(engine.Subst("s/^$/(empty)/g", text), 1u);
    EXPECT_EQ(text, "(empty)");
    text.clear();
    EXPECT_EQ(engine.Subst("s/x/y/g", text), 0u);
    EXPECT_EQ(text, "");
    // The text is still empty here: a malformed command must throw even when there is nothing to
    // search.
    EXPECT_THROW(engine.Subst("not a command", text), EBRegExpError);
}

TEST(TBRegExp, ReportsWhetherAnythingWasReplaced) {
    TBRegExp engine;
    std::string text = "abc";
    EXPECT_FALSE(engine.Subst("s/x/y/g", text));
    EXPECT_EQ(text, "abc");
    // Replacing b with b leaves the text equal but still counts. The result must come from the
    // matches made, not from comparing the text before and after.
    EXPECT_TRUE(engine.Subst("s/b/b/g", text));
    EXPECT_EQ(text, "abc");
}

TEST(TBRegExp, CountsItsReplacements) {
    struct CountCase {
        const char* command;
        std::string text;
        std::size_t count;
    };
    // Matches do not overlap: aa in aaaaa is found at 0 and at 2, and the fifth a is left over,
    // which gives 2.
    const std::vector<CountCase> cases = {
        {"s/a/b/g", "aaa", 3},
        {"s/aa/b/g", "aaaaa", 2},
        {"s/z/y/g", "abc", 0},
        // an empty match at each of the four positions
        {"s/x*/-/g", "abc", 4},
        // "aa", then the empty match where it ended
        {"s/a*/-/g", "aa", 2},
        {"s/東/西/g", "東京と東北", 2},
        {"s/(?<n>foo)|(?<n>bar)/$+{n}/g", "foo bar", 2},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.command);
        TBRegExp engine;
        std::string text = c.text;
        EXPECT_EQ(engine.Subst(c.command, text), c.count);
    }
}

TEST(TBRegExpReplacement, PerlForms) {
    // In $10$1 both digits are read as group 10, giving j and then a; ${1}1 needs its braces to
    // mean group 1 followed by a literal 1. With duplicate names, (?:(?<n>a)|b)(?<n>c) gives a for
    // "ac", where both groups are set, and c for "bc", where the first is not.
    RunCases({
        {"whole match", "s/b+/<$&>/g", "abbc", "a<bb>c"},
        {"prematch and postmatch", "s/c/[$`|$\\']/g", "abcde", "ab[ab|de]de"},
        {"numbered groups", "s/(a)(b)/$2$1/g", "abab", "baba"},
        {"braced group", "s/(a)/${1}1/g", "a", "a1"},
        {"two-digit group", "s/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)/$10$1/g", "abcdefghij", "ja"},
        {"missing group gives nothing", "s/(a)/[$5]/g", "a", "[]"},
        {"unset group gives nothing", "s/(x)?a/[$1]/g", "a", "[]"},
        {"backslash groups", "s/(a)(b)/\\2\\1/g", "ab", "ba"},
        {"named group", "s/(?<y>\\d{4})/$+{y}!/g", "in 2024", "in 2024!"},
        {"unknown name gives nothing", "s/(?<y>a)/[$+{z}]/g", "a", "[]"},
        {"control characters", "s/x/\\n\\t\\r\\f\\e\\a/g", "x", "\n\t\r\f\x1b\a"},
        {"NUL", "s/x/\\0/g", "x", std::string(1, '\0')},
        {"hex byte", "s/x/\\x41\\x7e/g", "x", "A~"},
        {"hex code point", "s/x/\\x{6771}/g", "x", "東"},
        {"other escapes give the character", "s/x/\\\\\\$\\q/g", "x", "\\$q"},
        {"lone dollar", "s/x/$/g", "x", "$"},
        {"dollar before other text", "s/x/$a$0/g", "x", "$a$0"},
        {"unclosed brace", "s/(x)/${1/g", "x", "${1"},
        {"upper next", "s/(\\w+)/\\u$1/g", "abc def", "Abc Def"},
        {"lower next", "s/(\\w+)/\\l$1/g", "ABC", "aBC"},
        {"upper until end", "s/(\\w+) (\\w+)/\\U$1\\E $2/g", "ab cd", "AB cd"},
        {"lower until end", "s/(\\w+)/\\L$1/g", "AbC", "abc"},
        {"upper first of lowered", "s/(\\w+)/\\u\\L$1/g", "hELLO", "Hello"},
        {"lowered then upper first", "s/(\\w+)/\\L\\u$1/g", "hELLO", "Hello"},
        {"case of literals", "s/x/\\Uab\\Ec/g", "x", "ABc"},
        {"non-ASCII passes case changes", "s/(.+)/\\U$1/g", "äb", "äB"},
        {"duplicate names, first alternative", "s/(?<n>foo)|(?<n>bar)/[$+{n}]/g", "foo bar",
         "[foo] [bar]"},
        {"duplicate names, the first set group", "s/(?:(?<n>a)|b)(?<n>c)/[$+{n}]/g", "ac bc",
         "[a] [c]"},
        {"duplicate names in a back reference", "s/(?:(?<q>')|(?<q>\"))x\\k<q>/Q/g",
         "'x' \"x\" 'x\"", "Q Q 'x\""},
    });
}

// Perl nests case changes as functions (\u\L$1 is ucfirst(lc($1))), so the
// outermost change that reaches a character decides its case.
TEST(TBRegExpReplacement, CaseChangesNestAsInPerl) {
    // For \U$1\l$1 on aB, the \l gives aB but the enclosing \U raises it again, hence ABAB. In
    // \U$1\L\E$1 the \L is closed before it reaches a character, so the earlier \U still holds for
    // the second $1.
    RunCases({
        {"upper first of lower first", "s/(..)/\\u\\l$1/g", "aB", "AB"},
        {"lower first of upper first", "s/(..)/\\l\\u$1/g", "aB", "aB"},
        {"lower first inside upper", "s/(..)/\\U$1\\l$1/g", "aB", "ABAB"},
        {"\\E closes a lower first", "s/(..)/\\l\\EX$1/g", "aB", "XaB"},
        {"\\U\\l is read as \\l\\U", "s/(..)/\\U\\l$1/g", "aB", "aB"},
        {"upper first of an empty group reaches the next", "s/(x?)(.)/\\u$1$2/g", "a", "A"},
        {"a new \\L ends an open \\U", "s/(..)/\\Uab\\L$1/g", "aB", "ABab"},
        {"a change closed at once changes nothing", "s/(..)/\\U$1\\L\\E$1/g", "aB", "ABAB"},
        {"upper first again after \\E", "s/(..)/\\u$1\\E\\u$1/g", "aB", "ABAB"},
    });
}

TEST(TBRegExpReplacement, OctalAndHexCodes) {
    // \1000 takes three octal digits, 100, which is 64 or "@", and leaves the 0 as text. \400 is
    // 256, U+0100, written in UTF-8 as C4 80. The expected "\x01" "8" is split because C++ would
    // otherwise read the 8 as part of the hex escape.
    RunCases({
        {"\\12 is octal", "s/x/\\12/g", "x", "\n"},
        {"\\012 is octal", "s/x/\\012/g", "x", "\n"},
        {"three digits at most", "s/x/\\1000/g", "x", "@0"},
        {"\\1 alone is a group", "s/(x)/\\1\\1/g", "x", "xx"},
        {"\\18 is octal 1, then 8", "s/x/\\18/g", "x",
         "\x01"
         "8"},
        {"\\8 before a digit is the digit", "s/x/\\89/g", "x", "89"},
        {"octal above 0xFF in UTF-8", "s/x/\\400/g", "x", "\xC4\x80"},
        {"\\x{} stops at a non-hex character", "s/x/\\x{41g2}/g", "x", "A"},
        {"\\x{} with an underscore", "s/x/\\x{4_1}/g", "x", "A"},
        {"\\x{} with leading blanks", "s/x/\\x{ 41}/g", "x", "A"},
        {"\\x{} empty", "s/x/\\x{}/g", "x", std::string(1, '\0')},
    });
}

TEST(TBRegExpFlags, GlobalAndIgnoreCase) {
    // In the last row $ matches twice in "a\n", before the final line break and at the very end,
    // hence two E.
    RunCases({
        {"every match", "s/a/b/g", "aaa", "bbb"},
        {"case matters with g", "s/a/x/g", "aA", "xA"},
        {"ig ignores ASCII case", "s/a/x/ig", "aA", "xx"},
        {"ig folds non-ASCII letters", "s/ä/x/ig", "Ää", "xx"},
        {"ig folds Greek", "s/σ/x/ig", "ΣσΣ", "xxx"},
        {"\\d stays ASCII", "s/\\d/N/g", "1١", "N١"},
        {"\\w stays ASCII", "s/\\w/W/g", "aé", "Wé"},
        {"dot matches a whole character", "s/./X/g", "東京", "XX"},
        {"dot does not match newline", "s/./X/g", "a\nb", "X\nX"},
        {"dollar before a final newline", "s/$/E/g", "a\n", "aE\nE"},
    });
}

TEST(TBRegExpFlags, EmptyMatchesFollowPerl) {
    RunCases({
        {"star", "s/x*/-/g", "abc", "-a-b-c-"},
        {"star after a match", "s/\\d*/-/g", "a12b", "-a--b-"},
        {"lazy",
         "s/\\w?"
         "?/<$&>/g",
         "bar", "<><b><><a><><r><>"},
        {"empty pattern", "s///g", "ab", "ab"},
        {"anchors", "s/^/> /g", "a\nb", "> a\nb"},
        {"empty match between multibyte characters", "s/x*/-/g", "東京", "-東-京-"},
        {"lookahead", "s/(?=b)/^/g", "abab", "a^ba^b"},
    });
}

TEST(TBRegExp, ReplacementsOfTheMatchLengthAndOfOtherLengthsMix) {
    // 2000 times "ab " and then "abc ab", 6006 bytes: with abc|ab replaced by AB, the first match
    // whose length differs from its replacement comes only near the end.
    const std::string many = [] {
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "ab ";
        return text + "abc ab";
    }();
    // The first 2000 words in upper case, shared by two rows that differ only in how they end.
    std::string expected;
    for (int i = 0; i < 2000; ++i)
        expected += "AB ";
    // A replacement as long as its match can be written over the text, yet later matches must
    // still see the original. For s/b/$`/g on abb the second b has the prematch ab, giving a, a,
    // ab, or aaab; read from the overwritten text it would be aa, giving aaaa.
    RunCases({
        {"same length throughout", "s/(\\w+)/\\U$1/g", "ab cd", "AB CD"},
        {"same length, then shorter", "s/a|bb/a/g", "a a bb a", "a a a a"},
        {"same length, then longer", "s/(x)|(y)/$1$2$2/g", "x x y x", "x x yy x"},
        {"shorter first", "s/bb|a/a/g", "bb a a", "a a a"},
        {"many same-length matches, then another length", "s/abc|ab/AB/g", many,
         expected + "AB AB"},
        {"dense same-length matches over a long text", "s/./$&/g", many, many},
        {"upper case of every match over a long text", "s/\\w+/\\U$&/g", many, expected + "ABC AB"},
        {"lookbehind sees the text as it was", "s/(?<=a)b/a/g", "abab", "aaaa"},
        {"prematch sees the text as it was", "s/b/$`/g", "abb", "aaab"},
    });
}

TEST(TBRegExp, InvalidUtf8InTheTextPassesUnchanged) {
    // The texts with a NUL need the explicit length 5, since a std::string built from the bare
    // literal would stop at the NUL. Literals are split after \xff, \xfe and \x1a where the next
    // letter is itself a hex digit.
    RunCases({
        {"invalid bytes kept", "s/a/b/g",
         "a\xff\xfe"
         "a",
         "b\xff\xfe"
         "b"},
        {"dot skips invalid bytes", "s/./X/g",
         "a\xff"
         "b",
         "X\xff"
         "X"},
        {"cut multibyte character", "s/x/y/g", "x\xe6\x9dx", "y\xe6\x9dy"},
        {"NUL and Ctrl-Z are ordinary", "s/b/c/g",
         std::string("a\0b\x1a"
                     "b",
                     5),
         std::string("a\0c\x1a"
                     "c",
                     5)},
    });
}

TEST(TBRegExp, PathologicalPatternEndsWithMatchLimitError) {
    TBRegExp engine;
    // A run of 40 a can be divided among the rounds of (a+)+ in 2^39 ways, and each fails at the
    // "!". The b at the end keeps a matcher that first looks for the required b from giving up at
    // once.
    std::string text = std::string(40, 'a') + "!b";
    EXPECT_THROW_MSG(engine.Subst("s/(a+)+b/x/g", text), EBRegExpError,
                     "照合の回数が上限を超えました: パターンがこのテキストで後戻りしすぎます");
    EXPECT_EQ(text, std::string(40, 'a') + "!b");
}

TEST(TBRegExp, RefusesAResultBeyondTheLimit) {
    TBRegExp engine;
    // One a more than the limit divided by 1000, rounded down, so 1000 bytes for each a must pass
    // the limit. With a limit of 5500 it would be 6 letters and 6000 bytes.
    std::string text(TBRegExp::ResultLimit(0) / 1000 + 1, 'a');
    std::string big(1000, 'b');
    try {
        engine.Subst("s/a/" + big + "/g", text);
        FAIL() << "no error";
    } catch (const EBRegExpError& error) {
        EXPECT_NE(std::string(error.what()).find("置換の結果が上限の"), std::string::npos)
            << error.what();
    }
    // Still nothing but a: no part of the refused result was written into the text.
    EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);
}

// The limit holds to the byte, for the result built aside as for the one
// written over the text, and a refused text is left as it was.
TEST(TBRegExp, KeepsToTheLimitItIsGiven) {
    struct Limited {
        const char* name;
        std::string command;
        std::string text;
        // Applies to the length of the whole result, not of the input: aaaa may shrink to a under
        // a limit of 1, while abc with xx put in front needs exactly 5. For $'$'$' on abc the
        // expansion alone is three times bc, 6 bytes, over the limit of 5.
        std::size_t limit;
        std::string expected; // empty when refused
    } cases[] = {
        {"growth up to the limit", "s/b/bb/g", "abcb", 6, "abbcbb"},
        {"growth beyond the limit", "s/b/bb/g", "abcb", 5, ""},
        {"the text after the last match counts", "s/^/xx/g", "abc", 5, "xxabc"},
        {"the text after the last match passes the limit", "s/^/xx/g", "abc", 4, ""},
        {"one expansion beyond the limit", "s/a/$'$'$'/g", "abc", 5, ""},
        {"same length over a text longer than the limit", "s/a/b/g", "aaaa", 3, ""},
        {"shrinking", "s/a+/a/g", "aaaa", 1, "a"},
        {"a chain's limit is below the text", "s/$/x/g", "abc", 2, ""},
    };
    for (const auto& c : cases) {
        TBRegExp engine;
        std::string text = c.text;
        // An empty expected text marks a refusal, so a row whose correct result is empty cannot be
        // put in this table.
        if (c.expected.empty()) {
            EXPECT_THROW_MSG(engine.Subst(c.command, text, c.limit), EBRegExpError,
                             "置換の結果が上限の " + std::to_string(c.limit) + " バイトを超えます");
            EXPECT_EQ(text, c.text) << c.name;
        } else {
            engine.Subst(c.command, text, c.limit);
            EXPECT_EQ(text, c.expected) << c.name;
        }
    }
}

// An expansion built before the limit is looked at ends in std::bad_alloc
// with little memory.
TEST(TBRegExp, MeasuresAnExpansionBeforeBuildingIt) {
#ifdef QUILLSWAP_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the test allows";
#endif
    // Each $' stands for all the text after the match, so a replacement of 16 KiB expands to 8192
    // copies of nearly the whole text, or all of it when the match is empty at the start.
    std::string postmatches;
    for (int i = 0; i < 8192; ++i)
        postmatches += "$'";
    const std::string expected = "threw 置換の結果が上限の " +
                                 std::to_string(TBRegExp::ResultLimit(0)) + " バイトを超えます";
    // 64 KiB times 8192 is 512 MiB for the first match alone.
    for (const std::string pattern : {"^", "^|x", "a"}) {
        // 128 MiB cannot hold the first expansion, so the limit message can come out only if the
        // length is worked out before the copying. If memory ran out first, the result would not
        // equal the expected message.
        EXPECT_EQ(test::WithLittleMemory(128 << 20,
                                         [&] {
                                             TBRegExp engine;
                                             std::string text(64 << 10, 'a');
                                             engine.Subst("s/" + pattern + "/" + postmatches + "/g",
                                                          text);
                                             return std::string("no error");
                                         }),
                  expected)
            << pattern;
    }
}

TEST(TBRegExp, ReusesACompiledCommandAcrossTexts) {
    // One engine for all three texts, given the same command each time. The digits grow from one
    // to three, so anything left from an earlier match would show in the next result.
    TBRegExp engine;
    for (std::string text : {"a1", "b22", "c333"}) {
        // Taken before Subst, which changes the text in place.
        std::string expected = text.substr(0, 1) + "#";
        engine.Subst("s/\\d+/#/g", text);
        EXPECT_EQ(text, expected);
    }
}

} // namespace
} // namespace quillswap
