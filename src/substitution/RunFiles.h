// The steps that a run and a preview share: the rule check and an early
// compile, the listing, a transformer on each worker, the memory admission,
// and the files handed over in listing order, with the cancels of both.
#pragma once

#include "pipeline/Pipeline.h"
#include "platform/Errors.h"
#include "substitution/FileReporter.h"
#include "substitution/FileTransform.h"
#include "substitution/RunPlan.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace quillswap {

// The size of each file of `listing`, as FileReporter::OnSizes gives them.
std::vector<std::uint64_t> ListedSizes(const RunListing& listing);

class RunFiles {
public:
    // Checks that some rule is active (ENoActiveRule) unless the output
    // converts the files, compiles the rules
    // (EBRegExpError), so that a rule that does not compile fails before
    // anything is listed, and lists the files of the run and their backups
    // (see ListRun).
    RunFiles(const RunOptions& options, const RuleSet& rules);

    const RunListing& listing() const { return listing_; }
    // Whether the run met no file of its folder and mask (never for an
    // explicit list of files).
    bool NoMatch() const { return listing_.size() == 0 && !options_.files; }
    // The transformer compiled first, for this thread.
    FileTransformer& transformer() { return transformer_; }
    // Listed file `i`, opened again in its folder (see RunFolders::File).
    FileAt File(std::size_t i) { return folders_.File(i); }
    // Throws EOutOfMemory for listed file `i`, of `size` bytes, when the
    // `bytes` it takes to work on exceed what the memory limits allowed
    // when the run began, with nothing else held: it would fail, or the
    // process be killed, however long it waited for its turn.
    void RequireRoom(std::size_t i, std::uint64_t size, std::uint64_t bytes) const;
    // Whether `bytes` fit in what the memory limits allowed when the run
    // began; the least of them, or none when they set none.
    bool Fits(std::uint64_t bytes) const { return !room_ || bytes <= *room_; }
    const std::optional<std::uint64_t>& room() const { return room_; }

    // Works on each listed file ahead of its turn, several at a time, with
    // `work(transformer, i, budget)` on a worker that has a transformer of
    // its own and admits the file's bytes through `budget`; then hands each,
    // in listing order, to `take(i, prepared)` on this thread, after
    // reporter.OnFile. A false OnFile or OnWaiting, RunOptions::cancel, or
    // EMatchCancelled out of `take` ends the run there. Returns how many
    // listed files a cancel left (0 when it went through). A failure out of
    // `work` reaches `take` through prepared.Get(); one out of `take` ends
    // the run and leaves here. Memory that runs out on either comes as the
    // EOutOfMemory of the file.
    template <class Item, class Work, class Take>
    std::size_t Run(FileReporter& reporter, Work&& work, Take&& take);

private:
    // A transformer of the run's rules and options for one worker.
    std::unique_ptr<FileTransformer> NewTransformer() const;

    const RunOptions& options_;
    const RuleSet& rules_;
    // Always one, so that a reporter's cancel also stops a match in progress.
    std::shared_ptr<std::atomic<bool>> cancel_;
    FileTransformer transformer_;
    RunListing listing_;
    RunFolders folders_;
    std::optional<std::uint64_t> room_;
    // The cores that a large file may borrow from the others' workers.
    std::shared_ptr<LineSplitting> splitting_;
};

template <class Item, class Work, class Take>
std::size_t RunFiles::Run(FileReporter& reporter, Work&& work, Take&& take) {
    const std::size_t total = listing_.size();
    std::size_t remaining = 0;
    if (reporter.WantsSizes())
        reporter.OnSizes(ListedSizes(listing_));
    auto makeWorker = [&] {
        return [&, own = NewTransformer()](std::size_t i, ItemBudget& budget) {
            const LineSplitting::Working working(splitting_.get());
            try {
                return work(*own, i, budget);
            } catch (const std::bad_alloc&) {
                throw EOutOfMemory(listing_.Path(i));
            }
        };
    };
    auto consume = [&](std::size_t i, Prepared<Item>& prepared) {
        if (reporter.OnFile(i, total, listing_.Path(i)) && !*cancel_) {
            try {
                take(i, prepared);
                return true;
            } catch (const EMatchCancelled&) {
            } catch (const std::bad_alloc&) {
                throw EOutOfMemory(listing_.Path(i));
            }
        }
        remaining = total - i;
        return false;
    };
    // While file i is still worked on: a cancel there stops its match, and
    // the worker is joined once the engine has given it up.
    auto waiting = [&](std::size_t i) {
        if (reporter.OnWaiting(i, total, listing_.Path(i)) && !*cancel_)
            return true;
        *cancel_ = true;
        remaining = total - i;
        return false;
    };
    RunPipeline<Item>(total, PipelineLimits{options_.threads, options_.memoryBudget, 0}, makeWorker,
                      consume, waiting);
    return remaining;
}

} // namespace quillswap
