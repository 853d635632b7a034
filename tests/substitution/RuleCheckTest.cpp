/*
 * Pins down what a user is told about substitution rules before they run on files. CheckRule looks
 * at one rule of a set and returns an empty optional or a problem with its box, position and
 * message. TryRules applies the set to a sample string and returns the result, the matches, the
 * replaced spans and any error, and its result is held against a real RunBatch over a temporary
 * file. Problem positions count characters, while match spans are byte offsets with an exclusive
 * end.
 */
#include "substitution/RuleCheck.h"

#include "TestSupport.h"
#include "regex/BRegExp.h"
#include "substitution/RunBatch.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Rule numbers start at 1 and slots at 0, so rule 3 goes into slot 2. k must lie between 1 and the
// size of the set: at 0 the cast would wrap to a huge index.
RuleSet WithRule(int k, SubstitutionRule rule) {
    RuleSet rules;
    rules[static_cast<std::size_t>(k - 1)] = std::move(rule);
    return rules;
}

// The position is counted in characters from the start of the box. For 日本語[ it is 4, the end of
// the pattern, where a byte count would give 10. For a/b*+* it is 5, the second star; counting a
// backslash put before the slash would give 6.
TEST(CheckRule, PlacesEachMistakeInItsBoxWithTheRunsMessage) {
    using Box = RuleProblem::Box;
    // The kind is the fourth member of a rule, so rows that use it must also spell out the flags
    // before it, even when they are empty.
    const auto tr = RuleKind::Transliteration;
    struct Case {
        const char* name;
        // Picks the slot the rule is put in and is also the number the message must name.
        int k;
        SubstitutionRule rule;
        Box box;
        // Checked apart from the message because some messages carry no position: the range z-a in
        // "ab z-a" is at 3, yet its text names just the range.
        std::size_t position;
        std::string message;
    } cases[] = {
        {"open group",
         1,
         {"(", ""},
         Box::Pattern,
         1,
         "ルール 1: パターンの誤り (先頭から 1 文字の位置): ( に対応する ) がありません"},
        {"counted in characters",
         3,
         {"日本語[", "x"},
         Box::Pattern,
         4,
         "ルール 3: パターンの誤り (先頭から 4 文字の位置): [ に対応する ] がありません"},
        {"a slash quoted for the command does not move it",
         2,
         {"a/b*+*", ""},
         Box::Pattern,
         5,
         "ルール 2: パターンの誤り (先頭から 5 文字の位置): 繰り返し (* + ? {n}) "
         "の前に繰り返すものがありません"},
        {"pattern's trailing backslash",
         1,
         {"ab\\", "x"},
         Box::Pattern,
         2,
         "ルール 1: パターンの末尾の \\ は \\\\ と書いてください"},
        {"replacement's trailing backslash",
         7,
         {"a", "東\\"},
         Box::Replacement,
         1,
         "ルール 7: 置換文字列の末尾の \\ は \\\\ と書いてください"},
        {"$n past the groups",
         1,
         {"(a)", "x$2"},
         Box::Replacement,
         1,
         "ルール 1: 置換文字列の誤り (先頭から 1 文字の位置): "
         "パターンにないグループを参照しています"},
        {"${n} past the groups",
         4,
         {"(a)(b)", "ア${3}"},
         Box::Replacement,
         1,
         "ルール 4: 置換文字列の誤り (先頭から 1 文字の位置): "
         "パターンにないグループを参照しています"},
        {"\\n past the groups",
         1,
         {"a", "$&\\1"},
         Box::Replacement,
         2,
         "ルール 1: 置換文字列の誤り (先頭から 2 文字の位置): "
         "パターンにないグループを参照しています"},
        {"an unknown name",
         1,
         {"(?<year>\\d+)", "$+{month}"},
         Box::Replacement,
         0,
         "ルール 1: 置換文字列の誤り (先頭から 0 文字の位置): "
         "パターンにないグループを参照しています"},
        // A code that is no character is the rule's mistake, not a file's.
        {"a surrogate",
         2,
         {"a", "東\\x{D800}"},
         Box::Replacement,
         1,
         "ルール 2: 置換文字列の誤り (先頭から 1 文字の位置): "
         "サロゲート (U+D800 から U+DFFF) は文字を表しません"},
        {"the last surrogate, spelt with an underscore",
         1,
         {"a", "$&\\x{ df_ff}"},
         Box::Replacement,
         2,
         "ルール 1: 置換文字列の誤り (先頭から 2 文字の位置): "
         "サロゲート (U+D800 から U+DFFF) は文字を表しません"},
        {"past U+10FFFF",
         1,
         {"a", "\\x{110000}"},
         Box::Replacement,
         0,
         "ルール 1: 置換文字列の誤り (先頭から 0 文字の位置): "
         "文字コードが大きすぎます (U+10FFFF まで)"},
        {"far past U+10FFFF",
         1,
         {"a", "x\\x{FFFFFFFFFF}"},
         Box::Replacement,
         1,
         "ルール 1: 置換文字列の誤り (先頭から 1 文字の位置): "
         "文字コードが大きすぎます (U+10FFFF まで)"},
        {"a conversion of no name known",
         3,
         {"(a)", "東$1$+{:zenkaku}$1"},
         Box::Replacement,
         3,
         "ルール 3: 置換文字列の誤り (先頭から 3 文字の位置): 変換の名前「zenkaku」は使えません "
         "(使えるのは han, zen, zenkana, hankana, kata, hira, nfkc)"},
        {"a transliteration's reversed range",
         2,
         {"ab z-a", "", "", tr},
         Box::Pattern,
         3,
         "ルール 2: 検索文字リストの誤り: 範囲 \"z-a\" は終わりが始まりより前です"},
        {"a range after a range in the replacement list",
         5,
         {"a-c", "x-y-z", "d", tr},
         Box::Replacement,
         3,
         "ルール 5: 置換文字リストの誤り: 範囲 \"x-y\" に続く '-' は範囲を作れません (\\- と"
         "書いてください)"},
    };
    for (const Case& c : cases) {
        const std::optional<RuleProblem> problem =
            CheckRule(WithRule(c.k, c.rule), c.k, true, "auto");
        // A fatal check, since the lines below dereference the optional. The rows after a failing
        // one are then not run.
        ASSERT_TRUE(problem) << c.name;
        EXPECT_EQ(problem->box, c.box) << c.name;
        EXPECT_EQ(problem->position, c.position) << c.name;
        EXPECT_EQ(problem->message, c.message) << c.name;
    }
}

