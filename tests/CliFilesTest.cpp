// quillswap-cli's choice of files: the folders below, and a list of files.
#include "CliFixture.h"
#include "TestSupport.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <span>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Runs quillswap-cli as a separate process on a small tree of files that hold "old", then compares
// its exit status, its two output streams and the bytes left on disk. SetUp saves one rule, old to
// new, and the settings that a run without options follows; a test then adds options or rewrites
// the settings through Settings. Files are rewritten between cases that change them, since a file
// that already holds "new" no longer matches the rule. The statuses told apart are 0 for a
// finished run, 1 for a path that could not be handled and 2 for a usage error.
class CliFilesTest : public test::CliFixture {
protected:
    using Result = test::Output;

    // b.md lies outside the saved mask *.txt and sub/c.txt lies one folder down, so a wrong mask
    // and a wrong recursion show up in different places of Contents.
    void SetUp() override {
        ASSERT_EQ(::mkdir((data + "/sub").c_str(), 0755), 0);
        Rule(1, "old", "new");
        Settings("Edit1=" + data + "\nEdti2=*.txt\nCheckBox1=0\nCheckBox3=1\n");
        for (const char* file : {"a.txt", "b.md", "sub/c.txt"})
            WriteBytes(data + "/" + file, "old");
    }

    // Standard input is /dev/null unless a test gives another, so a case with "--files-from -"
    // meets an empty list and does not wait on a terminal.
    Result Run(std::vector<std::string> arguments, const std::string& input = "/dev/null") {
        return CliWithState(std::move(arguments), input);
    }

    // The order is fixed as a.txt, b.md, sub/c.txt: "new old new" means that b.md alone was left
    // as it was.
    std::string Contents() {
        return ReadBytes(data + "/a.txt") + " " + ReadBytes(data + "/b.md") + " " +
               ReadBytes(data + "/sub/c.txt");
    }

    // The message is the bare reason; UsageError makes from it the whole text expected on the
    // error stream.
    struct UsageCase {
        std::vector<std::string> arguments;
        std::string message;
    };

    // Each case's arguments are a usage error that says its message, and
    // touch no file.
    void ExpectUsageErrors(std::span<const UsageCase> cases) {
        for (const UsageCase& c : cases) {
            Result result = Run(c.arguments);
            EXPECT_EQ(result.status, 2) << c.message;
            EXPECT_EQ(result.err, UsageError(c.message));
        }
        // Checked once after the loop, which is enough because nothing restores the files between
        // cases. It needs the files as SetUp wrote them.
        EXPECT_EQ(Contents(), "old old old");
    }
};

// With no option the saved settings recurse, so *.txt takes a.txt and sub/c.txt. In the last case
// the later --recursive wins over --no-recursive, and !a* takes a.txt out of what the two other
// masks match, leaving b.md and sub/c.txt.
TEST_F(CliFilesTest, RecursionFromTheSettingsOrTheOptions) {
    struct Case {
        std::vector<std::string> arguments;
        std::string summary, contents;
    } cases[] = {
        {{},
         "2個のファイルを置換しました（うち変更あり 2 個）" + Place(data, "*.txt", true) + "\n",
         "new old new"},
        {{"--no-recursive"},
         "1個のファイルを置換しました（うち変更あり 1 個）" + Place(data) + "\n",
         "new old old"},
        {{"--no-recursive", "--recursive", "--mask", "*.txt;*.md;!a*"},
         "2個のファイルを置換しました（うち変更あり 2 個）" + Place(data, "*.txt;*.md;!a*", true) +
             "\n",
         "old new new"},
    };
    for (const auto& c : cases) {
        // Without this, files replaced by the case before would count as unchanged and the summary
        // would be off.
        for (const char* file : {"a.txt", "b.md", "sub/c.txt"})
            WriteBytes(data + "/" + file, "old");
        Result result = Run(c.arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.summary);
        EXPECT_EQ(Contents(), c.contents);
    }
}

