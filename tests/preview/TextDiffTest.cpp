// Line and character diffs, checked against GNU diff, GNU patch and git.
#include "preview/TextDiff.h"

#include "TestSupport.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// `count` numbered lines, "line 1\n" to "line <count>\n".
std::string Numbered(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// `length` letters in no repeating pattern, so that only one alignment of two
// such lines is the shortest.
std::string Varied(std::size_t length) {
    std::string text;
    // A fixed start gives the same letters each time, and unsigned arithmetic wraps at 32 bits by
    // definition. The letter is taken from the upper bits because the low bits of such a generator
    // repeat quickly. The first step gives 3554416254; shifted by 16 that is 54236, a multiple of
    // 26, so the first letter is 'a'.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        text += static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

struct DiffCase {
    const char* label;
    std::string before, after;
};

const std::vector<DiffCase>& Cases() {
    static const std::vector<DiffCase> cases = {
        {"equal", "a\nb\n", "a\nb\n"},
        {"one line in the middle", Numbered(20), Replace(Numbered(20), "line 10\n", "ten\n")},
        {"first and last lines", Numbered(12),
         Replace(Replace(Numbered(12), "line 1\n", "one\n"), "line 12\n", "twelve\n")},
        {"changes six lines apart share a hunk", Numbered(20),
         Replace(Replace(Numbered(20), "line 4\n", "four\n"), "line 11\n", "eleven\n")},
        {"changes seven lines apart do not", Numbered(20),
         Replace(Replace(Numbered(20), "line 4\n", "four\n"), "line 12\n", "twelve\n")},
        {"lines added and removed", Numbered(10),
         Replace(Replace(Numbered(10), "line 3\n", ""), "line 7\n", "line 7\nnew a\nnew b\n")},
        {"single line", "x\n", "y\n"},
        {"a line repeated at the end", "x\ny\n", "x\ny\ny\n"},
        {"a pair of lines dropped", "a\nb\na\nb\n", "a\nb\n"},
        {"without a final line break", "a\nb\nc", "a\nb\nC"},
        {"final line break added", "a\nb\nc", "a\nb\nc\n"},
        {"final line break removed", "a\nb\nc\n", "a\nb\nc"},
        {"unchanged last line without a break", "a\nb\nc\nd\ne", "A\nb\nc\nd\ne"},
        {"from empty", "", "a\nb\n"},
        {"to empty", "a\nb\n", ""},
        {"to one line without a break", "", "a"},
        {"CR LF", "one\r\ntwo\r\nthree\r\n", "one\r\n2\r\nthree\r\n"},
        {"CR LF to LF", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"lone CR inside a line", "a\rb\nc\n", "a\rB\nc\n"},
        {"NUL bytes", std::string("a\0b\nc\n", 6), std::string("a\0B\nc\n", 6)},
        {"a block longer than dtl's first window", Numbered(20000),
         Replace(Numbered(20000), "line 9000\n", "line 9000\n" + Numbered(6000))},
        {"a long block removed", Numbered(20000),
         Replace(Numbered(20000), Replace(Numbered(9000), Numbered(2000), ""), "")},
        {"changes spread over several windows", Numbered(20000),
         [] {
             std::string text = Numbered(20000);
             for (int i = 500; i < 20000; i += 700)
                 text = Replace(text, "line " + std::to_string(i) + "\n",
                                "new " + std::to_string(i) + "\n");
             return text;
         }()},
        {"UTF-16LE bytes", std::string("a\0\n\0b\0\n\0", 8), std::string("a\0\n\0c\0\n\0", 8)},
    };
    return cases;
}

class TextDiffTest : public ::testing::Test {
protected:
    test::TempDir dir;

    // What GNU diff -u prints for the two texts, with the same header names.
    std::string GnuDiff(const std::string& before, const std::string& after, int context = 3) {
        WriteBytes(dir / "old", before);
        WriteBytes(dir / "new", after);
        // -a makes diff treat NUL bytes as text instead of just saying that binary files differ,
        // and the labels replace file names and times in the header. The status is left alone,
        // because diff gives 1 whenever the texts differ.
        return test::RunCapturing({"diff", "-a", "-U" + std::to_string(context), "--label",
                                   "a/f.txt", "--label", "b/f.txt", dir / "old", dir / "new"},
                                  dir.path())
            .out;
    }

    // `before` in a folder, patched there with `diff` by GNU patch.
    std::string Patched(const std::string& before, const std::string& diff) {
        // Called repeatedly in one test, the folder may already exist, which is why the result of
        // mkdir is not looked at. f.txt is written anew each time, so no earlier patch shows
        // through.
        const std::string tree = dir / "tree";
        ::mkdir(tree.c_str(), 0755);
        WriteBytes(tree + "/f.txt", before);
        WriteBytes(dir / "diff", diff);
        const test::Output result = test::RunCapturing(
            {"patch", "-p1", "--fuzz=0", "--no-backup-if-mismatch", "-d", tree, "-i", dir / "diff"},
            dir.path());
        // An EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return ReadBytes(tree + "/f.txt");
    }
};

TEST_F(TextDiffTest, PrintsWhatGnuDiffPrints) {
    for (const DiffCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        // For equal texts both sides are empty, since diff prints nothing then.
        EXPECT_EQ(UnifiedDiff("f.txt", c.before, c.after), GnuDiff(c.before, c.after));
    }
}

TEST_F(TextDiffTest, PrintsWhatGnuDiffPrintsWithoutContext) {
    for (const DiffCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        // Without context a pure insertion or removal gives a hunk with a count of 0 on one side,
        // whose start is then the line before it. The default context shows that just at the edges
        // of a text.
        EXPECT_EQ(UnifiedDiff("f.txt", c.before, c.after, 0), GnuDiff(c.before, c.after, 0));
    }
}

TEST_F(TextDiffTest, GnuPatchAppliesItExactly) {
    // A copy, because the shared list is const and the large cases below are for this test alone.
    std::vector<DiffCase> cases = Cases();
    // Every line differs and there are many: dtl takes the edit script in
    // several passes here.
    std::string many, other;
    for (int i = 0; i < 4000; ++i) {
        many += "a" + std::to_string(i) + "\n";
        other += "b" + std::to_string(i) + "\n";
    }
    cases.push_back({"every line of many", many, other});
    // A long file with a few scattered changes.
    std::string scattered = Numbered(30000);
    for (int i : {1, 999, 15000, 29999})
        scattered = Replace(scattered, "line " + std::to_string(i) + "\n", "changed\n");
    cases.push_back({"a few changes in a long file", Numbered(30000), scattered});

    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string diff = UnifiedDiff("f.txt", c.before, c.after);
        // The diff must be empty exactly when the texts are equal; patch is then not called,
        // having nothing to apply.
        EXPECT_EQ(diff.empty(), c.before == c.after);
        if (!diff.empty()) {
            EXPECT_EQ(Patched(c.before, diff), c.after);
        }
    }
}

// Names are quoted as git quotes them with core.quotePath off (and git,
// where installed, agrees), but for a space, which GNU diff's quotes keep
// for patch, and for what a terminal would act upon or that is not UTF-8.
TEST_F(TextDiffTest, QuotesNamesAsGitDoes) {
    using namespace std::string_literals;
    struct Case {
        std::string name;
        std::string header; // "a/<name>" as the headers have it
        bool asGit;
    };
    // A byte without a letter escape is written as three octal digits: 0x1b is \033, 0x7f is \177.
    // The two bytes c2 9b are valid UTF-8 for a control character and become \302\233, while 93 8c
    // is not UTF-8 and becomes \223\214. 東京 stays readable even inside quotes.
    const Case cases[] = {
        {"plain-name_1.txt", "a/plain-name_1.txt", true},
        {"tab\tq.txt", "\"a/tab\\tq.txt\"", true},
        {"new\nline\r.txt", "\"a/new\\nline\\r.txt\"", true},
        {"e\x1b[31m\a\b\v\f", "\"a/e\\033[31m\\a\\b\\v\\f\"", true},
        {"q\"b\\c.txt", "\"a/q\\\"b\\\\c.txt\"", true},
        {"\x7f\x01.txt", "\"a/\\177\\001.txt\"", true},
        {"d\x7f", "\"a/d\\177\"", true},
        {"東京の議事録.txt", "a/東京の議事録.txt", true},
        {"東京\t.txt", "\"a/東京\\t.txt\"", true},
        {"with space.txt", "\"a/with space.txt\"", false},
        {"csi\xc2\x9b.txt", "\"a/csi\\302\\233.txt\"", false},
        {"sjis\x93\x8c.txt", "\"a/sjis\\223\\214.txt\"", false},
    };
    const bool git = ::access("/usr/bin/git", X_OK) == 0;
    ::mkdir((dir / "a").c_str(), 0755);
    ::mkdir((dir / "b").c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first "a/" is the prefix, at position 0 or, in a quoted name, right after the quote,
        // so the name itself is not touched.
        std::string other = c.header;
        other.replace(other.find("a/"), 2, "b/");
        EXPECT_EQ(UnifiedDiff(c.name, "x\n", "y\n"),
                  "--- " + c.header + "\n+++ " + other + "\n@@ -1 +1 @@\n-x\n+y\n");
        if (!git || !c.asGit)
            continue;
        WriteBytes(dir / "a/" + c.name, "x\n");
        WriteBytes(dir / "b/" + c.name, "y\n");
        // The folder and the name go in as $0 and $1, so the shell does not interpret tabs, quotes
        // or backslashes in them. git's status is not checked, as --no-index gives 1 for files
        // that differ.
        const std::string out =
            test::RunCapturing({"sh", "-c",
                                "cd \"$0\" && git -c core.quotePath=false diff --no-index "
                                "--no-prefix \"a/$1\" \"b/$1\"",
                                dir.path(), c.name},
                               dir.path())
                .out;
        // git prints lines of its own before the two headers, so the comparison starts after the
        // line break in front of "--- ".
        const std::size_t headers = out.find("\n--- ");
        ASSERT_NE(headers, std::string::npos) << out;
        // Starting one past headers with this length, the piece ends just after the line break
        // before "@@", so the break of the +++ line is included.
        EXPECT_EQ(out.substr(headers + 1, out.find("\n@@") - headers),
                  "--- " + c.header + "\n+++ " + other + "\n");
    }
}

// `before` with `hunks` applied, every context and removed line checked
// against it, and every hunk's counts and numbers against its lines.
std::string Applied(const std::string& before, const std::vector<DiffHunk>& hunks) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < before.size();) {
        // For a last line without a break, find gives npos and min takes size - 1 instead: in
        // "a\nb" the second line starts at 2 and ends at 2 + 1 = 3. The loop does not run for an
        // empty text, so size - 1 cannot wrap.
        const std::size_t end = std::min(before.find('\n', at), before.size() - 1) + 1;
        lines.push_back(before.substr(at, end - at));
        at = end;
    }
    std::string after;
    std::size_t i = 0, newLine = 0;
    for (const DiffHunk& hunk : hunks) {
        // The number of old lines that come before the hunk. A hunk that removes and keeps nothing
        // names the line it follows, so oldStart 4 with oldCount 0 means 4 lines before it;
        // otherwise oldStart is its own first line, and 4 means 3.
        const std::size_t start = hunk.oldCount == 0 ? hunk.oldStart : hunk.oldStart - 1;
        // i already stands past the hunk before, so this fails when hunks overlap or are out of
        // order.
        EXPECT_LE(i, start);
        for (; i < start; ++i, ++newLine)
            after += lines[i];
        // The new side follows the same rule as the old one. By now newLine counts the lines
        // written so far, so a wrong shift from earlier hunks shows here.
        EXPECT_EQ(hunk.newCount == 0 ? hunk.newStart : hunk.newStart - 1, newLine);
        std::size_t oldCount = 0, newCount = 0;
        for (const DiffLine& line : hunk.lines) {
            const std::string text = line.text + (line.newline ? "\n" : "");
            // A context line goes through both branches and moves both sides on; a removed line
            // takes the first alone, an added line the second.
            if (line.kind != DiffLine::Kind::Added) {
                EXPECT_LT(i, lines.size());
                EXPECT_EQ(i < lines.size() ? lines[i] : "", text);
                // The increment is what moves on to the next old line, and gtest evaluates the
                // argument once. Numbers start at 1, so the value after the increment is the
                // number of the line just checked.
                EXPECT_EQ(line.oldNumber, ++i);
                ++oldCount;
            }
            if (line.kind != DiffLine::Kind::Removed) {
                after += text;
                EXPECT_EQ(line.newNumber, ++newLine);
                ++newCount;
            }
        }
        EXPECT_EQ(hunk.oldCount, oldCount);
        EXPECT_EQ(hunk.newCount, newCount);
    }
    // What follows the last hunk is unchanged; with no hunks at all this copies the whole text.
    for (; i < lines.size(); ++i)
        after += lines[i];
    return after;
}

