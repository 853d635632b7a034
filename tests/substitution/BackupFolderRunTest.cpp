// Runs that keep their backups in a folder of their own: the tree's paths
// there, the folder never taken as input, an older backup kept, links
// planted in it never followed, and the undo that finds them there.
#include "substitution/RunBatch.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "undo/Undo.h"
#include "undo/UndoJournal.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::Exists;
using test::ReadBytes;
using test::WriteBytes;

// data/ a.txt sub/b.txt, the backups in data/bak/ (inside the tree).
class BackupFolderRun : public ::testing::Test {
protected:
    // The folder data must exist before data/sub, since mkdir makes one level at a time. Neither
    // data/bak nor state/undo is made here, so a run starts without them and has to create what it
    // needs.
    BackupFolderRun() {
        ::mkdir((dir / "data").c_str(), 0755);
        ::mkdir((dir / "data/sub").c_str(), 0755);
        ::mkdir((dir / "state").c_str(), 0700);
        WriteBytes(dir / "data/a.txt", "old a");
        WriteBytes(dir / "data/sub/b.txt", "old b");
    }
    // The backup folder lies inside the searched tree, and the search is recursive with the mask
    // "*", so a backup would match as input if the run did not leave that folder out.
    RunOptions Options() const {
        RunOptions options{dir / "data", "*", true, true};
        options.recursive = true;
        options.backupFolder = dir / "data/bak";
        options.undoFolder = dir / "state/undo/";
        return options;
    }
    // Gives back the last reported event, which the tests compare with the summary line, so the
    // summary has to come after all other events. An exception from RunBatch passes through to the
    // caller.
    std::string Run(const RunOptions& options) {
        test::RecordingReporter reporter;
        RunBatch(options, test::Rules({{"old", "new"}}), reporter);
        return reporter.events.back();
    }

    test::TempDir dir;
};

