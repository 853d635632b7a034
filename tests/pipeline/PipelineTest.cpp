// The run on several threads: files worked on ahead, committed in listing
// order, and a failure or a cancel that leaves every later file as it was
// and no temporary behind, however far the workers had got.
#include "pipeline/Pipeline.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "substitution/RunBatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

// The tests expect the files to be met by number. One-digit numbers keep that the same as name
// order; from eleven files on, f10.txt would sort before f2.txt.
constexpr int kFiles = 8;

std::string Name(int i) {
    return "f" + std::to_string(i) + ".txt";
}

// The temporaries written so far, by path of the file they replace; tests
// wait on it for the workers to get ahead of the commits. Bounded waits, so
// that a pipeline that never prepares ahead fails the test instead of
// hanging it.
class PreparedFiles {
public:
    // Called on worker threads. A path added twice counts once.
    void Add(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.insert(path);
        changed_.notify_all();
    }
    // True once all the given paths have been added, in whatever order they came; false after 20
    // seconds without that. The wait gives up the mutex, so Add can go on meanwhile. An empty list
    // is true at once, which happens when the last file is the failing one.
    bool WaitFor(const std::vector<std::string>& paths) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const std::string& path : paths)
                if (!paths_.count(path))
                    return false;
            return true;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> paths_;
};

// A folder of kFiles files, and the temporaries written there.
class PipelineRunTest : public ::testing::Test {
protected:
    // Both are optional so that Fresh can replace them in the middle of a test: each case of a
    // table starts with new files and an empty record.
    std::optional<test::TempDir> folder;
    std::optional<PreparedFiles> prepared;

    void SetUp() override { Fresh(); }
    // The hooks are global and hold references to this fixture and to locals of the test, so they
    // must not outlive it.
    void TearDown() override { TestHooks() = FileTestHooks{}; }
    void Fresh() {
        // The hooks go first, since the old ones still use the objects replaced below.
        TestHooks() = FileTestHooks{};
        onTemporary = nullptr;
        folder.emplace();
        prepared.emplace();
        for (int i = 0; i < kFiles; ++i)
            WriteBytes(dir() / Name(i), "old " + std::to_string(i));
        // The path is recorded before onTemporary runs, so a file whose hook throws counts as
        // prepared too. The case with a later failure needs this: file k waits for file k + 1,
        // which throws in its own hook.
        TestHooks().afterTemporary = [this](const std::string& path) {
            prepared->Add(path);
            if (onTemporary)
                onTemporary(path);
        };
    }
    const test::TempDir& dir() const { return *folder; }

    RunOptions Options(bool backup) {
        RunOptions options{dir().path(), "*.txt", backup, true};
        options.threads = 3;
        return options;
    }
    // Empty when `first` is kFiles, that is when nothing comes after the last file.
    std::vector<std::string> PathsFrom(int first) {
        std::vector<std::string> paths;
        for (int i = first; i < kFiles; ++i)
            paths.push_back(dir() / Name(i));
        return paths;
    }
    // Files before `k` rewritten (and backed up with `backup`), the others
    // as they were and without backup, and no temporary left.
    void ExpectRewrittenBefore(int k, bool backup) {
        std::vector<std::string> names;
        // For k = 3 with backup, f0 to f2 hold "new 0" to "new 2" and have a .bku beside them, f3
        // to f7 still hold "old 3" to "old 7", and the folder has 11 names.
        for (int i = 0; i < kFiles; ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(ReadBytes(dir() / Name(i)), (i < k ? "new " : "old ") + n) << i;
            names.push_back(Name(i));
            if (backup && i < k)
                names.push_back("f" + n + ".bku");
        }
        // The names were collected as f0.txt, f0.bku and so on, but f0.bku sorts first.
        std::sort(names.begin(), names.end());
        // The whole listing is compared, so a temporary left behind or a backup of a file that was
        // not rewritten fails here.
        EXPECT_EQ(test::ListAll(dir().path()), names);
    }
    // Includes `through` itself: a file is reported before its failure or the cancel takes effect.
    std::vector<std::string> FileEvents(int through) {
        std::vector<std::string> events;
        for (int i = 0; i <= through; ++i)
            events.push_back("file " + (dir() / Name(i)));
        return events;
    }

