// quillswap-cli --undo and --no-undo, on temporary folders.
#include "CliFixture.h"
#include "TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Runs the command-line program on temporary folders and checks what its user sees: exit status,
// both output streams and the bytes left on disk. A test first makes runs that leave records in
// the state folder, then calls --undo or --history on that same state, so the order of calls
// within a test matters. Status 0 stands for a complete undo, 1 for one that left files alone, and
// 2 for nothing to undo or wrong usage.
class CliUndoTest : public test::CliFixture {
protected:
    // Both files hold "old", so one run over *.txt rewrites exactly two files. The counts in the
    // expected messages depend on that.
    void SetUp() override {
        Rule(1, "old", "new");
        WriteBytes(data + "/a.txt", "old a");
        WriteBytes(data + "/b.txt", "old b");
    }
    // Each call in a test shares the fixture's state folder, which is how a later --undo finds the
    // record of an earlier run.
    test::Output Run(std::vector<std::string> arguments) {
        return CliWithState(std::move(arguments));
    }
    // Returns a fresh vector, so a test can append options to its own copy. With --backup a run
    // also leaves a .bku file beside each file it rewrites.
    std::vector<std::string> RunArguments() const {
        return {"--folder", data, "--mask", "*.txt", "--backup"};
    }
};

TEST_F(CliUndoTest, UndoesTheLastRun) {
    ASSERT_EQ(Run(RunArguments()).status, 0);
    ASSERT_EQ(ReadBytes(data + "/a.txt"), "new a");

    test::Output result = Run({"--undo"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "2個のファイルを元に戻しました\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    // The listing is exact, so it also shows that the undo removed the .bku files the run had
    // made.
    EXPECT_EQ(test::ListAll(data), (std::vector<std::string>{"a.txt", "b.txt"}));

    // Nothing left to undo.
    result = Run({"--undo"});
    // A complete undo uses up its record. Finding none is status 2 with nothing on standard
    // output, unlike status 1, where a record was found but some file was left alone.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quillswap-cli: 元に戻せる実行の記録がありません\n");
}

TEST_F(CliUndoTest, AnUndoFromAnotherFolderFindsTheFilesAndBackupsOfARelativeRun) {
    // The three arguments after the script become $0, $1 and $2, so the paths need no quoting
    // inside it. The program starts within the data folder and is given only "." for it. The later
    // undo does not make that cd, so a record that held just the relative name would not lead back
    // to the files.
    const test::Output run = test::RunCapturing(
        {"/bin/sh", "-c",
         "cd \"$0\" && exec \"$1\" --state \"$2\" --folder . --mask '*.txt' --backup", data,
         QUILLSWAP_CLI, state},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(ReadBytes(data + "/a.txt"), "new a");
    // Shows that the backup existed, so that its absence from the last listing means the undo
    // removed it.
    ASSERT_TRUE(test::Exists(data + "/a.bku"));
    const test::Output result = Run({"--undo"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(test::ListAll(data), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(CliUndoTest, AFolderAwayForAMomentKeepsTheRecordForTheNextUndo) {
    ASSERT_EQ(Run(RunArguments()).status, 0);
    // As an unmounted drive or a share that is down: the folder is not there.
    ASSERT_EQ(::rename(data.c_str(), (data + ".away").c_str()), 0);
    test::Output result = Run({"--undo"});
    // The record was found but neither file could be reached, hence status 1 with a count of 0.
    // Such a failure must not use up the record, or the second undo below would have nothing to
    // work from.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "0個のファイルを元に戻しました\n");
    EXPECT_NE(result.err.find(data + "/a.txt: left alone: "), std::string::npos) << result.err;
    ASSERT_EQ(::rename((data + ".away").c_str(), data.c_str()), 0);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new a");

    result = Run({"--undo"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
    EXPECT_EQ(test::ListAll(data), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(CliUndoTest, FilesLeftAloneAreListedAndTheStatusIsOne) {
    ASSERT_EQ(Run(RunArguments()).status, 0);
    // The undo compares each file with what the run wrote. This edit makes b.txt differ, so it is
    // kept rather than overwritten, while a.txt is still restored and counted.
    WriteBytes(data + "/b.txt", "edited");

    const test::Output result = Run({"--undo"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "1個のファイルを元に戻しました\n");
    EXPECT_EQ(result.err, data + "/b.txt: left alone: 実行の後で変更されています\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "edited");
}

TEST_F(CliUndoTest, ARestoreThatFailsKeepsTheRecordForTheNextUndo) {
    // A folder that can be made read-only and writable again: its own tmpfs
    // for root, else its permission bits.
    const std::string folder = dir / "mounted";
    test::TmpfsMount mount(folder, "size=4m");
    // Returns true only if the change took effect. On the tmpfs it remounts with or without
    // MS_RDONLY. Otherwise it changes the mode, and refuses for root, whom permission bits do not
    // stop from writing.
    auto seal = [&](bool sealed) {
        if (mount.mounted())
            return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | (sealed ? MS_RDONLY : 0),
                           "size=4m") == 0;
        return ::geteuid() != 0 && ::chmod(folder.c_str(), sealed ? 0555 : 0755) == 0;
    };
    // Unsealing a folder that is still writable serves as a probe: it fails when neither way
    // works, as for root without a mount.
    if (!seal(false))
        GTEST_SKIP() << "cannot make a folder unwritable here";
    WriteBytes(folder + "/a.txt", "old a");
    ASSERT_EQ(Run({"--folder", folder, "--mask", "*.txt", "--backup"}).status, 0);
    ASSERT_TRUE(seal(true));
    test::Output result = Run({"--undo"});
    // Unsealed before the checks, so that a failed one does not leave the folder read-only for the
    // cleanup.
    ASSERT_TRUE(seal(false));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "0個のファイルを元に戻しました\n");
    EXPECT_NE(result.err.find(folder + "/a.txt: left alone: ファイル "), std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(folder + "/a.txt"), "new a");

    result = Run({"--undo"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(folder + "/a.txt"), "old a");
    EXPECT_EQ(test::ListAll(folder), std::vector<std::string>{"a.txt"});
}

TEST_F(CliUndoTest, NoUndoKeepsNoRecord) {
    ASSERT_EQ(Run(RunArguments()).status, 0);
    // Only a.txt holds "old" again. b.txt still reads "new b", so the --no-undo run has nothing to
    // replace there and it keeps the first run's bytes.
    WriteBytes(data + "/a.txt", "old a2");
    std::vector<std::string> arguments = RunArguments();
    arguments.push_back("--no-undo");
    ASSERT_EQ(Run(arguments).status, 0);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new a2");
    // The state folder is not touched: the record of the run before stays,
    // and undoes only the files that still hold what that run wrote.
    const test::Output result = Run({"--undo"});
    // The first run wrote "new a" but a.txt now holds "new a2", so it is left alone and the status
    // is 1. b.txt is unchanged since that run and goes back.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, data + "/a.txt: left alone: 実行の後で変更されています\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new a2");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
}

// The lines of --history, each cut at its tabs, without the time.
std::vector<std::vector<std::string>> HistoryLines(const std::string& out) {
    std::vector<std::vector<std::string>> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        std::vector<std::string> fields;
        // The bound is inclusive so that the last field, which ends at the newline, is taken too.
        // For "t\tx\n" the newline is at 3: the first pass cuts "t" and sets from to 2, the second
        // cuts "x" and sets from to 4, which ends the loop.
        for (std::size_t from = at; from <= end;) {
            const std::size_t tab = std::min(out.find('\t', from), end);
            fields.push_back(out.substr(from, tab - from));
            from = tab + 1;
        }
        // Ten characters of date, a space and eight of time make 19. The field is then dropped
        // because its value differs from one test run to the next.
        EXPECT_EQ(fields[0].size(), 19u) << "a time as 2024/05/01 12:34:56: " << fields[0];
        fields.erase(fields.begin());
        lines.push_back(std::move(fields));
        at = end + 1;
    }
    return lines;
}

// Five runs over two folders, a file edited between them: each undo steps
// back one run, and leaves the edited file alone each time it comes to it.
TEST_F(CliUndoTest, EachUndoStepsBackOneRunOverTwoFolders) {
    const std::string other = dir / "other";
    ::mkdir(other.c_str(), 0755);
    WriteBytes(data + "/a.txt", "v0 a");
    WriteBytes(data + "/b.txt", "v0 b");
    WriteBytes(other + "/c.txt", "v0 c");
    // Each rule raises the digit by one, so a file's digit tells how many runs have rewritten it:
    // a.txt ends at 3, b.txt and c.txt at 2.
    const struct {
        std::string folder, mask, rule;
    } runs[] = {{data, "*.txt", "s/0/1/"},
                {other, "*.txt", "s/0/1/"},
                {data, "*.txt", "s/1/2/"},
                {other, "*.txt", "s/1/2/"},
                {data, "a.txt", "s/2/3/"}};
    for (const auto& run : runs)
        ASSERT_EQ(Run({"--folder", run.folder, "--mask", run.mask, "-e", run.rule}).status, 0);
    // Runs one and three both rewrote b.txt, so the undo of each will meet this edit.
    WriteBytes(data + "/b.txt", "edited b");

    test::Output history = Run({"--history"});
    EXPECT_EQ(history.status, 0) << history.err;
    using Line = std::vector<std::string>;
    // Newest first. The run listed on top had the mask a.txt, so it counts one file where the
    // other runs over that folder count two.
    EXPECT_EQ(HistoryLines(history.out), (std::vector<Line>{{"1個のファイル", data + "/"},
                                                            {"1個のファイル", other + "/"},
                                                            {"2個のファイル", data + "/"},
                                                            {"1個のファイル", other + "/"},
                                                            {"2個のファイル", data + "/"}}));

    // What each undo in turn should report and leave behind, from the fifth run back to the first.
    // The third and the last reach b.txt and so give status 1, though they still restore a.txt.
    const struct {
        int status;
        std::string out, err, a, c;
    } undos[] = {
        {0, "1個のファイルを元に戻しました\n", "", "v2 a", "v2 c"},
        {0, "1個のファイルを元に戻しました\n", "", "v2 a", "v1 c"},
        {1, "1個のファイルを元に戻しました\n",
         data + "/b.txt: left alone: 実行の後で変更されています\n", "v1 a", "v1 c"},
        {0, "1個のファイルを元に戻しました\n", "", "v1 a", "v0 c"},
        {1, "1個のファイルを元に戻しました\n",
         data + "/b.txt: left alone: 実行の後で変更されています\n", "v0 a", "v0 c"},
    };
    std::size_t kept = std::size(runs);
    for (const auto& undo : undos) {
        SCOPED_TRACE(kept);
        const test::Output result = Run({"--undo"});
        EXPECT_EQ(result.status, undo.status);
        EXPECT_EQ(result.out, undo.out);
        EXPECT_EQ(result.err, undo.err);
        EXPECT_EQ(ReadBytes(data + "/a.txt"), undo.a);
        EXPECT_EQ(ReadBytes(other + "/c.txt"), undo.c);
        EXPECT_EQ(ReadBytes(data + "/b.txt"), "edited b");
        // The count falls by one even after an undo with status 1: a file edited since does not
        // hold its record back, or the next undo would meet the same run again. The macro
        // evaluates --kept once, so it goes from 5 to 0 over the loop.
        EXPECT_EQ(HistoryLines(Run({"--history"}).out).size(), --kept);
    }
    const test::Output none = Run({"--undo"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "quillswap-cli: 元に戻せる実行の記録がありません\n");
    EXPECT_EQ(test::ListAll(state + "/undo"), std::vector<std::string>{".lock"});
}

// An undo never steps past a run it could not finish: the next undo tries
// that run again, and the run before it, which rewrote the same file
// earlier, waits behind it.
TEST_F(CliUndoTest, AnUndoThatCannotFinishIsTriedAgainBeforeTheRunBeforeIt) {
    WriteBytes(data + "/a.txt", "v0 a");
    ASSERT_EQ(Run({"--folder", data, "--mask", "a.txt", "-e", "s/0/1/"}).status, 0);
    ASSERT_EQ(Run({"--folder", data, "--mask", "a.txt", "-e", "s/1/2/"}).status, 0);
    ASSERT_EQ(::rename(data.c_str(), (data + ".away").c_str()), 0);
    test::Output result = Run({"--undo"});
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(::rename((data + ".away").c_str(), data.c_str()), 0);
    // Both records are still there: the failed undo neither used up its own nor went on to the
    // older one.
    EXPECT_EQ(HistoryLines(Run({"--history"}).out).size(), 2u);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "v2 a");
    for (const char* expected : {"v1 a", "v0 a"}) {
        result = Run({"--undo"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadBytes(data + "/a.txt"), expected);
    }
}

// UndoDepth in the settings: the records of the runs past it go, the
// oldest first.
TEST_F(CliUndoTest, TheRecordsOfTheLastUndoDepthRunsAreKept) {
    // With no setting, 12 runs leave 10 records. A depth of 0 does not turn records off: 11 runs
    // leave 10 as well.
    const struct {
        const char* settings;
        int runs;
        std::size_t kept;
    } cases[] = {
        {"UndoDepth=3\n", 5, 3},
        {"UndoDepth=1\n", 3, 1},
        {"", 12, 10},
        {"UndoDepth=0\n", 11, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // Clears what the case before left, so that each count starts from no records.
        std::filesystem::remove_all(state + "/undo");
        Settings(c.settings);
        WriteBytes(data + "/n.txt", "0");
        // Run n turns the whole content n into n + 1, so each run changes the file and has
        // something to record. The anchors keep the rule for 1 from matching inside 10.
        for (int n = 0; n < c.runs; ++n)
            ASSERT_EQ(Run({"--folder", data, "--mask", "n.txt", "-e",
                           "s/^" + std::to_string(n) + "$/" + std::to_string(n + 1) + "/"})
                          .status,
                      0);
        EXPECT_EQ(HistoryLines(Run({"--history"}).out).size(), c.kept);
        std::size_t records = 0;
        // Counts the records on disk as well, since a shorter history alone would not show that
        // the old ones were removed.
        for (const std::string& name : test::ListAll(state + "/undo"))
            records += name.starts_with(".record-");
        EXPECT_EQ(records, c.kept);
        // The newest first, down to the oldest kept.
        for (std::size_t i = 0; i < c.kept; ++i) {
            EXPECT_EQ(Run({"--undo"}).status, 0);
            // With 5 runs and 3 kept, the file goes from 5 to 4, 3 and 2. The next undo finds no
            // record, so the first two runs can no longer be undone.
            EXPECT_EQ(ReadBytes(data + "/n.txt"), std::to_string(c.runs - 1 - i));
        }
        EXPECT_EQ(Run({"--undo"}).status, 2);
    }
}

TEST_F(CliUndoTest, UsageErrors) {
    const std::vector<std::string> cases[] = {
        {"--undo", "--folder", "x"},
        {"--undo", "--no-undo"},
        {"--undo", "--backup"},
        {"--undo=1"},
        {"--no-undo=1"},
        {"--history", "--undo"},
        {"--history", "--folder", "x"},
        {"--history=1"},
    };
    for (const auto& arguments : cases) {
        const test::Output result = Run(arguments);
        EXPECT_EQ(result.status, 2) << arguments[0];
        // Status 2 is also what an undo with no record gives, so the hint is what shows that the
        // arguments were refused.
        EXPECT_NE(result.err.find("Try 'quillswap-cli --help'"), std::string::npos);
    }
    // Called without Run, which would pass the fixture's own state folder. A state folder that
    // does not exist gives status 1 and its own message.
    const test::Output missing =
        test::RunCapturing({QUILLSWAP_CLI, "--state", dir / "none", "--undo"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "quillswap-cli: 状態フォルダ " + dir / "none/" + " が見つかりません\n");
}

} // namespace
} // namespace quillswap
