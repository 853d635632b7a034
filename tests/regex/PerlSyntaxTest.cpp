// Perl syntax that PCRE2 10.42 refuses or reads another way. Each expected
// text is what Perl 5.36 gives for the command: `perl -0777 -pe COMMAND`,
// with -CSD -Mutf8 where the text or the pattern is not ASCII, since the
// engine matches characters of UTF-8 text.
#include "regex/PerlSyntax.h"
#include "regex/BRegExp.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// In UTF-8 this is three bytes and the long s below is two, and on screen the sign can pass for a
// plain K, so a failure message that shows K may mean either character.
const std::string kKelvin = "\u212A"; // KELVIN SIGN, which folds to k
const std::string kLongS = "\u017F";  // LATIN SMALL LETTER LONG S, which folds to s

// The command is a whole substitution with its flags, and expected is the whole text afterwards,
// including the parts that no match touched. The name serves only to find the row in a failure
// message.
struct Row {
    const char* name;
    std::string command;
    std::string text;
    std::string expected;
};

// Each row gets an engine of its own, so nothing compiled for one row can help or harm the next. A
// command that throws is recorded as a failure of its row and the loop goes on, so one refused
// pattern doesn't hide the results of the others.
void ExpectPerlResults(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        // Subst changes the text in place and the rows are const, so it works on a copy.
        std::string text = row.text;
        try {
            TBRegExp engine;
            engine.Subst(row.command, text);
            EXPECT_EQ(text, row.expected) << row.name << ": " << row.command;
        } catch (const std::exception& error) {
            ADD_FAILURE() << row.name << ": " << row.command << " threw " << error.what();
        }
    }
}

// In the first row a{,2} means zero to two: on "aaab" it takes "aa", then "a", then nothing before
// the b and nothing again at the end, hence "<aa><a><>b<>". In the group row the second c has no
// "ab" before it, so $1 is empty there. The class row replaces four single characters, since {,2}
// inside brackets is just a list of them.
TEST(PerlSyntax, BracesWithoutALowerBoundOrWithBlanksAreQuantifiers) {
    ExpectPerlResults({
        {"no lower bound", "s/a{,2}/<$&>/g", "aaab", "<aa><a><>b<>"},
        {"blanks around both counts", "s/x{ 2, 3 }/Y/g", "x xx xxxx", "x Y Yx"},
        {"blanks around one count", "s/x{ 2 }/Y/g", "x xx xxx", "x Y Yx"},
        {"blank before the end", "s/x{2, }/Y/g", "x xx xxxx", "x Y Y"},
        {"lazy", "s/x{ ,2}?y/<$&>/g", "xxy", "<xxy>"},
        {"on a group, which keeps its number", "s/(ab){,1}c/[$1]/g", "abc c", "[ab] []"},
        {"under (?x), not in a comment", "s/(?x) a { 1 , 2 } # {,9}\n b/Y/g", "ab aab b", "Y Y b"},
        // Where nothing can repeat, or no count is given, Perl too reads the brace as itself.
        {"at the start", "s/{,2}x/Y/g", "{,2}x", "Y"},
        {"after an option setting", "s/(?i){,2}a/Y/g", "{,2}a", "Y"},
        {"without a count", "s/x{,}/Y/g", "x{,}", "Y"},
        {"escaped", "s/a\\{,2}/Y/g", "a{,2}", "Y"},
        {"in a class", "s/[{,2}]/Y/g", "{,2}", "YYYY"},
    });
}

