/*
 * Tests the three switches of a substitution rule, which take the pattern as plain text, hold it
 * to whole words, or carry the case of the match over to the replacement. The table test works in
 * memory: a rule is built into a command, the engine applies it to a string, and the outcome is
 * compared with the row. Compile errors are tested through FileTransformer, whose constructor
 * throws them. A transliteration must come through with its lists unchanged.
 */
#include "substitution/RuleOptions.h"

#include "regex/BRegExp.h"
#include "regex/LineBreaks.h"
#include "substitution/FileTransform.h"
#include "substitution/Rules.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// Applied copies these into the rule. The order of the members matters, since the constants of the
// table test set them by position.
struct Choices {
    bool fixed = false;
    bool word = false;
    bool keepCase = false;
};

// What the rule makes of `text` in a run that is case sensitive or not.
std::string Applied(const std::string& pattern, const std::string& replacement, Choices choices,
                    bool caseSensitive, std::string text, const std::string& flags = "g") {
    SubstitutionRule rule{pattern, replacement, flags};
    rule.fixed = choices.fixed;
    rule.word = choices.word;
    rule.keepCase = choices.keepCase;
    TBRegExp engine;
    // The budget is set before matching, from the length of the text; the result limit below is
    // derived from that same length.
    engine.StartBudget(text.size());
    Utf8Form form = Utf8Form::Unknown;
    // Subst rewrites text in place. The size and the line break are taken as the call is made, so
    // they describe the input and not the replaced text.
    engine.Subst(BuildCommand(rule, TailFor(caseSensitive)), text,
                 TBRegExp::ResultLimit(text.size()), form, LineBreakOf(text));
    return text;
}

