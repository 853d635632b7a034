// quillswap-cli --find, and where the summary and the diffs of --dry-run go,
// run as a program.
#include "CliFixture.h"
#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::WriteBytes;

// Runs quillswap-cli as a program and checks what --find prints, and on which stream the records,
// the diffs and the summary arrive. The same options can give different output depending on where
// standard output leads, so the tests choose between CliWithState, a pipe and a terminal made by
// script(1). The rules come either from the saved rules or from an -e expression. Terminal checks
// are left out where script(1) is not installed.
class CliFindTest : public test::CliFixture {
protected:
    void SetUp() override {
        // Tests that give neither a folder nor -e rely on this folder and mask; the others pass
        // data on the command line.
        Settings("Edit1=" + data + "\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\n");
    }

    // quillswap-cli with the state folder and `arguments`, its standard
    // output going into a pipe.
    test::Output Piped(const std::vector<std::string>& arguments) {
        // sh takes the first word after the command as $0, here the program, and the rest as "$@",
        // so the arguments arrive unsplit. The status is that of cat, which is why callers look at
        // the output and the messages but not at the status.
        std::vector<std::string> shell = {"/bin/sh",     "-c",      "\"$0\" \"$@\" | cat",
                                          QUILLSWAP_CLI, "--state", state};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        return test::RunCapturing(shell, dir.path(), "/dev/null");
    }

    // The same on a terminal of its own (through script(1)), its output with
    // the terminal's CR LF taken back to LF.
    test::Output OnTerminal(const std::vector<std::string>& arguments) {
        // The words are put in single quotes for the shell that script starts, so an argument must
        // not hold a single quote itself.
        std::string command = "'" + std::string(QUILLSWAP_CLI) + "' --state '" + state + "'";
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        test::Output output =
            test::RunCapturing({"script", "-qec", command, "/dev/null"}, dir.path(), "/dev/null");
        // This drops each CR, including one the program might print itself, so a stray CR cannot
        // be noticed through this helper.
        std::erase(output.out, '\r');
        return output;
    }
};

