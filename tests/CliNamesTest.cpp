// Names that another user can give files, through every line quillswap-cli
// prints about a file: a person sees their control characters escaped, a
// program given -z gets them as they are, and a diff quotes them for patch.
#include "CliFixture.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;
using namespace std::string_literals;

struct HostileName {
    const char* label;
    std::string name;   // as on the disk, before ".txt"
    std::string shown;  // as a person sees it
    std::string header; // "a/<name>.txt" as a diff header has it
};

const HostileName kNames[] = {
    {"ESC", "e\x1b[31m", "e\\x1b[31m", "\"a/e\\033[31m.txt\""},
    {"CR", "c\r", "c\\r", "\"a/c\\r.txt\""},
    {"LF forging a line", "l\nforged: 9", "l\\nforged: 9", "\"a/l\\nforged: 9.txt\""},
    {"TAB", "t\tx", "t\\tx", "\"a/t\\tx.txt\""},
    {"DEL", "d\x7f", "d\\x7f", "\"a/d\\177.txt\""},
    {"C1 CSI in UTF-8",
     "s\xc2\x9b"
     "31m",
     "s\\u009b31m", "\"a/s\\302\\23331m.txt\""},
    {"lone CSI byte",
     "b\x9b"
     "31m",
     "b\\x9b31m", "\"a/b\\23331m.txt\""},
    {"backslash", "back\\slash", "back\\slash", "\"a/back\\\\slash.txt\""},
    {"quote", "q\"", "q\"", "\"a/q\\\".txt\""},
    {"Japanese", "東京の議事録", "東京の議事録", "a/東京の議事録.txt"},
};

class CliNamesTest : public test::CliFixture {
protected:
    void SetUp() override { Rule(1, "cat", "dog"); }

    test::Output Run(const std::string& folder, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {"--folder", folder, "--mask", "*.txt", "--jobs", "1", "--no-undo"});
        return CliWithState(std::move(arguments));
    }
};

