#include "platform/DeferredClose.h"

namespace quillswap {
namespace {

constexpr std::size_t kMostWaiting = 64;

} // namespace

DeferredCloser::DeferredCloser(unsigned threads) {
    try {
        for (unsigned t = 0; t < threads; ++t)
            Start();
    } catch (...) {
        Finish();
        throw;
    }
}

void DeferredCloser::Start() {
    threads_.emplace_back([this] {
        std::unique_lock lock(mutex_);
        for (;;) {
            queued_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            FileDescriptor file = std::move(queue_.front());
            queue_.pop_front();
            taken_.notify_one();
            lock.unlock();
            file.reset();
            lock.lock();
        }
    });
}

DeferredCloser::~DeferredCloser() {
    Finish();
}

void DeferredCloser::Finish() noexcept {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void DeferredCloser::Close(FileDescriptor file) {
    if (threads_.empty())
        return; // closed here, as it goes
    {
        std::unique_lock lock(mutex_);
        taken_.wait(lock, [this] { return queue_.size() < kMostWaiting; });
        queue_.push_back(std::move(file));
    }
    queued_.notify_one();
}

} // namespace quillswap