// The list replaces the saved folder and mask: b.md is replaced though the mask is *.txt, and
// a.txt stays old though it matches. Both lists spell b.md in two ways, yet the summary counts 2
// files, so paths are compared by the file they lead to. The empty line is passed over.
TEST_F(CliFilesTest, FilesFromAListOfLinesOrNulSeparatedPaths) {
    using namespace std::string_literals;
    const std::string list = dir / "list";
    struct Case {
        const char* name;
        // A std::string, since the second list holds NUL bytes; a plain character pointer would
        // end at the first of them.
        std::string text;
        std::vector<std::string> arguments;
        // When true, the list file becomes standard input; when false, an argument names it and
        // standard input is empty.
        bool fromInput;
    } cases[] = {
        {"lines on standard input", "b.md\n\n./b.md\nsub/c.txt\n", {"--files-from", "-"}, true},
        {"NUL-separated in a file",
         "b.md\0sub/c.txt\0./sub/../b.md"s,
         {"--files-from=" + list, "--null"},
         false},
    };
    for (const auto& c : cases) {
        for (const char* file : {"a.txt", "b.md", "sub/c.txt"})
            WriteBytes(data + "/" + file, "old");
        // Written for both cases, since standard input is taken from this file too.
        WriteBytes(list, c.text);
        // The paths are relative to where it is started.
        std::vector<std::string> arguments{"/usr/bin/env", "-C",      data,
                                           QUILLSWAP_CLI,  "--state", state};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const int status =
            test::Wait(test::Spawn(arguments, {.input = c.fromInput ? list : "/dev/null",
                                               .output = dir / "out",
                                               .errors = dir / "err"}))
                .status;
        EXPECT_EQ(status, 0) << c.name << ": " << ReadBytes(dir / "err");
        EXPECT_EQ(ReadBytes(dir / "out"), "2個のファイルを置換しました（うち変更あり 2 個）\n")
            << c.name;
        EXPECT_EQ(Contents(), "old new new") << c.name;
    }
}

