// A run can write its files in another encoding and with other line breaks
// than they were read in: a conversion alone rewrites a file, and comes back
// through undo like any rule's change.
#include "substitution/OutputForm.h"

#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"
#include "preview/Preview.h"
#include "substitution/RunBatch.h"
#include "undo/Undo.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::Encoded;
using test::ReadBytes;
using test::WriteBytes;

// The three-byte UTF-8 mark and the two-byte little-endian UTF-16 mark. The cases put them in
// front of the expected bytes by hand, so a mark that is missing or doubled shows up as a byte
// difference.
const std::string kUtf8Bom = "\xEF\xBB\xBF";
const std::string kUtf16Bom = "\xFF\xFE";

class OutputFormTest : public ::testing::Test {
protected:
    // The run gets a subfolder rather than the temporary folder itself, so that an undo folder can
    // sit beside the files and not among them.
    OutputFormTest() { ::mkdir(data.c_str(), 0755); }

    RunOptions Options(const std::string& encoding, OutputLineBreak lineBreak) {
        RunOptions options{data, "*.txt", false, true};
        // With one thread the files are not raced against each other. The test with two
        // unencodable files relies on this: it expects the error to name b.txt, not c.txt.
        options.threads = 1;
        options.output = {encoding, lineBreak};
        return options;
    }
    // The run's summary line.
    std::string Run(const RunOptions& options, const RuleSet& rules = {}) {
        test::RecordingReporter reporter;
        RunBatch(options, rules, reporter);
        // The summary has to be the last event reported, and there must be at least one, since
        // back() on an empty list is undefined. An exception from the run passes through to the
        // test.
        return reporter.events.back();
    }

    // Declared before data, whose initializer uses it; members are initialized in declaration
    // order.
    test::TempDir dir;
    const std::string data = dir / "data";
};

TEST_F(OutputFormTest, WritesEachFileInTheOutputEncodingAndLineBreaks) {
    // Mixes CR LF and LF, so that keeping the line breaks means keeping each one as it was, not
    // settling on one kind for the whole file.
    const std::string text = "表示と①\r\n二行目\n";
    // An input, the form asked for and the exact bytes expected. In the lone CR case,
    // "a\nb\rc\r\nd" becomes "a\r\nb\rc\r\nd": the bare LF gains a CR, the existing CR LF is not
    // doubled, and the CR between b and c stays.
    struct Case {
        const char* name;
        std::string input;
        std::string encoding;
        OutputLineBreak lineBreak;
        std::string expected;
    } cases[] = {
        {"Shift_JIS CR LF into UTF-8 LF", Encoded("表示\r\n二行目\r\n", "CP932"), "UTF-8",
         OutputLineBreak::Lf, "表示\n二行目\n"},
        {"UTF-8 into Shift_JIS, line breaks kept", text, "Shift_JIS", OutputLineBreak::Keep,
         Encoded(text, "CP932")},
        {"UTF-8 LF into CR LF, a lone CR kept", "a\nb\rc\r\nd", "keep", OutputLineBreak::CrLf,
         "a\r\nb\rc\r\nd"},
        {"UTF-8 into UTF-8 with its mark", "abc\n", "UTF-8-BOM", OutputLineBreak::Keep,
         kUtf8Bom + "abc\n"},
        {"UTF-8 with its mark into UTF-8", kUtf8Bom + "abc\n", "UTF-8", OutputLineBreak::Keep,
         "abc\n"},
        {"EUC-JP into UTF-16LE with its mark", Encoded("表示のテストです\n", "EUC-JP"), "UTF-16LE",
         OutputLineBreak::CrLf, kUtf16Bom + Encoded("表示のテストです\r\n", "UTF-16LE")},
        {"Shift_JIS with NEC characters into EUC-JP", Encoded("①と～\r\n", "CP932"), "EUC-JP",
         OutputLineBreak::Keep, Encoded("①と～\r\n", "EUC-JP-MS")},
        {"UTF-8 into EUC-JP", "表示\n", "EUC-JP", OutputLineBreak::Keep,
         Encoded("表示\n", "EUC-JP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(data + "/a.txt", c.input);
        // No rules are passed, so the one changed file in the summary comes from the conversion
        // alone. Each case overwrites the same a.txt, which keeps the count at one.
        EXPECT_EQ(Run(Options(c.encoding, c.lineBreak)),
                  "summary 1個のファイルを置換しました（うち変更あり 1 個）");
        EXPECT_EQ(ReadBytes(data + "/a.txt"), c.expected);
    }
}

TEST_F(OutputFormTest, RulesSeeTheFileAsReadAndAFileAlreadyInTheFormIsLeftAlone) {
    WriteBytes(data + "/a.txt", Encoded("表示\r\n", "CP932"));
    WriteBytes(data + "/b.txt", "済み\n");
    // The rule's pattern holds CR LF, so it matches only if it runs before the line breaks are
    // converted; otherwise a.txt would end as 表示 and not 表現. b.txt is already UTF-8 with LF and
    // has no match: it counts among the 2 files but not as changed.
    EXPECT_EQ(Run(Options("UTF-8", OutputLineBreak::Lf), test::Rules({{"示\\r\\n", "現\\r\\n"}})),
              "summary 2個のファイルを置換しました（うち変更あり 1 個）");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "表現\n");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "済み\n");
}

