// quillswap-cli --dry-run, --diff and --color, run as a program.
#include "CliFixture.h"
#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Runs quillswap-cli as a program over the test's own data folder and compares its exit status,
// output and messages with the expected text. A test writes its rules and files first and then
// starts the program, which finds both on disk. Where a preview must leave things alone, a
// snapshot of the data and state folders is taken before it and compared after it. Two tests go on
// to do the real run over the same files, and there the preview has to come first, because the run
// changes them.
class CliDryRunTest : public test::CliFixture {
protected:
    void SetUp() override {
        // The tests name no folder or mask on the command line, so data and *.txt have to come
        // from these settings.
        Settings("Edit1=" + data + "\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\n");
    }

    test::Output Run(std::vector<std::string> arguments) {
        return CliWithState(std::move(arguments));
    }
};

TEST_F(CliDryRunTest, PrintsWhatWouldChangeAndWritesNothing) {
    Rule(1, "cat", "dog");
    // Rule 2 works on what rule 1 left: in a.txt "cat dog" becomes "dog dog" with one match, then
    // both words become "wolf", which makes 3. For d.txt it is 1 + 1 = 2.
    Rule(2, "dog", "wolf");
    WriteBytes(data + "/a.txt", "cat dog");
    WriteBytes(data + "/b.txt", "bird");
    // The length is given because the literal would otherwise end at its NUL. The file does hold
    // "cat", so it is the NUL that keeps it out.
    WriteBytes(data + "/c.txt", std::string("cat\0\x01", 5));
    WriteBytes(data + "/d.txt", "cat");
    const std::string before = test::Snapshot(data) + test::Snapshot(state);

    const test::Output result = Run({"--dry-run"});

    EXPECT_EQ(result.status, 0) << result.err;
    // b.txt has no match and gets no line of its own, but it counts among the 3 files. The skipped
    // c.txt does not.
    EXPECT_EQ(result.out, data + "/a.txt: 3\n" + data +
                              "/d.txt: 2\n"
                              "3個のファイルを置換します（うち変更あり 2 個）\n");
    EXPECT_EQ(result.err, data + "/c.txt: skipped: バイナリファイル (NUL を含む)\n");
    EXPECT_EQ(test::Snapshot(data) + test::Snapshot(state), before);
}