// Most texts mix ASCII with other scripts, so a scope that is too wide or too narrow changes the
// result. In (?a)(?:(?u)\d)\d the first digit may be of any script but the second must be ASCII:
// "١1" and "11" match, "١١" doesn't. The (?d) row shows é counting as a word character: no
// boundary lies between x and é, so only the é standing alone is replaced. Under (?a) é is no word
// character, and the x in "éx" has a boundary on both sides.
TEST(PerlSyntax, CharsetModifiersSetTheMeaningOfClassesInTheirScope) {
    ExpectPerlResults({
        {"(?a) is ASCII, as without it", "s/(?a)\\d+/N/g", "12١٢", "N١٢"},
        {"(?u) digits", "s/(?u)\\d+/N/g", "12١٢ x", "N x"},
        {"(?u:…) word characters", "s/(?u:\\w+)/W/g", "café 東京 x_1", "W W W"},
        {"(?l) spaces", "s/(?l)\\s/_/g", "a　b c", "a_b_c"},
        {"(?u) non-spaces", "s/(?u)\\S+/S/g", "a　b", "S　S"},
        {"(?d) word boundary", "s/(?d)\\bé/X/g", "xé é", "xé X"},
        {"(?u) not a word boundary", "s/(?u)\\Bé/X/g", "xé é", "xX é"},
        {"(?u) word boundaries around a word", "s/(?u)\\bx\\b/X/g", "éx x éxé", "éx X éxé"},
        {"(?a) word boundaries", "s/(?a)\\bx\\b/X/g", "éx x éxé", "éX X éXé"},
        {"(?u) POSIX class", "s/(?u)[[:alpha:]]+/A/g", "café1", "A1"},
        {"(?u) negated POSIX class", "s/(?u)[[:^digit:]]+/D/g", "ab١2", "D١2"},
        {"(?u) upper case", "s/(?u)[[:upper:]]/U/g", "aÉ", "aU"},
        {"(?u) upper case, caseless", "s/(?u)[[:upper:]]/U/ig", "aÉ", "UU"},
        {"(?u) negated types in a class", "s/(?u)[^\\W\\d]+/W/g", "café1東", "W1W"},
        {"a setting ends with its group", "s/(?a)(?:(?u)\\d)\\d/N/g", "١1 ١١ 11", "N ١١ N"},
        {"(?u:…) ends with its group", "s/(?a)(?u:\\d)\\d/N/g", "١1 ١١ 11", "N ١١ N"},
        {"(?a) inside (?u)", "s/(?u)(?a:\\w)\\w/W/g", "aé éa", "W éa"},
        {"a setting goes on to the end", "s/(?a)\\d(?u)\\d/N/g", "1١ ١1", "N ١1"},
        {"with other letters", "s/(?ai)X\\d/N/g", "x1 x١", "N x١"},
        {"after a caret", "s/(?^a:\\w)/W/g", "aé", "Wé"},
        {"before a minus", "s/(?a-i)k/X/ig", "kK", "XK"},
    });
}

// Under (?aa) caseless matching stays within ASCII: k and s no longer match
// the Kelvin sign and the long s, which fold to them, nor these them.
TEST(PerlSyntax, AsciiOnlyCaselessMatchingKeepsKAndSWithinAscii) {
    // Negated classes turn the rule round: [^k] under (?aa) and /i still leaves out k and K, but
    // now takes the Kelvin sign, so "kK", the sign and "s" become "kK..". In (?aa:K)|k the first
    // alternative takes the k and only the second, outside the group, reaches the Kelvin sign,
    // which shows that the restriction ends with its group.
    ExpectPerlResults({
        {"k", "s/(?aa)k/X/ig", "k K " + kKelvin, "X X " + kKelvin},
        {"s", "s/(?aa)s/X/ig", "s S " + kLongS, "X X " + kLongS},
        {"(?a) folds them still", "s/(?a)k/X/ig", "k K " + kKelvin, "X X X"},
        {"a range", "s/(?aa)[a-z]+/X/ig", "kS " + kKelvin + kLongS, "X " + kKelvin + kLongS},
        {"a negated class", "s/(?aa)[^k]/./ig", "kK" + kKelvin + "s", "kK.."},
        {"the Kelvin sign in a class", "s/(?aai:[\\x{212A}])/X/g", "kK" + kKelvin, "kKX"},
        {"the Kelvin sign in a negated class", "s/(?aa)[^\\x{212A}]/./ig", "kK" + kKelvin,
         ".." + kKelvin},
        {"a class that holds it anyway", "s/(?aa)[^\\W\\d]+/W/ig", "k" + kKelvin, "W" + kKelvin},
        {"quoted", "s/(?aa)\\Qk+\\E/X/ig", "k+ K+ " + kKelvin + "+", "X X " + kKelvin + "+"},
        {"written as a code", "s/(?aai)\\x{6B}/X/g", "kK" + kKelvin, "XX" + kKelvin},
        {"only in its group", "s/(?aa:K)|k/X/ig", "k " + kKelvin, "X X"},
        {"without /i", "s/(?aa)k/X/g", "kK", "XK"},
    });
}

