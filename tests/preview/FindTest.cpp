// The find: where the rules match, as a run reads the files, and nothing written.
#include "preview/Find.h"

#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"
#include "regex/BRegExp.h"

#include <gtest/gtest.h>
#include <map>

namespace quillswap {
namespace {

using test::Snapshot;
using test::WriteBytes;

// "3:text[1,4]" for a line: its number, its text and its spans.
std::vector<std::string> Shown(const FoundFile& file) {
    std::vector<std::string> shown;
    for (const FoundLine& line : file.lines) {
        std::string one = std::to_string(line.number) + ":" + line.text;
        // Begin and end are byte offsets into the line's UTF-8 text, the end not included: "cat"
        // in "a cat" is [2,5].
        for (const auto& [begin, end] : line.spans)
            one += "[" + std::to_string(begin) + "," + std::to_string(end) + "]";
        shown.push_back(one);
    }
    return shown;
}

// One text with the rules to search it for. The number of matches is checked apart from the lines,
// as one line can hold several.
struct TextCase {
    const char* what;
    std::vector<SubstitutionRule> rules;
    std::string text;
    std::size_t matches;
    std::vector<std::string> lines;
    bool caseSensitive = true;
};

TEST(FindInTextTest, GivesEachMatchingLineWithItsMatches) {
    std::vector<TextCase> cases = {
        {"two on a line, one further",
         {{"cat", "x"}},
         "a cat, a cat\nno\ncat\n",
         3,
         {"1:a cat, a cat[2,5][9,12]", "3:cat[0,3]"}},
        {"CR LF and a CR alone end lines",
         {{"b", "x"}},
         "a\r\nb\rc\rb",
         2,
         {"2:b[0,1]", "4:b[0,1]"}},
        {"each rule on the text as read, not on the rules before",
         {{"cat", "dog"}, {"dog", "x"}},
         "cat dog",
         2,
         {"1:cat dog[0,3][4,7]"}},
        {"a rule without g finds its first match", {{"a", "x", ""}}, "a a\na", 1, {"1:a a[0,1]"}},
        {"the letter case of the run",
         {{"cat", "x"}},
         "Cat CAT",
         2,
         {"1:Cat CAT[0,3][4,7]"},
         false},
        {"a match over a line break is cut at the line's end",
         {{"b\\nc", "x"}},
         "ab\ncd",
         1,
         {"1:ab[1,2]"}},
        {"$ as the run takes it in a CR LF text",
         {{"b$", "x", "mg"}},
         "ab\r\nb",
         2,
         {"1:ab[1,2]", "2:b[0,1]"}},
        {"a transliteration takes runs of its characters",
         {{"０-９", "0-9", "", RuleKind::Transliteration}},
         "電話 ０３ と ５",
         2,
         {"1:電話 ０３ と ５[7,13][18,21]"}},
        {"characters past ASCII, in bytes",
         {{"猫", "x"}},
         "吾輩は猫\n猫",
         2,
         {"1:吾輩は猫[9,12]", "2:猫[0,3]"}},
        {"a text holding the marks themselves",
         {{"a", "x"}},
         "\xEE\x80\x80 a \xEE\x80\x81",
         1,
         {"1:\xEE\x80\x80 a \xEE\x80\x81[4,5]"}},
        {"an empty file holds no match", {{"^", "x"}}, "", 0, {}},
    };
    // A rule's choices: plain text, whole words, the case kept.
    const auto chosen = [](std::string pattern, std::string replacement, bool fixed, bool word,
                           bool keepCase) {
        // Pattern and replacement are set here and the three choices below; what else a rule holds
        // keeps its default.
        SubstitutionRule rule{std::move(pattern), std::move(replacement)};
        rule.fixed = fixed;
        rule.word = word;
        rule.keepCase = keepCase;
        return rule;
    };
    // As plain text the dot matches just a dot, so "axb" is passed over, leaving [0,3] and [8,11].
    cases.push_back({"plain text, its replacement's $ and \\ too",
                     {chosen("a.b", "$& \\1", true, false, false)},
                     "a.b axb a.b",
                     2,
                     {"1:a.b axb a.b[0,3][8,11]"}});
    // 東京 is a whole word before the kana へ but not inside 東京都, where another kanji follows. "cat"
    // counts at byte 20 but not inside "cats".
    cases.push_back(
        {"whole words, Japanese ones too",
         {chosen("東京", "x", false, true, false), chosen("cat", "x", false, true, false)},
         "東京へ 東京都 cat cats",
         2,
         {"1:東京へ 東京都 cat cats[0,6][20,23]"}});
    cases.push_back({"the case kept takes the same matches",
                     {chosen("colour", "color", false, false, true)},
                     "Colour COLOUR",
                     2,
                     {"1:Colour COLOUR[0,6][7,13]"},
                     false});
    for (const TextCase& c : cases) {
        // The case's rules fill the first places and the rest stay empty, so a case may not have
        // more rules than a RuleSet holds.
        RuleSet rules{};
        std::copy(c.rules.begin(), c.rules.end(), rules.begin());
        const FoundFile found = FindInText(rules, c.caseSensitive, "auto", c.text);
        EXPECT_EQ(found.matches, c.matches) << c.what;
        EXPECT_EQ(Shown(found), c.lines) << c.what;
    }
}

// Keeps what RunFind reports, by name and in order of arrival. Looking up a name that was not
// reported makes an empty entry in files, so order is what tells whether a file was reported at
// all.
struct Recorder : FindReporter {
    std::map<std::string, FoundFile> files; // by name
    std::vector<std::string> order;
    void OnFound(const FoundFile& file) override {
        order.push_back(file.name);
        files[file.name] = file;
    }
};

class FindTest : public ::testing::Test {
protected:
    test::TempDir dir;
    RunOptions options;

