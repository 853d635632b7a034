// A run keeps its undo record; the undo gives every file its old bytes, mode
// and name back, and leaves alone whatever the user changed since.
#include "undo/Undo.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "platform/FileReplacement.h"
#include "undo/UndoJournal.h"

#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillswap {
namespace {

using test::Exists;
using test::ReadBytes;
using test::WriteBytes;

struct Entry {
    std::string bytes;
    mode_t mode;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// Every name of the folder, hidden ones included, with its bytes and mode.
Snapshot Take(const std::string& folder) {
    Snapshot snapshot;
    for (const std::string& name : test::ListAll(folder)) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        ::lstat(path.c_str(), &info);
        std::string bytes = S_ISREG(info.st_mode) ? ReadBytes(path)
                            : S_ISLNK(info.st_mode)
                                ? "link to " + std::filesystem::read_symlink(path).string()
                                : "folder";
        snapshot[name] = {bytes, info.st_mode & 07777};
    }
    return snapshot;
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class UndoTest : public ::testing::Test {
protected:
    UndoTest() {
        ::mkdir(data.c_str(), 0755);
        ::mkdir(state.c_str(), 0755);
    }

    RunOptions Options(bool backup, const std::string& mask = "*") {
        RunOptions options{data, mask, backup, true};
        options.undoFolder = undo;
        return options;
    }
    std::string Run(const RunOptions& options,
                    const RuleSet& rules = test::Rules({{"old", "new!"}})) {
        test::RecordingReporter reporter;
        RunBatch(options, rules, reporter);
        return reporter.events.back();
    }
    // A fresh data folder holding a.txt and b.txt, "old a" and "old b".
    void FreshData() {
        std::filesystem::remove_all(data);
        ::mkdir(data.c_str(), 0755);
        WriteBytes(data + "/a.txt", "old a");
        WriteBytes(data + "/b.txt", "old b");
    }
    // The files in the current record's folder.
    std::vector<std::string> RecordFiles() const {
        const std::string record = CurrentRecordFolder(undo);
        return record.empty() ? std::vector<std::string>{} : test::ListAll(record);
    }

    test::TempDir dir;
    const std::string data = dir / "data";
    const std::string state = dir / "state";
    const std::string undo = state + "/undo/";
};

TEST_F(UndoTest, RunThenUndoGivesBackEveryByteModeAndName) {
    struct Case {
        const char* name;
        bool backup;
        bool backupTaken; // a.bku is there before the run
    } cases[] = {{"no backups", false, false},
                 {"backups", true, false},
                 {"a backup name already taken", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data);
        std::filesystem::remove_all(state);
        ::mkdir(data.c_str(), 0755);
        ::mkdir(state.c_str(), 0755);
        WriteBytes(data + "/a.txt", "old a\r\nold");
        WriteBytes(data + "/名前 2.txt", std::string("\xFF\x00old", 5));
        WriteBytes(data + "/x.md", "old md");
        WriteBytes(data + "/x.txt", "no match");
        WriteBytes(data + "/empty.txt", "");
        ::chmod((data + "/a.txt").c_str(), 0640);
        ::chmod((data + "/x.md").c_str(), 0751);
        if (c.backup) // a write-protected file is rewritten only with its backup
            ::chmod((data + "/x.txt").c_str(), 0444);
        if (c.backupTaken)
            WriteBytes(data + "/a.bku", "an older backup");
        const Snapshot before = Take(data);
        const ino_t aInode = InodeOf(data + "/a.txt");

        RunOptions options = Options(c.backup);
        options.encoding = "bytes";
        EXPECT_EQ(Run(options), "summary " + SummaryText({5, 3, c.backupTaken ? 1u : 0u}));
        ASSERT_EQ(ReadBytes(data + "/a.txt"), "new! a\r\nnew!");
        // The old bytes are the old inode, not a copy.
        bool linked = false;
        for (const std::string& name : RecordFiles())
            linked = linked || InodeOf(CurrentRecordFolder(undo) + name) == aInode;
        EXPECT_TRUE(linked);
        // x.txt and empty.txt keep their bytes: they are not rewritten.
        const std::optional<UndoRecordInfo> info = FindUndoRecord(undo);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->files, 3u);
        EXPECT_LE(std::abs(std::time(nullptr) - info->time), 60);

        const UndoOutcome outcome = UndoLastRun(undo);
        EXPECT_EQ(outcome.restored, 3u);
        EXPECT_TRUE(outcome.leftAlone.empty());
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(Take(data), before);
        EXPECT_FALSE(FindUndoRecord(undo));
        EXPECT_EQ(test::ListAll(undo), std::vector<std::string>{});
        EXPECT_THROW_MSG(UndoLastRun(undo), ENothingToUndo, "元に戻せる実行の記録がありません");
    }
}

TEST_F(UndoTest, FilesChangedSinceTheRunAreLeftAloneAndReported) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        std::string reason;
    } cases[] = {
        {"edited", [](const std::string& p) { WriteBytes(p, "edited by hand"); },
         "実行の後で変更されています"},
        {"edited to the same size",
         [](const std::string& p) { WriteBytes(p, std::string(ReadBytes(p).size(), 'z')); },
         "実行の後で変更されています"},
        {"deleted", [](const std::string& p) { ::unlink(p.c_str()); }, "削除されています"},
        {"a folder now",
         [](const std::string& p) {
             ::unlink(p.c_str());
             ::mkdir(p.c_str(), 0755);
         },
         "ファイルではないものに置き換えられています"},
        {"a link now",
         [](const std::string& p) {
             ::unlink(p.c_str());
             ::symlink("a.txt", p.c_str());
         },
         "ファイルではないものに置き換えられています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshData();
        Run(Options(true));
        c.change(data + "/b.txt");
        const Snapshot changed = Take(data);

        const UndoOutcome outcome = UndoLastRun(undo);
        EXPECT_EQ(outcome.restored, 1u);
        EXPECT_EQ(outcome.leftAlone,
                  (std::vector<std::pair<std::string, std::string>>{{data + "/b.txt", c.reason}}));
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
        EXPECT_FALSE(Exists(data + "/a.bku"));
        // b and its backup are as they were: nothing done after the run is undone.
        Snapshot now = Take(data);
        now.erase("a.txt");
        Snapshot expected = changed;
        expected.erase("a.txt");
        expected.erase("a.bku");
        EXPECT_EQ(now, expected);
        EXPECT_EQ(ReadBytes(data + "/b.bku"), "old b");
        // Every file was restored or reported: the record is gone.
        EXPECT_FALSE(FindUndoRecord(undo));
    }
}