// With a class at either end there is no range, so [a-\d] holds an a, a hyphen and the digits:
// "a-1b" becomes "Xb". In the last row the class keeps the meaning its scope gives it, and the
// Arabic digit is taken along with the hyphen and z.
TEST(PerlSyntax, ARangeEndingInAClassIsTheClassAndAHyphen) {
    ExpectPerlResults({
        {"class last", "s/[a-\\d]+/X/g", "a-1b", "Xb"},
        {"class first", "s/[\\d-z]+/X/g", "1-zy", "Xy"},
        {"POSIX class first", "s/[[:digit:]-z]+/X/g", "1-zy", "Xy"},
        {"before a dot", "s/[\\w-.]+/X/g", "a.b-c d", "X X"},
        {"in a (?u) scope", "s/(?u)[\\d-z]+/X/g", "١-zy", "Xy"},
    });
}

// A lookbehind such as (?<=af?) stands for the alternatives af and a. Joining the parts mustn't
// create new escapes: if \x3(?:g)?1 without its g became \x31, that would be the character "1" and
// "11Q" would match. Options must carry over too: in a(?i)b?|c the (?i) reaches the c, so "Cd"
// matches, but not the a before it, so "Ad" doesn't. The last two rows sit exactly at the limit of
// 64 alternatives: six optional classes give 2^6, and x{0,63} gives 64 lengths.
TEST(PerlSyntax, ABoundedLookbehindIsSpeltOutInFixedLengths) {
    ExpectPerlResults({
        {"optional character", "s/(?<=af?)x/Y/g", "afx ax x", "afY aY x"},
        {"negative, counted class", "s/(?<![cd]{1,2})x/Y/g", "cdx dx x ax", "cdx dx Y aY"},
        {"group of two lengths", "s/(?<=(?:a|bc)d)x/Y/g", "adx bcdx cdx", "adY bcdY cdx"},
        {"digits", "s/(?<=\\d{1,3}-)\\d+/N/g", "1-2 1234-5 12-34", "1-N 1234-N 12-N"},
        {"alternatives, one fixed", "s/(*nlb:a|bb?)c/X/g", "ac bc bbc c", "ac bc bbc X"},
        {"with a word boundary", "s/(?<=\\bx?)y/Y/g", "y xy zy", "Y xY zy"},
        {"under (?x)", "s/(?x)(?<= a b? ) c/Y/g", "abc ac c", "abY aY c"},
        {"a Perl brace inside", "s/(?<=a{,2}b)c/Y/g", "bc abc aabc", "bY abY aabY"},
        {"an option set on the way reaches the next alternative", "s/(?<=a(?i)b?|c)d/Y/g",
         "aBd ad cd Cd Ad", "aBY aY cY CY Ad"},
        {"an option set in a group reaches its next alternative", "s/(?<=(?:a(?i)|b)c?)d/Y/g",
         "ad bd Bd acd bCd", "aY bY BY acY bCd"},
        {"a short code before an optional part", "s/(?<=\\x3(?:g)?1)Q/X/g",
         "\x03"
         "1Q \x03g1Q 11Q",
         "\x03"
         "1X \x03g1X 11Q"},
        {"(?u) inside", "s/(?<=(?u)\\w{1,2})x/Y/g", "éx ééx x", "éY ééY x"},
        {"groups keep their numbers", "s/(?<=a?)(b)(?u:(\\w))/$2$1/g", "abé", "aéb"},
        {"64 alternatives, from a product", "s/(?<=[ab]?[cd]?[ef]?[gh]?[ij]?[kl]?)y/Y/g",
         "acegiky y", "acegikY Y"},
        {"64 alternatives, from a count", "s/(?<=x{0,63})y/Y/g", "xy y", "xY Y"},
    });
}

