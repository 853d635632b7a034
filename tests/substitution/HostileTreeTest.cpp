// A run and an undo by root over a tree that another user owns and works
// against: folders swapped for links during the run or before the undo,
// files edited in place while the run works. Whatever the other user does,
// nothing outside the tree is read or written, and nothing inside it is lost.
#include "substitution/RunBatch.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "undo/Undo.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

constexpr uid_t kOther = 1234;

// What the other user crafts: a copy of the victim with a line that the
// rule removes, so that the run writes exactly the victim's bytes.
constexpr char kVictimText[] = "root:x:0:0:root:/root:/bin/bash\n";
constexpr char kCrafted[] = "root:x:0:0:root:/root:/bin/bash\n#toor::0:0::/:/bin/sh\n";

class HostileTree : public ::testing::Test {
public:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act as a second user";
        ::chmod(dir.path().c_str(), 0755);
        ASSERT_EQ(::mkdir(victim.c_str(), 0755), 0);
        WriteBytes(victim + "/passwd", kVictimText);
        ::chmod((victim + "/passwd").c_str(), 0644);
        for (const std::string& folder : {tree, tree + "/sub"}) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
        }
        for (const char* name : {"sub/passwd", "sub/notes.txt"}) {
            WriteBytes(tree + "/" + name, kCrafted);
            ASSERT_EQ(::chown((tree + "/" + name).c_str(), kOther, kOther), 0);
        }
        ::chmod((tree + "/sub/passwd").c_str(), 06777);
        ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
        before = test::Snapshot(victim);
    }

    RunOptions Options() const {
        RunOptions options;
        options.folder = tree;
        options.mask = "*";
        options.backup = true;
        options.recursive = true;
        options.undoFolder = UndoFolderOf(state + "/");
        options.stateFolder = state + "/";
        return options;
    }

    // Runs the rule that removes the crafted line; what it threw, or "".
    std::string Run() {
        test::RecordingReporter reporter;
        try {
            RunBatch(Options(), Rules({{"#toor[^\\n]*\\n", ""}}), reporter);
        } catch (const Exception& error) {
            return error.what();
        }
        return "";
    }

    // The other user swaps tree/sub for a link to the victim folder.
    void SwapSubForLink() {
        ASSERT_EQ(test::RunAs(kOther,
                              [&] {
                                  return ::rename((tree + "/sub").c_str(),
                                                  (tree + "/sub.real").c_str()) == 0 &&
                                                 ::symlink(victim.c_str(),
                                                           (tree + "/sub").c_str()) == 0
                                             ? 0
                                             : 1;
                              }),
                  0);
    }

    void TearDown() override { TestHooks() = FileTestHooks{}; }

    test::TempDir dir;
    const std::string victim = dir / "victim";
    const std::string tree = dir / "tree";
    const std::string state = dir / "state";
    std::string before;
};

TEST_F(HostileTree, AFolderSwappedForALinkDuringARunIsNeverEntered) {
    struct Case {
        const char* name;
        std::function<void(HostileTree&)> arm;
        // What the run may report: "" when it ends well.
        std::vector<std::string> errors;
    } cases[] = {
        {"after the listing",
         [](HostileTree& t) { TestHooks().afterListing = [&t] { t.SwapSubForLink(); }; },
         {"フォルダ %s は処理中に置き換えられました"}},
        {"before the first rename",
         [](HostileTree& t) {
             TestHooks().beforeRename = [&t](const std::string&) {
                 TestHooks().beforeRename = nullptr;
                 t.SwapSubForLink();
             };
         },
         // Files read ahead go on in the folder they were read in; a
         // folder opened again after the swap is refused.
         {"", "フォルダ %s は処理中に置き換えられました"}},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) { // a fresh tree for each case
            std::filesystem::remove_all(dir.path());
            ::mkdir(dir.path().c_str(), 0700);
            SetUp();
            if (HasFatalFailure())
                return;
        }
        first = false;
        c.arm(*this);
        const std::string error = Run();
        TestHooks() = FileTestHooks{};
        bool expected = false;
        for (std::string allowed : c.errors) {
            if (const auto at = allowed.find("%s"); at != std::string::npos)
                allowed.replace(at, 2, tree + "/sub");
            expected = expected || error == allowed;
        }
        EXPECT_TRUE(expected) << c.name << ": " << error;
        EXPECT_EQ(test::Snapshot(victim), before) << c.name;
        // Whatever was rewritten was rewritten where it was listed.
        EXPECT_FALSE(test::Exists(victim + "/passwd.bku")) << c.name;
        const std::string real = tree + "/sub.real/passwd";
        EXPECT_TRUE(ReadBytes(real) == kCrafted || ReadBytes(real) == kVictimText) << c.name;
    }
}