// Random texts of few distinct lines, so that many alignments are possible,
// and random edits of them: the hunks must always give the edited text.
TEST(TextDiff, HunksTurnTheOldTextIntoTheNew) {
    // The fixed seed repeats the same draws on each run with one standard library. Another library
    // may give other texts, as the standard does not fix how uniform_int_distribution gets its
    // values.
    std::mt19937 random(20261215);
    auto pick = [&](std::size_t n) {
        // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap, so callers add 1 to sizes
        // that can be 0.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const std::vector<std::string> pool = {"a\n", "b\n", "c\n", "\n", "d\r\n"};
    auto line = [&] {
        // About one line in twenty is a numbered one that hardly occurs twice, which gives the
        // diff something to align on among the repeated lines.
        return pick(20) == 0 ? "u" + std::to_string(pick(1000000)) + "\n" : pool[pick(pool.size())];
    };
    // Edits now and then longer than dtl's windows.
    struct Size {
        // lines and edits are upper limits drawn anew each round, longest is the longest run one
        // edit may take, and rounds is how often the size is tried.
        std::size_t lines, edits, longest, rounds;
    };
    for (const Size size : {Size{12, 3, 4, 400}, Size{60, 10, 4, 100}, Size{20000, 5, 6000, 4},
                            Size{20000, 200, 6000, 2}, Size{9000, 3000, 4, 2}}) {
        for (std::size_t round = 0; round < size.rounds; ++round) {
            std::vector<std::string> a;
            for (std::size_t k = pick(size.lines + 1); k > 0; --k)
                a.push_back(line());
            std::vector<std::string> b = a;
            for (std::size_t k = pick(size.edits + 1); k > 0; --k) {
                const auto at = static_cast<std::ptrdiff_t>(pick(b.size() + 1));
                // Nine edits in ten are 1 to 4 lines long; the tenth may go up to longest, which
                // is 6000 for two of the sizes.
                const std::size_t run = 1 + pick(pick(10) == 0 ? size.longest : 4);
                // at can equal b.size(), one past the last line. Nothing can be erased there, so
                // that edit becomes an insertion, and an erased run is cut off at the end.
                if (pick(2) == 0 && at < static_cast<std::ptrdiff_t>(b.size())) {
                    b.erase(b.begin() + at,
                            b.begin() + std::min(static_cast<std::ptrdiff_t>(b.size()),
                                                 at + static_cast<std::ptrdiff_t>(run)));
                } else {
                    std::vector<std::string> inserted;
                    for (std::size_t r = 0; r < run; ++r)
                        inserted.push_back(line());
                    b.insert(b.begin() + at, inserted.begin(), inserted.end());
                }
            }
            // The byte dropped at the end is the line feed of the last line, so "d\r\n" leaves
            // "d\r" and a last line that was empty disappears.
            auto join = [&](const std::vector<std::string>& lines) {
                std::string text;
                for (const std::string& l : lines)
                    text += l;
                // now and then without a final line break
                if (!text.empty() && pick(3) == 0)
                    text.pop_back();
                return text;
            };
            // Both calls draw random numbers, and the declarations run from left to right, so the
            // order of the draws is fixed.
            const std::string before = join(a), after = join(b);
            SCOPED_TRACE(testing::Message() << size.lines << " lines, round " << round);
            // An ASSERT ends the test at the first wrong text, and the trace names the size and
            // round it came from. The same pair is then tried without context, where hunks can
            // have a count of 0.
            ASSERT_EQ(Applied(before, DiffLines(before, after)), after);
            ASSERT_EQ(Applied(before, DiffLines(before, after, 0)), after);
        }
    }
}

TEST(TextDiff, LinesCarryTheirNumbersAndBreaks) {
    const std::vector<DiffHunk> hunks = DiffLines("a\nb\nc", "a\nB\nc", 1);
    ASSERT_EQ(hunks.size(), 1u);
    const DiffHunk& hunk = hunks[0];
    EXPECT_EQ(hunk.oldStart, 1u);
    EXPECT_EQ(hunk.oldCount, 3u);
    EXPECT_EQ(hunk.newStart, 1u);
    EXPECT_EQ(hunk.newCount, 3u);
    using Kind = DiffLine::Kind;
    struct Expected {
        Kind kind;
        std::string text;
        bool newline;
        std::size_t oldNumber, newNumber;
    };
    // A 0 means that the line does not exist on that side. "c" has newline false because neither
    // text ends with a break.
    const std::vector<Expected> expected = {
        {Kind::Context, "a", true, 1, 1},
        {Kind::Removed, "b", true, 2, 0},
        {Kind::Added, "B", true, 0, 2},
        {Kind::Context, "c", false, 3, 3},
    };
    ASSERT_EQ(hunk.lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hunk.lines[i].kind, expected[i].kind);
        EXPECT_EQ(hunk.lines[i].text, expected[i].text);
        EXPECT_EQ(hunk.lines[i].newline, expected[i].newline);
        EXPECT_EQ(hunk.lines[i].oldNumber, expected[i].oldNumber);
        EXPECT_EQ(hunk.lines[i].newNumber, expected[i].newNumber);
    }
}

