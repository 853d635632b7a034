// Kills quillswap-cli with SIGKILL at a range of moments of a run and of an
// undo, undoes afterwards, and checks that every file is old or new in full
// after the kill and old after the undo.
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

struct File {
    std::string name, old, replaced;
};

std::vector<File> Files() {
    std::vector<File> files;
    // Enough for several groups of renames, between which a kill leaves
    // some files new and some old.
    for (int i = 0; i < 400; ++i)
        files.push_back({"small" + std::to_string(i) + ".txt",
                         std::string(3000 + i, '.') + "old " + std::to_string(i),
                         std::string(3000 + i, '.') + "new! " + std::to_string(i)});
    std::string big, bigReplaced;
    for (int line = 0; line < 100'000; ++line) {
        big += "line " + std::to_string(line) + " old text\n";
        bigReplaced += "line " + std::to_string(line) + " new! text\n";
    }
    for (int i = 0; i < 2; ++i)
        files.push_back({"large" + std::to_string(i) + ".txt", big, bigReplaced});
    return files;
}

// True when the child was still running and got killed.
bool KillAfter(pid_t pid, std::chrono::microseconds delay) {
    std::this_thread::sleep_for(delay);
    const bool killed = ::kill(pid, SIGKILL) == 0;
    return test::Wait(pid).status == -1 && killed;
}

class UndoKillTest : public ::testing::Test {
protected:
    // A fresh folder of old files and a fresh state folder for each round.
    void Fresh(int round) {
        data = dir / ("data" + std::to_string(round));
        state = dir / ("state" + std::to_string(round));
        ::mkdir(data.c_str(), 0755);
        ::mkdir(state.c_str(), 0755);
        ::mkdir((state + "/log").c_str(), 0755);
        WriteBytes(state + "/log/log1.txt", "old");
        WriteBytes(state + "/log/log2.txt", "new!");
        for (const File& file : files)
            WriteBytes(data + "/" + file.name, file.old);
    }
    pid_t Start(const std::vector<std::string>& options) {
        std::vector<std::string> arguments{QUILLSWAP_CLI, "--state", state};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return test::Spawn(arguments, {.errors = dir / "err"});
    }
    std::vector<std::string> RunArguments(bool backup) const {
        return {"--folder", data, "--mask", "*.txt", backup ? "--backup" : "--no-backup"};
    }
    // Every file old or new in full, every backup old; whether some file is new.
    bool CheckOldOrNew(const std::string& when) {
        bool someNew = false;
        for (const File& file : files) {
            const std::string now = ReadBytes(data + "/" + file.name);
            EXPECT_TRUE(now == file.old || now == file.replaced)
                << file.name << " is neither old nor new " << when;
            someNew = someNew || now == file.replaced;
            const std::string backup =
                data + "/" + file.name.substr(0, file.name.size() - 4) + ".bku";
            if (test::Exists(backup)) {
                EXPECT_EQ(ReadBytes(backup), file.old) << backup << " " << when;
            }
        }
        return someNew;
    }
    // Whether some file still holds its old content.
    bool SomeOld() const {
        return std::any_of(files.begin(), files.end(), [&](const File& file) {
            return ReadBytes(data + "/" + file.name) == file.old;
        });
    }
    // Undoes what is recorded, then expects every file old and, when the
    // run ended before the kill, no backup left.
    void UndoAndCheckOld(const std::string& when, bool backupsGone) {
        const int status = test::Wait(Start({"--undo"})).status;
        EXPECT_TRUE(status == 0 || status == 2)
            << status << " " << when << ": " << ReadBytes(dir / "err");
        for (const File& file : files) {
            EXPECT_EQ(ReadBytes(data + "/" + file.name), file.old) << file.name << " " << when;
            if (backupsGone) {
                EXPECT_FALSE(
                    test::Exists(data + "/" + file.name.substr(0, file.name.size() - 4) + ".bku"))
                    << file.name << " " << when;
            }
        }
    }

    // How long a run (or, with `undo`, the undo of one) takes here from
    // start to end: the kills are spread over that span, so that they land
    // within it on a fast machine and on a busy one alike.
    std::chrono::microseconds SpanOf(bool undo) {
        Fresh(-1);
        if (undo) {
            EXPECT_EQ(test::Wait(Start(RunArguments(true))).status, 0);
        }
        const auto start = std::chrono::steady_clock::now();
        const int status =
            test::Wait(Start(undo ? std::vector<std::string>{"--undo"} : RunArguments(true)))
                .status;
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_EQ(status, 0) << ReadBytes(dir / "err");
        std::filesystem::remove_all(data);
        return took;
    }
    // The delay of a round's kill: the span by twentieths, then, while no
    // kill has landed halfway (the run's writes can all fall between two
    // steps), 280 points spread over it in a scattered order.
    static std::chrono::microseconds DelayOf(int round, std::chrono::microseconds span) {
        return round <= 20 ? span * round / 20 : span * ((round - 20) * 97 % 281) / 280;
    }
    bool Again(int round, int partial) const {
        return !HasFailure() && (round <= 20 || (partial == 0 && round <= 300));
    }

    test::TempDir dir;
    const std::vector<File> files = Files();
    std::string data, state;
};

TEST_F(UndoKillTest, AKilledRunIsUndoneExactly) {
    const std::chrono::microseconds span = SpanOf(false);
    int killed = 0, partial = 0;
    for (int round = 0; Again(round, partial); ++round) {
        const std::chrono::microseconds delay = DelayOf(round, span);
        Fresh(round);
        const bool backup = round % 2 == 0;
        killed += KillAfter(Start(RunArguments(backup)), delay);
        const std::string when = "after a run killed at " + std::to_string(delay.count()) + " µs";
        partial += CheckOldOrNew(when) && SomeOld();
        // A backup made just before the kill, whose file was not replaced
        // yet, is not the record's: it stays, holding the old bytes.
        UndoAndCheckOld(when, false);
        std::filesystem::remove_all(data);
    }
    EXPECT_GT(killed, 0) << "no run was killed before it ended";
    EXPECT_GT(partial, 0) << "no run was killed halfway";
}

TEST_F(UndoKillTest, AKilledUndoIsFinishedByTheNext) {
    const std::chrono::microseconds span = SpanOf(true);
    int killed = 0, partial = 0;
    for (int round = 0; Again(round, partial); ++round) {
        const std::chrono::microseconds delay = DelayOf(round, span);
        Fresh(round);
        const bool backup = round % 2 == 0;
        ASSERT_EQ(test::Wait(Start(RunArguments(backup))).status, 0);
        killed += KillAfter(Start({"--undo"}), delay);
        const std::string when = "after an undo killed at " + std::to_string(delay.count()) + " µs";
        const bool someNew = CheckOldOrNew(when);
        partial += someNew && SomeOld();
        UndoAndCheckOld(when, true);
        std::filesystem::remove_all(data);
    }
    EXPECT_GT(killed, 0) << "no undo was killed before it ended";
    EXPECT_GT(partial, 0) << "no undo was killed halfway";
}

} // namespace
} // namespace quillswap
