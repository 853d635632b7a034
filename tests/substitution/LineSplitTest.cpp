// A large text's line-local rules in pieces on several threads: the same
// bytes and counts as one pass over the whole text.
#include "substitution/LineSplit.h"
#include "substitution/FileTransform.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillswap {
namespace {

// Some 100 KiB of lines of several kinds, some empty, the last without an LF.
std::string Lines(const std::string& lineBreak) {
    const std::vector<std::string> lines = {
        "colour 2024-01-31 Tokyo alpha@example",
        "",
        "# a comment; colour; colour",
        "東京都 千代田区 2023-12-01 カラー",
        "   trailing   ",
        "aaaa bbbb cccc",
        "x",
    };
    std::string text;
    for (std::size_t i = 0; i < 2400; ++i)
        text += lines[i % lines.size()] + std::to_string(i % 13) + lineBreak;
    return text + "last colour";
}

TEST(LineSplit, PiecesGiveWhatTheWholeTextGives) {
    struct Case {
        const char* name;
        std::vector<SubstitutionRule> rules;
        bool split; // some rule goes in pieces
    };
    const std::vector<Case> cases = {
        {"line-local",
         {{"colou?r", "hue"}, {"(\\d{4})-(\\d{2})-(\\d{2})", "$3.$2.$1"}, {"^#", ";", "gm"}},
         true},
        {"growing and shrinking", {{"a", "AAAA"}, {"b+", ""}, {"\\w+@\\w+", "<$&>"}}, true},
        {"adds lines, then a rule of the new lines", {{"; ", ";\n"}, {"^;", "!", "gm"}}, true},
        {"case-insensitive, Japanese", {{"TOKYO|カラー", "[$&]", "ig"}, {"\\p{Han}+", "漢"}}, true},
        {"no match", {{"kyoto", "Kyoto"}}, true},
        // Rules that see past a line keep to the whole text, beside others.
        {"across lines", {{"\\n\\n", "\n"}, {"colour", "hue"}, {"x\\s+a", "X"}}, true},
        {"lookaround and the text's ends",
         {{"(?<=a)a", "b"}, {"colour(?=\\s2)", "c"}, {"^c", "C"}, {"colour$", "END"}},
         false},
        {"first match only", {{"colour", "hue", ""}}, false},
        {"empty matches", {{"x*", "-"}}, false},
        {"the text before the match", {{"Tokyo", "$`"}}, false},
        {"transliteration and a line-local rule",
         {{"a-c", "A-C", "", RuleKind::Transliteration}, {"A+", "a"}},
         true},
    };
    for (const std::string lineBreak : {"\n", "\r\n"}) {
        const std::string text = Lines(lineBreak);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lineBreak == "\n" ? " (LF)" : " (CR LF)"));
            FileTransformer whole(RuleSet(c.rules), true, "UTF-8");
            std::string expected = text;
            RuleCounts expectedCounts;
            whole.Apply("a.txt", expected, expectedCounts, Utf8Form::WellFormed);

            FileTransformer inPieces(RuleSet(c.rules), true, "UTF-8");
            // Pieces of a few lines each, on three helpers: many cuts.
            auto splitting = std::make_shared<LineSplitting>(3, 256);
            inPieces.SplitLines(splitting);
            std::string result = text;
            RuleCounts counts;
            inPieces.Apply("a.txt", result, counts, Utf8Form::WellFormed);

            EXPECT_TRUE(result == expected);
            EXPECT_EQ(counts, expectedCounts);
            EXPECT_EQ(splitting->Splits() > 0, c.split);
        }
    }
}

