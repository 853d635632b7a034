// The preview: a run's counts and outcomes, with nothing written.
#include "preview/Preview.h"

#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"
#include "platform/Errors.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Keeps what the preview reports, both by name and in the order of arrival. A second entry with
// the same name would replace the first in `entries` but still show up in `order`.
struct Recorder : PreviewReporter {
    std::map<std::string, PreviewEntry> entries; // by name
    std::vector<std::string> order;
    // The default is a count that is not reached, so the preview runs to its end unless a test
    // sets a limit.
    std::size_t stopAt = SIZE_MAX;
    bool OnFile(std::size_t done, std::size_t, const std::string&) override {
        // `done` is the number of files already finished. With stopAt = 1 the first call (0 done)
        // answers true and the second (1 done) answers false.
        return done < stopAt;
    }
    void OnEntry(const PreviewEntry& entry) override {
        order.push_back(entry.name);
        entries[entry.name] = entry;
    }
};

// Lists the counts from the first rule on and leaves the rest at zero: Counts({2, 3}) is 2 for
// rules[0] and 3 for rules[1]. The list must not be longer than RuleCounts, because copy does not
// check the room.
RuleCounts Counts(std::initializer_list<std::size_t> first) {
    RuleCounts counts{};
    std::copy(first.begin(), first.end(), counts.begin());
    return counts;
}

// Gives each test an empty folder of its own and options that select the *.txt files in it. Tests
// change `options` freely, since the fixture is built anew for each one.
class PreviewTest : public ::testing::Test {
protected:
    test::TempDir dir;
    RunOptions options;

    void SetUp() override {
        options.folder = dir.path();
        options.mask = "*.txt";
    }
};

TEST_F(PreviewTest, CountsEachRulesReplacements) {
    RuleSet rules{};
    rules[0] = {"cat", "dog"};
    rules[1] = {"dog", "wolf"};
    // rules[2] is empty and takes no part
    rules[3] = {"(?<n>foo)|(?<n>bar)", "[$+{n}]"};
    rules[4] = {"same", "same"};
    // matches an empty string
    rules[6] = {"(?<=<)Q*(?=>)", "-"};
    struct Case {
        const char* name;
        std::string bytes;
        RuleCounts counts;
        bool changed;
    };
    // In "<><QQ>" rules[6] matches the empty string inside the first pair and QQ inside the
    // second, which gives "<-><->" and a count of 2. That checks that an empty match is counted
    // once and does not hold up the search.
    const std::vector<Case> cases = {
        // rule 2 also takes the dogs that rule 1 made
        {"chain.txt", "cat cat dog", Counts({2, 3}), true},
        {"names.txt", "foo bar baz", Counts({0, 0, 0, 2}), true},
        {"empty-match.txt", "<><QQ>", Counts({0, 0, 0, 0, 0, 0, 2}), true},
        // replaced, but with the same text: rewritten unchanged
        {"same.txt", "same same", Counts({0, 0, 0, 0, 2}), false},
        {"empty.txt", "", Counts({}), false},
        {"sjis.txt", test::Encoded(test::kJapaneseLines + "猫cat\n", "SHIFT_JIS"), Counts({1, 1}),
         true},
    };
    for (const Case& c : cases)
        WriteBytes(dir / c.name, c.bytes);

    Recorder recorder;
    const PreviewSummary summary = RunPreview(options, rules, recorder);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looking up a name that was not reported creates an empty entry, which then fails the
        // check of its path.
        const PreviewEntry& entry = recorder.entries[c.name];
        EXPECT_EQ(entry.path, dir / c.name);
        EXPECT_EQ(entry.skipped, "");
        EXPECT_EQ(entry.counts, c.counts);
        EXPECT_EQ(entry.changed, c.changed);
    }
    // As many entries as files means that none was reported twice.
    EXPECT_EQ(recorder.order.size(), cases.size());
    // Changed are chain, names, empty-match and sjis. The unchanged two are same.txt, whose
    // replacements give the same text, and empty.txt.
    EXPECT_EQ(summary.changed, 4u);
    EXPECT_EQ(summary.unchanged, 2u);
}