// Near misses of the mistakes above. An empty pattern makes a rule inactive, so its lone backslash
// goes unreported. \$2 is a dollar sign and a digit, not a group. D7FF and E000 are the neighbours
// of the surrogate range, and 10FFFF is the highest code allowed.
TEST(CheckRule, FindsNothingInAGoodOrInactiveRule) {
    struct Case {
        const char* name;
        SubstitutionRule rule;
    } cases[] = {
        {"groups that exist", {"(a)(?<b>b)", "$1${2}\\1$+{b}$&"}},
        {"an escaped dollar", {"a", "\\$2"}},
        {"a dollar before a non-digit", {"a", "$x US$"}},
        {"inactive with a broken replacement", {"", "\\"}},
        {"a plain rule", {"東京", "大阪"}},
        {"the codes around the surrogates and the last one",
         {"a", "\\x{D7FF}\\x{E000}\\x{10FFFF}\\x{00000041}"}},
        {"conversions", {"(a)", "$+{:zen}$1\\E$+{:hira}\\U$+{:nfkc}$&"}},
        {"a transliteration, whose $1 is two characters",
         {"０-９", "$1", "", RuleKind::Transliteration}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(CheckRule(WithRule(1, c.rule), 1, false, "auto")) << c.name;
}

// Only the rule asked about counts: another rule's mistake is its own.
TEST(CheckRule, LooksAtTheOneRule) {
    // Slot 0 holds rule 1 and slot 1 holds rule 2, so the first check passes over the open group
    // and the second one meets it.
    RuleSet rules;
    rules[0] = {"(", ""};
    rules[1] = {"b", "c"};
    EXPECT_FALSE(CheckRule(rules, 2, true, "auto"));
    EXPECT_TRUE(CheckRule(rules, 1, true, "auto"));
}

// What the tester shows is what a run writes into a file of the sample.
TEST(TryRules, GivesWhatARunWrites) {
    // The rules of a row work in order on each other's output: aabba becomes bbbbb and then
    // <bbbbb>, and xyx becomes yyy and then YYY, with the inactive rule between them passed over.
    struct Case {
        const char* name;
        RuleSet rules;
        bool caseSensitive;
        std::string sample;
    } cases[] = {
        {"chained rules", test::Rules({{"a", "b"}, {"b+", "<$&>"}}), true, "aabba\n"},
        {"letter case of the run", test::Rules({{"abc", "x"}}), false, "ABC abc Abc"},
        {"CR LF line breaks mean the text's", test::Rules({{"$", "!"}, {"\\n", "|"}}), true,
         "one\r\ntwo\r\n"},
        {"Japanese and groups", test::Rules({{"(\\d{4})/(\\d\\d)", "$1年$2月"}}), true,
         "日付 2024/03 と 1999/12\n"},
        {"inactive rules between", test::Rules({{"x", "y"}, {"", "z"}, {"y", "Y"}}), true, "xyx"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        WriteBytes(dir.path() + "/sample.txt", c.sample);
        RunOptions options{dir.path(), "*.txt", false, c.caseSensitive};
        test::RecordingReporter reporter;
        RunBatch(options, c.rules, reporter);
        // The trial gets the sample from the row, not from the file, which the run has already
        // rewritten.
        const RuleTrial trial = TryRules(c.rules, c.caseSensitive, "auto", c.sample);
        EXPECT_EQ(trial.error, "") << c.name;
        EXPECT_EQ(trial.result, ReadBytes(dir.path() + "/sample.txt")) << c.name;
    }
}

TEST(TryRules, FindsEachRulesMatchesInTheSampleAndTheReplacedSpans) {
    // Each rule's matches are sought in the sample itself, but the result comes from chaining.
    // Rule 3 still finds the letters b that rule 1 replaces, while the text goes from abbcb to
    // aXcX to aX-X. Rule 2 has an empty pattern and adds nothing.
    const RuleTrial trial =
        TryRules(test::Rules({{"b+", "X"}, {"", ""}, {"c|b", "-"}}), true, "auto", "abbcb");
    // Tuples of rule number, begin and end let the whole lists be compared at once, order
    // included: by rule first, then by place.
    std::vector<std::tuple<int, std::size_t, std::size_t>> matches;
    for (const RuleMatch& m : trial.matches)
        matches.emplace_back(m.rule, m.begin, m.end);
    const std::vector<std::tuple<int, std::size_t, std::size_t>> expected = {
        {1, 1, 3}, {1, 4, 5}, {3, 1, 2}, {3, 2, 3}, {3, 3, 4}, {3, 4, 5}};
    EXPECT_EQ(matches, expected);
    EXPECT_EQ(trial.result, "aX-X");
    // A span of the result, not of the sample: X, - and X touch each other and come back as one
    // span from 1 to 4 of aX-X.
    const std::vector<std::pair<std::size_t, std::size_t>> replaced = {{1, 4}};
    EXPECT_EQ(trial.replaced, replaced);
}

// A rule's switches find what its run replaces: the text itself for plain
// text, whole words, the match's case kept.
TEST(TryRules, FindsTheMatchesOfARuleWithSwitches) {
    // The run ignores case, so cat finds CAT at 8 to 11 and keepCase writes DOG, while word leaves
    // cats alone. With fixed the dot stands for a dot, which spares axb, and the replacement $1 is
    // written as those two characters.
    RuleSet rules = test::Rules({{"a.b", "$1"}, {"cat", "dog"}});
    rules[0].fixed = true;
    rules[1].word = rules[1].keepCase = true;
    const RuleTrial trial = TryRules(rules, false, "auto", "axb a.b CAT cats");
    std::vector<std::tuple<int, std::size_t, std::size_t>> matches;
    for (const RuleMatch& m : trial.matches)
        matches.emplace_back(m.rule, m.begin, m.end);
    const std::vector<std::tuple<int, std::size_t, std::size_t>> expected = {{1, 4, 7}, {2, 8, 11}};
    EXPECT_EQ(matches, expected);
    EXPECT_EQ(trial.result, "axb $1 DOG cats");
}

// A transliteration's matches are the characters it takes, each run of them
// one span.
TEST(TryRules, FindsTheCharactersATransliterationTakes) {
    // A full-width digit takes three bytes in UTF-8: ０ and １ fill bytes 1 to 7 and form one span,
    // b stands at 7, and ２ fills 8 to 11.
    const RuleSet rules =
        test::Rules({{"０-９", "0-9", "", RuleKind::Transliteration}, {"b", "c"}});
    const RuleTrial trial = TryRules(rules, true, "auto", "a０１b２");
    std::vector<std::tuple<int, std::size_t, std::size_t>> matches;
    for (const RuleMatch& m : trial.matches)
        matches.emplace_back(m.rule, m.begin, m.end);
    const std::vector<std::tuple<int, std::size_t, std::size_t>> expected = {
        {1, 1, 7}, {1, 8, 11}, {2, 7, 8}};
    EXPECT_EQ(matches, expected);
    EXPECT_EQ(trial.result, "a01c2");
    EXPECT_EQ(trial.error, "");

    // Under bytes the list names byte values, and the d flag with an empty replacement list
    // deletes them. あ is three bytes, all of 0x80 or above, so the one span runs from 1 to 4.
    const RuleTrial bytes = TryRules(
        test::Rules({{"\\x80-\\xff", "", "d", RuleKind::Transliteration}}), true, "bytes", "aあb");
    EXPECT_EQ(bytes.result, "ab");
    // Must end the test on failure, since the next lines index the first match.
    ASSERT_EQ(bytes.matches.size(), 1u);
    EXPECT_EQ(bytes.matches[0].begin, 1u);
    EXPECT_EQ(bytes.matches[0].end, 4u);
}

// A rule that fails to compile or to finish comes back in trial.error and is not thrown. The
// result must then be empty, even though rule 1 of the first row would have changed abc.
TEST(TryRules, SaysWhatStopsTheRun) {
    struct Case {
        const char* name;
        RuleSet rules;
        std::string sample;
        std::string messageStart;
    } cases[] = {
        {"a pattern that does not compile", test::Rules({{"a", "b"}, {"x(", ""}}), "abc",
         "ルール 2: パターンの誤り (先頭から 2 文字の位置)"},
        {"a runaway rule", test::Rules({test::kRunawayRule}), test::RunawayText(),
         "ルール 1: 照合"},
    };
    for (const Case& c : cases) {
        const RuleTrial trial = TryRules(c.rules, true, "auto", c.sample);
        // substr stops at the end of a shorter error, so a missing message fails the comparison
        // and does not throw.
        EXPECT_EQ(trial.error.substr(0, c.messageStart.size()), c.messageStart) << c.name;
        EXPECT_EQ(trial.result, "") << c.name;
    }
}

TEST(TryRules, StopsOnceCancelled) {
    // The flag is already up when the trial starts, so no second thread or timing is involved.
    // Unlike the runaway case above, which returns an error, cancelling leaves TryRules by an
    // exception.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    EXPECT_THROW(
        TryRules(test::Rules({test::kRunawayRule}), true, "auto", test::RunawayText(), cancel),
        EMatchCancelled);
}

} // namespace
} // namespace quillswap