// a.txt exists and comes first in the list, yet stays old: the listed paths are checked before the
// first replacement. The summary is still printed, with zeros.
TEST_F(CliFilesTest, MissingListedPathStopsBeforeAnyFileIsTouched) {
    const std::string list = dir / "list";
    WriteBytes(list, data + "/a.txt\n" + data + "/gone.txt\n");
    Result result = Run({"--files-from", list});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "0個のファイルを置換しました（うち変更あり 0 個）\n");
    EXPECT_EQ(result.err, "quillswap-cli: " + data + "/gone.txt: ファイルが見つかりません\n");
    EXPECT_EQ(Contents(), "old old old");

    // A list that cannot be found gives the same message as a missing entry, with the list's own
    // path.
    result = Run({"--files-from", dir / "no-list"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillswap-cli: " + (dir / "no-list") + ": ファイルが見つかりません\n");
}

TEST_F(CliFilesTest, ListedPathThatIsNoRegularFileIsNamedForWhatItIs) {
    // The target is relative to the link's folder, so the link leads to a regular file and is
    // refused for being a link, not for being broken.
    ASSERT_EQ(::symlink("a.txt", (data + "/link.txt").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so the kind has to be found
    // without such an open.
    ASSERT_EQ(::mkfifo((data + "/fifo").c_str(), 0644), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = data + "/socket";
    // Strictly less, to leave room for the closing NUL that the copy below takes along.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Binding is what creates the socket's file; nothing needs to listen on it.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string path, message;
    } cases[] = {
        {data + "/link.txt", "シンボリックリンクは処理しません"},
        {data + "/sub", "フォルダです"},
        {data + "/fifo", "通常のファイルではありません"},
        {socketPath, "通常のファイルではありません"},
        {"/dev/null", "通常のファイルではありません"},
    };
    const std::string list = dir / "list";
    for (const auto& c : cases) {
        // a.txt goes first, so that a run which replaced files as it read the list would be caught
        // by the check of Contents at the end.
        WriteBytes(list, data + "/a.txt\n" + c.path + "\n");
        Result result = Run({"--files-from", list});
        EXPECT_EQ(result.status, 1) << c.path;
        EXPECT_EQ(result.out, "0個のファイルを置換しました（うち変更あり 0 個）\n") << c.path;
        EXPECT_EQ(result.err, "quillswap-cli: " + c.path + ": " + c.message + "\n");
    }
    ::close(listening);
    EXPECT_EQ(Contents(), "old old old");
}

// A CR kept at the end of a line of a list written on Windows, and any
// other control character of a name, is seen in the message.
TEST_F(CliFilesTest, PathsInMessagesShowControlCharacters) {
    const std::string list = dir / "list";
    // The list is split at LF, so the entry is "a.txt" plus CR, a name that does not exist
    // although a.txt does.
    WriteBytes(list, data + "/a.txt\r\n");
    Result result = Run({"--files-from", list});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillswap-cli: ファイル " + data +
                              "/a.txt\\r が見つかりません（一覧の行が CR LF で終わっています。CR "
                              "も名前の一部です: LF の行にするか、--null で NUL "
                              "区切りにしてください）\n");

    // The name holds a line break, so it can be listed only with --null.
    const std::string odd = data + "/t\tx\ny.txt";
    WriteBytes(odd, "old");
    ::chmod(odd.c_str(), 0444);
    WriteBytes(list, data + "/a.txt" + std::string(1, '\0') + odd);
    result = Run({"--files-from", list, "--null", "--no-backup"});
    // Unlike a missing path, a write-protected file does not stop the run beforehand: a.txt is
    // replaced and counted, and the status is still 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "1個のファイルを置換しました（うち変更あり 1 個）\n");
    EXPECT_EQ(result.err,
              "quillswap-cli: ファイル " + data +
                  "/t\\tx\\ny.txt は書き込み禁止のため、バックアップなしでは置換しません\n");
    EXPECT_EQ(ReadBytes(odd), "old");
}

TEST_F(CliFilesTest, FilesFromWithFolderMaskOrRecursionIsAUsageError) {
    // Shared by the first four cases: the order of the options does not matter, and --no-recursive
    // is refused just as --recursive is.
    const std::string combined =
        "--files-from cannot be combined with --folder, --mask or --recursive";
    const UsageCase cases[] = {
        {{"--files-from", "-", "--folder", data}, combined},
        {{"--mask", "*", "--files-from", "-"}, combined},
        {{"--files-from", "-", "--recursive"}, combined},
        {{"--files-from", "-", "--no-recursive"}, combined},
        {{"--null"}, "--null needs --files-from, --find, or --dry-run without --diff"},
        {{"--files-from"}, "option --files-from needs a value"},
        {{"--recursive=1"}, "option --recursive takes no value"},
    };
    ExpectUsageErrors(cases);
}

// data/ a.txt (3 bytes, 2020-01-01) big.txt (4096 bytes, 2024-06-01)
//       .dot.txt (3 bytes)   sub/c.txt (3 bytes)   .hid/d.txt (3 bytes)
TEST_F(CliFilesTest, SizeTimeAndHiddenFilesFromTheOptionsOrTheSettings) {
    // UTC, so that the dates below name fixed moments.
    const auto atUtc = [](const char* date) {
        // Zeroed because the format fills in the date alone; hours, minutes and seconds stay 0,
        // which makes it midnight.
        std::tm parts{};
        ::strptime(date, "%Y-%m-%d", &parts);
        return ::timegm(&parts);
    };
    ASSERT_EQ(::mkdir((data + "/.hid").c_str(), 0755), 0);
    // The times are set after the writing, which would otherwise move them to now. Files not given
    // a time here count as just modified, which is why sub/c.txt passes --newer 2021-01-01.
    const auto reset = [&] {
        for (const char* file : {"a.txt", ".dot.txt", "sub/c.txt", ".hid/d.txt"})
            WriteBytes(data + "/" + file, "old");
        // 3 + 4093 = 4096 bytes, exactly 4K: --min-size 4K still takes the file and
        // --max-size=4095 just misses it.
        WriteBytes(data + "/big.txt", "old" + std::string(4093, ' '));
        const timespec old[2] = {{atUtc("2020-01-01"), 0}, {atUtc("2020-01-01"), 0}};
        const timespec june[2] = {{atUtc("2024-06-01"), 0}, {atUtc("2024-06-01"), 0}};
        ::utimensat(AT_FDCWD, (data + "/a.txt").c_str(), old, 0);
        ::utimensat(AT_FDCWD, (data + "/big.txt").c_str(), june, 0);
    };
    const auto changed = [&] {
        std::string names;
        // Compares the start alone, since big.txt keeps its spaces after the replaced word. The
        // names come out in this order, which the expected strings follow.
        for (const char* file : {"a.txt", "big.txt", ".dot.txt", "sub/c.txt", ".hid/d.txt"})
            if (ReadBytes(data + "/" + file).starts_with("new"))
                names += std::string(names.empty() ? "" : " ") + file;
        return names;
    };
    // An option wins over the saved value, and an empty --min-size= lifts the saved limit. A saved
    // size that cannot be read, "lots", counts as no limit, whereas on the command line it is a
    // usage error. big.txt is one second older than the --older moment, so it is taken.
    struct Case {
        std::string settings;
        std::vector<std::string> arguments;
        std::string changed;
    } cases[] = {
        {"", {}, "a.txt big.txt sub/c.txt"},
        {"", {"--hidden"}, "a.txt big.txt .dot.txt sub/c.txt .hid/d.txt"},
        {"", {"--hidden", "--no-recursive"}, "a.txt big.txt .dot.txt"},
        {"", {"--min-size", "4K"}, "big.txt"},
        {"", {"--max-size=4095"}, "a.txt sub/c.txt"},
        {"", {"--newer", "2021-01-01"}, "big.txt sub/c.txt"},
        {"", {"--older", "2024-06-01T00:00:01"}, "a.txt big.txt"},
        {"MinSize=1K\nHidden=1\n", {}, "big.txt"},
        {"MinSize=1K\nHidden=1\n", {"--min-size="}, "a.txt big.txt .dot.txt sub/c.txt .hid/d.txt"},
        {"MinSize=1K\nHidden=1\n", {"--no-hidden", "--min-size", "0"}, "a.txt big.txt sub/c.txt"},
        {"MinSize=lots\n", {}, "a.txt big.txt sub/c.txt"},
    };
    ::setenv("TZ", "UTC", 1);
    for (const auto& c : cases) {
        reset();
        Settings("Edit1=" + data + "\nEdti2=*.txt\nCheckBox1=0\nCheckBox3=1\n" + c.settings);
        Result result = Run(c.arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(changed(), c.changed) << c.settings << " " << testing::PrintToString(c.arguments);
    }
    ::unsetenv("TZ");
}

// 2024-02-30 has the right form but names no day, as that February ends on the 29th; it is refused
// and not carried over into March.
TEST_F(CliFilesTest, MalformedSizeOrDateIsAUsageError) {
    const UsageCase cases[] = {
        {{"--min-size", "1T"}, "--min-size needs a size such as 500K or 2M, not '1T'"},
        {{"--max-size=-5"}, "--max-size needs a size such as 500K or 2M, not '-5'"},
        {{"--newer", "2024/05/01"},
         "--newer needs a date such as 2024-05-01 or 2024-05-01T12:00, not '2024/05/01'"},
        {{"--older", "2024-02-30"},
         "--older needs a date such as 2024-05-01 or 2024-05-01T12:00, not '2024-02-30'"},
        {{"--older"}, "option --older needs a value"},
        {{"--hidden=yes"}, "option --hidden takes no value"},
    };
    ExpectUsageErrors(cases);
}

// Backups in a folder of their own, from the settings or the option, which
// an empty value turns back to backups beside the files; the undo takes
// them away again.
TEST_F(CliFilesTest, BackupsInAFolderOfTheirOwn) {
    // Inside the folder being searched, so that a recursive run with mask * would come upon the
    // backups.
    const std::string backups = data + "/bak";
    Settings("Edit1=" + data + "\nEdti2=*\nCheckBox1=1\nCheckBox3=1\nBackupDir=" + backups + "\n");
    Result result = Run({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Contents(), "new new new");
    EXPECT_EQ(ReadBytes(backups + "/a.txt") + ReadBytes(backups + "/sub/c.txt"), "oldold");
    EXPECT_FALSE(test::Exists(data + "/a.bku"));
    // The backups are not input, though "*" takes their names.
    Rule(1, "new", "newer");
    result = Run({});
    ASSERT_EQ(result.status, 0) << result.err;
    // Still the content from before the first run: the second run, which found "new" in a.txt, did
    // not write over the earlier backup.
    EXPECT_EQ(ReadBytes(backups + "/a.txt"), "old");
    // Two runs were made, so two undos are needed to get from "newer" back to "old".
    result = Run({"--undo"});
    ASSERT_EQ(result.status, 0) << result.err;
    result = Run({"--undo"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Contents(), "old old old");
    // The undo removes the backup files but leaves the subfolder made for them.
    EXPECT_EQ(test::ListAll(backups), std::vector<std::string>{"sub"});

    Rule(1, "old", "new");
    result = Run({"--backup-dir=", "--no-recursive", "--mask", "a.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(data + "/a.bku"), "old");
    // Put back by hand, as the run above left "new", which the rule would not match.
    WriteBytes(data + "/a.txt", "old");
    // The option wins over the saved BackupDir, and the run makes the folder itself.
    result = Run({"--backup-dir", data + "/other", "--no-recursive", "--mask", "a.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(data + "/other/a.txt"), "old");
    EXPECT_EQ(test::ListAll(data + "/other"), std::vector<std::string>{"a.txt"});
}

} // namespace
} // namespace quillswap
