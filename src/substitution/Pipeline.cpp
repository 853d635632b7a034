/*
 * Paces threads that work ahead on numbered items and whoever takes the results, with one mutex
 * and one condition variable behind every wait. An index goes through Claim, Admit, Finish,
 * WaitReady and Release, with Keep to correct its bytes after Admit. Claims stay within a window
 * of ahead_ items past the released ones, and memory is granted in index order. Stop ends the
 * waits of Claim, Admit and Finish.
 */
#include "substitution/Pipeline.h"

namespace quillswap {

unsigned PipelineThreads(const PipelineLimits& limits) {
    if (limits.threads > 0)
        return limits.threads;
    // hardware_concurrency may not know, and answers 0.
    return std::max(1u, std::thread::hardware_concurrency());
}

PipelineControl::PipelineControl(std::size_t count, const PipelineLimits& limits)
    : count_(count),
      ahead_(limits.ahead > 0 ? limits.ahead : std::size_t{4} * PipelineThreads(limits)),
      budget_(limits.memoryBudget > 0 ? limits.memoryBudget : kDefaultMemoryBudget),
      slots_(ahead_) {}

bool PipelineControl::Claim(std::size_t& index) {
    std::unique_lock lock(mutex_);
    // With ahead_ 4 and 2 items released, indexes up to 5 can be claimed; 6 waits for the next
    // Release.
    changed_.wait(lock,
                  [&] { return stopped_ || claimed_ >= count_ || claimed_ < released_ + ahead_; });
    if (stopped_ || claimed_ >= count_)
        return false;
    index = claimed_++;
    SlotOf(index) = Slot{};
    return true;
}

void PipelineControl::Admit(std::size_t index, std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        // An item larger than the whole budget gets in once nothing is held, or it would wait for
        // ever. The min keeps the unsigned subtraction from wrapping: with a budget of 100 and 130
        // held, the room is 0.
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
    changed_.notify_all();
}

void PipelineControl::Keep(std::size_t index, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(index);
    held_ = held_ - slot.held + bytes;
    slot.held = bytes;
    changed_.notify_all();
}

void PipelineControl::Finish(std::size_t index) {
    std::unique_lock lock(mutex_);
    Slot& slot = SlotOf(index);
    if (!slot.admitted) {
        // Failed before it asked for memory: it still passes in its turn,
        // so that the items after it are let in.
        changed_.wait(lock, [&] { return stopped_ || admitted_ == index; });
        if (!stopped_) {
            slot.admitted = true;
            ++admitted_;
        }
    }
    slot.ready = true;
    changed_.notify_all();
}

void PipelineControl::WaitReady(std::size_t index) {
    std::unique_lock lock(mutex_);
    // Does not look at stopped_: even after Stop this returns only once Finish has marked the
    // item.
    changed_.wait(lock, [&] { return SlotOf(index).ready; });
}

void PipelineControl::Release(std::size_t index) {
    std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(index);
    held_ -= slot.held;
    slot = Slot{};
    ++released_;
    changed_.notify_all();
}

void PipelineControl::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

} // namespace quillswap