// A large file's digest is taken beside its write: undone exactly, and left
// alone once a byte of it changed.
TEST_F(UndoTest, ALargeFileIsUndoneAndLeftAloneOnceChanged) {
    std::string text;
    while (text.size() < (std::size_t{5} << 20))
        text += "old line " + std::to_string(text.size()) + "\n";
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "edited" : "as written");
        std::filesystem::remove_all(data);
        ::mkdir(data.c_str(), 0755);
        WriteBytes(data + "/big.txt", text);
        Run(Options(false));
        std::string written = ReadBytes(data + "/big.txt");
        ASSERT_NE(written, text);
        if (edit) {
            written[written.size() / 2] ^= 1;
            WriteBytes(data + "/big.txt", written);
        }
        const UndoOutcome outcome = UndoLastRun(undo);
        EXPECT_EQ(outcome.restored, edit ? 0U : 1U);
        EXPECT_EQ(outcome.leftAlone.size(), edit ? 1U : 0U);
        EXPECT_TRUE(ReadBytes(data + "/big.txt") == (edit ? written : text));
    }
}

// report.txt's report.bku, from a run over *.txt, stays through a run over
// *.csv and its undo; report.csv's backup under its full name goes.
TEST_F(UndoTest, ABackupUnderTheFullNameIsUndoneAndTheOtherFilesStays) {
    WriteBytes(data + "/report.txt", "old txt");
    WriteBytes(data + "/report.csv", "old csv");
    Run(Options(true, "*.txt"));
    ASSERT_EQ(ReadBytes(data + "/report.bku"), "old txt");
    const Snapshot before = Take(data);

    Run(Options(true, "*.csv"));
    EXPECT_EQ(ReadBytes(data + "/report.csv"), "new! csv");
    EXPECT_EQ(ReadBytes(data + "/report.csv.bku"), "old csv");

    const UndoOutcome outcome = UndoLastRun(undo);
    EXPECT_EQ(outcome.restored, 1u);
    EXPECT_TRUE(outcome.leftAlone.empty());
    EXPECT_EQ(Take(data), before);
}