// A whole word also ends where the script changes: 東京 stays in 東京都, kanji after kanji, but is
// replaced before the hiragana へ. The boundaries hold for all alternatives together, so ab|cd
// leaves both abc and xcd alone. An end of the pattern that is no word character asks for no
// boundary: -x matches in a-x, yet not in -xa.
TEST(RuleChoices, ChangeWhatARuleMatchesAndWrites) {
    constexpr Choices kNone{};
    constexpr Choices kFixed{true, false, false};
    constexpr Choices kWord{false, true, false};
    constexpr Choices kFixedWord{true, true, false};
    constexpr Choices kKeep{false, false, true};
    constexpr Choices kKeepWord{false, true, true};
    // With keepCase, a match and a replacement with as many parts between hyphens, or between
    // underscores, are cased part by part: Foo-BAR with baz-qux gives Baz-QUX. With baz alone the
    // numbers differ, so the match counts as a whole and, being mixed, passes on the case of its
    // first letter: Baz. A single capital counts as all capitals, so A with an gives AN.
    struct Case {
        const char* name;
        std::string pattern;
        std::string replacement;
        Choices choices;
        bool caseSensitive;
        std::string text;
        std::string result;
        // Last and with a default, so that rows may leave it out. The rows with x show that plain
        // text keeps its spaces and that a comment at the end of the pattern does not hide the
        // closing word boundary: cats stays.
        std::string flags = "g";
    } cases[] = {
        // Plain text.
        {"a regex without the choice", "a.c", "x", kNone, true, "abc a.c", "x x"},
        {"metacharacters stand for themselves", "a.c", "x", kFixed, true, "abc a.c", "abc x"},
        {"every ASCII metacharacter", "^$.|?*+()[]{}\\-#", "ok", kFixed, true,
         "<^$.|?*+()[]{}\\-#>", "<ok>"},
        {"slashes and quotes", "it's a/b", "y", kFixed, true, "it's a/b!", "y!"},
        {"the replacement's $ and \\ are written", "(x)", "$1 \\n $&", kFixed, true, "(x)",
         "$1 \\n $&"},
        {"a pattern ending in a backslash", "a\\", "b\\", kFixed, true, "a\\a", "b\\a"},
        {"ignoring case still ignores it", "A.B", "c", kFixed, false, "a.b A.B axb", "c c axb"},
        {"x has no say over plain text", "a b", "c", kFixed, true, "a b ab", "c ab", "gx"},
        {"a typed line break matches CR LF", "a\nb", "c", kFixed, true, "a\r\nb\r\n", "c\r\n"},
        {"multibyte text", "東京(都)", "大阪", kFixed, true, "東京(都)と東京都", "大阪と東京都"},
        // Whole words.
        {"words of Latin letters", "cat", "dog", kWord, true, "cat concat cats cat_ cat. (cat)",
         "dog concat cats cat_ dog. (dog)"},
        {"the ends of the text", "cat", "dog", kWord, true, "cat", "dog"},
        {"letters beyond ASCII", "caf", "x", kWord, true, "café caf", "café x"},
        {"digits join letters", "v2", "v3", kWord, true, "v2 v22 av2", "v3 v22 av2"},
        {"an end that is no word character needs no boundary", "-x", "y", kWord, true, "a-x -xa -x",
         "ay -xa y"},
        {"alternatives are whole words each", "ab|cd", "_", kWord, true, "ab abc cd xcd",
         "_ abc _ xcd"},
        {"kanji followed by kanji is one word", "東京", "大阪", kWord, true, "東京都と東京へ",
         "東京都と大阪へ"},
        {"kanji before hiragana is a boundary", "です", "だ", kWord, true, "本ですね。本です。",
         "本ですね。本だ。"},
        {"katakana and the long vowel mark", "テスト", "試験", kWord, true,
         "テストです テストー テストケース", "試験です テストー テストケース"},
        {"Latin letters inside Japanese text", "OK", "了解", kWord, true, "返事はOKです OKAY",
         "返事は了解です OKAY"},
        {"digits before kanji", "月", "日", kWord, true, "3月 年月", "3日 年月"},
        {"plain text as whole words", "a.b", "c", kFixedWord, true, "a.b a.bc axb", "c a.bc axb"},
        {"a \\Q left open", "\\Qa.b", "c", kWord, true, "a.b a.bc axb", "c a.bc axb"},
        {"a verb that must stay first", "(*UCP)\\w+t", "c", kWord, true, "cat cats", "c cats"},
        {"a comment at the end of an x pattern", "cat # the animal", "dog", kWord, true, "cat cats",
         "dog cats", "gx"},
        // Keeping the case.
        {"small letters", "colour", "color", kKeep, false, "colour", "color"},
        {"a capital first letter", "colour", "color", kKeep, false, "Colour", "Color"},
        {"capitals", "colour", "color", kKeep, false, "COLOUR", "COLOR"},
        {"small letters override the replacement's", "colour", "Color", kKeep, false,
         "colour COLOUR", "color COLOR"},
        {"mixed case keeps the first letter's", "foobar", "bazQux", kKeep, false, "FooBar fooBAR",
         "BazQux bazQux"},
        {"one capital letter is all capitals", "a", "an", kKeep, false, "A a", "AN an"},
        {"a mixed match whose first character is no letter", "3db", "Three-dB", kKeep, false,
         "3dB 3db", "Three-dB three-db"},
        {"parts between hyphens", "foo-bar", "baz-qux", kKeep, false, "Foo-BAR foo-Bar",
         "Baz-QUX baz-Qux"},
        {"parts between underscores", "max_size", "min_len", kKeep, false, "MAX_Size", "MIN_Len"},
        {"empty parts", "a--b", "c--d", kKeep, false, "A--b", "C--d"},
        {"unlike parts are cased as a whole", "foo-bar", "baz", kKeep, false, "Foo-BAR", "Baz"},
        {"hyphens and underscores both are cased as a whole", "a-b_c", "d-e_f", kKeep, false,
         "A-b_C", "D-e_f"},
        {"a match without letters leaves the replacement", "\\d+", "Num", kKeep, false, "12",
         "Num"},
        {"groups are cased with the rest", "(colou)r", "${1}red", kKeep, false, "COLOUR",
         "COLOURED"},
        {"a longer replacement", "cat", "kitten", kKeep, false, "CAT Cat", "KITTEN Kitten"},
        {"non-ASCII letters stay", "strasse", "straße", kKeep, false, "STRASSE", "STRAßE"},
        {"without the choice", "colour", "color", kNone, false, "Colour COLOUR", "color color"},
        {"with whole words", "cat", "dog", kKeepWord, false, "Cat cats CAT", "Dog cats DOG"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Applied(c.pattern, c.replacement, c.choices, c.caseSensitive, c.text, c.flags),
                  c.result)
            << c.name;
}

// A mistake in a whole-word pattern is the pattern's own, told where it
// stands, also one that the parentheses around it would hide.
TEST(RuleChoices, WholeWordsTellAMistakeAsThePatternAlone) {
    // Put into a group as they stand, ab)c would close it early, and a)(?:b would even balance as
    // (?:a)(?:b) and compile. The pattern therefore has to be judged alone.
    for (const char* pattern : {"ab(c", "ab)c", "a)(?:b", "a\\"}) {
        RuleSet rules;
        rules[1] = SubstitutionRule{pattern, "x"};
        // Stays empty if the first compile does not throw, and the comparison below then fails on
        // any real message.
        std::string alone;
        try {
            // Constructing is enough: the rules are compiled here, before any text is given.
            FileTransformer transformer(rules, true, "auto");
        } catch (const EBRegExpError& error) {
            alone = error.what();
        }
        rules[1].word = true;
        try {
            FileTransformer transformer(rules, true, "auto");
            // Reached when nothing was thrown. Without it a pattern that compiles would pass
            // unnoticed.
            ADD_FAILURE() << pattern << " compiled as whole words";
        } catch (const EBRegExpError& error) {
            // The messages must agree in full, so a position in them may not be shifted by
            // anything put in front of the pattern.
            EXPECT_EQ(error.what(), alone) << pattern;
        }
    }
}

TEST(RuleChoices, LeaveATransliterationAsItIs) {
    SubstitutionRule rule{"a-z", "A-Z", "", RuleKind::Transliteration};
    // Taken as plain text or as a whole word, a-z would stop being a range, so both lists have to
    // pass through SpeltOut untouched for this kind.
    rule.fixed = rule.word = true;
    const SubstitutionRule spelt = SpeltOut(rule);
    EXPECT_EQ(spelt.pattern, "a-z");
    EXPECT_EQ(spelt.replacement, "A-Z");
}

} // namespace
} // namespace quillswap
