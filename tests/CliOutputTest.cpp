// quillswap-cli writing the files in another encoding and line breaks:
// --output-encoding, --line-breaks and a rule-set file's keys.
#include "CliFixture.h"
#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace quillswap {
namespace {

using test::Encoded;
using test::ReadBytes;
using test::WriteBytes;

// Runs the built command on two small files, one Shift_JIS text and one plain ASCII, and holds its
// exit status, both output streams and the bytes left on the disk against exact values. SetUp
// saves a folder and a mask before each test, so a command line that names no path still finds the
// files. The tests convert for real and undo it, take the output from a rule-set file, compare a
// dry run's list and diff with what a run does, and have bad values refused.
class CliOutputTest : public test::CliFixture {
protected:
    void SetUp() override {
        // No saved rule: the conversion is the run's whole work.
        Settings("Edit1=" + data + "\nEdti2=*.txt\nCheckBox1=0\n");
        // b.txt has the same bytes in Shift_JIS and UTF-8, so a conversion between the two can
        // change its line breaks alone, while a.txt changes in both.
        WriteBytes(data + "/a.txt", sjis);
        WriteBytes(data + "/b.txt", "ascii\r\n");
    }
    const std::string sjis = Encoded("日本語のテキスト\r\n二行目\r\n", "CP932");
};

TEST_F(CliOutputTest, ShiftJisCrLfBecomesUtf8LfWithoutARuleAndComesBackThroughUndo) {
    // One job at a time keeps a.txt reported ahead of b.txt, which the exact comparison of run.err
    // relies on.
    const test::Output run = CliWithState({"--encoding", "Shift_JIS", "--output-encoding", "UTF-8",
                                           "--line-breaks", "LF", "-v", "--jobs", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "2個のファイルを置換しました（うち変更あり 2 個）" + Place(data) + "\n");
    // b.txt is ASCII but is reported as Shift_JIS, because --encoding settles the encoding for it
    // too.
    EXPECT_EQ(run.err, data + "/a.txt: Shift_JIS, CR LF → UTF-8, LF\n" + data +
                           "/b.txt: Shift_JIS, CR LF → UTF-8, LF\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "日本語のテキスト\n二行目\n");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "ascii\n");

    const test::Output undo = CliWithState({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(ReadBytes(data + "/a.txt"), sjis);
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "ascii\r\n");
}

TEST_F(CliOutputTest, ARuleSetFileSetsTheOutputAndOptionsOverrideIt) {
    WriteBytes(dir / "to-utf16.toml", "output_encoding = 'UTF-16LE'\n"
                                      "line_breaks = 'CRLF'\n"
                                      "[[rule]]\n"
                                      "pattern = '二'\n"
                                      "replacement = '2'\n");
    const test::Output run =
        CliWithState({"-f", dir / "to-utf16.toml", "--line-breaks", "keep", data + "/a.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The FF FE in front is the UTF-16LE byte order mark. The rule's 二 is matched as a character
    // although the file holds it in Shift_JIS, so 二行目 becomes 2行目.
    EXPECT_EQ(ReadBytes(data + "/a.txt"),
              "\xFF\xFE" + Encoded("日本語のテキスト\r\n2行目\r\n", "UTF-16LE"));

    // A file of settings alone is a run's work too.
    WriteBytes(dir / "to-lf.toml", "line_breaks = 'LF'\n");
    const test::Output alone = CliWithState({"-f", dir / "to-lf.toml", data + "/b.txt"});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "ascii\n");
}

TEST_F(CliOutputTest, TheDryRunListsEveryFileTheOutputCannotHold) {
    WriteBytes(data + "/c.txt", "😀\n");
    // Two characters here have no place in Shift_JIS, but the expected error names the first
    // alone, U+2665.
    WriteBytes(data + "/d.txt", "♥ 🍣\n");
    const test::Output dry =
        CliWithState({"--output-encoding", "sjis", "--dry-run", "--jobs", "1"});
    EXPECT_EQ(dry.status, 1);
    // a.txt is Shift_JIS already, b.txt ASCII: the same bytes.
    EXPECT_EQ(dry.out, "2個のファイルを置換します（うち変更あり 0 個）\n");
    EXPECT_EQ(dry.err, data + "/c.txt: error: ファイル " + data +
                           "/c.txt の文字 U+1F600 (😀) は Shift_JIS (CP932) で表せません\n" + data +
                           "/d.txt: error: ファイル " + data +
                           "/d.txt の文字 U+2665 (♥) は Shift_JIS (CP932) で表せません\n"
                           "quillswap-cli: 2個のファイルで失敗します\n");
}

// The diff of a conversion holds each side in its own bytes, so that patch
// makes of a copy exactly what the run makes of the files.
TEST_F(CliOutputTest, TheDryRunsDiffPatchesACopyIntoWhatTheRunWrites) {
    // The copy has to be taken before the real run: patch needs the old bytes to start from.
    const std::string copy = dir / "copy";
    std::filesystem::copy(data, copy);
    const std::vector<std::string> conversion = {"--encoding", "Shift_JIS",     "--output-encoding",
                                                 "UTF-8",      "--line-breaks", "LF",
                                                 "--no-backup"};
    std::vector<std::string> dryRun = conversion;
    dryRun.insert(dryRun.end(), {"--dry-run", "--diff"});
    const test::Output preview = CliWithState(dryRun);
    ASSERT_EQ(preview.status, 0) << preview.err;
    WriteBytes(dir / "out.diff", preview.out);
    // -p1 strips the a/ and b/ of the headers, and --fuzz=0 makes patch refuse a hunk whose
    // context differs at all.
    const test::Output patch = test::RunCapturing(
        {"patch", "-p1", "--fuzz=0", "--no-backup-if-mismatch", "-d", copy, "-i", dir / "out.diff"},
        dir.path());
    ASSERT_EQ(patch.status, 0) << patch.out << patch.err;

    const test::Output run = CliWithState(conversion);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"a.txt", "b.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadBytes(copy + "/" + name), ReadBytes(data + "/" + name));
    }
    // The loop would also pass if both sides had stayed unconverted; this literal rules that out.
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "日本語のテキスト\n二行目\n");
}

TEST_F(CliOutputTest, UnknownValuesAreUsageErrors) {
    // An empty value after the equals sign is refused like a wrong one, not taken as keep. The
    // last case has a valid value and fails for standing beside --undo.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--output-encoding", "latin1"},
         "unknown output encoding 'latin1' (keep, UTF-8, UTF-8-BOM, Shift_JIS, EUC-JP or "
         "UTF-16LE)"},
        {{"--line-breaks", "CR"}, "--line-breaks takes keep, LF or CRLF, not 'CR'"},
        {{"--line-breaks="}, "--line-breaks takes keep, LF or CRLF, not ''"},
        {{"--output-encoding", "UTF-8", "--undo"},
         "--undo takes no option but --state and --no-wait"},
    };
    for (const auto& [arguments, message] : cases) {
        const test::Output result = CliWithState(arguments);
        EXPECT_EQ(result.status, 2) << message;
        EXPECT_EQ(result.err, UsageError(message));
    }
    EXPECT_EQ(ReadBytes(data + "/a.txt"), sjis);
}

} // namespace
} // namespace quillswap