TEST_F(UndoTest, AnEditedBackupIsNotRemovedAndEditedOldBytesAreNotRestored) {
    WriteBytes(data + "/a.txt", "old a");
    Run(Options(true));
    // The backup and the record's link are one inode: editing it in place
    // changes the old bytes too.
    WriteBytes(data + "/a.bku", "edited");
    const UndoOutcome outcome = UndoLastRun(undo);
    EXPECT_EQ(outcome.restored, 0u);
    EXPECT_EQ(outcome.leftAlone, (std::vector<std::pair<std::string, std::string>>{
                                     {data + "/a.txt", "元の内容が残っていません"}}));
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new! a");
    EXPECT_EQ(ReadBytes(data + "/a.bku"), "edited");
}

TEST_F(UndoTest, ASecondRunsRecordBecomesTheNewestAndTheFirstStaysBehindIt) {
    WriteBytes(data + "/a.txt", "old a");
    WriteBytes(data + "/c.md", "old c");
    Run(Options(false, "*.txt"));
    const std::string first = CurrentRecordFolder(undo);
    // A run that rewrites nothing keeps no record of its own.
    EXPECT_EQ(Run(Options(false, "*.none")),
              std::string("summary 0個のファイルを置換しました（うち変更あり 0 個）") +
                  kRecordKeptText);
    EXPECT_EQ(CurrentRecordFolder(undo), first);
    EXPECT_EQ(test::ListAll(undo).size(), 2u) << "current and one record";

    Run(Options(false, "*.md"));
    EXPECT_NE(CurrentRecordFolder(undo), first);
    EXPECT_EQ(test::ListAll(undo).size(), 3u) << "current and two records";
    EXPECT_EQ(FindUndoRecord(undo)->files, 1u);
    UndoOutcome outcome = UndoLastRun(undo);
    EXPECT_EQ(outcome.restored, 1u);
    EXPECT_EQ(ReadBytes(data + "/c.md"), "old c");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new! a");
    // The first run is the newest again.
    EXPECT_EQ(CurrentRecordFolder(undo), first);
    outcome = UndoLastRun(undo);
    EXPECT_EQ(outcome.restored, 1u);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(test::ListAll(undo), std::vector<std::string>{});
}

timespec ModifiedOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mtim;
}

