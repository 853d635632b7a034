#include "platform/DeferredClose.h"

#include <system_error>

namespace quillswap {
namespace {

constexpr std::size_t kMostWaiting = 64;

} // namespace

DeferredCloser::DeferredCloser(unsigned threads) : most_(threads) {}

DeferredCloser::~DeferredCloser() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void DeferredCloser::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        queued_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty())
            return;
        FileDescriptor file = std::move(queue_.front());
        queue_.pop_front();
        taken_.notify_one();
        lock.unlock();
        file.reset();
        lock.lock();
    }
}

void DeferredCloser::Close(FileDescriptor file) {
    std::unique_lock lock(mutex_);
    // Threads are started as closes wait for one, so that a run that replaces
    // nothing starts none.
    if (idle_ == 0 && threads_.size() < most_) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            most_ = threads_.size(); // refused: the threads there are will do
        }
    }
    if (threads_.empty())
        return; // closed here, as it goes
    taken_.wait(lock, [this] { return queue_.size() < kMostWaiting; });
    queue_.push_back(std::move(file));
    lock.unlock();
    queued_.notify_one();
}

} // namespace quillswap
