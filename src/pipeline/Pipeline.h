// Work on the items of a list done ahead, several at a time, on a pool of
// threads, and handed over one by one in list order on the caller's thread:
// whatever the caller does with an item (reporting it, putting a file in
// place) happens in the order of the list, and stops at the first item it
// refuses, while the costly part of the next items is already under way.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillswap {

struct PipelineLimits {
    // Worker threads; 0: UsableCores().
    unsigned threads = 0;
    // Bytes that the items being prepared and those waiting to be handed
    // over may hold together; 0: DefaultMemoryBudget(). An item that needs
    // more than the budget is taken only while nothing else holds any.
    std::uint64_t memoryBudget = 0;
    // Items prepared or being prepared beyond the one handed over; 0: four
    // per worker. Bounds, besides memory, what a stopped run throws away.
    std::size_t ahead = 0;
};

// The least memory budget, whatever the machine.
inline constexpr std::uint64_t kLeastMemoryBudget = std::uint64_t{256} << 20;

// The memory budget of a process that can take `available` bytes: a quarter
// of them, and never less than kLeastMemoryBudget (that least when nothing
// tells); but never more than `limit`, what its memory limits still allow.
std::uint64_t MemoryBudgetFor(std::optional<std::uint64_t> available,
                              std::optional<std::uint64_t> limit = std::nullopt);

// MemoryBudgetFor the memory available now, to the machine and under the
// limits (see MemoryRoomNow).
std::uint64_t DefaultMemoryBudget();

// The threads that a pipeline of `limits` starts.
unsigned PipelineThreads(const PipelineLimits& limits);

// The shared side of a pipeline: which item a worker takes next, how many
// bytes are held, which items are ready. Items pass the memory budget in
// list order, so that a later item never holds the memory an earlier one
// waits for: the item the caller waits for is always let in.
class PipelineControl {
public:
    PipelineControl(std::size_t count, const PipelineLimits& limits);

    std::size_t ahead() const { return ahead_; }

    // The next item for a worker, once it is within reach of the one being
    // handed over; false when there is none or the pipeline stopped.
    bool Claim(std::size_t& index);
    // Waits until every earlier item has passed and `bytes` fit (or nothing
    // else is held), then holds them for item `index`. Throws Stopped when
    // the pipeline stops meanwhile.
    void Admit(std::size_t index, std::uint64_t bytes);
    // What item `index` holds from now on, in place of what it was admitted with.
    void Keep(std::size_t index, std::uint64_t bytes);
    // Item `index` is prepared (its result stored), admitted or not.
    void Finish(std::size_t index);
    // Waits for item `index` to be prepared.
    void WaitReady(std::size_t index);
    // The same for `timeout` at most; answers whether the item is prepared.
    bool WaitReady(std::size_t index, std::chrono::milliseconds timeout);
    // Item `index` has been handed over: what it held is free.
    void Release(std::size_t index);
    // No more items are taken; a worker waiting to be admitted gives up.
    void Stop();

    struct Stopped {};

private:
    struct Slot {
        std::uint64_t held = 0;
        bool admitted = false;
        bool ready = false;
    };
    Slot& SlotOf(std::size_t index) { return slots_[index % ahead_]; }
    // Where the worker of item `index` waits for its turn to be admitted.
    // The items being worked on are fewer than ahead_ apart, so that each
    // has one of its own.
    std::condition_variable& TurnOf(std::size_t index) { return turns_[index % ahead_]; }
    // Whenever the next item to admit changes, or memory is freed for it:
    // only its worker can go on.
    void WakeNextTurn();

    std::mutex mutex_;
    // Apart, so that each change wakes only whoever it concerns: workers
    // waiting for an item, the worker whose turn it is to be admitted
    // (waiting for the earlier items or for memory), and the caller
    // waiting for the next result.
    std::condition_variable claimable_;
    std::condition_variable ready_;
    const std::size_t count_;
    const std::size_t ahead_;
    const std::uint64_t budget_;
    std::vector<Slot> slots_;
    std::vector<std::condition_variable> turns_;
    std::size_t claimed_ = 0;  // items given to workers
    std::size_t admitted_ = 0; // items past the memory budget, in order
    std::size_t released_ = 0; // items handed over
    std::uint64_t held_ = 0;
    bool stopped_ = false;
};

// What a worker gives an item: the means to hold memory for it.
class ItemBudget {
public:
    ItemBudget(PipelineControl& control, std::size_t index) : control_(control), index_(index) {}
    // Before the item's bytes are read: see PipelineControl::Admit.
    void Admit(std::uint64_t bytes) { control_.Admit(index_, bytes); }
    // Once the result is smaller than what the item was admitted with.
    void Keep(std::uint64_t bytes) { control_.Keep(index_, bytes); }

private:
    PipelineControl& control_;
    std::size_t index_;
};