// Each restored file gets back the modification time it had before the
// run, to the nanosecond, wherever its old bytes were kept.
TEST_F(UndoTest, AnUndoGivesBackTheModificationTimes) {
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "old bytes in the backups" : "old bytes linked into the record");
        FreshData();
        const timespec times[][2] = {{{0, UTIME_OMIT}, {1'000'000'000, 123'456'789}},
                                     {{0, UTIME_OMIT}, {1'200'000'000, 5}}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (data + "/a.txt").c_str(), times[0], 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, (data + "/b.txt").c_str(), times[1], 0), 0);
        Run(Options(backup, "*.txt"));
        ASSERT_NE(ModifiedOf(data + "/a.txt").tv_sec, times[0][1].tv_sec) << "the run wrote it";

        EXPECT_EQ(UndoLastRun(undo).restored, 2u);
        EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
        for (const auto& [name, time] :
             {std::pair{"/a.txt", times[0][1]}, {"/b.txt", times[1][1]}}) {
            const timespec now = ModifiedOf(data + name);
            EXPECT_EQ(now.tv_sec, time.tv_sec) << name;
            EXPECT_EQ(now.tv_nsec, time.tv_nsec) << name;
        }
    }
}

// The state folder inside the folder of the run, which takes every file below.
TEST_F(UndoTest, ARecursiveRunNeverTakesTheRecord) {
    WriteBytes(data + "/a.txt", "old a");
    ::mkdir((data + "/state").c_str(), 0755);
    RunOptions options = Options(false);
    options.recursive = true;
    options.undoFolder = data + "/state/undo/";
    EXPECT_EQ(Run(options), "summary 1個のファイルを置換しました（うち変更あり 1 個）");
    EXPECT_EQ(Run(options, test::Rules({{"new", "newer"}})),
              "summary 1個のファイルを置換しました（うち変更あり 1 個）");
    EXPECT_EQ(UndoLastRun(options.undoFolder).restored, 1u);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new! a");
}

TEST_F(UndoTest, AFileChangedDuringTheRunIsNotInTheRecord) {
    WriteBytes(data + "/a.txt", "old a");
    WriteBytes(data + "/b.txt", "old b");
    WriteBytes(data + "/c.txt", "old c");
    Run(Options(false, "a.txt"));
    struct Case {
        const char* name;
        std::string failing;
        std::size_t recorded; // files the record undoes
    } cases[] = {
        // Failing at its first file, the run rewrote nothing: the record of
        // the run before stays.
        {"first", data + "/b.txt", 1},
        {"second", data + "/c.txt", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHooks().beforeRename = [&](const std::string& path) {
            if (path == c.failing)
                WriteBytes(path, "changed meanwhile");
        };
        EXPECT_THROW(Run(Options(false, "[bc].txt")), EFileChangedError);
        TestHooks().beforeRename = nullptr;
        ASSERT_TRUE(FindUndoRecord(undo));
        EXPECT_EQ(FindUndoRecord(undo)->files, c.recorded);
        const UndoOutcome outcome = UndoLastRun(undo);
        EXPECT_EQ(outcome.restored, 1u);
        EXPECT_TRUE(outcome.leftAlone.empty());
        EXPECT_EQ(ReadBytes(c.failing), "changed meanwhile");
        WriteBytes(data + "/b.txt", "old b");
        WriteBytes(data + "/c.txt", "old c");
        Run(Options(false, "a.txt"));
    }
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new! a");
}

// A file that another program replaced after the run had read it ahead is
// read again at its turn: the record keeps the bytes the run replaced, not
// those it read first.
TEST_F(UndoTest, AFileReplacedAfterItWasReadAheadKeepsTheBytesTheRunReplaced) {
    WriteBytes(data + "/a.txt", "old a");
    bool replaced = false;
    TestHooks().afterTemporary = [&](const std::string&) {
        if (std::exchange(replaced, true))
            return;
        WriteBytes(data + "/.other", "other old a");
        ::rename((data + "/.other").c_str(), (data + "/a.txt").c_str());
    };
    EXPECT_EQ(Run(Options(false)), "summary 1個のファイルを置換しました（うち変更あり 1 個）");
    TestHooks().afterTemporary = nullptr;
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "other new! a");
    EXPECT_EQ(RecordFiles().size(), 2u) << "the journal and the old bytes";
    EXPECT_EQ(UndoLastRun(undo).restored, 1u);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "other old a");
}

// A replacement that fails after its entry is written is left out of the
// record; when it was the run's first, the record of the run before is
// whole and comes back.
TEST_F(UndoTest, AReplacementThatFailsAfterItsEntryIsLeftOut) {
    WriteBytes(data + "/a.txt", "old a");
    Run(Options(false, "a.txt"));
    struct Case {
        const char* name;
        std::string failing, restored;
        std::size_t records; // kept after the failed run
    } cases[] = {{"first", data + "/b.txt", data + "/a.txt", 1},
                 {"second", data + "/c.txt", data + "/b.txt", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(data + "/b.txt", "old b");
        WriteBytes(data + "/c.txt", "old c");
        // Once its entry is in the record, the file turns into a folder,
        // over which the rename fails.
        TestHooks().atRename = [&](const std::string& path) {
            if (path == c.failing) {
                ::unlink(path.c_str());
                ::mkdir(path.c_str(), 0755);
                WriteBytes(path + "/x", "x");
            }
        };
        EXPECT_THROW(Run(Options(false, "[bc].txt")), EFCreateError);
        TestHooks().atRename = nullptr;
        ASSERT_TRUE(FindUndoRecord(undo));
        EXPECT_EQ(FindUndoRecord(undo)->files, 1u);
        // The first file given up puts the record before back as the newest;
        // after a file rewritten, the run's record stays the newest, and the
        // one before it too.
        EXPECT_EQ(test::ListAll(undo).size(), 1 + c.records) << "current and the records";
        const UndoOutcome outcome = UndoLastRun(undo);
        EXPECT_EQ(outcome.restored, 1u);
        EXPECT_TRUE(outcome.leftAlone.empty());
        EXPECT_EQ(ReadBytes(c.restored).substr(0, 3), "old");
        std::filesystem::remove_all(c.failing);
        Run(Options(false, "a.txt"));
    }
}

TEST_F(UndoTest, ARunKilledBetweenItsBackupAndItsRenameLeavesNoBackupAfterTheUndo) {
    // A backup that was there before stays; the backup this run made goes.
    struct Case {
        const char* name;
        bool olderBackup;
    } cases[] = {{"new backup", false}, {"older backup", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshData();
        if (c.olderBackup)
            WriteBytes(data + "/a.bku", "older");
        const std::string before = test::Snapshot(data);
        const pid_t child = ::fork();
        if (child == 0) {
            TestHooks().atRename = [](const std::string&) { ::_exit(9); };
            try {
                Run(Options(true, "a.txt"));
            } catch (...) {
            }
            ::_exit(0);
        }
        ASSERT_EQ(test::Wait(child).status, 9);
        EXPECT_EQ(Exists(data + "/a.bku"), true);
        // The run renamed nothing: there is no run to undo, and its backup goes.
        EXPECT_THROW(UndoLastRun(undo), ENothingToUndo);
        EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
        // The kill left the run's hidden temporary file behind; nothing else.
        for (const std::string& name : test::ListAll(data))
            if (name.starts_with(kTemporaryPrefix))
                ::unlink((data + "/" + name).c_str());
        EXPECT_EQ(test::Snapshot(data), before);
        EXPECT_FALSE(FindUndoRecord(undo));
    }
}

// A run killed once its files are staged and before its first rename
// rewrote nothing: the undo after it undoes the run before, which --history
// still lists as the newest.
TEST_F(UndoTest, ARunKilledBeforeItsFirstRenameLeavesTheRunBeforeToUndo) {
    struct Case {
        const char* name;
        std::function<void()> kill;
    } cases[] = {
        {"killed at its staging",
         [] { TestHooks().beforeRename = [](const std::string&) { ::_exit(9); }; }},
        {"killed at its first rename, its record the newest",
         [] { TestHooks().atRename = [](const std::string&) { ::_exit(9); }; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshData();
        Run(Options(false, "a.txt"));
        const std::optional<UndoRecordInfo> before = FindUndoRecord(undo);
        ASSERT_TRUE(before);
        const pid_t child = ::fork();
        if (child == 0) {
            c.kill();
            try {
                RunOptions options = Options(true, "b.txt");
                options.threads = 1;
                Run(options);
            } catch (...) {
            }
            ::_exit(0);
        }
        ASSERT_EQ(test::Wait(child).status, 9);
        EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");

        const std::vector<UndoRecordInfo> history = UndoHistory(undo);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].name, before->name);
        const UndoOutcome outcome = UndoLastRun(undo, before->name);
        EXPECT_EQ(outcome.restored, 1u);
        EXPECT_TRUE(outcome.leftAlone.empty());
        EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
        EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
        EXPECT_FALSE(FindUndoRecord(undo));
    }
}

// An undo that cannot say in the record that a file is restored keeps the
// file's backup, which holds the old bytes, and the record; the next undo
// finds the file restored and finishes.
TEST_F(UndoTest, ARestoringThatCannotBeRecordedKeepsTheBackupAndTheRecord) {
    FreshData();
    Run(Options(true, "a.txt"));
    const std::string journal = CurrentRecordFolder(undo) + "/" + kJournalName;
    struct stat info {};
    ASSERT_EQ(::stat(journal.c_str(), &info), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // No file may grow past the journal's size now: its next line fails.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(info.st_size), static_cast<rlim_t>(info.st_size)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            const UndoOutcome outcome = UndoLastRun(undo);
            ::_exit(outcome.restored == 1 && outcome.failed && outcome.leftAlone.empty() ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    ASSERT_EQ(test::Wait(child).status, 0);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(data + "/a.bku"), "old a");
    ASSERT_TRUE(FindUndoRecord(undo));

    const UndoOutcome outcome = UndoLastRun(undo);
    EXPECT_EQ(outcome.restored, 1u);
    EXPECT_TRUE(outcome.leftAlone.empty());
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_FALSE(Exists(data + "/a.bku"));
    EXPECT_FALSE(FindUndoRecord(undo));
}

TEST_F(UndoTest, ARecordThatCannotBeWrittenLeavesTheRunGoing) {
    WriteBytes(data + "/a.txt", "old a");
    RunOptions options = Options(false);
    options.undoFolder = dir / "missing/undo/";
    EXPECT_EQ(
        Run(options),
        "summary 1個のファイルを置換しました（うち変更あり 1 個）（元に戻せません: 元に戻す記録 " +
            dir / "missing/undo/" + " を書けません: 見つかりません）");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new! a");

    options.undoFolder.clear(); // --no-undo
    EXPECT_EQ(Run(options), "summary 1個のファイルを置換しました（うち変更あり 0 個）");
    EXPECT_FALSE(Exists(undo));
}

// The state folder on a file system of its own: the old bytes cannot be
// linked there, and are copied, or found in the run's new backups.
// A chain of folders below the data folder whose deepest path is longer than
// PATH_MAX, made and removed one name at a time: no call by the whole path
// could reach it.
class DeepFolderTest : public UndoTest {
protected:
    static constexpr int kDepth = 24;
    static std::string Name(int level) { return std::to_string(level) + std::string(200, 'd'); }

    DeepFolderTest() {
        FileDescriptor at(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int level = 0; level < kDepth; ++level) {
            EXPECT_EQ(::mkdirat(at.get(), Name(level).c_str(), 0755), 0);
            at = FileDescriptor(
                ::openat(at.get(), Name(level).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            deepPath += "/" + Name(level);
        }
        EXPECT_GT(deepPath.size(), static_cast<std::size_t>(PATH_MAX));
        deepest = std::move(at);
    }
    ~DeepFolderTest() override {
        deepest = FileDescriptor();
        Remove(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0);
    }

    // Every name in the folder `fd` at `level`, the chain below it first.
    static void Remove(int fd, int level) {
        FileDescriptor folder(fd);
        if (level < kDepth)
            Remove(::openat(fd, Name(level).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                   level + 1);
        DIR* listing = ::fdopendir(::dup(fd));
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != Name(level))
                names.push_back(name);
        }
        ::closedir(listing);
        for (const std::string& name : names)
            ::unlinkat(fd, name.c_str(), 0);
        if (level < kDepth)
            ::unlinkat(fd, Name(level).c_str(), AT_REMOVEDIR);
    }

    void WriteDeep(const std::string& name, std::string_view bytes) const {
        FileDescriptor file(
            ::openat(deepest.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_EQ(::write(file.get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    std::string ReadDeep(const std::string& name) const {
        FileDescriptor file(::openat(deepest.get(), name.c_str(), O_RDONLY | O_CLOEXEC));
        std::string bytes(64, '\0');
        const ssize_t length = ::read(file.get(), bytes.data(), bytes.size());
        bytes.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return bytes;
    }

    std::string deepPath = data; // the deepest folder's absolute path
    FileDescriptor deepest;
};

TEST_F(DeepFolderTest, ARecursiveRunIsUndoneBeyondPathMax) {
    WriteDeep("a.txt", "old deep");
    RunOptions options = Options(false);
    options.recursive = true;
    EXPECT_EQ(Run(options), "summary 1個のファイルを置換しました（うち変更あり 1 個）");
    ASSERT_EQ(ReadDeep("a.txt"), "new! deep");
    const UndoOutcome outcome = UndoLastRun(undo);
    EXPECT_EQ(outcome.restored, 1u);
    EXPECT_TRUE(outcome.leftAlone.empty());
    EXPECT_EQ(ReadDeep("a.txt"), "old deep");
    EXPECT_TRUE(CurrentRecordFolder(undo).empty());
}

TEST_F(DeepFolderTest, ARunStartedInsideTheDeepestFolderKeepsARecordThatServes) {
    WriteDeep("a.txt", "old deep");
    FileDescriptor before(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::fchdir(deepest.get()), 0);
    RunOptions options = Options(false);
    options.folder = ".";
    const std::string summary = Run(options);
    ASSERT_EQ(::fchdir(before.get()), 0);
    EXPECT_EQ(summary, "summary 1個のファイルを置換しました（うち変更あり 1 個）");
    const auto journal = ParseJournal(ReadBytes(CurrentRecordFolder(undo) + kJournalName));
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->folders.size(), 1u);
    EXPECT_EQ(journal->folders[0].path, deepPath + "/");
    EXPECT_EQ(UndoLastRun(undo).restored, 1u);
    EXPECT_EQ(ReadDeep("a.txt"), "old deep");
}

class UndoOnAnotherFileSystemTest : public UndoTest {
protected:
    void SetUp() override {
        if (!mount_.mounted())
            GTEST_SKIP() << "needs root to mount a tmpfs";
    }
    test::TmpfsMount mount_{state, "size=8m"};
};

TEST_F(UndoOnAnotherFileSystemTest, OldBytesAreCopiedOrTakenFromTheBackups) {
    struct Case {
        bool backup;
        std::vector<std::string> record;
    } cases[] = {{false, {"copy-0", "copy-1", "journal"}}, {true, {"journal"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backup);
        FreshData();
        ::chmod((data + "/b.txt").c_str(), 0600);
        const Snapshot before = Take(data);
        EXPECT_EQ(Run(Options(c.backup)),
                  "summary 2個のファイルを置換しました（うち変更あり 2 個）");
        EXPECT_EQ(RecordFiles(), c.record);
        const UndoOutcome outcome = UndoLastRun(undo);
        EXPECT_EQ(outcome.restored, 2u);
        EXPECT_TRUE(outcome.leftAlone.empty());
        EXPECT_EQ(Take(data), before);
    }
}

// A run over files on both file systems links the old bytes of those on the
// state folder's own, whatever came first, and copies the others.
TEST_F(UndoOnAnotherFileSystemTest, FilesOnTheStateFoldersFileSystemAreLinked) {
    const std::string near = state + "/near";
    ::mkdir(near.c_str(), 0755);
    const std::vector<std::string> files = {data + "/a.txt", near + "/b.txt", data + "/c.txt",
                                            near + "/d.txt"};
    for (const std::string& file : files)
        WriteBytes(file, "old");
    RunOptions options = Options(false);
    options.files = files;
    options.threads = 1; // a, the first to be linked, is on the other file system
    EXPECT_EQ(Run(options), "summary 4個のファイルを置換しました（うち変更あり 4 個）");
    std::vector<std::string> copies, links;
    for (const std::string& name : RecordFiles())
        if (name != kJournalName)
            (name.starts_with("copy-") ? copies : links).push_back(name);
    EXPECT_EQ(copies.size(), 2u);
    EXPECT_EQ(links.size(), 2u);
    EXPECT_EQ(UndoLastRun(undo).restored, 4u);
    for (const std::string& file : files)
        EXPECT_EQ(ReadBytes(file), "old") << file;
}

TEST_F(UndoOnAnotherFileSystemTest, CopiesPastTheLimitLeaveTheRunWithoutARecord) {
    WriteBytes(data + "/a.txt", "old a");
    Run(Options(false)); // a record that the next run must not leave behind
    WriteBytes(data + "/a.txt", "old a");
    WriteBytes(data + "/b.txt", "old b");
    WriteBytes(data + "/c.txt", "old c");
    RunOptions options = Options(false);
    options.undoCopyLimit = 10; // a and b fit, c would pass it
    EXPECT_EQ(Run(options),
              "summary 3個のファイルを置換しました（うち変更あり 3 個）（元に戻せません: "
              "古い内容の複製が上限の 10 バイトを超えます）");
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(ReadBytes(data + "/" + name).substr(0, 4), "new!") << name;
    EXPECT_FALSE(FindUndoRecord(undo));
    EXPECT_EQ(test::ListAll(undo), std::vector<std::string>{});

    // Within the limit, and with backups (no copies at all), it is kept.
    auto oldAgain = [&] {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            WriteBytes(data + "/" + name, std::string("old ") + name[0]);
    };
    oldAgain();
    options.undoCopyLimit = 15; // three files of 5 bytes
    Run(options);
    EXPECT_TRUE(FindUndoRecord(undo));
    oldAgain();
    options.undoCopyLimit = 0;
    options.backup = true;
    EXPECT_EQ(Run(options), "summary 3個のファイルを置換しました（うち変更あり 3 個）");
    EXPECT_TRUE(FindUndoRecord(undo));
}

TEST(UndoJournal, ALineCutShortAndWhatFollowsAreLeftOut) {
    const JournalFolder folder{"/d/", 5, 77};
    UndoEntry entry;
    entry.index = 0;
    entry.folder = 0;
    entry.name = "a\nb\x01.txt";
    entry.written = FingerprintOf("new");
    entry.old = FileStatus{0640, 1234, 1235, 5, 6, 7, {8, 9}};
    entry.place = OldBytesPlace::Backup;
    entry.backup = "a.bku";
    entry.backupStatus = FileStatus{0640, 0, 0, 5, 16, 7, {18, 19}};
    UndoEntry second = entry;
    second.index = 1;
    second.name = "b";
    // A later entry of the same index takes the earlier one's place.
    UndoEntry secondAgain = second;
    secondAgain.place = OldBytesPlace::Copy;
    secondAgain.kept = "copy-1";
    secondAgain.backup.clear();
    const std::string whole = JournalHeader(1234) + JournalFolderLine(0, folder) +
                              JournalEntry(entry) + JournalRestored(0) + JournalEntry(second) +
                              JournalEntry(secondAgain) + JournalAbandoned(1);

    const std::optional<UndoJournal> journal = ParseJournal(whole);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->time, 1234);
    ASSERT_EQ(journal->folders.size(), 1u);
    EXPECT_EQ(journal->folders[0].inode, 77u);
    ASSERT_EQ(journal->entries.size(), 2u);
    const UndoEntry& read = journal->entries[0];
    EXPECT_EQ(read.name, entry.name);
    EXPECT_EQ(read.path, "/d/" + entry.name);
    EXPECT_EQ(read.written.size, 3);
    EXPECT_EQ(read.written.sha256, entry.written.sha256);
    EXPECT_EQ(read.old.mode, 0640u);
    EXPECT_EQ(read.old.uid, 1234u);
    EXPECT_EQ(read.old.gid, 1235u);
    EXPECT_EQ(read.old.inode, 6u);
    EXPECT_EQ(read.old.modified.tv_nsec, 9);
    EXPECT_EQ(read.place, OldBytesPlace::Backup);
    EXPECT_EQ(read.backup, "a.bku");
    EXPECT_EQ(read.backupStatus.inode, 16u);
    EXPECT_TRUE(read.restored);
    EXPECT_FALSE(read.abandoned);
    EXPECT_EQ(journal->entries[1].place, OldBytesPlace::Copy);
    EXPECT_EQ(journal->entries[1].backup, "");
    EXPECT_TRUE(journal->entries[1].abandoned);

    // Cut anywhere inside the second entry: only the first is left.
    const std::size_t secondStart = JournalHeader(1234).size() +
                                    JournalFolderLine(0, folder).size() +
                                    JournalEntry(entry).size() + JournalRestored(0).size();
    for (std::size_t cut = secondStart; cut < secondStart + JournalEntry(second).size(); ++cut) {
        const std::optional<UndoJournal> partial = ParseJournal(whole.substr(0, cut));
        ASSERT_TRUE(partial) << cut;
        ASSERT_EQ(partial->entries.size(), 1u) << cut;
    }
    EXPECT_FALSE(ParseJournal(JournalEntry(entry)));
    EXPECT_FALSE(ParseJournal(""));

    // An entry that names a path rather than a name in its folder, or a
    // folder the journal lacks, ends what is taken of the journal.
    struct Bad {
        std::string name, backup;
        std::size_t folder;
    } bad[] = {{"../etc/passwd", "", 0}, {"..", "", 0}, {"a", "../a.bku", 0}, {"a", "", 1}};
    for (const Bad& b : bad) {
        UndoEntry planted = entry;
        planted.name = b.name;
        planted.backup = b.backup;
        planted.folder = b.folder;
        const std::optional<UndoJournal> parsed =
            ParseJournal(JournalHeader(1) + JournalFolderLine(0, folder) + JournalEntry(planted));
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(parsed->entries.empty()) << b.name << " " << b.backup;
    }
}

TEST(UndoSummaryText, CountThenText) {
    EXPECT_EQ(UndoSummaryText(3), "3個のファイルを元に戻しました");
}

} // namespace
} // namespace quillswap
