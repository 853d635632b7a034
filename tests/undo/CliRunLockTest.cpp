// Two runs, or a run and an undo, on one state folder: the second waits for
// the first and says so, or with --no-wait fails, and never runs unannounced.
#include "CliFixture.h"
#include "TestSupport.h"
#include "undo/RunLock.h"
#include "undo/Undo.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class CliRunLockTest : public test::CliFixture {
protected:
    void SetUp() override {
        Rule(1, "old", "new");
        WriteBytes(data + "/a.txt", "old a");
    }
    std::vector<std::string> RunArguments() const {
        return {QUILLSWAP_CLI, "--state", state, "--folder", data, "--mask", "*.txt"};
    }
    std::vector<std::string> UndoArguments() const {
        return {QUILLSWAP_CLI, "--state", state, "--undo"};
    }
    // The lock that another run would hold.
    std::optional<RunLock> Hold() {
        return RunLock::Take(UndoFolderOf(state + "/"), true, RunLock::Busy::Refuse);
    }
};

// Reads from `fd` until `text` has come, or the other end closed.
std::string ReadUntil(int fd, const std::string& text) {
    std::string got;
    char buffer[256];
    while (got.find(text) == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TEST_F(CliRunLockTest, ARunOrUndoWaitsForTheOneHoldingTheRecordAndSaysSo) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string after; // a.txt once it has gone on
    } cases[] = {
        {"run", RunArguments(), "new a"},
        {"undo", UndoArguments(), "old a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadBytes(data + "/a.txt");
        std::optional<RunLock> lock = Hold();
        ASSERT_TRUE(lock);
        int errors[2];
        ASSERT_EQ(::pipe(errors), 0);
        const pid_t child =
            test::Spawn(c.arguments, {.errors = "/proc/self/fd/" + std::to_string(errors[1])});
        ::close(errors[1]);
        const std::string waiting = "quillswap-cli: 別の実行が終わるのを待っています…\n";
        EXPECT_EQ(ReadUntil(errors[0], waiting), waiting);
        EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "it must wait";
        EXPECT_EQ(ReadBytes(data + "/a.txt"), before) << "nothing done while another holds it";

        lock.reset();
        EXPECT_EQ(test::Wait(child).status, 0);
        EXPECT_EQ(ReadUntil(errors[0], "\n"), "") << "nothing more said";
        ::close(errors[0]);
        EXPECT_EQ(ReadBytes(data + "/a.txt"), c.after);
    }
}

TEST_F(CliRunLockTest, WithNoWaitARunOrUndoFailsWhileAnotherHoldsTheRecord) {
    ASSERT_EQ(CliWithState({"--folder", data}).status, 0);
    const std::string before = test::Snapshot(state) + test::Snapshot(data);
    const std::optional<RunLock> lock = Hold();
    ASSERT_TRUE(lock);
    for (std::vector<std::string> arguments : {RunArguments(), UndoArguments()}) {
        SCOPED_TRACE(arguments.back());
        arguments.erase(arguments.begin());
        arguments.push_back("--no-wait");
        const test::Output result = Cli(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "quillswap-cli: 別の実行が " + state +
                                  "/undo/ を使っています。終わってからやり直してください\n");
    }
    EXPECT_EQ(test::Snapshot(state) + test::Snapshot(data), before);
}

// A lock file that is not the user's alone would let a run keep a record
// without the lock, and two --no-wait runs overlap: the run and the undo
// stop at it, naming it, and nothing is rewritten.
TEST_F(CliRunLockTest, ARunOrUndoWhoseLockFileIsNotOursFailsAndNamesIt) {
    const std::string lockFile = state + "/undo/" + RunLock::kFileName;
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string reason;
    } cases[] = {
        {"a folder", [&] { ASSERT_EQ(::mkdir(lockFile.c_str(), 0700), 0); },
         "は通常のファイルではありません"},
        {"a link", [&] { ASSERT_EQ(::symlink("elsewhere", lockFile.c_str()), 0); },
         "はシンボリックリンクです"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(state + "/undo");
        ASSERT_EQ(::mkdir((state + "/undo").c_str(), 0700), 0);
        c.plant();
        const std::string before = test::Snapshot(state) + test::Snapshot(data);
        for (std::vector<std::string> arguments : {RunArguments(), UndoArguments()}) {
            SCOPED_TRACE(arguments.back());
            arguments.erase(arguments.begin());
            arguments.push_back("--no-wait");
            const test::Output result = Cli(arguments);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err,
                      "quillswap-cli: 元に戻す記録 " + lockFile + " " + c.reason + "\n");
        }
        EXPECT_EQ(test::Snapshot(state) + test::Snapshot(data), before);
    }
}

} // namespace
} // namespace quillswap