TEST_F(HostileTree, FoldersExchangedWithALinkInALoopNeverSendARunElsewhere) {
    ASSERT_EQ(::symlink(victim.c_str(), (tree + "/link").c_str()), 0);
    ASSERT_EQ(::lchown((tree + "/link").c_str(), kOther, kOther), 0);
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        if (::setgid(kOther) != 0 || ::setuid(kOther) != 0)
            ::_exit(1);
        for (long i = 0; i < 50'000'000; ++i)
            ::renameat2(AT_FDCWD, (tree + "/sub").c_str(), AT_FDCWD, (tree + "/link").c_str(),
                        RENAME_EXCHANGE);
        ::_exit(0);
    }
    // The runs start once the swaps are under way.
    for (int i = 0; i < 100'000; ++i) {
        struct stat info {};
        if (::lstat((tree + "/sub").c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            break;
    }
    for (int run = 0; run < 10; ++run) {
        Run(); // ends well or stops at a swapped folder
        EXPECT_EQ(test::Snapshot(victim), before) << "run " << run;
    }
    ::kill(swapper, SIGKILL);
    test::Wait(swapper);
    EXPECT_EQ(test::Snapshot(victim), before);
}

TEST_F(HostileTree, AnUndoNeverWritesThroughAFolderSwappedAfterTheRun) {
    ASSERT_EQ(Run(), "");
    ASSERT_EQ(ReadBytes(tree + "/sub/passwd"), kVictimText);
    SwapSubForLink();
    const UndoOutcome outcome = UndoLastRun(UndoFolderOf(state + "/"));
    EXPECT_EQ(test::Snapshot(victim), before);
    EXPECT_EQ(outcome.restored, 0u);
    EXPECT_TRUE(outcome.failed);
    ASSERT_FALSE(outcome.leftAlone.empty());
    EXPECT_NE(outcome.leftAlone[0].second.find("処理中に置き換えられました"), std::string::npos)
        << outcome.leftAlone[0].second;
    // The record stays: with the folder put back, the next undo finishes.
    EXPECT_TRUE(FindUndoRecord(UndoFolderOf(state + "/")));
    ASSERT_EQ(::unlink((tree + "/sub").c_str()), 0);
    ASSERT_EQ(::rename((tree + "/sub.real").c_str(), (tree + "/sub").c_str()), 0);
    const UndoOutcome again = UndoLastRun(UndoFolderOf(state + "/"));
    EXPECT_EQ(again.restored, 2u);
    EXPECT_TRUE(again.leftAlone.empty());
    EXPECT_EQ(ReadBytes(tree + "/sub/passwd"), kCrafted);
    struct stat info {};
    ASSERT_EQ(::stat((tree + "/sub/passwd").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 06777u);
    EXPECT_EQ(info.st_uid, kOther);
    EXPECT_EQ(info.st_gid, kOther);
    EXPECT_FALSE(test::Exists(tree + "/sub/passwd.bku"));
}

TEST_F(HostileTree, AnUndoGivesBackTheOwnerButNoModeToAFileThatChangedHands) {
    // The run keeps the other user's set-user-ID file as theirs; then the
    // file changes hands with the same bytes.
    ASSERT_EQ(Run(), "");
    const std::string path = tree + "/sub/passwd";
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    const UndoOutcome outcome = UndoLastRun(UndoFolderOf(state + "/"));
    EXPECT_EQ(outcome.restored, 2u);
    EXPECT_EQ(ReadBytes(path), kCrafted);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOther);
    EXPECT_EQ(info.st_gid, kOther);
    // Not the recorded 06777: no set-ID bits come back onto a file that was
    // someone else's when the undo found it.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(HostileTree, AFileSwappedForALinkOrAFifoAfterTheListingIsNeverRead) {
    struct Case {
        const char* name;
        std::function<int(const std::string& path)> swap;
    } cases[] = {
        {"link",
         [&](const std::string& path) {
             return ::unlink(path.c_str()) == 0 &&
                            ::symlink((victim + "/passwd").c_str(), path.c_str()) == 0
                        ? 0
                        : 1;
         }},
        {"fifo",
         [](const std::string& path) {
             return ::unlink(path.c_str()) == 0 && ::mkfifo(path.c_str(), 0666) == 0 ? 0 : 1;
         }},
    };
    for (const Case& c : cases) {
        const std::string path = tree + "/sub/passwd";
        TestHooks().afterListing = [&] {
            EXPECT_EQ(test::RunAs(kOther, [&] { return c.swap(path); }), 0) << c.name;
        };
        EXPECT_NE(Run(), "") << c.name;
        TestHooks() = FileTestHooks{};
        EXPECT_EQ(test::Snapshot(victim), before) << c.name;
        ::unlink(path.c_str());
        WriteBytes(path, kCrafted);
    }
}

// Edits that another program makes in place between the read and the
// replacement, in ways that keep the size and the modification time or
// that land while the old bytes are being kept: the file is left as that
// program made it.
TEST(EditsDuringARun, AnEditThatKeepsSizeAndTimeStopsTheRun) {
    test::TempDir dir;
    const std::string path = dir / "a.txt";
    WriteBytes(path, "old text\n");
    TestHooks().beforeRename = [&](const std::string&) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        WriteBytes(path, "OLD TEXT\n"); // as cp -p or tar -x would: same size,
        const timespec times[2] = {info.st_atim, info.st_mtim}; // the time put back
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    test::RecordingReporter reporter;
    RunOptions options{dir.path(), "*.txt", false, true};
    options.undoFolder = dir / "undo/";
    EXPECT_THROW(RunBatch(options, Rules({{"old", "new"}}), reporter), EFileChangedError);
    TestHooks() = FileTestHooks{};
    EXPECT_EQ(ReadBytes(path), "OLD TEXT\n");
    EXPECT_FALSE(FindUndoRecord(dir / "undo/"));
}

TEST(EditsDuringARun, LinesAppendedWhileTheOldBytesAreCopiedAreKept) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs for the state folder";
    test::TempDir dir;
    test::TmpfsMount state(dir / "state", "size=16m");
    ASSERT_TRUE(state.mounted());
    const std::string path = dir / "log.txt";
    const std::string text(1 << 20, 'x');
    WriteBytes(path, text + "\n");
    // On another file system the old bytes are copied into the record; the
    // other program appends right after that copy.
    TestHooks().beforeRename = [&](const std::string&) {
        FILE* file = std::fopen(path.c_str(), "a");
        std::fputs("appended\n", file);
        std::fclose(file);
    };
    test::RecordingReporter reporter;
    RunOptions options{dir.path(), "*.txt", false, true};
    options.undoFolder = dir / "state/undo/";
    EXPECT_THROW(RunBatch(options, Rules({{"x+", "y"}}), reporter), EFileChangedError);
    TestHooks() = FileTestHooks{};
    EXPECT_EQ(ReadBytes(path), text + "\nappended\n");
    EXPECT_FALSE(FindUndoRecord(dir / "state/undo/"));
}

// The state folder may sit inside the tree a run covers: its rule files and
// its undo record are never the run's to rewrite.
TEST(StateFolderInTheTree, IsNeverListed) {
    test::TempDir dir;
    const std::string state = dir / "tools/state";
    std::filesystem::create_directories(state + "/log");
    WriteBytes(state + "/log/log1.txt", "old");
    WriteBytes(dir / "notes.txt", "old");
    for (bool listed : {false, true}) {
        RunOptions options{dir.path(), "*.txt", false, true, "bytes", true};
        options.stateFolder = state + "/";
        options.undoFolder = state + "/undo/";
        if (listed)
            options.files = std::vector<std::string>{state + "/log/log1.txt", dir / "notes.txt"};
        test::RecordingReporter reporter;
        RunBatch(options, Rules({{"old", "new"}}), reporter);
        EXPECT_EQ(reporter.count, 1u) << listed;
        EXPECT_EQ(ReadBytes(state + "/log/log1.txt"), "old") << listed;
        EXPECT_EQ(ReadBytes(dir / "notes.txt"), "new") << listed;
        WriteBytes(dir / "notes.txt", "old");
    }
}

} // namespace
} // namespace quillswap
