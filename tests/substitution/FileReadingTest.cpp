// How a file's reading is told to the user, and the files a run reads in
// another encoding than its own, as the user corrected them.
#include "substitution/FileReading.h"

#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"
#include "preview/Preview.h"
#include "substitution/RunBatch.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// An empty encoding name stands for UTF-8, and a byte order mark adds "(BOM)". The kinds of break
// are bits that combine, told in the fixed order LF, CR LF, CR. With the first field true, the
// text is just the word for bytes.
TEST(FileReading, NamesTheEncodingAndTheLineBreaks) {
    const struct {
        FileReading reading;
        const char* window;
        const char* cli;
    } cases[] = {
        {{false, {"CP932", ""}, kCrLfBreaks}, "Shift_JIS・CR LF", "Shift_JIS, CR LF"},
        {{false, {"", ""}, kLfBreaks}, "UTF-8・LF", "UTF-8, LF"},
        {{false, {"", "\xEF\xBB\xBF"}, kLfBreaks}, "UTF-8 (BOM)・LF", "UTF-8 (BOM), LF"},
        {{false, {"UTF-16LE", "\xFF\xFE"}, kCrLfBreaks},
         "UTF-16LE (BOM)・CR LF",
         "UTF-16LE (BOM), CR LF"},
        // One line: nothing to say of its breaks.
        {{false, {"EUC-JP", ""}, 0}, "EUC-JP", "EUC-JP"},
        {{false, {"EUC-JP-MS", ""}, kLfBreaks}, "EUC-JP・LF", "EUC-JP, LF"},
        {{false, {"ISO-2022-JP-2", ""}, kLfBreaks}, "ISO-2022-JP・LF", "ISO-2022-JP, LF"},
        // A charset the window does not offer keeps iconv's name.
        {{false, {"CP1252", ""}, kCrBreaks}, "windows-1252・CR", "windows-1252, CR"},
        {{false, {"", ""}, kLfBreaks | kCrLfBreaks}, "UTF-8・LF と CR LF", "UTF-8, LF と CR LF"},
        {{false, {"", ""}, kLfBreaks | kCrLfBreaks | kCrBreaks},
         "UTF-8・LF と CR LF と CR",
         "UTF-8, LF と CR LF と CR"},
        {{true, {}, 0}, "バイト列", "バイト列"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadingText(c.reading), c.window);
        // The separator replaces only the mark between encoding and breaks; the word joining
        // several kinds of break stays the same.
        EXPECT_EQ(ReadingText(c.reading, ", "), c.cli);
    }
}

TEST(FileReading, FindsEachKindOfLineBreak) {
    const struct {
        std::string text;
        unsigned kinds;
    } cases[] = {
        {"", 0},
        {"one line", 0},
        {"a\nb\n", kLfBreaks},
        {"\n", kLfBreaks},
        {"a\r\nb\r\n", kCrLfBreaks},
        {"\r\n", kCrLfBreaks},
        {"a\r\nb\n", kLfBreaks | kCrLfBreaks},
        {"a\rb\r", kCrBreaks},
        {"a\r", kCrBreaks},
        {"\r\r\n", kCrBreaks | kCrLfBreaks},
        {"a\r\nb\rc\n", kLfBreaks | kCrLfBreaks | kCrBreaks},
        {"a\nb\r", kLfBreaks | kCrBreaks},
    };
    // CR LF counts as one break, not as a CR and an LF. In "\r\r\n" the first CR stands alone and
    // the second belongs to the pair, so two kinds are found. A CR at the very end has no
    // following character and is a plain CR. PrintToString makes the control characters visible in
    // a failure.
    for (const auto& c : cases)
        EXPECT_EQ(LineBreakKinds(c.text), c.kinds) << testing::PrintToString(c.text);
}

// A folder of files each read in its own way: one the detection reads as
// UTF-8, corrected to Shift_JIS; one left to the detection; one that the
// correction cannot read; a binary one corrected to bytes.
class FileEncodingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir / "a.txt", "cat\r\n");
        WriteBytes(dir / "b.txt", "cat\n");
        WriteBytes(dir / "c.txt", test::Encoded(test::kJapaneseLines + "cat\n", "SHIFT_JIS"));
        // The length is given because a string built from the literal alone would end at the zero
        // byte.
        WriteBytes(dir / "d.txt", std::string("cat\0", 4));
        options.folder = dir.path();
        options.mask = "*.txt";
        options.backup = false;
        // One thread, so that the files are reported in name order and the recorded lists can be
        // compared as they are.
        options.threads = 1;
        options.sync = false;
        // Keyed by full path. b.txt has no entry and so is left to the detection.
        options.fileEncodings = {
            {dir / "a.txt", "Shift_JIS"}, {dir / "c.txt", "UTF-8"}, {dir / "d.txt", "bytes"}};
    }

    test::TempDir dir;
    RunOptions options;
    const RuleSet rules = test::Rules({{"cat", "猫"}});
    // The Shift_JIS text cannot be read as UTF-8 from its first byte on, hence byte 0.
    const std::string cUnread = "UTF-8 として読めません (バイト 0)";
};

