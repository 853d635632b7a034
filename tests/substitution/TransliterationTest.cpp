// What a transliteration does besides Perl's answers, which
// TransliterationTableTest holds it to: where it places a mistake, what it
// refuses, and how it keeps to a run's limits.
#include "substitution/Transliteration.h"

#include "TestSupport.h"
#include "substitution/FileTransform.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

TEST(Transliteration, PlacesAMistakeInItsList) {
    struct Case {
        std::string search, replacement;
        bool bytes;
        bool inReplacement;
        std::size_t position;
        std::string message;
    } cases[] = {
        {"ab z-a", "x", false, false, 3,
         "検索文字リストの誤り: 範囲 \"z-a\" は終わりが始まりより前です"},
        {"あ９-０", "0-9", false, false, 1,
         "検索文字リストの誤り: 範囲 \"９-０\" は終わりが始まりより前です"},
        {"a-e", "x-y-z", false, true, 3,
         "置換文字リストの誤り: 範囲 \"x-y\" に続く '-' は範囲を作れません (\\- と書いてください)"},
        {"a\\x{110000}", "", false, false, 1,
         "検索文字リストの誤り: \\x{110000} は文字ではありません"},
        {"a", "b\\x{D800}", false, true, 1, "置換文字リストの誤り: \\x{D800} は文字ではありません"},
        {"ab\\x{41", "", false, false, 2, "検索文字リストの誤り: \\x{ に } がありません"},
        {"\\N{DIGIT ZERO}", "0", false, false, 0,
         "検索文字リストの誤り: \\N は \\N{U+…} の形だけが使えます"},
        {"a", "b\\", false, true, 1, "置換文字リストの誤り: 末尾の \\ は \\\\ と書いてください"},
        // Under "bytes" a list holds bytes, as in perl without -C.
        {"０-９", "0-9", true, false, 0,
         "検索文字リストの誤り: \\x{FF10} は文字コード bytes では使えません (\\x{FF} までです)"},
        {"a", "\\x{100}", true, true, 0,
         "置換文字リストの誤り: \\x{100} は文字コード bytes では使えません (\\x{FF} までです)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search + " / " + c.replacement);
        try {
            Transliteration(c.search, c.replacement, "", c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const ETransliterationError& error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.InReplacement(), c.inReplacement);
            EXPECT_EQ(error.Position(), c.position);
        }
    }
    EXPECT_NO_THROW(Transliteration("\\x{FF}-\\xff", "", "", true));
}

TEST(Transliteration, LeavesBytesThatAreNoCharacterAndKeepsToTheLimit) {
    std::string text = "ab\xFF\xE3\x81z\xE3\x81\x82";
    EXPECT_EQ(Transliteration("a-zあ", "A-Zア", "", false).Apply(text, 100), 4u);
    EXPECT_EQ(text, "AB\xFF\xE3\x81Z\xE3\x82\xA2");
    // A byte that is no character parts a run, as any character the search
    // list leaves.
    text = "aa\xFF"
           "aa";
    EXPECT_EQ(Transliteration("a", "b", "s", false).Apply(text, 100), 4u);
    EXPECT_EQ(text, "b\xFF"
                    "b");

    // A range may pass over the surrogates, but not give one.
    text = "abc";
    Transliteration over("a-c", "\\x{D7FF}-\\x{E000}", "", false);
    EXPECT_THROW_MSG(over.Apply(text, 100), EBRegExpError,
                     "置換文字リストの範囲の \\x{D800} はサロゲートで、文字ではありません");
    text = "a";
    EXPECT_EQ(over.Apply(text, 100), 1u);
    EXPECT_EQ(text, "\xED\x9F\xBF");

    // Each "a" becomes three bytes: past the limit, nothing is changed.
    text = std::string(10, 'a');
    EXPECT_THROW_MSG(Transliteration("a", "あ", "", false).Apply(text, 29), EBRegExpError,
                     "置換の結果が上限の 29 バイトを超えます");
    EXPECT_EQ(text, std::string(10, 'a'));

    const std::atomic<bool> cancelled{true};
    text = std::string(3 << 20, 'a');
    EXPECT_THROW(Transliteration("a", "b", "", false).Apply(text, text.size(), &cancelled),
                 EMatchCancelled);
}

TEST(Transliteration, TakesPartInARunAsARuleDoes) {
    SubstitutionRule rule{"", "", "c", RuleKind::Transliteration};
    EXPECT_TRUE(IsActive(rule));
    rule.flags = "ds";
    EXPECT_FALSE(IsActive(rule));
    rule.pattern = "a";
    EXPECT_TRUE(IsActive(rule));

    // Rule 2's mistake is told as a run tells a rule's.
    RuleSet rules;
    rules[0] = {"x", "y"};
    rules[1] = {"z-a", "", "", RuleKind::Transliteration};
    EXPECT_THROW_MSG(FileTransformer(rules, true, "auto"), EBRegExpError,
                     "ルール 2: 検索文字リストの誤り: 範囲 \"z-a\" は終わりが始まりより前です");

    // Rules 1 and 3 substitute, rule 2 transliterates what rule 1 made; the
    // counts are the characters replaced.
    rules[1] = {"０-９", "0-9", "", RuleKind::Transliteration};
    rules[2] = {"1", "one"};
    FileTransformer transformer(rules, true, "auto");
    std::string text = "x１２３ ４";
    RuleCounts counts;
    transformer.Apply("a.txt", text, counts, Utf8Form::WellFormed);
    EXPECT_EQ(text, "yone23 4");
    EXPECT_EQ(counts, (RuleCounts{1, 4, 1}));
}

} // namespace
} // namespace quillswap