// The dry run lists every file the run would stop at, with the run's
// message, and their number, and fails; the run stops at the first.
TEST_F(CliDryRunTest, ListsEveryFileTheRunWouldStopAt) {
    Rule(1, "cat", "dog");
    // Shift_JIS has no code for this replacement, so the result cannot be written back to b.txt
    // and e.txt in their own encoding.
    Rule(2, "猫", "😺");
    const std::string sjis = test::Encoded(test::kJapaneseLines, "SHIFT_JIS");
    WriteBytes(data + "/a.txt", "cat");
    WriteBytes(data + "/b.txt", sjis);
    WriteBytes(data + "/c.txt", "cat");
    WriteBytes(data + "/d.txt", "cat");
    WriteBytes(data + "/e.txt", sjis);
    ::chmod((data + "/d.txt").c_str(), 0444);
    const std::string before = test::Snapshot(data) + test::Snapshot(state);

    // The message expected for d.txt depends on --no-backup: it says that a write-protected file
    // is not replaced without a backup.
    const test::Output preview = Run({"--dry-run", "--no-backup"});
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(preview.out, data + "/a.txt: 1\n" + data + "/c.txt: 1\n" +
                               "2個のファイルを置換します（うち変更あり 2 個）\n");
    EXPECT_EQ(test::Snapshot(data) + test::Snapshot(state), before);
    // Each of them, in the order of the run, then their number.
    std::vector<std::string> lines;
    // A line is taken up to its line feed, so text after the last line feed would not be
    // collected.
    for (std::size_t at = 0, end; (end = preview.err.find('\n', at)) != std::string::npos;
         at = end + 1)
        lines.push_back(preview.err.substr(at, end - at));
    // An ASSERT, because the checks below index lines[0] to lines[3]: three files that fail and
    // the closing count.
    ASSERT_EQ(lines.size(), 4u) << preview.err;
    // rfind with position 0 tests for a beginning, so the reason that follows the file's name is
    // left open here and for e.txt.
    EXPECT_EQ(lines[0].rfind(data + "/b.txt: error: ファイル " + data + "/b.txt", 0), 0u);
    EXPECT_EQ(lines[1], data + "/d.txt: error: ファイル " + data +
                            "/d.txt は書き込み禁止のため、バックアップなしでは置換しません");
    EXPECT_EQ(lines[2].rfind(data + "/e.txt: error: ファイル " + data + "/e.txt", 0), 0u);
    EXPECT_EQ(lines[3], "quillswap-cli: 3個のファイルで失敗します");

    // The real run changes a.txt, reaches b.txt and stops. Its message is the preview's for b.txt,
    // with the program's name in place of the path and "error: ".
    const test::Output run = Run({"--no-backup"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "1個のファイルを置換しました（うち変更あり 1 個）" + Place(data) + "\n");
    EXPECT_EQ(run.err,
              "quillswap-cli: " + lines[0].substr((data + "/b.txt: error: ").size()) + "\n");
    // c.txt comes after the file the run stopped at, so it keeps its text although the preview
    // listed a change for it.
    EXPECT_EQ(ReadBytes(data + "/c.txt"), "cat");
}

TEST_F(CliDryRunTest, GnuPatchMakesOfTheDiffWhatTheRunWrites) {
    Rule(1, "cat", "dog");
    Rule(2, "猫", "犬");
    struct File {
        const char* name;
        std::string bytes;
    };
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += i % 13 == 0 ? "a cat\n" : "line " + std::to_string(i) + "\n";
    const std::vector<File> files = {
        {"crlf.txt", "one\r\ncat\r\nthree\r\n"},
        {"no-final-break.txt", "one\ncat"},
        {"break-before-the-end.txt", "cat\nend"},
        {"sjis.txt", test::Encoded(test::kJapaneseLines + "猫\r\n", "SHIFT_JIS")},
        {"utf16.txt", test::Encoded("猫と cat\n二行目\n", "UTF-16")},
        {"unchanged.txt", "nothing to do\n"},
        {"empty.txt", ""},
        {"scattered.txt", many},
        {"sub/inner.txt", "x\ncat\n"},
        {"with space.txt", "cat\n"},
        {"東京 \"q\".txt", "cat\n"},
    };
    const std::string copy = dir / "copy";
    ::mkdir((data + "/sub").c_str(), 0755);
    for (const File& file : files)
        WriteBytes(data + "/" + file.name, file.bytes);
    // The copy has to be made while data still holds the old texts, as it is what patch starts
    // from.
    std::filesystem::copy(data, copy, std::filesystem::copy_options::recursive);

    const test::Output preview = Run({"--dry-run", "--diff", "--recursive"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_NE(preview.out.find("--- a/sub/inner.txt\n+++ b/sub/inner.txt\n"), std::string::npos);
    // The whole output goes to patch, count lines and summary included, since patch passes over
    // text that belongs to no diff.
    WriteBytes(dir / "out.diff", preview.out);
    // -p1 takes off the a/ and b/ of the headers, --fuzz=0 refuses a hunk whose context does not
    // match, and --no-backup-if-mismatch keeps .orig files out of the copy, where they would upset
    // the comparison of the two trees.
    const test::Output patch = test::RunCapturing(
        {"patch", "-p1", "--fuzz=0", "--no-backup-if-mismatch", "-d", copy, "-i", dir / "out.diff"},
        dir.path());
    ASSERT_EQ(patch.status, 0) << patch.out << patch.err;

    const test::Output run = Run({"--recursive", "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(ReadBytes(copy + "/" + file.name), ReadBytes(data + "/" + file.name));
    }
    EXPECT_EQ(test::ListAll(copy), test::ListAll(data));
}

TEST_F(CliDryRunTest, ColoursTheDiffAsGitDoes) {
    Rule(1, "cat", "dog");
    // Removed, this line reads "--- cat", just like the start of a file header. It must still come
    // out red as a removed line, not bold as a header.
    WriteBytes(data + "/a.txt", "-- cat\n");
    const std::string plain = data + "/a.txt: 1\n"
                                     "--- a/a.txt\n"
                                     "+++ b/a.txt\n"
                                     "@@ -1 +1 @@\n"
                                     "--- cat\n"
                                     "+-- dog\n"
                                     "1個のファイルを置換します（うち変更あり 1 個）\n";
    const std::string coloured = data + "/a.txt: 1\n"
                                        "\033[1m--- a/a.txt\033[m\n"
                                        "\033[1m+++ b/a.txt\033[m\n"
                                        "\033[36m@@ -1 +1 @@\033[m\n"
                                        "\033[31m--- cat\033[m\n"
                                        "\033[32m+-- dog\033[m\n"
                                        "1個のファイルを置換します（うち変更あり 1 個）\n";
    struct Case {
        std::vector<std::string> color;
        // A reference to plain or coloured above, both of which outlive the cases.
        const std::string& expected;
    };
    const std::vector<Case> cases = {
        {{}, plain}, // not a terminal
        {{"--color=auto"}, plain},
        {{"--color=never"}, plain},
        {{"--color=always"}, coloured},
        {{"--color"}, coloured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color.empty() ? "" : c.color[0]);
        std::vector<std::string> arguments = {"--dry-run", "--diff"};
        arguments.insert(arguments.end(), c.color.begin(), c.color.end());
        const test::Output result = Run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.expected);
    }
}

TEST_F(CliDryRunTest, ColoursOnATerminalByDefault) {
    if (::access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "script(1), which gives the program a terminal, is not installed";
    Rule(1, "cat", "dog");
    WriteBytes(data + "/a.txt", "cat\n");
    for (const std::string color : {"", " --color=auto", " --color=never"}) {
        SCOPED_TRACE(color);
        // script hands the command to a shell, so the paths stand in single quotes.
        const std::string command =
            std::string("'") + QUILLSWAP_CLI + "' --state '" + state + "' --dry-run --diff" + color;
        // With -e, script ends with the status of the program it ran, which is what makes the
        // check for 0 below mean something. The typescript itself goes to /dev/null.
        const test::Output result =
            test::RunCapturing({"/usr/bin/script", "-qec", command, "/dev/null"}, dir.path());
        EXPECT_EQ(result.status, 0) << result.err;
        // The two sides must agree: the red line is there for the default and for auto, and
        // missing for never.
        EXPECT_EQ(result.out.find("\033[31m-cat\033[m") != std::string::npos,
                  color != " --color=never")
            << result.out;
        // Coloured or not, the output holds "-cat", so a missing colour cannot pass merely because
        // no diff was printed.
        EXPECT_NE(result.out.find("-cat"), std::string::npos) << result.out;
    }
}

TEST_F(CliDryRunTest, RefusesOptionsThatDoNotFit) {
    // In turn: --diff without --dry-run, a colour choice that does not exist, and a value for an
    // option that takes none.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--diff"}, {"--dry-run", "--color=sometimes"}, {"--dry-run=yes"}}) {
        SCOPED_TRACE(arguments.back());
        const test::Output result = Run(arguments);
        // Wrong usage gives 2, apart from the 1 of a dry run that finds files it would fail at.
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Try 'quillswap-cli --help'"), std::string::npos);
    }
}

} // namespace
} // namespace quillswap