// The result of one item, or the exception that its preparation threw,
// which Get throws on the caller's thread.
template <class Result> class Prepared {
public:
    Result& Get() {
        if (error_)
            std::rethrow_exception(error_);
        return *value_;
    }

private:
    template <class R, class MakeWorker, class Consume>
    friend void RunPipeline(std::size_t, const PipelineLimits&, MakeWorker&&, Consume&&,
                            const std::function<bool(std::size_t)>&);

    std::optional<Result> value_;
    std::exception_ptr error_;
};

// How often RunPipeline's `waiting` is called while an item is awaited.
inline constexpr std::chrono::milliseconds kPipelineWaitingInterval{100};

// Prepares items 0 to `count` - 1 on PipelineThreads(limits) threads and
// hands each to `consume(index, Prepared<Result>&)` on this thread, in
// order; `consume` answering false, or throwing, stops the pipeline: no
// later item is handed over, and the results prepared ahead are destroyed
// before RunPipeline returns or rethrows. Every worker thread calls
// `makeWorker()` once, there, for what prepares its items:
// `prepare(index, ItemBudget&)` returning a Result.
//
// While this thread waits for an item that a worker still prepares, it calls
// `waiting(index)`, when given, every kPipelineWaitingInterval; answering
// false stops the pipeline as `consume` answering false does. The workers are
// joined before RunPipeline returns, so whatever holds up item `index` must
// be made to end by then (`waiting` is where to ask for that).
template <class Result, class MakeWorker, class Consume>
void RunPipeline(std::size_t count, const PipelineLimits& limits, MakeWorker&& makeWorker,
                 Consume&& consume, const std::function<bool(std::size_t)>& waiting) {
    if (count == 0)
        return;
    PipelineControl control(count, limits);
    std::vector<Prepared<Result>> results(control.ahead());
    auto work = [&] {
        std::exception_ptr failedStart;
        std::optional<std::invoke_result_t<MakeWorker&>> prepare;
        try {
            prepare.emplace(makeWorker());
        } catch (...) {
            failedStart = std::current_exception();
        }
        std::size_t index = 0;
        while (control.Claim(index)) {
            Prepared<Result>& slot = results[index % control.ahead()];
            slot = Prepared<Result>{};
            if (failedStart) {
                slot.error_ = failedStart;
            } else {
                try {
                    ItemBudget budget(control, index);
                    slot.value_.emplace((*prepare)(index, budget));
                } catch (...) {
                    slot.error_ = std::current_exception();
                }
            }
            control.Finish(index);
        }
    };
    // Stops and joins the workers on every way out, before the results
    // they leave are destroyed.
    struct Workers {
        PipelineControl& control;
        std::vector<std::thread> threads;
        ~Workers() {
            control.Stop();
            for (std::thread& thread : threads)
                thread.join();
        }
    } workers{control, {}};
    const std::size_t threads = std::min<std::size_t>(PipelineThreads(limits), count);
    try {
        for (std::size_t t = 0; t < threads; ++t)
            workers.threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Refused (no memory for a stack, a limit on threads): the workers
        // started do the work, or when there are none, this thread.
    }
    if (workers.threads.empty()) {
        auto prepare = makeWorker();
        for (std::size_t index = 0; index < count; ++index) {
            control.Claim(index);
            Prepared<Result>& slot = results[index % control.ahead()];
            try {
                ItemBudget budget(control, index);
                slot.value_.emplace(prepare(index, budget));
            } catch (...) {
                slot.error_ = std::current_exception();
            }
            control.Finish(index);
            bool goOn = false;
            {
                Prepared<Result> item = std::move(slot);
                slot = Prepared<Result>{};
                goOn = consume(index, item);
            }
            if (!goOn)
                return;
            control.Release(index);
        }
        return;
    }
    for (std::size_t index = 0; index < count; ++index) {
        if (!waiting) {
            control.WaitReady(index);
        } else {
            while (!control.WaitReady(index, kPipelineWaitingInterval))
                if (!waiting(index))
                    return;
        }
        bool goOn = false;
        {
            Prepared<Result> item = std::move(results[index % control.ahead()]);
            results[index % control.ahead()] = Prepared<Result>{};
            goOn = consume(index, item);
        }
        if (!goOn)
            return;
        control.Release(index);
    }
}

// RunPipeline with nothing to do while waiting.
template <class Result, class MakeWorker, class Consume>
void RunPipeline(std::size_t count, const PipelineLimits& limits, MakeWorker&& makeWorker,
                 Consume&& consume) {
    RunPipeline<Result>(count, limits, std::forward<MakeWorker>(makeWorker),
                        std::forward<Consume>(consume), {});
}

} // namespace quillswap