TEST_F(CliNamesTest, ListsShowNamesEscapedAndGiveThemAsTheyAreWithNull) {
    int n = 0;
    for (const HostileName& c : kNames) {
        SCOPED_TRACE(c.label);
        const std::string folder = data + "/" + std::to_string(++n);
        ::mkdir(folder.c_str(), 0755);
        WriteBytes(folder + "/" + c.name + ".txt", "cat\n");
        WriteBytes(folder + "/bin" + c.name + ".txt", "cat\0\x01\n"s);
        WriteBytes(folder + "/ro" + c.name + ".txt", "cat\n");
        ::chmod((folder + "/ro" + c.name + ".txt").c_str(), 0444);
        const std::string summary = "1個のファイルを置換します（うち変更あり 1 個）";
        const std::string skipped =
            folder + "/bin" + c.shown + ".txt: skipped: バイナリファイル (NUL を含む)\n";
        const std::string failed = folder + "/ro" + c.shown + ".txt: error: ファイル " + folder +
                                   "/ro" + c.shown +
                                   ".txt は書き込み禁止のため、バックアップなしでは置換しません\n";

        for (const std::string null : {"", "-z", "--null"}) {
            SCOPED_TRACE(null);
            std::vector<std::string> arguments = {"--dry-run", "--no-backup"};
            if (!null.empty())
                arguments.push_back(null);
            const test::Output result = Run(folder, arguments);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, null.empty()
                                      ? folder + "/" + c.shown + ".txt: 1\n" + summary + "\n"
                                      : folder + "/" + c.name + ".txt: 1\0"s + summary + '\0');
            // For a person whatever -z says.
            EXPECT_NE(result.err.find(skipped), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(failed), std::string::npos) << result.err;
        }

        // -z reads the list as it writes its own: names with a line break pass.
        WriteBytes(dir / "list", folder + "/" + c.name + ".txt\0"s);
        const test::Output listed =
            CliWithState({"--files-from", dir / "list", "-z", "--dry-run", "--no-undo"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, folder + "/" + c.name + ".txt: 1\0"s + summary + '\0');

        // The run itself: a kept older backup is named, escaped.
        WriteBytes(folder + "/" + c.name + ".bku", "older");
        const test::Output run = Run(folder, {"--backup"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(skipped), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(folder + "/" + c.shown + ".txt: older backup kept: " + folder + "/" +
                               c.shown + ".bku\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadBytes(folder + "/" + c.name + ".txt"), "dog\n");

        // A folder that holds no file of the mask is named after the summary.
        const std::string empty = folder + "/empty" + c.name;
        ::mkdir(empty.c_str(), 0755);
        const std::string notice = "マスク *.txt に合うファイルはフォルダ " + folder + "/empty" +
                                   c.shown + " にありません\n";
        for (const std::string dryRun : {"--dry-run", "--no-backup"}) {
            SCOPED_TRACE(dryRun);
            const test::Output none = Run(empty, {dryRun});
            EXPECT_EQ(none.status, 0) << none.err;
            EXPECT_EQ(none.err, notice);
        }
    }
}

// Each name is quoted in the diff's headers as git quotes it, and patch -p1
// makes of the diff what the run writes.
TEST_F(CliNamesTest, DiffHeadersQuoteNamesThatPatchReadsBack) {
    int n = 0;
    for (const HostileName& c : kNames) {
        SCOPED_TRACE(c.label);
        const std::string folder = data + "/" + std::to_string(++n);
        const std::string copy = dir / ("copy" + std::to_string(n));
        ::mkdir(folder.c_str(), 0755);
        WriteBytes(folder + "/" + c.name + ".txt", "a cat\n");
        std::filesystem::copy(folder, copy);
        std::string other = c.header;
        other.replace(other.find("a/"), 2, "b/");

        const test::Output preview = Run(folder, {"--dry-run", "--diff"});
        ASSERT_EQ(preview.status, 0) << preview.err;
        EXPECT_EQ(preview.out, folder + "/" + c.shown + ".txt: 1\n--- " + c.header + "\n+++ " +
                                   other + "\n@@ -1 +1 @@\n-a cat\n+a dog\n" +
                                   "1個のファイルを置換します（うち変更あり 1 個）\n");
        WriteBytes(dir / "out.diff", preview.out);
        const test::Output patch =
            test::RunCapturing({"patch", "-p1", "--fuzz=0", "--no-backup-if-mismatch", "-d", copy,
                                "-i", dir / "out.diff"},
                               dir.path());
        EXPECT_EQ(patch.status, 0) << patch.out << patch.err;

        ASSERT_EQ(Run(folder, {"--no-backup"}).status, 0);
        EXPECT_EQ(ReadBytes(copy + "/" + c.name + ".txt"), "a dog\n");
        EXPECT_EQ(test::ListAll(copy), test::ListAll(folder));
    }
}

// What is not a file's line names it escaped too: an argument the shell
// expanded from a name, a rule-set file's name, a mask.
TEST_F(CliNamesTest, MessagesShowNamesEscaped) {
    const test::Output usage = CliWithState({"--dry-run", "--\x1b]0;owned\a"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')),
              "quillswap-cli: unknown argument '--\\x1b]0;owned\\x07'");

    const test::Output rules =
        CliWithState({"-f", dir / "r\x1b[31m.toml", "--folder", data, "--dry-run"});
    EXPECT_EQ(rules.status, 2);
    EXPECT_EQ(rules.err.rfind("quillswap-cli: " + dir / "r\\x1b[31m.toml: ", 0), 0u) << rules.err;

    const test::Output mask = CliWithState({"--folder", data, "--mask", "*\x1b.txt", "--dry-run"});
    EXPECT_EQ(mask.status, 0) << mask.err;
    EXPECT_EQ(mask.err, "マスク *\\x1b.txt に合うファイルはフォルダ " + data + " にありません\n");
}

// -z governs what it can: the list read, or the dry run's own records.
TEST_F(CliNamesTest, NullNeedsAListToReadOrWrite) {
    WriteBytes(data + "/a.txt", "cat\n");
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-z"}, {"--null", "--folder", data}, {"-z", "--dry-run", "--diff"}}) {
        SCOPED_TRACE(arguments.back());
        const test::Output result = CliWithState(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("--null needs --files-from, --find, or --dry-run without --diff"),
                  std::string::npos)
            << result.err;
    }
    // A NUL list read, a diff written in lines for patch.
    WriteBytes(dir / "list", data + "/a.txt\0"s);
    const test::Output diff =
        CliWithState({"--files-from", dir / "list", "-z", "--dry-run", "--diff"});
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(diff.out.substr(0, diff.out.find("\n---")), data + "/a.txt: 1");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "cat\n");
}

} // namespace
} // namespace quillswap