TEST_F(OutputFormTest, ACharacterTheOutputCannotHoldStopsTheRunNamingIt) {
    WriteBytes(data + "/a.txt", "ok\n");
    WriteBytes(data + "/b.txt", "絵文字😀\n");
    WriteBytes(data + "/c.txt", "¥100\n");
    test::RecordingReporter reporter;
    EXPECT_THROW_MSG(
        RunBatch(Options("Shift_JIS", OutputLineBreak::Keep), {}, reporter), EUnencodableCharacter,
        "ファイル " + data + "/b.txt の文字 U+1F600 (😀) は Shift_JIS (CP932) で表せません");
    // a.txt reads the same whether or not the run got to it, because its ASCII bytes do not change
    // in Shift_JIS. The checks on b.txt and c.txt show that nothing partly converted is left
    // behind.
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "ok\n");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "絵文字😀\n");
    EXPECT_EQ(ReadBytes(data + "/c.txt"), "¥100\n");

    // The dry run goes on and finds both.
    struct Failures : PreviewReporter {
        std::vector<std::string> failed;
        void OnEntry(const PreviewEntry& entry) override {
            if (!entry.failure.empty())
                failed.push_back(entry.name);
        }
    } preview;
    const PreviewSummary summary =
        RunPreview(Options("Shift_JIS", OutputLineBreak::Keep), {}, preview);
    EXPECT_EQ(preview.failed, (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_EQ(summary.changed, 0U); // a.txt is ASCII: the same bytes in Shift_JIS
}

TEST_F(OutputFormTest, WithoutAnOutputThatConvertsARunStillNeedsAnActiveRule) {
    WriteBytes(data + "/a.txt", "a\r\n");
    test::RecordingReporter reporter;
    // With both settings at keep and no rule there is nothing to do, and the run refuses. The file
    // still has its CR LF afterwards, which gives the next run something to change.
    EXPECT_THROW(RunBatch(Options("keep", OutputLineBreak::Keep), {}, reporter), ENoActiveRule);
    EXPECT_EQ(Run(Options("keep", OutputLineBreak::Lf)),
              "summary 1個のファイルを置換しました（うち変更あり 1 個）");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "a\n");
}

TEST_F(OutputFormTest, TheBytesSettingTakesLineBreaksButNoEncoding) {
    // The byte FF can't occur in valid UTF-8, so its survival shows that the line breaks were
    // changed without decoding the text.
    WriteBytes(data + "/a.txt", "\xFF\r\n");
    RunOptions options = Options("UTF-8", OutputLineBreak::Keep);
    options.encoding = "bytes";
    test::RecordingReporter reporter;
    EXPECT_THROW_MSG(RunBatch(options, {}, reporter), EOutputFormError,
                     "文字コードが「バイト列」のときは書き出す文字コードを選べません");
    options.output.encoding = "keep";
    options.output.lineBreak = OutputLineBreak::Lf;
    Run(options);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "\xFF\n");
}