TEST_F(PreviewTest, TellsChangedUnchangedAndSkippedFilesApart) {
    WriteBytes(dir / "a.txt", "cat");
    WriteBytes(dir / "b.txt", "dog");
    WriteBytes(dir / "c.txt", "same");
    WriteBytes(dir / "d.txt", std::string("cat\0\x01\x02", 6));
    // The mask does not select this one, so it must not appear at all, not even as skipped.
    WriteBytes(dir / "e.md", "cat");
    Recorder recorder;
    const PreviewSummary summary =
        RunPreview(options, test::Rules({{"cat", "dog"}, {"same", "same"}}), recorder);

    EXPECT_EQ(recorder.order, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
    EXPECT_TRUE(recorder.entries["a.txt"].changed);
    EXPECT_FALSE(recorder.entries["b.txt"].changed);
    EXPECT_FALSE(recorder.entries["c.txt"].changed);
    // One replacement was made and yet the file counts as unchanged: `changed` depends on the
    // resulting content and not on the number of replacements.
    EXPECT_EQ(recorder.entries["c.txt"].Replacements(), 1u);
    EXPECT_EQ(recorder.entries["d.txt"].skipped, kBinaryFileReason);
    EXPECT_FALSE(recorder.entries["d.txt"].changed);
    EXPECT_EQ(summary.changed, 1u);
    EXPECT_EQ(summary.unchanged, 2u);
    EXPECT_EQ(summary.skipped, 1u);
    EXPECT_EQ(summary.remaining, 0u);
}

TEST_F(PreviewTest, HandsOverTextsOnRequest) {
    // Logs both callbacks in one list to show their order. OnEntry is replaced without calling the
    // Recorder's, so `order` and `entries` stay empty here.
    struct TextRecorder : Recorder {
        std::map<std::string, PreviewTexts> texts; // by name
        std::vector<std::string> calls;
        bool WantsTexts() const override { return true; }
        void OnTexts(const PreviewEntry& entry, const PreviewTexts& given) override {
            calls.push_back("texts " + entry.name);
            texts[entry.name] = given;
        }
        void OnEntry(const PreviewEntry& entry) override { calls.push_back("entry " + entry.name); }
    };
    WriteBytes(dir / "a.txt", test::Encoded("猫cat\n", "UTF-16"));
    WriteBytes(dir / "b.txt", std::string("cat\0\x01", 5));
    WriteBytes(dir / "c.txt", "dog");
    const RuleSet rules = test::Rules({{"cat", "dog"}});
    TextRecorder recorder;
    RunPreview(options, rules, recorder);

    // The texts of a file come just before its entry. The binary b.txt has an entry but no texts,
    // while c.txt gets its texts although no rule matches it.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"texts a.txt", "entry a.txt", "entry b.txt",
                                                        "texts c.txt", "entry c.txt"}));
    for (const char* name : {"a.txt", "c.txt"}) {
        SCOPED_TRACE(name);
        // The texts handed over during a preview must equal those PreviewFile produces for the
        // same file on its own.
        const PreviewTexts expected = PreviewFile(options, rules, dir / name);
        const PreviewTexts& given = recorder.texts[name];
        EXPECT_EQ(given.before, expected.before);
        EXPECT_EQ(given.after, expected.after);
        EXPECT_EQ(given.counts, expected.counts);
    }
    EXPECT_EQ(recorder.texts["a.txt"].after, test::Encoded("猫dog\n", "UTF-16"));
}

TEST_F(PreviewTest, StopsWhereOnFileAnswersFalse) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteBytes(dir / name, "cat");
    Recorder recorder;
    recorder.stopAt = 1;
    // a.txt is finished before the second question is answered with false, so b.txt and c.txt are
    // the two remaining.
    const PreviewSummary summary = RunPreview(options, test::Rules({{"cat", "dog"}}), recorder);
    EXPECT_EQ(recorder.order, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(summary.changed, 1u);
    EXPECT_EQ(summary.remaining, 2u);
}

