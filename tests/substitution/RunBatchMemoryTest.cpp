// How a run and a preview meet the memory limits of the process: a file that
// cannot fit is refused before it is read, and memory that runs out names
// the file; never a bare std::bad_alloc, never a file half done.
#include "preview/Preview.h"
#include "substitution/RunBatch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

constexpr std::size_t kHeadroom = 64 << 20;

struct FailureReporter : PreviewReporter {
    std::string failures;
    void OnEntry(const PreviewEntry& entry) override {
        if (!entry.failure.empty())
            failures += entry.failure + "\n";
    }
};

// The run's events and the failure it ended with, then what the preview
// found failing, each in a child of its own with `kHeadroom` bytes to spare.
std::string RunAndPreview(const RunOptions& options, const RuleSet& rules) {
    const std::string run = test::WithLittleMemory(kHeadroom, [&] {
        std::string answer;
        test::RecordingReporter reporter;
        try {
            RunBatch(options, rules, reporter);
        } catch (const Exception& error) {
            for (const std::string& event : reporter.events)
                answer += event + "\n";
            answer += std::string("run: ") + error.what() + "\n";
        }
        return answer;
    });
    return run + test::WithLittleMemory(kHeadroom, [&] {
               FailureReporter preview;
               RunPreview(options, rules, preview);
               return "preview: " + preview.failures;
           });
}

// The run streams it through rules that allow it (see StreamingTest); the
// preview, which shows the whole text, refuses it.
TEST(RunBatchMemory, AFileThatCannotFitIsStreamedOrRefusedBeforeItIsRead) {
#ifdef QUILLSWAP_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the test allows";
#endif
    // Its bytes fit, but not with what the rules take beside them.
    const std::string text(kHeadroom * 3 / 4, 'x');
    struct Case {
        SubstitutionRule rule;
        std::string why; // why the run refuses the file; empty when it streams it
        std::string after;
    };
    const std::vector<Case> cases = {
        {{"x", "y"}, "", std::string(text.size(), 'y')},
        {{"x", "$'"}, "ルール 1: 置換の $` または $' は一致の外の文字を使います", text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule.replacement);
        test::TempDir dir;
        const std::string big = dir / "b.txt";
        WriteBytes(dir / "a.txt", "x");
        WriteBytes(big, text);
        RunOptions options{dir.path(), "*.txt", false, true};
        options.threads = 1;
        const std::string size = " (" + std::to_string(text.size()) + " バイト) ";
        const std::string refused = "ファイル " + big + size + "はメモリに収まりません";
        // The run's events are told when it fails.
        const std::string run =
            c.why.empty()
                ? std::string()
                : "file " + dir / "a.txt" + "\nfile " + big +
                      "\nsummary 1個のファイルを置換しました（うち変更あり 1 個）\nrun: "
                      "ファイル " +
                      big + size +
                      "はメモリに収まらず、少しずつ置換することもできません: " + c.why + "\n";
        EXPECT_EQ(RunAndPreview(options, Rules({c.rule})), run + "preview: " + refused + "\n");
        EXPECT_EQ(ReadBytes(dir / "a.txt"), c.rule.replacement == "y" ? "y" : "");
        EXPECT_TRUE(ReadBytes(big) == c.after);
        EXPECT_EQ(test::ListAll(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

// A dry run that shows no texts keeps nothing of a file beside what the run
// holds: a file that the run has room for, the dry run has room for too.
TEST(RunBatchMemory, ADryRunHasRoomForWhatTheRunHasRoomFor) {
#ifdef QUILLSWAP_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the test allows";
#endif
    test::TempDir dir;
    const std::string path = dir / "m.txt";
    // With its bytes as read kept besides, it would not fit.
    std::string text;
    while (text.size() < kHeadroom * 3 / 8)
        text += "x" + std::string(60, '-') + "\n";
    WriteBytes(path, text);
    RunOptions options{dir.path(), "*.txt", false, true};
    options.threads = 1;
    const std::string preview = test::WithLittleMemory(kHeadroom, [&] {
        FailureReporter reporter;
        const PreviewSummary summary = RunPreview(options, Rules({{"x", "y"}}), reporter);
        return reporter.failures + std::to_string(summary.changed);
    });
    EXPECT_EQ(preview, "1");
    EXPECT_EQ(ReadBytes(path), text);
}

// Half-width katakana take one byte in Shift_JIS and three in UTF-8: the
// file fits as read, but its decoded text does not.
TEST(RunBatchMemory, MemoryRunningOutOutsideTheRulesNamesTheFile) {
#ifdef QUILLSWAP_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the test allows";
#endif
    test::TempDir dir;
    const std::string path = dir / "k.txt";
    const std::string text(kHeadroom / 4, '\xB1');
    WriteBytes(path, text);
    RunOptions options{dir.path(), "*.txt", false, true};
    options.threads = 1;
    options.encoding = "Shift_JIS";
    const std::string message = "ファイル " + path + " を処理するメモリが足りません";
    EXPECT_EQ(RunAndPreview(options, Rules({{"z", "y"}})),
              "file " + path + "\nsummary 0個のファイルを置換しました（うち変更あり 0 個）\nrun: " +
                  message + "\npreview: " + message + "\n");
    EXPECT_EQ(ReadBytes(path), text);
}

} // namespace
} // namespace quillswap