TEST_F(OutputFormTest, ShiftJisCrLfFolderToUtf8LfAndBackThroughUndo) {
    const std::string undo = dir / "undo/";
    // The last text is plain ASCII, the same bytes in CP932 and UTF-8, so only its line breaks
    // change.
    const std::string texts[] = {"一行目\r\n二行目\r\n", "ｶﾀｶﾅと①\r\n", "ascii only\r\n"};
    for (std::size_t k = 0; k < std::size(texts); ++k)
        WriteBytes(data + "/" + std::to_string(k) + ".txt", Encoded(texts[k], "CP932"));
    RunOptions options = Options("UTF-8", OutputLineBreak::Lf);
    options.undoFolder = undo;
    options.backup = true;
    Run(options);
    for (std::size_t k = 0; k < std::size(texts); ++k) {
        std::string expected = texts[k];
        // Dropping every CR equals the LF conversion here, because each CR in these texts belongs
        // to a CR LF pair.
        std::erase(expected, '\r');
        EXPECT_EQ(ReadBytes(data + "/" + std::to_string(k) + ".txt"), expected);
        // The backup takes the place of the extension, 0.txt giving 0.bku, and holds the bytes
        // from before the conversion.
        EXPECT_EQ(ReadBytes(data + "/" + std::to_string(k) + ".bku"), Encoded(texts[k], "CP932"));
    }
    UndoLastRun(undo);
    for (std::size_t k = 0; k < std::size(texts); ++k)
        EXPECT_EQ(ReadBytes(data + "/" + std::to_string(k) + ".txt"), Encoded(texts[k], "CP932"));
}

TEST(OutputFormSettingTest, NamesAndWords) {
    // Spellings and the setting each one gives; nullptr marks a name that must be refused. Empty
    // text counts as keep.
    const std::pair<const char*, const char*> encodings[] = {
        {"", "keep"},          {"KEEP", "keep"},
        {"utf8", "UTF-8"},     {"utf-8 bom", "UTF-8-BOM"},
        {"sjis", "Shift_JIS"}, {"CP932", "Shift_JIS"},
        {"euc_jp", "EUC-JP"},  {"utf-16", "UTF-16LE"},
        {"latin1", nullptr},
    };
    for (const auto& [text, value] : encodings) {
        SCOPED_TRACE(text);
        const std::optional<std::string> setting = OutputEncodingSetting(text);
        EXPECT_EQ(setting.has_value(), value != nullptr);
        // Both sides are checked before use: a mismatch is already reported above, and going on
        // would read an empty optional or build a string from a null pointer.
        if (setting && value) {
            EXPECT_EQ(*setting, value);
        }
    }
    EXPECT_EQ(OutputLineBreakSetting("cr lf"), OutputLineBreak::CrLf);
    EXPECT_EQ(OutputLineBreakSetting("lf"), OutputLineBreak::Lf);
    EXPECT_EQ(OutputLineBreakSetting("cr"), std::nullopt);

    const FileReading sjisCrLf{false, {"CP932", ""}, kCrLfBreaks};
    EXPECT_EQ(ConvertedReadingText(sjisCrLf, {"UTF-8", OutputLineBreak::Lf}),
              "Shift_JIS・CR LF → UTF-8・LF");
    // When the output form equals the form read, the text has no arrow, even though the reading
    // says CP932 and the setting Shift_JIS.
    EXPECT_EQ(ConvertedReadingText(sjisCrLf, {"Shift_JIS", OutputLineBreak::CrLf}),
              "Shift_JIS・CR LF");
    EXPECT_EQ(OutputFormText({"UTF-16LE", OutputLineBreak::Keep}),
              "書き出し: UTF-16LE (BOM)・元の改行");
}

} // namespace
} // namespace quillswap
