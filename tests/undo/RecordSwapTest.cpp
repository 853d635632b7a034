// A state folder swapped for a link while a run or an undo works: the record
// goes on in the undo folder that was checked, held open, and nothing is made
// or read in the folders the link leads to. The files are on a file system
// of their own, so that their old bytes are copied into the record.
#include "undo/Undo.h"

#include "TestSupport.h"
#include "platform/Files.h"
#include "undo/RunLock.h"
#include "undo/UndoJournal.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class RecordSwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mount_.mounted())
            GTEST_SKIP() << "needs root to mount a tmpfs";
        for (const std::string& folder : {state, elsewhere, elsewhere + "/undo", victim})
            ::mkdir(folder.c_str(), 0700);
        WriteBytes(victim + "/keep", "keep");
        WriteBytes(data + "/a.txt", "old a");
        WriteBytes(data + "/b.txt", "old b");
    }
    void TearDown() override {
        TestHooks() = {};
        SwapBack();
    }

    // The record folder of the state folder's undo folder (there is one).
    std::string RecordName() const {
        for (const std::string& name : test::ListAll(state + "/undo"))
            if (name.starts_with(kRecordPrefix))
                return name;
        return {};
    }
    // What another user who can write the state folder's parent does: the
    // state folder moves away and a link takes its place, to a folder of
    // theirs.
    void Swap() {
        ASSERT_EQ(::rename(state.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(elsewhere.c_str(), state.c_str()), 0);
    }
    void SwapBack() {
        struct stat info {};
        if (::lstat(moved.c_str(), &info) != 0)
            return;
        ::unlink(state.c_str());
        ::rename(moved.c_str(), state.c_str());
    }
    // Runs "old" to "new!" over the data folder, one file at a time.
    void Run() {
        RunOptions options{data, "*.txt", false, true};
        options.undoFolder = undo;
        options.threads = 1;
        test::RecordingReporter reporter;
        RunBatch(options, test::Rules({{"old", "new!"}}), reporter);
    }

    test::TempDir dir;
    const std::string data = dir / "data";
    test::TmpfsMount mount_{data, "size=8m"};
    const std::string state = dir / "state";
    const std::string undo = state + "/undo/";
    const std::string moved = dir / "state.moved";
    const std::string elsewhere = dir / "elsewhere";
    const std::string victim = dir / "victim";
};

// Once the first file is staged, the link leads to a folder whose record
// folder of the same name is a link to the victim: the old bytes of the next
// file, copied by path, would land there, root's and holding another user's
// bytes.
TEST_F(RecordSwapTest, ARunGoesOnInTheUndoFolderItChecked) {
    const std::string outside = test::Snapshot(victim);
    bool swapped = false;
    TestHooks().beforeRename = [&](const std::string&) {
        if (std::exchange(swapped, true))
            return;
        const std::string name = RecordName();
        ASSERT_FALSE(name.empty());
        ASSERT_EQ(::symlink(victim.c_str(), (elsewhere + "/undo/" + name).c_str()), 0);
        Swap();
    };
    Run();
    TestHooks() = {};
    ASSERT_TRUE(swapped);
    ::unlink((elsewhere + "/undo/" + RecordName()).c_str());
    SwapBack();
    EXPECT_EQ(test::Snapshot(victim), outside);
    EXPECT_EQ(test::ListAll(elsewhere), std::vector<std::string>{"undo"});
    EXPECT_TRUE(test::ListAll(elsewhere + "/undo").empty());
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "new! b");

    // The record holds both files.
    const UndoOutcome outcome = UndoLastRun(undo);
    EXPECT_EQ(outcome.restored, 2u);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
}

// While the undo works, the link leads to a record folder of the same name
// whose copy of b.txt's old bytes is another user's, of the same size and
// time: the undo reads the record it checked.
TEST_F(RecordSwapTest, AnUndoReadsTheRecordItChecked) {
    Run();
    const std::string name = RecordName();
    ASSERT_FALSE(name.empty());
    const std::string planted = elsewhere + "/undo/" + name;
    ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
    for (const std::string& file : test::ListAll(undo + name)) {
        const std::string from = undo + name + "/" + file;
        std::filesystem::copy_file(from, planted + "/" + file);
        if (file.starts_with("copy-")) {
            WriteBytes(planted + "/" + file, std::string(ReadBytes(from).size(), 'X'));
            struct stat info {};
            ASSERT_EQ(::stat(from.c_str(), &info), 0);
            const timespec times[2] = {info.st_atim, info.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, (planted + "/" + file).c_str(), times, 0), 0);
        }
    }
    bool swapped = false;
    TestHooks().beforeRename = [&](const std::string&) {
        if (!std::exchange(swapped, true))
            Swap();
    };
    const UndoOutcome outcome = UndoLastRun(undo);
    TestHooks() = {};
    ASSERT_TRUE(swapped);
    SwapBack();
    EXPECT_EQ(outcome.restored, 2u);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
    EXPECT_FALSE(FindUndoRecord(undo)) << "the record undone is the one removed";
}

// Swapped between the lock and the run, or between the lock and the undo:
// the run keeps its record in the undo folder it locked, and the undo
// undoes that folder's record, never one the link leads to.
TEST_F(RecordSwapTest, TheFolderLockedIsTheFolderUsed) {
    // A record of the same user's, a run of theirs over the data folder
    // kept elsewhere, which the link leads to.
    RunOptions elsewhereRun{data, "*.txt", false, true};
    elsewhereRun.undoFolder = elsewhere + "/undo/";
    elsewhereRun.threads = 1;
    test::RecordingReporter quiet;
    WriteBytes(data + "/c.txt", "old c");
    RunBatch(elsewhereRun, test::Rules({{"old", "new!"}}), quiet);
    ::unlink((data + "/c.txt").c_str());
    WriteBytes(data + "/a.txt", "old a");
    WriteBytes(data + "/b.txt", "old b");
    const std::string elsewhereBefore = test::Snapshot(elsewhere);

    {
        const std::optional<RunLock> lock = LockForRun(undo, RunLock::Busy::Refuse);
        ASSERT_TRUE(lock);
        Swap();
        RunOptions options{data, "*.txt", false, true};
        options.undoFolder = undo;
        options.undoFolderFd = lock->folder();
        options.threads = 1;
        test::RecordingReporter reporter;
        RunBatch(options, test::Rules({{"old", "new!"}}), reporter);
        SwapBack();
        EXPECT_EQ(reporter.events.back(),
                  "summary 2個のファイルを置換しました（うち変更あり 2 個）");
    }
    EXPECT_EQ(test::Snapshot(elsewhere), elsewhereBefore);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new! a");
    ASSERT_TRUE(FindUndoRecord(undo));
    EXPECT_EQ(FindUndoRecord(undo)->files, 2u);

    {
        const std::optional<RunLock> lock = RunLock::Take(undo, false, RunLock::Busy::Refuse);
        ASSERT_TRUE(lock);
        Swap();
        const UndoOutcome outcome = UndoLastRun(undo, {}, lock->folder());
        SwapBack();
        EXPECT_EQ(outcome.restored, 2u);
    }
    EXPECT_EQ(test::Snapshot(elsewhere), elsewhereBefore);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
    EXPECT_FALSE(FindUndoRecord(undo));
}

} // namespace
} // namespace quillswap
