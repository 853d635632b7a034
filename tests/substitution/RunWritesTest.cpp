// What a run writes: only the files whose bytes change, in groups whose
// renames come after the undo record holds them, with their times kept on
// request.
#include "substitution/RunBatch.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "undo/Undo.h"
#include "undo/UndoJournal.h"
#include "undo/UndoRecord.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace quillswap {
namespace {

using test::Exists;
using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

bool SameTimes(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class RunWritesTest : public ::testing::Test {
protected:
    RunWritesTest() {
        ::mkdir(data.c_str(), 0755);
        ::mkdir(state.c_str(), 0755);
    }
    RunOptions Options(bool backup) {
        RunOptions options{data, "*.txt", backup, true};
        options.undoFolder = undo;
        return options;
    }
    std::string Run(const RunOptions& options,
                    const RuleSet& rules = Rules({{"old", "new"}, {"same", "same"}})) {
        test::RecordingReporter reporter;
        RunBatch(options, rules, reporter);
        return reporter.events.back();
    }

    test::TempDir dir;
    const std::string data = dir / "data";
    const std::string state = dir / "state";
    const std::string undo = state + "/undo/";
};

// A file that no rule changes keeps everything it has: its inode, its
// times, its other names and attributes; it gets no backup and no entry in
// the record, but it is counted as taken.
TEST_F(RunWritesTest, FilesTheRulesLeaveAsTheyAreAreNotWritten) {
    for (bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "with backups" : "without backups");
        std::filesystem::remove_all(data);
        std::filesystem::remove_all(state);
        ::mkdir(data.c_str(), 0755);
        ::mkdir(state.c_str(), 0755);
        WriteBytes(data + "/changed.txt", "old");
        WriteBytes(data + "/no-match.txt", "nothing");
        WriteBytes(data + "/same.txt", "same"); // matched, replaced by itself
        WriteBytes(data + "/empty.txt", "");
        ASSERT_EQ(::link((data + "/same.txt").c_str(), (dir / "other-name").c_str()), 0);
        // Write-protected, but never written: no backup is needed for it.
        ::chmod((data + "/no-match.txt").c_str(), 0444);
        const bool xattr = ::setxattr((data + "/same.txt").c_str(), "user.kept", "1", 1, 0) == 0;
        const std::vector<std::string> unchanged = {"no-match.txt", "same.txt", "empty.txt"};
        std::vector<struct stat> before;
        for (const std::string& name : unchanged)
            before.push_back(StatOf(data + "/" + name));
        ::usleep(20'000); // so that a rewrite would show in the times

        EXPECT_EQ(Run(Options(backup)), "summary 4個のファイルを置換しました（うち変更あり 1 個）");

        for (std::size_t k = 0; k < unchanged.size(); ++k) {
            const struct stat now = StatOf(data + "/" + unchanged[k]);
            EXPECT_EQ(now.st_ino, before[k].st_ino) << unchanged[k];
            EXPECT_EQ(now.st_nlink, before[k].st_nlink) << unchanged[k];
            EXPECT_TRUE(SameTimes(now.st_mtim, before[k].st_mtim)) << unchanged[k];
            EXPECT_TRUE(SameTimes(now.st_ctim, before[k].st_ctim)) << unchanged[k];
        }
        if (xattr) {
            char value[4] = {};
            EXPECT_EQ(::getxattr((data + "/same.txt").c_str(), "user.kept", value, sizeof value),
                      1);
        }
        EXPECT_EQ(ReadBytes(data + "/changed.txt"), "new");
        const std::vector<std::string> expected =
            backup
                ? std::vector<std::string>{"changed.bku", "changed.txt", "empty.txt",
                                           "no-match.txt", "same.txt"}
                : std::vector<std::string>{"changed.txt", "empty.txt", "no-match.txt", "same.txt"};
        EXPECT_EQ(test::ListAll(data), expected);
        const std::optional<UndoRecordInfo> info = FindUndoRecord(undo);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->files, 1u);
        ::unlink((dir / "other-name").c_str());
    }
}

// A run, a cancelled one or a failed one, that rewrites no file leaves the
// record of the run before in place and says so.
TEST_F(RunWritesTest, ARunThatRewritesNothingKeepsTheRecordBefore) {
    WriteBytes(data + "/a.txt", "old a");
    WriteBytes(data + "/b.txt", "b");
    Run(Options(true));
    const std::string record = CurrentRecordFolder(undo);
    ASSERT_FALSE(record.empty());
    const std::string kept = std::string("（うち変更あり 0 個）") + kRecordKeptText;

    // Nothing left to change.
    EXPECT_EQ(Run(Options(true)), "summary 2個のファイルを置換しました" + kept);
    EXPECT_EQ(CurrentRecordFolder(undo), record);
    EXPECT_FALSE(Exists(data + "/b.bku"));

    // Cancelled before its first file.
    RunOptions cancelled = Options(true);
    cancelled.cancel = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(Run(cancelled), "summary 0個のファイルを置換しました（うち変更あり 0 個）"
                              "（キャンセル: 残り 2 個）" +
                                  std::string(kRecordKeptText));
    EXPECT_EQ(CurrentRecordFolder(undo), record);

    // Failed at its only changed file.
    WriteBytes(data + "/b.txt", "old b");
    ::chmod((data + "/b.txt").c_str(), 0444);
    EXPECT_THROW(Run(Options(false)), EFCreateError);
    EXPECT_EQ(CurrentRecordFolder(undo), record);

    ::chmod((data + "/b.txt").c_str(), 0644);
    const UndoOutcome outcome = UndoLastRun(undo);
    EXPECT_EQ(outcome.restored, 1u);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
}

// Files go in place in groups; a failure in the middle of one leaves the
// files before it replaced and recorded, and it and those after it as they
// were, with no backup, temporary or entry of theirs left behind.
TEST_F(RunWritesTest, AFailureInAGroupStopsTheRunAtThatFile) {
    const std::size_t count = 400, failing = 300; // past the first group of renames
    auto name = [](std::size_t i) {
        std::string n = std::to_string(i);
        return "f" + std::string(3 - n.size(), '0') + n + ".txt";
    };
    for (std::size_t i = 0; i < count; ++i)
        WriteBytes(data + "/" + name(i), "old " + std::to_string(i));
    // Write-protected: a run without backups stops at it.
    ::chmod((data + "/" + name(failing)).c_str(), 0444);

    EXPECT_THROW(Run(Options(false)), EFCreateError);

    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(ReadBytes(data + "/" + name(i)),
                  (i < failing ? "new " : "old ") + std::to_string(i))
            << name(i);
    EXPECT_EQ(test::ListAll(data).size(), count) << "no temporary is left";
    const std::optional<UndoRecordInfo> info = FindUndoRecord(undo);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->files, failing);

    const UndoOutcome outcome = UndoLastRun(undo);
    EXPECT_EQ(outcome.restored, failing);
    EXPECT_TRUE(outcome.leftAlone.empty());
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(ReadBytes(data + "/" + name(i)), "old " + std::to_string(i)) << name(i);
}

TEST_F(RunWritesTest, TheModificationTimeIsKeptOnRequest) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        const std::string path = data + "/a.txt";
        WriteBytes(path, "old");
        const timespec past[2] = {{1'000'000'000, 123'456'789}, {1'000'000'000, 123'456'789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        RunOptions options = Options(false);
        options.keepModified = keep;
        Run(options);
        EXPECT_EQ(ReadBytes(path), "new");
        EXPECT_EQ(SameTimes(StatOf(path).st_mtim, past[1]), keep);
    }
}

} // namespace
} // namespace quillswap