// Each line its own piece, or nearly: every cut is at a match, after a
// multi-byte character or between two line breaks.
TEST(LineSplit, PiecesCutAtMatchesAndCharactersGiveWhatTheWholeTextGives) {
    struct Case {
        const char* name;
        std::string text;
        std::string command;
    };
    const std::vector<Case> cases = {
        {"a match ends each piece", "ab\nxab\nab\nab", "s/ab/[$&]/g"},
        {"a match starts each piece", "ab\nabx\nab\nab", "s/ab/[$&]/g"},
        {"a match is each line", "ab\nab\nab\nab\n", "s/^ab$/-/gm"},
        {"CR LF: matches at both edges", "ab\r\nab\r\n\r\nab\r\nab", "s/^ab$/-/gm"},
        {"CR LF: a class beside the CR", "a b\r\n\r\nc d\r\n", "s/[^a\\n]\\b/_/g"},
        {"CR LF: a match takes the CR", "ab\r\nab\r\n", "s/b\\r/B/g"},
        {"multi-byte characters at the cuts", "東京\n東京\nカラー\n東京", "s/京$|^カ/X/gm"},
        {"case-insensitive, multi-byte", "Ä\nä\nÄÄ\nä", "s/ä/e/ig"},
        {"words at the cuts", "one\ntwo\n\nthree\n", "s/\\b\\w/+/g"},
        {"growing past the text's length", "a\na\na\na", "s/a/aaaaaaaa/g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LineBreak lines = LineBreakOf(c.text);
        TBRegExp whole;
        std::string expected = c.text;
        Utf8Form expectedForm = Utf8Form::WellFormed;
        const std::size_t limit = TBRegExp::ResultLimit(c.text.size());
        const std::size_t expectedCount =
            whole.Subst(c.command, expected, limit, expectedForm, lines);

        TBRegExp engine;
        ASSERT_TRUE(engine.LineLocal(c.command));
        LineSplitting splitting(4, 1);
        PieceScratch scratch;
        std::string result = c.text;
        Utf8Form form = Utf8Form::WellFormed;
        EXPECT_EQ(SubstInPieces(engine, SubjectKind::Text, {}, splitting, scratch, c.command,
                                result, limit, form, lines),
                  expectedCount);
        EXPECT_EQ(result, expected);
        EXPECT_EQ(splitting.Splits(), 1U);
    }
}

TEST(LineSplit, APiecePastItsShareOfTheLimitLeavesTheTextToOnePass) {
    // Only the first line grows: the whole result fits the limit, its piece
    // does not fit its share.
    const std::string text = "a\n" + std::string(4000, '-') + "\n" + std::string(4000, '-');
    const std::string command = "s/a/" + std::string(3000, 'A') + "/g";
    TBRegExp engine;
    engine.StartBudget(text.size());
    LineSplitting splitting(3, 1000);
    PieceScratch scratch;
    std::string subject = text;
    Utf8Form form = Utf8Form::WellFormed;
    EXPECT_FALSE(SubstInPieces(engine, SubjectKind::Text, {}, splitting, scratch, command, subject,
                               text.size() + 3000, form));
    EXPECT_TRUE(subject == text);
    EXPECT_EQ(engine.Subst(command, subject, text.size() + 3000, form), 1U);
}

TEST(LineSplit, EachWorkerAtWorkTakesAFairShareOfTheSpareCores) {
    // Eight cores: a worker alone may take the seven others; of four at
    // work, each takes one helper, so that the first large file does not
    // take every spare core while the others go without.
    struct Case {
        int working;
        unsigned taken;
    };
    for (const Case& c : {Case{1, 7}, Case{2, 3}, Case{4, 1}, Case{8, 0}}) {
        SCOPED_TRACE(c.working);
        LineSplitting splitting(8);
        std::vector<std::unique_ptr<LineSplitting::Working>> workers;
        for (int k = 0; k < c.working; ++k)
            workers.push_back(std::make_unique<LineSplitting::Working>(&splitting));
        const unsigned taken = splitting.Take(100);
        EXPECT_EQ(taken, c.taken);
        splitting.GiveBack(taken);
    }
}

} // namespace
} // namespace quillswap