TEST(PerlSyntax, ErrorsNameThePlaceInThePatternAsWritten) {
    // Positions count characters of the pattern the user wrote, from zero, not bytes and not the
    // rewritten text. In a{,2}(b the unclosed group is reported at 7, the pattern's end, although
    // the rewritten brace is one character longer. In the row with 東 the position is 13, where a
    // count of bytes would give 15.
    const std::string at = "パターンの誤り (先頭から ";
    // This follows the position of the lookbehind's opening parenthesis: 0 where the pattern
    // starts with it, 6 after (?u)\w.
    const std::string lookbehind =
        " 文字の位置): 後読み (?<= (?<! の中は長さが決まっていなければなりません";
    struct Bad {
        const char* name;
        std::string command;
        std::string message;
    } cases[] = {
        // Lookbehinds left as they are, with the error they give today.
        {"65 alternatives", "s/(?<=x{0,64})y/Y/g", at + "0" + lookbehind},
        {"128 alternatives", "s/(?<=[ab]?[cd]?[ef]?[gh]?[ij]?[kl]?[mn]?)y/Y/g",
         at + "0" + lookbehind},
        {"a capturing group", "s/(?<=(a)?b)c/Y/g", at + "0" + lookbehind},
        {"a possessive quantifier", "s/(?<=a?+)c/Y/g", at + "0" + lookbehind},
        {"an unbounded quantifier after a rewrite", "s/(?u)\\w(?<=a*)/x/g", at + "6" + lookbehind},
        // Errors after a rewrite.
        {"after a brace", "s/a{,2}(b/x/g", at + "7 文字の位置): ( に対応する ) がありません"},
        {"after a class", "s/[a-\\d](/x/g", at + "7 文字の位置): ( に対応する ) がありません"},
        {"after (?aa)", "s/(?aa)k(/x/ig", at + "7 文字の位置): ( に対応する ) がありません"},
        {"after a lookbehind", "s/(?<=東{0,2})x\\i/x/g",
         at + "13 文字の位置): \\ の後に使えない文字があります"},
        // Charset letters that Perl refuses too.
        {"two charsets", "s/(?au)x/x/g",
         at + "2 文字の位置) (unrecognized character after (? or (?-)"},
        {"a charset after the minus", "s/(?-a)x/x/g",
         at + "3 文字の位置) (unrecognized character after (? or (?-)"},
        {"three a", "s/(?aaa)x/x/g", at + "2 文字の位置) (unrecognized character after (? or (?-)"},
    };
    // Compiling is enough to raise these errors, so no text is needed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBRegExp engine;
        EXPECT_THROW_MSG(engine.Compile(c.command), EBRegExpError, c.message);
    }
}