struct ReadingRecorder : test::SkipRecorder {
    std::vector<std::string> read; // "<path>: <reading>"
    void OnRead(const std::string& path, const FileReading& reading) override {
        read.push_back(path + ": " + ReadingText(reading));
    }
};

TEST_F(FileEncodingsTest, TheRunReadsAndWritesEachFileInItsOwn) {
    // Kept from before the run, to show that a skipped file is left byte for byte as it was.
    const std::string c = ReadBytes(dir / "c.txt");
    ReadingRecorder reporter;
    RunBatch(options, rules, reporter);

    // The replacement is written in the file's corrected encoding, and its CR LF is kept.
    EXPECT_EQ(ReadBytes(dir / "a.txt"), test::Encoded("猫\r\n", "SHIFT_JIS"));
    EXPECT_EQ(ReadBytes(dir / "b.txt"), "猫\n");
    EXPECT_EQ(ReadBytes(dir / "c.txt"), c);
    // Read as bytes, the file gets the replacement's three UTF-8 bytes, followed by the old zero
    // byte: four in all.
    EXPECT_EQ(ReadBytes(dir / "d.txt"), std::string("猫\0", 4));
    // c.txt is missing here, as its reading failed; it appears among the skipped files instead.
    EXPECT_EQ(reporter.read,
              (std::vector<std::string>{dir / "a.txt: Shift_JIS・CR LF", dir / "b.txt: UTF-8・LF",
                                        dir / "d.txt: バイト列"}));
    EXPECT_EQ(reporter.skipped, std::vector<std::string>{dir / "c.txt: " + cUnread});
}

TEST_F(FileEncodingsTest, ThePreviewShowsWhatTheRunWouldDo) {
    struct Recorder : PreviewReporter {
        // Filled by name, so the checks do not depend on the order in which entries arrive.
        std::map<std::string, PreviewEntry> entries; // by name
        void OnEntry(const PreviewEntry& entry) override { entries[entry.name] = entry; }
    } reporter;
    RunPreview(options, rules, reporter);

    // A skipped file still gets an entry. The count is checked first because operator[] would
    // quietly add an empty entry for a missing name.
    ASSERT_EQ(reporter.entries.size(), 4U);
    EXPECT_EQ(ReadingText(reporter.entries["a.txt"].reading), "Shift_JIS・CR LF");
    EXPECT_EQ(ReadingText(reporter.entries["b.txt"].reading), "UTF-8・LF");
    EXPECT_EQ(reporter.entries["c.txt"].skipped, cUnread);
    EXPECT_EQ(ReadingText(reporter.entries["d.txt"].reading), "バイト列");
    EXPECT_TRUE(reporter.entries["d.txt"].changed);

    const PreviewTexts a = PreviewFile(options, rules, dir / "a.txt");
    // The preview gives the result twice: as the bytes the run would write, in Shift_JIS, and as
    // UTF-8 text to show.
    EXPECT_EQ(a.after, test::Encoded("猫\r\n", "SHIFT_JIS"));
    EXPECT_EQ(a.afterText, "猫\r\n");
    EXPECT_EQ(ReadingText(a.reading), "Shift_JIS・CR LF");
    // Asked for one file, the preview throws the reason that the folder's preview stores in the
    // entry.
    EXPECT_THROW_MSG(PreviewFile(options, rules, dir / "c.txt"), ESkippedFile, cUnread);

    // Without the corrections, the detection's readings.
    options.fileEncodings.clear();
    // "cat" is plain ASCII and reads the same in both encodings, so the detection says UTF-8 where
    // the correction said Shift_JIS.
    EXPECT_EQ(ReadingText(PreviewFile(options, rules, dir / "a.txt").reading), "UTF-8・CR LF");
    EXPECT_EQ(ReadingText(PreviewFile(options, rules, dir / "c.txt").reading), "Shift_JIS・LF");
    // Without its correction to bytes, d.txt is refused as binary because of its zero byte.
    EXPECT_THROW_MSG(PreviewFile(options, rules, dir / "d.txt"), ESkippedFile, kBinaryFileReason);
}

} // namespace
} // namespace quillswap
