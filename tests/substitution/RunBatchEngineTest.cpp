// How a run meets the engine's refusals: which rule, which file, and nothing
// touched that should not be.
#include "regex/BRegExp.h"
#include "substitution/RunBatch.h"

#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::RunawayText;
using test::WriteBytes;

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(RunBatchEngine, ARuleEndingInAnOddBackslashIsRefusedBeforeAnyFile) {
    struct Case {
        const char* name;
        SubstitutionRule rule;
        std::string message;
    } cases[] = {
        {"replacement",
         {"temp", "C:\\temp\\"},
         "ルール 2: 置換文字列の末尾の \\ は \\\\ と書いてください"},
        {"pattern", {"\\/x\\", "y"}, "ルール 2: パターンの末尾の \\ は \\\\ と書いてください"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        WriteBytes(dir / "a.txt", "temp \\/x\\ /");
        RuleSet rules;
        rules[0] = {"a", "b"};
        rules[1] = c.rule;
        test::RecordingReporter reporter;
        EXPECT_THROW_MSG(RunBatch(RunOptions{dir.path(), "*.txt", true, true}, rules, reporter),
                         EBRegExpError, c.message);
        EXPECT_EQ(reporter.events, (std::vector<std::string>{
                                       "summary 0個のファイルを置換しました（うち変更あり 0 個）"}))
            << c.name;
        EXPECT_EQ(test::ListAll(dir.path()), std::vector<std::string>{"a.txt"}) << c.name;
        EXPECT_EQ(ReadBytes(dir / "a.txt"), "temp \\/x\\ /") << c.name;
    }
}

// Each rule alone stays within the limit of its own input; together they
// would pass the limit of the file as it was read.
TEST(RunBatchEngine, TheLimitHoldsForTheChainOfRules) {
    test::TempDir dir;
    const std::string path = dir / "f.txt";
    const std::string text(64 << 10, 'a');
    WriteBytes(path, text);
    RuleSet rules;
    rules[0] = {"^", Repeat("$'", 100)}; // 6.4 MiB, below 256 MiB
    rules[1] = {"^", Repeat("$'", 45)};  // 290 MiB, below 64 times 6.4 MiB
    test::RecordingReporter reporter;
    EXPECT_THROW_MSG(RunBatch(RunOptions{dir.path(), "*.txt", false, true}, rules, reporter),
                     EBRegExpError,
                     "ルール 2 (" + path + "): 置換の結果が上限の " +
                         std::to_string(TBRegExp::ResultLimit(text.size())) + " バイトを超えます");
    EXPECT_EQ(reporter.count, 0u);
    EXPECT_EQ(ReadBytes(path), text);
}

TEST(RunBatchEngine, RunningOutOfMemoryNamesTheRuleAndTheFile) {
#ifdef QUILLSWAP_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the test allows";
#endif
    test::TempDir dir;
    const std::string path = dir / "f.txt";
    const std::string text(1 << 20, 'x');
    WriteBytes(path, text);
    RuleSet rules;
    rules[0] = {"y", "z"};
    rules[1] = {"x", std::string(100, 'y')}; // 100 MiB, within the limit
    const std::string answer = test::WithLittleMemory(64 << 20, [&] {
        test::RecordingReporter reporter;
        try {
            RunBatch(RunOptions{dir.path(), "*.txt", false, true}, rules, reporter);
        } catch (const EBRegExpError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    });
    EXPECT_EQ(answer, "ルール 2 (" + path + "): メモリが足りません");
    EXPECT_EQ(ReadBytes(path), text);
}

TEST(RunBatchEngine, ARuleThatBacktracksAtEveryPositionStopsAtTheFilesBudget) {
    test::TempDir dir;
    const std::string path = dir / "a.txt";
    WriteBytes(path, RunawayText());
    WriteBytes(dir / "b.txt", "b");
    RuleSet rules;
    rules[0] = {"b", "c"};
    rules[1] = test::kRunawayRule;
    test::RecordingReporter reporter;
    EXPECT_THROW_MSG(
        RunBatch(RunOptions{dir.path(), "*.txt", false, true}, rules, reporter), EBRegExpError,
        "ルール 2 (" + path +
            "): 照合の回数が上限を超えました: パターンがこのテキストで後戻りしすぎます");
    EXPECT_EQ(reporter.count, 0u);
    EXPECT_EQ(ReadBytes(path), RunawayText());
    EXPECT_EQ(ReadBytes(dir / "b.txt"), "b");
}

// Costly at every position, but each line matches: the watched search
// gives the same result as PCRE2 alone, on a file of some megabytes.
TEST(RunBatchEngine, AHeavyRuleThatEndsFinishesOnALargeFile) {
    test::TempDir dir;
    const std::string path = dir / "a.txt";
    const int lines = (1 << 20) / 13;
    WriteBytes(path, Repeat("aaaaaaaaaaaa-", lines));
    RuleSet rules;
    rules[0] = {"(a|a){1,10}-", "<$&>"};
    test::RecordingReporter reporter;
    RunBatch(RunOptions{dir.path(), "*.txt", false, true}, rules, reporter);
    EXPECT_EQ(reporter.count, 1u);
    EXPECT_EQ(ReadBytes(path), Repeat("aa<aaaaaaaaaa->", lines));
}

// The run's caller cancels while a file is in a long match: the run ends as
// a cancel does between files, that file and the next unchanged.
TEST(RunBatchEngine, ACancelDuringALongMatchEndsTheRunAsCancelled) {
    test::TempDir dir;
    WriteBytes(dir / "a.txt", RunawayText());
    WriteBytes(dir / "b.txt", "b");
    RuleSet rules;
    rules[0] = test::kRunawayRule;
    rules[1] = {"b", "c"};
    RunOptions options{dir.path(), "*.txt", false, true};
    options.cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread canceller([cancel = options.cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel->store(true);
    });
    test::RecordingReporter reporter;
    EXPECT_NO_THROW(RunBatch(options, rules, reporter));
    canceller.join();
    EXPECT_EQ(reporter.events.back(), "summary " + SummaryText({0, 0, 0, 2}));
    EXPECT_EQ(ReadBytes(dir / "a.txt"), RunawayText());
    EXPECT_EQ(ReadBytes(dir / "b.txt"), "b");
    EXPECT_EQ(test::ListAll(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// The reporter cancels while the run waits for a file in a long match, as
// the window's progress dialog does: the engine gives the match up and the
// run ends as cancelled, not at the file's budget.
TEST(RunBatchEngine, AReporterCancelDuringALongMatchEndsTheRunAsCancelled) {
    struct CancellingReporter : test::RecordingReporter {
        std::vector<std::string> waits;
        bool OnWaiting(std::size_t done, std::size_t total, const std::string& path) override {
            waits.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + path);
            return waits.size() < 3;
        }
    };
    test::TempDir dir;
    WriteBytes(dir / "a.txt", RunawayText());
    WriteBytes(dir / "b.txt", "b");
    CancellingReporter reporter;
    EXPECT_NO_THROW(RunBatch(RunOptions{dir.path(), "*.txt", true, true},
                             test::Rules({test::kRunawayRule, {"b", "c"}}), reporter));
    const std::string waiting = "0/2 " + (dir / "a.txt");
    EXPECT_EQ(reporter.waits, (std::vector<std::string>{waiting, waiting, waiting}));
    EXPECT_EQ(reporter.events, std::vector<std::string>{"summary " + SummaryText({0, 0, 0, 2})});
    EXPECT_EQ(ReadBytes(dir / "a.txt"), RunawayText());
    EXPECT_EQ(ReadBytes(dir / "b.txt"), "b");
    EXPECT_EQ(test::ListAll(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

} // namespace
} // namespace quillswap
