// The lock that runs and undos take on the undo folder, and the identity of
// the record an undo was asked for.
#include "undo/RunLock.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "undo/Undo.h"
#include "undo/UndoJournal.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Exercises the lock on the undo folder and the check that an undo works on the record it was
// asked for. The fixture's Lock and Run share one undo folder in a temporary directory. Where a
// call must be refused, a snapshot taken before it is compared with one after, to show that
// nothing changed. ModeOf uses lstat, so a link is judged itself and not its target, and it gives
// 0 for a path it cannot read.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class RecordTrustTest : public ::testing::Test {
protected:
    // Only the data folder is made here. The undo folder is left out so that tests can see who
    // creates it.
    RecordTrustTest() { ::mkdir(data.c_str(), 0755); }
    std::optional<RunLock> Lock(RunLock::Busy busy = RunLock::Busy::Refuse) {
        // The true lets Take create the undo folder. With false, a missing folder gives no lock
        // and stays missing.
        return RunLock::Take(undo, true, busy);
    }
    std::string Run() {
        RunOptions options{data, "*.txt", false, true};
        options.undoFolder = undo;
        test::RecordingReporter reporter;
        RunBatch(options, test::Rules({{"old", "new"}}), reporter);
        return reporter.events.back();
    }

    // Declared first because the paths below are built from it. undo ends in a slash, so file and
    // record names can be appended directly.
    test::TempDir dir;
    const std::string data = dir / "data";
    const std::string undo = dir / "undo/";
    const std::string lockFile = undo + RunLock::kFileName;
};

TEST_F(RecordTrustTest, TheLockIsRefusedWhileHeldAndTakenOnceReleased) {
    // With an empty umask, the modes 0700 and 0600 checked below can only come from the code that
    // creates the folder and the file. It is put back before the first assertion, which could
    // leave the test early.
    const mode_t umask = ::umask(0);
    std::optional<RunLock> first = Lock();
    ::umask(umask);
    ASSERT_TRUE(first);
    EXPECT_EQ(ModeOf(undo), 0700u);
    EXPECT_EQ(ModeOf(lockFile), 0600u);
    // The second attempt comes from the same process and is refused all the same.
    EXPECT_THROW_MSG(Lock(), ERunBusy,
                     "別の実行が " + undo + " を使っています。終わってからやり直してください");
    bool waited = false;
    first.reset();
    // The reset has released the lock, so even a caller willing to wait gets it at once and the
    // callback is not called.
    EXPECT_TRUE(RunLock::Take(undo, false, RunLock::Busy::Wait, [&] { waited = true; }));
    EXPECT_FALSE(waited) << "nobody held it";
}

TEST_F(RecordTrustTest, AnUndoFindsNoLockWithoutAnUndoFolder) {
    EXPECT_FALSE(RunLock::Take(undo, false, RunLock::Busy::Refuse));
    EXPECT_FALSE(test::Exists(undo));
}

TEST_F(RecordTrustTest, ALockFileOrUndoFolderNotOursAloneIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string message;
        bool needsRoot = false;
        bool lockFile = true; // the lock file is at fault, not the undo folder
    } cases[] = {
        {"a folder as the lock file", [&] { ASSERT_EQ(::mkdir(lockFile.c_str(), 0700), 0); },
         "元に戻す記録 " + lockFile + " は通常のファイルではありません"},
        {"a link as the lock file",
         [&] { ASSERT_EQ(::symlink((data + "/victim").c_str(), lockFile.c_str()), 0); },
         "元に戻す記録 " + lockFile + " はシンボリックリンクです"},
        {"a lock file writable by the group",
         [&] {
             WriteBytes(lockFile, "");
             ::chmod(lockFile.c_str(), 0660);
         },
         "元に戻す記録 " + lockFile + " は他のユーザーも書き込めます"},
        {"a lock file of another user",
         [&] {
             WriteBytes(lockFile, "");
             ::chmod(lockFile.c_str(), 0600);
             // Giving a file to another user takes root, so this case sets needsRoot and is passed
             // over otherwise.
             ASSERT_EQ(::chown(lockFile.c_str(), 1234, 1234), 0);
         },
         "元に戻す記録 " + lockFile + " は他のユーザーのものです", true},
        {"an undo folder writable by others", [&] { ::chmod(undo.c_str(), 0777); },
         "元に戻す記録 " + undo + " は他のユーザーも書き込めます", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        std::filesystem::remove_all(undo);
        ::mkdir(undo.c_str(), 0700);
        c.plant();
        // Taken after the fault is planted, so the comparison below covers the refused calls
        // alone.
        const std::string before = test::Snapshot(dir.path());
        EXPECT_THROW_MSG(Lock(), EUntrustedRecord, c.message);
        // A run in an undo folder that is not ours goes on and keeps no
        // record; one whose lock file is not ours would keep a record
        // without the lock, and stops before it begins.
        if (c.lockFile) {
            EXPECT_THROW_MSG(LockForRun(undo, RunLock::Busy::Refuse), EUntrustedRecord, c.message);
        } else {
            // No lock and no exception: the caller can tell this from a bad lock file, which
            // throws.
            EXPECT_FALSE(LockForRun(undo, RunLock::Busy::Refuse));
        }
        EXPECT_EQ(test::Snapshot(dir.path()), before);
    }
}

TEST_F(RecordTrustTest, AnUndoOfARecordReplacedMeanwhileUndoesNothing) {
    WriteBytes(data + "/a.txt", "old a");
    Run();
    const std::optional<UndoRecordInfo> asked = FindUndoRecord(undo);
    ASSERT_TRUE(asked);
    EXPECT_EQ(undo + asked->name + "/", CurrentRecordFolder(undo));

    WriteBytes(data + "/b.txt", "old b");
    // Holds "old" again, so the second run rewrites both files and its record differs from the
    // first in a.txt's old bytes.
    WriteBytes(data + "/a.txt", "old again");
    Run(); // another run's record takes its place
    const std::optional<UndoRecordInfo> replaced = FindUndoRecord(undo);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->name, asked->name);
    const std::string before = test::Snapshot(dir.path());
    // Asks by the first record's name while the second is the current one. The mismatch is found
    // before any file is touched.
    EXPECT_THROW_MSG(UndoLastRun(undo, asked->name), ERecordReplaced,
                     "元に戻す記録が別の実行で置き換えられました。何も元に戻していません");
    EXPECT_EQ(test::Snapshot(dir.path()), before);

    // With the current name the undo goes through, and a.txt returns to "old again", the bytes
    // from before the second run, not the first.
    EXPECT_EQ(UndoLastRun(undo, replaced->name).restored, 2u);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old again");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
}

} // namespace
} // namespace quillswap