TEST_F(BackupFolderRun, BackupsKeepTheTreesPathsAndAreNeverTaken) {
    EXPECT_EQ(Run(Options()), "summary " + SummaryText({2, 2}));
    EXPECT_EQ(ReadBytes(dir / "data/a.txt"), "new a");
    EXPECT_EQ(ReadBytes(dir / "data/sub/b.txt"), "new b");
    EXPECT_EQ(ReadBytes(dir / "data/bak/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(dir / "data/bak/sub/b.txt"), "old b");
    // The full listing also shows that no backup or leftover file lies beside the originals.
    EXPECT_EQ(test::ListAll(dir / "data"), (std::vector<std::string>{"a.txt", "bak", "sub"}));
    EXPECT_EQ(test::ListAll(dir / "data/sub"), std::vector<std::string>{"b.txt"});

    // Again: the mask "*" takes no backup, and each file keeps its older one.
    WriteBytes(dir / "data/a.txt", "old a again");
    WriteBytes(dir / "data/sub/b.txt", "old b again");
    // Had the two backups been taken as input, the first count would be above 2 and "old a" in
    // data/bak would have become "new a". The third count appears in this run, where both files
    // already have a backup.
    EXPECT_EQ(Run(Options()), "summary " + SummaryText({2, 2, 2}));
    EXPECT_EQ(ReadBytes(dir / "data/a.txt"), "new a again");
    EXPECT_EQ(ReadBytes(dir / "data/bak/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(dir / "data/bak/sub/b.txt"), "old b");
}

TEST_F(BackupFolderRun, ListedFilesKeepTheirFullPaths) {
    RunOptions options = Options();
    options.recursive = false;
    // Only the listed file is handled, so a.txt does not count and the summary is 1 and 1.
    options.files = std::vector<std::string>{dir / "data/sub/b.txt"};
    options.backupFolder = dir / "elsewhere";
    EXPECT_EQ(Run(options), "summary " + SummaryText({1, 1}));
    // The whole absolute path is repeated below the backup folder: for a test folder /tmp/x the
    // backup is /tmp/x/elsewhere/tmp/x/data/sub/b.txt.
    EXPECT_EQ(ReadBytes(dir / "elsewhere" + dir.path() + "/data/sub/b.txt"), "old b");
}

TEST_F(BackupFolderRun, ALinkPlantedInTheBackupFolderIsNeverFollowed) {
    test::TempDir elsewhere;
    ::mkdir((dir / "data/bak").c_str(), 0755);
    // The backup of sub/b.txt belongs at data/bak/sub/b.txt, so following this link would write
    // b.txt into the other folder. The run must throw instead, with the original still unchanged.
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (dir / "data/bak/sub").c_str()), 0);
    test::RecordingReporter reporter;
    EXPECT_THROW(RunBatch(Options(), test::Rules({{"old", "new"}}), reporter), EFCreateError);
    EXPECT_EQ(ReadBytes(dir / "data/sub/b.txt"), "old b");
    EXPECT_EQ(test::ListAll(elsewhere.path()), std::vector<std::string>{});
}

TEST_F(BackupFolderRun, UndoRestoresTheFilesAndRemovesTheirBackups) {
    Run(Options());
    const UndoOutcome outcome = UndoLastRun(dir / "state/undo/");
    EXPECT_EQ(outcome.restored, 2u);
    EXPECT_TRUE(outcome.leftAlone.empty());
    EXPECT_EQ(ReadBytes(dir / "data/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(dir / "data/sub/b.txt"), "old b");
    EXPECT_FALSE(Exists(dir / "data/bak/a.txt"));
    EXPECT_FALSE(Exists(dir / "data/bak/sub/b.txt"));
}

// With the record on another file system than the files, the old bytes are
// only in the backup: the undo reads them from the backup folder.
TEST_F(BackupFolderRun, UndoReadsOldBytesFromTheBackupFolder) {
    // mkdtemp overwrites the six X characters in this string, so record then holds the real folder
    // name.
    std::string record = "/dev/shm/quillswap-test-XXXXXX";
    struct stat shm {
    }, tmp{};
    // Differing st_dev values mean two file systems. mkdtemp stands last in the chain, so a skip
    // for either earlier reason leaves no folder behind.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || !::mkdtemp(record.data()))
        GTEST_SKIP() << "no second file system at /dev/shm";
    RunOptions options = Options();
    options.undoFolder = record + "/undo/";
    options.undoCopyLimit = 0;
    Run(options);
    // The undo must come before remove_all, because it reads its record from that folder.
    const UndoOutcome outcome = UndoLastRun(options.undoFolder);
    std::filesystem::remove_all(record);
    EXPECT_EQ(outcome.restored, 2u);
    EXPECT_TRUE(outcome.leftAlone.empty());
    EXPECT_EQ(ReadBytes(dir / "data/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(dir / "data/sub/b.txt"), "old b");
    EXPECT_FALSE(Exists(dir / "data/bak/a.txt"));
}

TEST(BackupFolderJournal, AnEntryNamesTheFolderOfItsBackup) {
    const JournalFolder files{"/d/", 1, 2, 3}, backups{"/b/", 1, 4, 3};
    UndoEntry entry;
    entry.name = "a.txt";
    entry.place = OldBytesPlace::Backup;
    entry.backup = "a.txt";
    // Counts the journal's folder lines from 0, so 1 means "/b/" while the file itself is in
    // "/d/".
    entry.backupFolder = 1;
    UndoEntry beyond = entry;
    beyond.index = 1;
    beyond.backupFolder = 2; // no such folder: the journal ends before it
    const std::optional<UndoJournal> journal =
        ParseJournal(JournalHeader(1) + JournalFolderLine(0, files) +
                     JournalFolderLine(1, backups) + JournalEntry(entry) + JournalEntry(beyond));
    ASSERT_TRUE(journal);
    // An entry that cannot be resolved costs only itself here: the journal still parses and keeps
    // the entry before it.
    ASSERT_EQ(journal->entries.size(), 1u);
    EXPECT_EQ(journal->entries[0].backupFolder, std::optional<std::size_t>(1));
    // Without a folder number the parsed field must stay empty, not turn into 0.
    entry.backupFolder.reset();
    EXPECT_FALSE(ParseJournal(JournalHeader(1) + JournalFolderLine(0, files) + JournalEntry(entry))
                     ->entries[0]
                     .backupFolder);
}

} // namespace
} // namespace quillswap