TEST_F(CliFindTest, PrintsEachMatchingLineAsGrepDoesAndWritesNothing) {
    Rule(1, "猫", "犬");
    Rule(2, "dog", "wolf");
    WriteBytes(data + "/a.txt",
               test::Encoded("吾輩は猫である。\r\n名前はまだ無い。\r\n猫 dog\r\n", "SHIFT_JIS"));
    WriteBytes(data + "/b.txt", "nothing\n");
    // Three bytes of 猫, the NUL and one more make 5. The file would match if it were not taken as
    // binary.
    WriteBytes(data + "/c.txt", std::string("猫\0\x01", 5));
    const std::string before = test::Snapshot(data) + test::Snapshot(state);

    const test::Output result = CliWithState({"--find"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, data + "/a.txt:1:吾輩は猫である。\n" + data +
                              "/a.txt:3:猫 dog\n"
                              "1個のファイルで 3 件見つかりました\n");
    EXPECT_EQ(result.err, data + "/c.txt: skipped: バイナリファイル (NUL を含む)\n");
    EXPECT_EQ(test::Snapshot(data) + test::Snapshot(state), before);
}

TEST_F(CliFindTest, MarksAndSeparatesAsGrepDoes) {
    WriteBytes(data + "/a.txt", "one cat\ntwo\n");
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    // With colour, the name, the separators, the number and the match each have their own code.
    // With -z a NUL takes the place of the colon after the name, while the colon after the number
    // stays.
    const std::vector<Case> cases = {
        {{"--color=always"},
         "\033[35m" + data + "/a.txt\033[m\033[36m:\033[m\033[32m1\033[m" +
             "\033[36m:\033[mone \033[01;31mcat\033[m\n"},
        {{"-z"}, data + "/a.txt" + std::string(1, '\0') + "1:one cat\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--find", "-e", "s/cat//g", data};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const test::Output result = Piped(arguments);
        EXPECT_EQ(result.out, c.out) << c.options[0];
        EXPECT_EQ(result.err, "1個のファイルで 1 件見つかりました\n") << c.options[0];
    }
}

// On a terminal the matches are coloured unless asked not to be; with -z
// the summary stays off the data wherever they go.
TEST_F(CliFindTest, ColoursOnATerminalAndKeepsTheSummaryOffNulRecords) {
    WriteBytes(data + "/a.txt", "one cat\n");
    const std::string summary = "1個のファイルで 1 件見つかりました\n";
    if (::access("/usr/bin/script", X_OK) == 0) {
        EXPECT_EQ(OnTerminal({"--find", "-e", "s/cat//g", data}).out,
                  "\033[35m" + data + "/a.txt\033[m\033[36m:\033[m\033[32m1\033[m" +
                      "\033[36m:\033[mone \033[01;31mcat\033[m\n" + summary);
        EXPECT_EQ(OnTerminal({"--find", "--color=never", "-e", "s/cat//g", data}).out,
                  data + "/a.txt:1:one cat\n" + summary);
    }
    // No pipe is involved here, so it is -z alone that moves the summary to standard error.
    const test::Output listed = CliWithState({"--find", "-z", "-e", "s/cat//g", data});
    EXPECT_EQ(listed.out, data + "/a.txt" + std::string(1, '\0') + "1:one cat\n");
    EXPECT_EQ(listed.err, summary);
}

TEST_F(CliFindTest, FailsWhenNothingIsFound) {
    WriteBytes(data + "/a.txt", "dog\n");
    const test::Output result = CliWithState({"--find", "-e", "s/cat//g", data});
    // As with grep, finding nothing gives 1, though the summary is still printed. Joining --find
    // with --dry-run is a usage error and gives 2.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "0個のファイルで 0 件見つかりました\n");
    EXPECT_EQ(CliWithState({"--find", "--dry-run", "-e", "s/cat//g", data}).status, 2);
}

TEST_F(CliFindTest, SendsTheSummaryToStderrWhenTheDataGoesIntoAPipe) {
    Rule(1, "cat", "dog");
    WriteBytes(data + "/a.txt", "cat\n");
    // Run without the pipe, both commands print their summary on standard output, after the data.
    const test::Output dryRun = Piped({"--dry-run"});
    EXPECT_EQ(dryRun.out, data + "/a.txt: 1\n");
    EXPECT_EQ(dryRun.err, "1個のファイルを置換します（うち変更あり 1 個）\n");
    const test::Output find = Piped({"--find"});
    EXPECT_EQ(find.out, data + "/a.txt:1:cat\n");
    EXPECT_EQ(find.err, "1個のファイルで 1 件見つかりました\n");
}

// On a terminal the diff is shown decoded, said before each file whose
// bytes are not its text; into a pipe, or with raw, it keeps the file's
// bytes for patch.
TEST_F(CliFindTest, ShowsTheDiffDecodedOnATerminal) {
    if (::access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "script(1) is not installed";
    Rule(1, "猫", "犬");
    const std::string sjis = test::Encoded("吾輩は猫である。\n", "SHIFT_JIS");
    WriteBytes(data + "/a.txt", sjis);
    WriteBytes(data + "/b.txt", "猫\n");
    const std::string rawDiff = "--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-" + sjis + "+" +
                                test::Encoded("吾輩は犬である。\n", "SHIFT_JIS");
    // The notice stands before a.txt alone, since the bytes of b.txt are already UTF-8 text.
    const std::string textDiff = "文字コード Shift_JIS, LF（UTF-8 に変換して表示）\n"
                                 "--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n"
                                 "-吾輩は猫である。\n+吾輩は犬である。\n";
    const std::string utf8 = data + "/b.txt: 1\n--- a/b.txt\n+++ b/b.txt\n@@ -1 +1 @@\n-猫\n+犬\n";
    const std::string line = data + "/a.txt: 1\n";
    const std::string summary = "2個のファイルを置換します（うち変更あり 2 個）\n";

    // Four ways: plain --diff follows the output, decoded on a terminal and raw in a pipe, while
    // =raw and =text each override that. Colour is off so that the expected text needs no escape
    // codes.
    EXPECT_EQ(OnTerminal({"--dry-run", "--diff", "--color=never"}).out,
              line + textDiff + utf8 + summary);
    EXPECT_EQ(OnTerminal({"--dry-run", "--diff=raw", "--color=never"}).out,
              line + rawDiff + utf8 + summary);
    // The summary is missing from the expected text because in a pipe it goes to standard error.
    EXPECT_EQ(Piped({"--dry-run", "--diff"}).out, line + rawDiff + utf8);
    EXPECT_EQ(Piped({"--dry-run", "--diff=text"}).out, line + textDiff + utf8);
}

} // namespace
} // namespace quillswap