// A cancel while a file is in a long match, from the reporter as the
// window's progress dialog gives it, or from the caller's flag: the engine
// gives the match up and the preview ends as cancelled there.
TEST_F(PreviewTest, ACancelDuringALongMatchEndsThePreviewThere) {
    // Answers the calls that come while a match is still going on, and can end the preview from
    // there.
    struct Waiting : Recorder {
        bool answer = true;
        std::size_t waits = 0;
        bool OnWaiting(std::size_t done, std::size_t, const std::string&) override {
            // The long match is in the first file, so no file can be done yet.
            EXPECT_EQ(done, 0u);
            // The first two calls answer true, and `answer` decides from the third on. With false
            // the reporter cancels at that third call. With true it keeps waiting until the
            // caller's flag ends the match.
            return ++waits < 3 || answer;
        }
    };
    struct Case {
        const char* name;
        bool byReporter;
    } cases[] = {{"reporter", true}, {"caller's flag", false}};
    WriteBytes(dir / "a.txt", test::RunawayText());
    WriteBytes(dir / "b.txt", "b");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Waiting reporter;
        reporter.answer = !c.byReporter;
        RunOptions cancelled = options;
        std::optional<std::thread> canceller;
        if (!c.byReporter) {
            // The thread's lambda holds its own shared_ptr to the flag, so the flag lives until
            // the thread has set it.
            cancelled.cancel = std::make_shared<std::atomic<bool>>(false);
            canceller.emplace([flag = cancelled.cancel] {
                // The pause lets the match get under way, so that the flag is raised during it and
                // not before the preview starts.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                *flag = true;
            });
        }
        PreviewSummary summary;
        // A cancel has to come back as a summary, not as an exception. The macro also catches
        // whatever is thrown, so the join below is still reached; destroying a thread that has not
        // been joined would end the whole program.
        EXPECT_NO_THROW(summary = RunPreview(
                            cancelled, test::Rules({test::kRunawayRule, {"b", "c"}}), reporter));
        if (canceller)
            canceller->join();
        // The file whose match was given up counts as remaining along with b.txt, and gets no
        // entry.
        EXPECT_EQ(summary.remaining, 2u);
        EXPECT_EQ(reporter.order, std::vector<std::string>{});
    }
    EXPECT_EQ(ReadBytes(dir / "a.txt"), test::RunawayText());
    EXPECT_EQ(test::ListAll(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(PreviewTest, WritesNothing) {
    WriteBytes(dir / "a.txt", "cat\r\ncat");
    WriteBytes(dir / "b.txt", test::Encoded("猫cat\n", "UTF-16"));
    WriteBytes(dir / "c.txt", "dog");
    ::mkdir((dir / "sub").c_str(), 0755);
    WriteBytes(dir / "sub/d.txt", "cat");
    ::chmod((dir / "c.txt").c_str(), 0444);
    // With backups and subfolders switched on, a real run would have the most places to write to,
    // and the snapshot covers the whole tree.
    options.backup = true;
    options.recursive = true;
    const std::string before = test::Snapshot(dir.path());

    Recorder recorder;
    const PreviewSummary summary = RunPreview(options, test::Rules({{"cat", "dog"}}), recorder);
    // The result is dropped on purpose, as only possible writes matter here. The single-file
    // preview has to leave the folder alone as well.
    PreviewFile(options, test::Rules({{"cat", "dog"}}), dir / "a.txt");

    // a.txt, b.txt and sub/d.txt change. c.txt holds no cat.
    EXPECT_EQ(summary.changed, 3u);
    EXPECT_EQ(test::Snapshot(dir.path()), before);
}

// Gives the same options and rules to RunPreview and to RunBatch and compares how they fail, so
// that a preview warns of just what the run would say.
TEST_F(PreviewTest, FailsAsTheRunFails) {
    struct Case {
        const char* label;
        RuleSet rules;
        std::string folder;
    };
    WriteBytes(dir / "a.txt", test::Encoded(test::kJapaneseLines, "SHIFT_JIS"));
    const std::vector<Case> cases = {
        {"a rule that does not compile", test::Rules({{"a", "b"}, {"(", "x"}}), dir.path()},
        {"a missing folder", test::Rules({{"a", "b"}}), dir / "missing"},
        // Said before the folder is looked at.
        {"no active rule", test::Rules({{"", "b"}}), dir / "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        options.folder = c.folder;
        options.backup = false;
        // If neither call failed, both strings would still be equal. That is why a check that the
        // preview did fail comes before the comparison.
        std::string previewError = "did not fail", runError = "did not fail";
        Recorder recorder;
        try {
            RunPreview(options, c.rules, recorder);
        } catch (const Exception& error) {
            // typeid on the caught reference yields the type that was actually thrown, so the same
            // message from a different exception class would not pass. The names are only compared
            // with each other, so their form does not matter.
            previewError = typeid(error).name() + std::string(" ") + error.what();
        }
        test::RecordingReporter reporter;
        try {
            RunBatch(options, c.rules, reporter);
        } catch (const Exception& error) {
            runError = typeid(error).name() + std::string(" ") + error.what();
        }
        EXPECT_NE(previewError, "did not fail");
        EXPECT_EQ(previewError, runError);
    }
}

// Where a run stops at its first failing file, a preview reports every
// file that would fail, each with the run's message, and goes on.
TEST_F(PreviewTest, ReportsEveryFileTheRunWouldStopAt) {
    struct Case {
        const char* name;
        bool backup;
        std::map<std::string, std::string> extra; // more files of the folder
    };
    const Case cases[] = {
        {"a protected file without backups", false, {}},
        // d.bku may be d.md's, and d.txt.bku, which only d.txt can have
        // made, is an older backup: d.txt would get no new one.
        {"a protected file whose backup names are taken",
         true,
         {{"d.md", "md"}, {"d.bku", "d.md's"}, {"d.txt.bku", "older"}}},
    };
    const std::string sjis = test::Encoded(test::kJapaneseLines, "SHIFT_JIS");
    const RuleSet rules = test::Rules({{"猫", "😺"}, {"cat", "dog"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh folder, because the batch runs further down rewrite files and
        // d.txt is made read-only.
        test::TempDir folder;
        std::map<std::string, std::string> files = {{"a.txt", "猫"},  {"b.txt", sjis},
                                                    {"c.txt", "cat"}, {"d.txt", "cat"},
                                                    {"e.txt", sjis},  {"f.txt", "cat"}};
        // insert leaves names that already exist untouched, so an extra file cannot replace one of
        // the six.
        files.insert(c.extra.begin(), c.extra.end());
        for (const auto& [name, bytes] : files)
            WriteBytes(folder / name, bytes);
        ::chmod((folder / "d.txt").c_str(), 0444);
        options.folder = folder.path();
        options.backup = c.backup;
        const std::string before = test::Snapshot(folder.path());

        Recorder recorder;
        const PreviewSummary summary = RunPreview(options, rules, recorder);
        std::vector<std::string> failing;
        for (const std::string& name : recorder.order)
            if (!recorder.entries[name].failure.empty())
                failing.push_back(name);
        // b.txt and e.txt fail because SHIFT_JIS cannot hold the emoji, and d.txt because it is
        // read-only and would get no new backup. c.txt and f.txt lie behind failing files and must
        // still be previewed.
        EXPECT_EQ(failing, (std::vector<std::string>{"b.txt", "d.txt", "e.txt"}));
        // The extra files end in .md and .bku, which the mask *.txt leaves out, so both cases
        // report six files.
        EXPECT_EQ(recorder.order.size(), 6u);
        EXPECT_EQ(summary.failed, 3u);
        EXPECT_EQ(summary.changed, 3u); // a, c and f
        EXPECT_EQ(test::Snapshot(folder.path()), before);

        for (const char* name : {"b.txt", "d.txt"}) {
            test::RecordingReporter reporter;
            // A run over the whole folder would stop at b.txt and not get to d.txt. Using the
            // file's own name as the mask makes each failing file the only one of its run, so its
            // message can be compared.
            RunOptions one = options;
            one.mask = name;
            try {
                RunBatch(one, rules, reporter);
                ADD_FAILURE() << name << " did not stop the run";
            } catch (const Exception& error) {
                EXPECT_EQ(error.what(), recorder.entries[name].failure) << name;
            }
        }
        // The run itself stops at the first.
        test::RecordingReporter reporter;
        // The run completes a.txt and stops at b.txt, so the count is 1 and c.txt is still as it
        // was.
        EXPECT_THROW(RunBatch(options, rules, reporter), EUnencodableCharacter);
        EXPECT_EQ(reporter.count, 1u);
        EXPECT_EQ(ReadBytes(folder / "c.txt"), "cat");
    }
}

TEST_F(PreviewTest, GivesOneFilesTexts) {
    const std::string utf8 = "猫cat\n";
    WriteBytes(dir / "a.txt", test::Encoded(test::kJapaneseLines + utf8, "SHIFT_JIS"));
    WriteBytes(dir / "b.txt", std::string("cat\0\x01", 5));
    // The first rule turns 猫cat into 犬cat, and the second then finds the cat that is left, which
    // gives 犬dog and one replacement for each rule.
    const RuleSet rules = test::Rules({{"猫cat", "犬cat"}, {"cat", "dog"}});

    const PreviewTexts texts = PreviewFile(options, rules, dir / "a.txt");
    // `before` and `after` are bytes in the file's own encoding, SHIFT_JIS here, whereas
    // `beforeText` and `afterText` hold the same content as UTF-8.
    EXPECT_EQ(texts.before, ReadBytes(dir / "a.txt"));
    EXPECT_EQ(texts.after, test::Encoded(test::kJapaneseLines + "犬dog\n", "SHIFT_JIS"));
    EXPECT_EQ(texts.beforeText, test::kJapaneseLines + utf8);
    EXPECT_EQ(texts.afterText, test::kJapaneseLines + "犬dog\n");
    EXPECT_EQ(texts.counts, Counts({1, 1}));

    // Asked for a single file, the preview throws the reason for skipping it. RunPreview puts the
    // same reason into the entry's `skipped` and carries on.
    EXPECT_THROW_MSG(PreviewFile(options, rules, dir / "b.txt"), ESkippedFile, kBinaryFileReason);
    EXPECT_THROW(PreviewFile(options, rules, dir / "missing.txt"), EInOutError);
}

} // namespace
} // namespace quillswap