    void SetUp() override {
        options.folder = dir.path();
        options.mask = "*.txt";
        options.threads = 1;
        // The undo folder lies inside dir, so undo data written by a find would show up in the
        // snapshot of dir.
        options.undoFolder = dir / "undo/";
    }
};

TEST_F(FindTest, ReadsTheFilesAsTheRunDoesAndWritesNothing) {
    WriteBytes(dir / "a.txt", test::Encoded("猫は\r\nまだ猫\r\n", "SHIFT_JIS"));
    WriteBytes(dir / "b.txt", "no match here\n");
    // Three bytes of 猫, the NUL and two more make 6; without the length the string would end
    // before the NUL.
    WriteBytes(dir / "c.txt", std::string("猫\0\x01\x02", 6));
    WriteBytes(dir / "d.md", "猫\n");
    WriteBytes(dir / "e.txt", test::Encoded("吾輩は猫である", "EUC-JP"));
    // The encoding is set for this one file, under its full path, while a.txt is left to be
    // recognised.
    options.fileEncodings[dir / "e.txt"] = "EUC-JP";
    RuleSet rules{};
    rules[0] = {"猫", "犬"};
    const std::string before = Snapshot(dir.path());
    Recorder recorder;
    const FindSummary summary = RunFind(options, rules, recorder);
    EXPECT_EQ(Snapshot(dir.path()), before);
    // b.txt is reported although it has no match, and c.txt although it is skipped. d.md does not
    // fit the mask and is not reported.
    EXPECT_EQ(recorder.order, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "e.txt"}));
    const FoundFile& a = recorder.files["a.txt"];
    EXPECT_EQ(a.matches, 2U);
    // The offsets count bytes of the decoded text, not of the file: 猫 takes 2 bytes in Shift_JIS
    // but 3 here, and まだ before it takes 6.
    EXPECT_EQ(Shown(a), (std::vector<std::string>{"1:猫は[0,3]", "2:まだ猫[6,9]"}));
    EXPECT_EQ(ReadingText(a.reading), "Shift_JIS・CR LF");
    EXPECT_EQ(recorder.files["b.txt"].matches, 0U);
    EXPECT_FALSE(recorder.files["c.txt"].skipped.empty());
    EXPECT_EQ(recorder.files["e.txt"].matches, 1U) << recorder.files["e.txt"].skipped;
    // a.txt and e.txt have matches, 2 + 1 = 3 in all. b.txt was searched too, which makes 3
    // searched, and c.txt is the one skipped.
    EXPECT_EQ(summary.files, 2U);
    EXPECT_EQ(summary.matches, 3U);
    EXPECT_EQ(summary.searched, 3U);
    EXPECT_EQ(summary.skipped, 1U);
    EXPECT_EQ(FindSummaryText(summary), "2個のファイルで 3 件見つかりました");
}

TEST_F(FindTest, ReportsAFileItCannotSearchAndGoesOn) {
    WriteBytes(dir / "a.txt", test::RunawayText());
    WriteBytes(dir / "b.txt", "aab\n");
    RuleSet rules{};
    rules[0] = test::kRunawayRule;
    Recorder recorder;
    const FindSummary summary = RunFind(options, rules, recorder);
    // The failure belongs to the file and names the rule, counted from 1 where the set counts from
    // 0. It does not end the search: b.txt is still read.
    EXPECT_NE(recorder.files["a.txt"].failure.find("ルール 1"), std::string::npos);
    EXPECT_EQ(recorder.files["b.txt"].matches, 1U);
    EXPECT_EQ(summary.failed, 1U);
    EXPECT_EQ(summary.files, 1U);
}

TEST_F(FindTest, FailsBeforeTheFirstFileAsARunDoes) {
    WriteBytes(dir / "a.txt", "a\n");
    RuleSet rules{};
    // An unclosed group cannot be compiled. a.txt is there so that an error raised too late would
    // leave an entry in the recorder.
    rules[0] = {"(", "x"};
    Recorder recorder;
    EXPECT_THROW(RunFind(options, rules, recorder), EBRegExpError);
    // A set without rules is refused as well. Both calls share the recorder, so the check below
    // covers the two of them.
    EXPECT_THROW(RunFind(options, RuleSet{}, recorder), ENoActiveRule);
    EXPECT_TRUE(recorder.order.empty());
}

} // namespace
} // namespace quillswap