    // Runs on worker threads for every temporary written.
    std::function<void(const std::string&)> onTemporary;
};

TEST_F(PipelineRunTest, FailureAtFileKLeavesItAndEveryLaterFileAsItWas) {
    // Preparing fails while file k's temporary is written, Committing just before its rename. In
    // the third, file k + 1 fails as well while k is held up, and the run must still end with the
    // error of k, the earlier one in the listing.
    enum class Where { Preparing, Committing, PreparingWithALaterFailure };
    struct Case {
        // The failing file's index, and so also the number of files rewritten before it. The cases
        // take the first, a middle and the last file.
        int k;
        Where where;
        bool backup;
    } cases[] = {
        {0, Where::Preparing, false},
        {3, Where::Preparing, true},
        {kFiles - 1, Where::Preparing, false},
        {0, Where::Committing, true},
        {4, Where::Committing, false},
        {kFiles - 1, Where::Committing, true},
        {2, Where::PreparingWithALaterFailure, false},
        {5, Where::PreparingWithALaterFailure, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("k = " + std::to_string(c.k) + ", where " +
                     std::to_string(static_cast<int>(c.where)));
        Fresh();
        // Atomic because a hook sets it on a worker thread and the test's own thread reads it.
        std::atomic<bool> laterPrepared{false};
        const std::string failing = dir() / Name(c.k);
        const std::vector<std::string> later = PathsFrom(c.k + 1);
        // The failing file waits until every file after it is prepared, so
        // that the run has something ahead to throw away. At its commit,
        // another program changes it.
        if (c.where == Where::Committing) {
            // Runs for each file about to be renamed; files other than the failing one pass
            // straight through. The new content comes after the file was read and prepared, so the
            // commit has to notice it.
            TestHooks().beforeRename = [&](const std::string& path) {
                if (path != failing)
                    return;
                laterPrepared = prepared->WaitFor(later);
                WriteBytes(failing, "changed");
            };
        } else {
            // While file k waits here, one of the three workers is taken. For k = 0 the other two
            // must prepare all seven later files although nothing can be committed yet.
            onTemporary = [&](const std::string& path) {
                if (path == failing) {
                    laterPrepared = prepared->WaitFor(later);
                    throw EWriteError(failing, ENOSPC);
                }
                // A different errno from the one of file k, so that the message checked below
                // tells which of the two failures was passed on.
                if (c.where == Where::PreparingWithALaterFailure && path == dir() / Name(c.k + 1))
                    throw EWriteError(path, EIO);
            };
        }
        test::RecordingReporter reporter;

        if (c.where == Where::Committing) {
            EXPECT_THROW_MSG(RunBatch(Options(c.backup), Rules({{"old", "new"}}), reporter),
                             EFileChangedError, EFileChangedError(failing).what());
            // The other program's content must survive: the refused commit may not put the
            // prepared text over it.
            EXPECT_EQ(ReadBytes(failing), "changed");
            // Puts the original content back, so that ExpectRewrittenBefore can check file k like
            // the other files that were left alone.
            WriteBytes(failing, "old " + std::to_string(c.k));
        } else {
            EXPECT_THROW_MSG(RunBatch(Options(c.backup), Rules({{"old", "new"}}), reporter),
                             EWriteError, EWriteError(failing, ENOSPC).what());
        }

        // Without this the case would also pass for a run that never works ahead and so has
        // nothing to clean up.
        EXPECT_TRUE(laterPrepared) << "the files after the failing one were not prepared ahead";
        // For k = 3 these are the files f0 to f3, then a summary with 3 and 3. The summary comes
        // even though RunBatch throws, and no later file is reported, however far its preparation
        // got.
        std::vector<std::string> events = FileEvents(c.k);
        const auto rewritten = static_cast<std::size_t>(c.k);
        events.push_back("summary " + SummaryText({rewritten, rewritten}));
        EXPECT_EQ(reporter.events, events);
        ExpectRewrittenBefore(c.k, c.backup);
    }
}

TEST_F(PipelineRunTest, CancelCommitsNothingAfterThePointAndRemovesWhatWasPreparedAhead) {
    // Records the file like its base class, then lets the test decide; false cancels the run.
    struct Cancelling : test::RecordingReporter {
        std::function<bool(std::size_t)> answer;
        bool OnFile(std::size_t done, std::size_t total, const std::string& path) override {
            RecordingReporter::OnFile(done, total, path);
            return answer(done);
        }
    } reporter;
    bool laterPrepared = false;
    // `done` is 2 when file f2 comes up, with f0 and f1 already committed. The answer is held back
    // until f2 to f7 all have their temporaries, so the cancel has six of them to remove.
    reporter.answer = [&](std::size_t done) {
        if (done < 2)
            return true;
        laterPrepared = prepared->WaitFor(PathsFrom(2));
        return false;
    };

    // A cancel is no error: RunBatch returns normally and the summary tells how many files were
    // left out.
    RunBatch(Options(true), Rules({{"old", "new"}}), reporter);

    EXPECT_TRUE(laterPrepared) << "the files after the cancel were not prepared ahead";
    std::vector<std::string> events = FileEvents(2);
    events.push_back("summary " + SummaryText({2, 2, 0, kFiles - 2}));
    EXPECT_EQ(reporter.events, events);
    ExpectRewrittenBefore(2, true);
}

TEST(PipelineOrder, FilesAndSkipsAreReportedAndCommittedInListingOrder) {
    test::TempDir dir;
    struct Recording : test::RecordingReporter {
        // Leaves out the reason, since only the order matters here.
        void OnSkipped(const std::string& path, const std::string&) override {
            events.push_back("skip " + path);
        }
    } reporter;
    std::vector<std::string> expected;
    std::vector<std::string> committed;
    std::mutex mutex;
    // The renames are the commits, so this list gives their true order, apart from what the
    // reporter is told.
    TestHooks().beforeRename = [&](const std::string& path) {
        std::lock_guard lock(mutex);
        committed.push_back(path);
    };
    std::vector<std::string> rewritten;
    for (int i = 0; i < 60; ++i) {
        // The leading zero makes name order and number order agree, from n00 to n59.
        const std::string path = dir / ("n" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        // Sizes that make later files quicker to prepare than earlier ones.
        if (i % 7 == 3) {
            // The length is given because the text starts with a NUL byte, at which a plain C
            // string would end. Nine of the 60 files are like this (3, 10, up to 59) and are
            // expected to be skipped.
            WriteBytes(path, std::string("\0\1\2binary", 9));
        } else {
            // From 180000 bytes for the first file down to 6000 for n58. The only "b" is the last
            // byte, so there is one match at the very end.
            WriteBytes(path, std::string(static_cast<std::size_t>((60 - i) * 3000), 'a') + "b");
            rewritten.push_back(path);
        }
        expected.push_back("file " + path);
        if (i % 7 == 3)
            expected.push_back("skip " + path);
    }
    // Skipped files are not in these counts: both are 51.
    expected.push_back("summary " + SummaryText({rewritten.size(), rewritten.size()}));
    RunOptions options{dir.path(), "n*", false, true};
    options.threads = 4;

    RunBatch(options, Rules({{"b", "c"}}), reporter);
    // There is no fixture to do this here, and the hook refers to locals of this test.
    TestHooks() = FileTestHooks{};

    EXPECT_EQ(reporter.events, expected);
    EXPECT_EQ(committed, rewritten);
}

// The memory budget, on the pipeline itself: items of the sizes given hold
// their bytes until handed over.
TEST(PipelineMemory, ItemsHoldNoMoreThanTheBudgetAndABiggerOneIsAlone) {
    // Items 3 and 6, of 100 and 40 bytes, are bigger than the whole budget and can only go through
    // alone.
    const std::vector<std::uint64_t> sizes = {10, 10, 25, 100, 10, 10, 40, 5, 5, 5, 30, 1};
    const std::uint64_t budget = 30;
    std::mutex mutex;
    std::uint64_t held = 0;
    std::uint64_t most = 0;
    std::vector<std::string> faults;
    std::vector<std::size_t> order;
    RunPipeline<std::size_t>(
        sizes.size(), PipelineLimits{4, budget, 0},
        [&] {
            return [&](std::size_t i, ItemBudget& items) {
                // Admit may block until other items are handed over, so it comes before the lock:
                // the consumer needs the same mutex to get on.
                items.Admit(sizes[i]);
                std::lock_guard lock(mutex);
                // An item too big for the budget is no fault when nothing else is held. Beside 10
                // bytes, an item of 25 makes 35 and is one.
                if (held > 0 && held + sizes[i] > budget)
                    faults.push_back("item " + std::to_string(i) + " admitted beside " +
                                     std::to_string(held) + " bytes");
                held += sizes[i];
                most = std::max(most, held);
                return i;
            };
        },
        [&](std::size_t i, Prepared<std::size_t>& item) {
            // A slow consumer lets prepared items pile up, so that the budget is what holds the
            // workers back.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(mutex);
            order.push_back(item.Get());
            held -= sizes[i];
            return true;
        });
    EXPECT_EQ(faults, std::vector<std::string>{});
    // Exactly the biggest item: it did get in, and nothing was held beside it.
    EXPECT_EQ(most, 100u);
    EXPECT_EQ(order.size(), sizes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i);
}

// Many more workers than items fit the budget, each waiting for its turn:
// every item is let in, within the budget, and handed over in order, and a
// stop lets every waiting worker go. A lost wake-up holds an item up for
// good: `waiting` then stops the pipeline, and the items are missing.
TEST(PipelineMemory, ManyWorkersOnATinyBudgetAllPassInOrder) {
    constexpr std::size_t kItems = 3000;
    constexpr std::uint64_t kBudget = 4;
    const struct {
        const char* name;
        std::size_t stopAfter;
    } cases[] = {{"to the end", kItems}, {"stopped", kItems / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::uint64_t held = 0;
        std::vector<std::string> faults;
        std::vector<std::size_t> consumed;
        std::size_t heldUp = 0;
        // Sizes from none to more than the budget; some items fail before
        // they ask for memory, some keep less than they were let in with.
        auto size = [](std::size_t i) -> std::uint64_t {
            return i % 11 == 4 ? kBudget + 1 : i % 4;
        };
        auto kept = [&](std::size_t i) -> std::uint64_t {
            return i % 3 == 0 ? size(i) / 2 : size(i);
        };
        RunPipeline<std::size_t>(
            kItems, PipelineLimits{32, kBudget, 0},
            [&] {
                return [&](std::size_t i, ItemBudget& items) {
                    if (i % 13 == 5)
                        throw std::runtime_error("unreadable");
                    items.Admit(size(i));
                    {
                        std::lock_guard lock(mutex);
                        // Nothing is always let in.
                        if (size(i) > 0 && held > 0 && held + size(i) > kBudget)
                            faults.push_back("item " + std::to_string(i) + " admitted beside " +
                                             std::to_string(held) + " bytes");
                        held += kept(i);
                    }
                    items.Keep(kept(i));
                    return i;
                };
            },
            [&](std::size_t i, Prepared<std::size_t>& item) {
                if (i % 13 == 5) {
                    EXPECT_THROW(item.Get(), std::runtime_error);
                } else {
                    EXPECT_EQ(item.Get(), i);
                }
                std::lock_guard lock(mutex);
                if (i % 13 != 5)
                    held -= kept(i);
                consumed.push_back(i);
                return consumed.size() < c.stopAfter;
            },
            [&](std::size_t) { return ++heldUp < 600; });
        EXPECT_EQ(faults, std::vector<std::string>{});
        ASSERT_EQ(consumed.size(), c.stopAfter);
        for (std::size_t i = 0; i < consumed.size(); ++i)
            ASSERT_EQ(consumed[i], i);
    }
}

TEST(PipelineErrors, AnItemsExceptionReachesTheCallerAtItsTurnAndStopsThePipeline) {
    // Items that fail before asking for memory, beside items that need all of it.
    std::atomic<int> started{0};
    // Filled only after Get has returned or its error was swallowed, so items 1 and 5 are in it
    // and item 6 is not.
    std::vector<std::size_t> consumed;
    try {
        RunPipeline<int>(
            40, PipelineLimits{3, 8, 5},
            [&] {
                return [&](std::size_t i, ItemBudget& items) {
                    ++started;
                    // Items 1, 5, 9 and so on throw without ever calling Admit; the pipeline must
                    // not wait for their share of the budget.
                    if (i % 4 == 1)
                        throw std::runtime_error("unreadable " + std::to_string(i));
                    // Takes the whole budget of 8, so two such items never hold memory together.
                    items.Admit(8);
                    if (i == 6)
                        throw std::runtime_error("failed " + std::to_string(i));
                    return static_cast<int>(i);
                };
            },
            [&](std::size_t i, Prepared<int>& item) {
                // Get throws what the item's preparation threw. Errors starting with "unreadable"
                // are swallowed and the pipeline goes on; "failed 6" is thrown on and must come
                // out of RunPipeline.
                try {
                    item.Get();
                } catch (const std::runtime_error& error) {
                    if (std::string(error.what()).rfind("unreadable", 0) != 0)
                        throw;
                }
                consumed.push_back(i);
                return true;
            });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "failed 6");
    }
    EXPECT_EQ(consumed, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    // Nothing beyond the items within reach was started.
    EXPECT_LE(started.load(), 6 + 5);
}

// The exception comes from making the worker's function, before any item is touched. It still
// arrives through Get of the first item, so 0 is noted as consumed and nothing after it.
TEST(PipelineErrors, AWorkerThatCannotStartFailsItsItems) {
    std::vector<std::size_t> consumed;
    EXPECT_THROW(RunPipeline<int>(
                     5, PipelineLimits{1, 0, 0},
                     []() -> std::function<int(std::size_t, ItemBudget&)> {
                         throw std::runtime_error("no worker");
                     },
                     [&](std::size_t i, Prepared<int>& item) {
                         consumed.push_back(i);
                         item.Get();
                         return true;
                     }),
                 std::runtime_error);
    EXPECT_EQ(consumed, std::vector<std::size_t>{0});
}

// Item 2 is held up until `waiting` has been called three times for it;
// the third answer decides whether the pipeline goes on or stops there.
TEST(PipelineWaiting, WaitingIsAskedWhileAnItemIsHeldUpAndMayStopThePipeline) {
    struct Case {
        const char* name;
        bool stop;
        std::vector<std::size_t> consumed;
    } cases[] = {
        {"goes on", false, {0, 1, 2, 3, 4}},
        {"stops", true, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::vector<std::size_t> consumed;
        std::vector<std::size_t> waitedFor;
        RunPipeline<int>(
            5, PipelineLimits{2, 0, 0},
            [&] {
                return [&](std::size_t i, ItemBudget&) {
                    if (i == 2) {
                        std::unique_lock lock(mutex);
                        // Holds one of the two workers; the other can still prepare items 3 and 4.
                        changed.wait(lock, [&] { return released; });
                    }
                    return static_cast<int>(i);
                };
            },
            [&](std::size_t i, Prepared<int>& item) {
                consumed.push_back(i);
                item.Get();
                return true;
            },
            [&](std::size_t i) {
                waitedFor.push_back(i);
                // Only calls for item 2 count, since other items may be waited for too. The first
                // two answers let the pipeline go on.
                if (std::count(waitedFor.begin(), waitedFor.end(), 2) < 3)
                    return true;
                std::lock_guard lock(mutex);
                // Released also when the answer is to stop, as the worker would otherwise stay
                // blocked in item 2 for good.
                released = true;
                changed.notify_all();
                return !c.stop;
            });
        // After a stop, item 2 is not handed over even though it has just been released.
        EXPECT_EQ(consumed, c.consumed);
        // At least three, because the pipeline may ask again between the release and the moment
        // the item is ready.
        EXPECT_GE(std::count(waitedFor.begin(), waitedFor.end(), 2), 3);
    }
}

} // namespace
} // namespace quillswap
