#include "pipeline/Pipeline.h"

#include "platform/AvailableMemory.h"
#include "platform/UsableCores.h"

#include <algorithm>

namespace quillswap {

std::uint64_t MemoryBudgetFor(std::optional<std::uint64_t> available,
                              std::optional<std::uint64_t> limit) {
    // Two large files then fit together on a machine with memory to spare,
    // and both cores work; the rest is left to the page cache and the
    // other programs. The machine's figure is an estimate, and swap may
    // stretch it; past a limit, an allocation fails or the process is killed.
    const std::uint64_t budget = std::max(kLeastMemoryBudget, available.value_or(0) / 4);
    return limit ? std::min(budget, *limit) : budget;
}

std::uint64_t DefaultMemoryBudget() {
    const MemoryRoom room = MemoryRoomNow();
    return MemoryBudgetFor(room.Least(), room.Limit());
}

unsigned PipelineThreads(const PipelineLimits& limits) {
    if (limits.threads > 0)
        return limits.threads;
    return UsableCores();
}

PipelineControl::PipelineControl(std::size_t count, const PipelineLimits& limits)
    : count_(count),
      ahead_(limits.ahead > 0 ? limits.ahead : std::size_t{4} * PipelineThreads(limits)),
      budget_(limits.memoryBudget > 0 ? limits.memoryBudget : DefaultMemoryBudget()),
      slots_(ahead_), turns_(ahead_) {}

void PipelineControl::WakeNextTurn() {
    if (admitted_ < count_)
        TurnOf(admitted_).notify_one();
}

bool PipelineControl::Claim(std::size_t& index) {
    std::unique_lock lock(mutex_);
    // With ahead_ 4 and released_ 2, items up to 5 can be claimed; item 6 would share slot 2 with
    // item 2, not yet handed over.
    claimable_.wait(
        lock, [&] { return stopped_ || claimed_ >= count_ || claimed_ < released_ + ahead_; });
    if (stopped_ || claimed_ >= count_)
        return false;
    index = claimed_++;
    return true;
}

void PipelineControl::Admit(std::size_t index, std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    TurnOf(index).wait(lock, [&] {
        return stopped_ ||
               (admitted_ == index && (held_ == 0 || bytes <= budget_ - std::min(held_, budget_)));
    });
    if (stopped_)
        throw Stopped{};
    Slot& slot = SlotOf(index);
    slot.admitted = true;
    slot.held = bytes;
    held_ += bytes;
    ++admitted_;
    WakeNextTurn();
}

void PipelineControl::Keep(std::size_t index, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(index);
    const bool freed = bytes < slot.held;
    held_ = held_ - slot.held + bytes;
    slot.held = bytes;
    if (freed)
        WakeNextTurn();
}

void PipelineControl::Finish(std::size_t index) {
    std::unique_lock lock(mutex_);
    Slot& slot = SlotOf(index);
    if (!slot.admitted) {
        // Failed before it asked for memory: it still passes in its turn,
        // so that the items after it are let in.
        TurnOf(index).wait(lock, [&] { return stopped_ || admitted_ == index; });
        if (!stopped_) {
            slot.admitted = true;
            ++admitted_;
            WakeNextTurn();
        }
    }
    slot.ready = true;
    if (index == released_)
        ready_.notify_one();
}

void PipelineControl::WaitReady(std::size_t index) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return SlotOf(index).ready; });
}

bool PipelineControl::WaitReady(std::size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, timeout, [&] { return SlotOf(index).ready; });
}

void PipelineControl::Release(std::size_t index) {
    std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(index);
    const bool freed = slot.held > 0;
    held_ -= slot.held;
    slot = Slot{};
    ++released_;
    claimable_.notify_one();
    if (freed)
        WakeNextTurn();
}

void PipelineControl::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    claimable_.notify_all();
    for (std::condition_variable& turn : turns_)
        turn.notify_all();
    ready_.notify_all();
}

} // namespace quillswap