TEST(TextDiff, CharacterSpansLieOnCharacterBoundaries) {
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        const char* label;
        std::string oldLine, newLine;
        Spans removed, added;
    };
    // One changed character every thousand, on both sides.
    Spans everyThousandth;
    // Nine spans of one byte, at 100, 1100 and so on to 8100.
    for (std::size_t at = 100; at < 9000; at += 1000)
        everyThousandth.push_back({at, at + 1});
    // Spans are byte offsets with the end not included, removed ones in the old line and added
    // ones in the new. 東京都 and 京都府 share 京都, so 東 goes at [0,3] and 府 comes at [6,9]. "\xff" and
    // "b" are separate literals because a hex escape would take the b as another digit. In the
    // last case the two loose bytes do not match the start of 東, as that counts as one whole
    // character.
    const std::vector<Case> cases = {
        {"equal", "abc", "abc", {}, {}},
        {"both empty", "", "", {}, {}},
        {"from empty", "", "xy", {}, {{0, 2}}},
        {"to empty", "xy", "", {{0, 2}}, {}},
        {"one word", "the cat sat", "the dog sat", {{4, 7}}, {{4, 7}}},
        {"kanji at both ends", "東京都", "京都府", {{0, 3}}, {{6, 9}}},
        // 東 and 果 share their first byte; the change is the whole character.
        {"characters sharing a lead byte", "東", "果", {{0, 3}}, {{0, 3}}},
        {"separate changes", "a東b京c", "aXb京cY", {{1, 4}}, {{1, 2}, {7, 8}}},
        {"an invalid byte counts alone",
         "a\xff\xfe"
         "b",
         "a\xff"
         "b",
         {{2, 3}},
         {}},
        {"a long line with changes all along", Varied(9000),
         [] {
             std::string line = Varied(9000);
             // The line consists of lower-case letters, so '#' differs wherever it is put. The
             // positions are those of everyThousandth, which therefore serves for both sides.
             for (std::size_t i = 100; i < line.size(); i += 1000)
                 line[i] = '#';
             return line;
         }(),
         everyThousandth, everyThousandth},
        {"a cut sequence is bytes, not a character",
         "\xe6\x9d",
         "\xe6\x9d\xb1",
         {{0, 2}},
         {{0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const InlineSpans spans = DiffCharacters(c.oldLine, c.newLine);
        EXPECT_EQ(spans.removed, c.removed);
        EXPECT_EQ(spans.added, c.added);
    }
}

} // namespace
} // namespace quillswap
