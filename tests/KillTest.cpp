// Kills quillswap-cli, and a program saving the state, with SIGKILL at a
// range of moments, and checks that every file holds either its old or its
// new content in full.
#include "TestSupport.h"
#include "state/State.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Returns true when the child was still running and got killed.
bool KillAfter(pid_t pid, std::chrono::microseconds delay) {
    std::this_thread::sleep_for(delay);
    bool killed = ::kill(pid, SIGKILL) == 0;
    return test::Wait(pid).status == -1 && killed;
}

std::string Replaced(const std::string& text) {
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("old", from)) != std::string::npos; from = at + 3)
        result.append(text, from, at - from).append("new!");
    return result.append(text, from);
}

struct File {
    std::string name, old, replaced;
};

std::vector<File> Files(int small, int large) {
    std::vector<File> files;
    for (int i = 0; i < small; ++i)
        files.push_back({"small" + std::to_string(i) + ".txt",
                         std::string(3000 + i, '.') + "old " + std::to_string(i),
                         {}});
    for (int i = 0; i < large; ++i) {
        std::string big;
        for (int line = 0; line < 150'000; ++line)
            big += "line " + std::to_string(line) + " old text\n";
        files.push_back({"large" + std::to_string(i) + ".txt", big, {}});
    }
    for (auto& file : files)
        file.replaced = Replaced(file.old);
    return files;
}

// Starts runs of `program` (as `user` when not -1) over fresh copies of
// `files` in folders of `dir` (writable by everyone), kills each after a
// growing delay, and checks that every file is old or new and every backup
// old. Returns how many runs were killed before they ended, and how many
// had rewritten some file by then.
struct KilledRuns {
    int killed = 0;
    int withNewFiles = 0;
};
KilledRuns KillRunsAndCheck(const test::TempDir& dir, const std::vector<File>& files,
                            const std::string& program, uid_t user, int step) {
    const std::string state = dir / "state";
    ::mkdir(state.c_str(), 0755);
    ::mkdir((state + "/log").c_str(), 0755);
    WriteBytes(state + "/log/log1.txt", "old");
    WriteBytes(state + "/log/log2.txt", "new!");

    KilledRuns runs;
    // Past 300 ms only while no kill has yet landed inside a run that had
    // rewritten files: a loaded machine (a sanitizer build) starts slowly.
    for (int delay = 0;
         delay <= 300 || (delay <= 3000 && (runs.killed == 0 || runs.withNewFiles == 0));
         delay += delay < 300 ? step : 10 * step) {
        const std::string data = dir / ("data" + std::to_string(delay));
        ::mkdir(data.c_str(), 0777);
        ::chmod(data.c_str(), 0777);
        for (const auto& file : files)
            WriteBytes(data + "/" + file.name, file.old);

        pid_t pid = test::Spawn(
            {program, "--state", state, "--folder", data, "--mask", "*.txt", "--backup"}, {}, user);
        runs.killed += KillAfter(pid, std::chrono::milliseconds(delay));
        bool someNew = false;

        for (const auto& file : files) {
            const std::string path = data + "/" + file.name;
            const std::string now = ReadBytes(path);
            const bool isNew = now == file.replaced;
            someNew = someNew || isNew;
            EXPECT_TRUE(now == file.old || isNew)
                << path << " is neither old nor new after a kill at " << delay << " ms";
            const std::string backup = BackupPath(path);
            if (isNew) {
                EXPECT_TRUE(test::Exists(backup)) << backup;
            }
            if (test::Exists(backup)) {
                EXPECT_EQ(ReadBytes(backup), file.old) << backup;
            }
            if (::testing::Test::HasFailure())
                return runs;
        }
        runs.withNewFiles += someNew;

        // Leftovers of the killed run are hidden: the next run neither sees
        // nor counts them, and finishes the job.
        pid = test::Spawn(
            {QUILLSWAP_CLI, "--state", state, "--folder", data, "--mask", "*.txt", "--no-backup"});
        EXPECT_EQ(test::Wait(pid).status, 0);
        for (const auto& file : files)
            EXPECT_EQ(ReadBytes(data + "/" + file.name), file.replaced) << file.name;
        std::filesystem::remove_all(data);
    }
    return runs;
}

TEST(Kill, EveryFileIsOldOrNewAndEveryBackupOld) {
    test::TempDir dir;
    const KilledRuns runs =
        KillRunsAndCheck(dir, Files(150, 3), QUILLSWAP_CLI, static_cast<uid_t>(-1), 15);
    EXPECT_GT(runs.killed, 0) << "no run was killed before it ended";
}

// Under protected_hardlinks nobody may link another owner's file that they
// cannot write: each backup is then a copy, and the file is never moved.
TEST(Kill, FilesOfAnotherOwnerAreOldOrNewAndTheirBackupsOld) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a second user";
    if (ReadBytes("/proc/sys/fs/protected_hardlinks") != "1\n")
        GTEST_SKIP() << "hard links are not protected here";
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // A copy of the program that nobody can reach.
    const std::string program = dir / "quillswap-cli";
    std::filesystem::copy_file(QUILLSWAP_CLI, program);
    ::chmod(program.c_str(), 0755);
    const KilledRuns runs = KillRunsAndCheck(dir, Files(100, 2), program, 65534, 20);
    EXPECT_GT(runs.killed, 0) << "no run was killed before it ended";
    EXPECT_GT(runs.withNewFiles, 0) << "no run rewrote a file";
}

TEST(Kill, StateFilesAreOldOrNew) {
    test::TempDir dir;
    const std::string directory = dir.path() + "/";
    int killedRuns = 0;
    for (int delay = 0; delay <= 200; delay += 10) {
        pid_t pid = test::Spawn({STATE_SAVER, dir.path()});
        killedRuns += KillAfter(pid, std::chrono::milliseconds(delay));

        PersistedState loaded;
        LoadState(directory, loaded);
        for (int n = 1; n <= kRuleTextCount; ++n) {
            const std::string& text = loaded.texts[static_cast<std::size_t>(n - 1)];
            const std::string suffix = std::to_string(n);
            const bool complete = text.empty() || text == std::string(300'000, 'A') + suffix ||
                                  text == std::string(200'000, 'B') + suffix;
            ASSERT_TRUE(complete) << "rule file " << n << " is cut (" << text.size()
                                  << " bytes) after " << delay << " ms";
        }
        ASSERT_TRUE(loaded.folder == FirstFolder() || loaded.folder == "/folder-A" ||
                    loaded.folder == "/folder-B")
            << loaded.folder;
        ASSERT_EQ(loaded.backup, loaded.folder != "/folder-B");
    }
    EXPECT_GT(killedRuns, 0);
}

} // namespace
} // namespace quillswap