// A count the translation could not spell out, and groups deeper than it
// may recurse, are refused at their place before anything is written out.
TEST(PerlSyntax, WhatCannotBeTranslatedIsRefusedWhereItStands) {
    const std::string at = "パターンの誤り (先頭から ";
    // The position before this message is that of the closing brace: in (?<=ab{4,3}) it is
    // character 10.
    const std::string order = " 文字の位置): {n,m} の n が m より大きくなっています";
    const std::string deep = " 文字の位置): ( ) の入れ子が深すぎます (250 重まで)";
    // Builds a command with depth groups around a single a: nested(3, "(") gives s/(((a)))/x/g.
    // The refused group is the 251st, which starts after 250 openings, so its position is 250
    // times the length of open: 250, 750 or 500.
    const auto nested = [](std::size_t depth, const std::string& open) {
        return "s/" + std::string() + [&] {
            std::string groups;
            for (std::size_t i = 0; i < depth; ++i)
                groups += open;
            return groups + "a" + std::string(depth, ')');
        }() + "/x/g";
    };
    // In the second row (?:a|b){12} alone has 2^12 = 4096 forms, far past the 64 a lookbehind may
    // be spelt out in, yet the error must be the one about the count's order.
    struct Bad {
        const char* name;
        std::string command;
        std::string message;
    } cases[] = {
        {"a count out of order in a lookbehind", "s/(?<=ab{4,3})x/y/g", at + "10" + order},
        {"beside many forms", "s/(?<=(?:a|b){12}c{5,3})x/y/gx", at + "20" + order},
        {"in a Perl brace", "s/a{ 4 , 3 }/y/g", at + "9" + order},
        {"251 groups", nested(251, "("), at + "250" + deep},
        {"5000 groups", nested(5000, "(?:"), at + "750" + deep},
        {"5000 conditions", nested(5000, "(?"), at + "500" + deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBRegExp engine;
        // The text contains an x that could tempt a half-understood pattern, and it must come
        // through a refused command unchanged.
        std::string text = "abbbx ax x";
        EXPECT_THROW_MSG(engine.Subst(c.command, text), EBRegExpError, c.message);
        EXPECT_EQ(text, "abbbx ax x");
    }
    // The deepest nesting that is accepted: 250 groups compile and match, so the limit refuses one
    // group more and not this one.
    TBRegExp engine;
    std::string text = "a";
    EXPECT_TRUE(engine.Subst(nested(250, "("), text));
    EXPECT_EQ(text, "x");
}

// Some patterns only look like Perl's own syntax, because the brace or letter is quoted, in a
// comment or in a callout's string. Others are already valid, such as a lookbehind whose
// alternatives each have a fixed length. The lookbehinds with a capturing group or with 65 lengths
// can't be spelt out and are passed on as they stand, for compiling to refuse.
TEST(PerlSyntax, PatternsWithoutPerlOnlySyntaxPassUnchanged) {
    const char* patterns[] = {
        "a{2,3}x{2,}",      "[]a-]",         "[a-z-\\d]",     "\\Q{,2}(?a)\\E", "(?#{,2} (?u)a",
        "(?x)a # {,2}\n",   "(?<=ab|c)",     "(?<=a(?:b|c))", "(?i)k(?-i)s",    "\\x{41}{2}",
        "(?^i:x)",          "(?<n>a)\\k<n>", "{,2}x",         "\\p{L}{2}",      "(?(1)a|b)",
        "(*SKIP)東京{1,3}", "(?<=(a)?b)",    "(?<=x{0,64})",  "[[:alpha:]\\w]", "(?C\"(?u)\")",
    };
    for (const char* pattern : patterns) {
        // The flag stands for the command's /i. Without (?aa) it must not cause a rewrite of k or
        // s.
        for (bool caseless : {false, true}) {
            const PerlPattern translated = TranslatePerlSyntax(pattern, caseless);
            EXPECT_EQ(translated.text, pattern);
            // Equal text alone wouldn't show that nothing was rewritten; with no spans recorded,
            // there is no replaced stretch either.
            EXPECT_TRUE(translated.spans.empty()) << pattern;
        }
    }
}

TEST(PerlSyntax, OffsetsInTheRewrittenPatternLeadBackToTheUsersText) {
    const PerlPattern translated = TranslatePerlSyntax("a{,2}b(", false);
    // The offsets below are worked out for exactly this text, so the test stops here if it
    // differs.
    ASSERT_EQ(translated.text, "a{0,2}b(");
    EXPECT_EQ(translated.UserOffset(0), 0u);
    EXPECT_EQ(translated.UserOffset(3), 1u); // inside the rewritten brace: its start
    // The rewritten brace covers offsets 1 to 5 and the user's covers 1 to 4, so from here on each
    // offset leads back to one less.
    EXPECT_EQ(translated.UserOffset(6), 5u);
    EXPECT_EQ(translated.UserOffset(7), 6u);
    // One past the last character is a valid offset too: an unclosed group is reported at the
    // pattern's end.
    EXPECT_EQ(translated.UserOffset(8), 7u);
}

} // namespace
} // namespace quillswap
