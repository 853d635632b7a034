#include "platform/DeferredClose.h"

namespace quillswap {

DeferredCloser::DeferredCloser(unsigned threads) {
    for (unsigned t = 0; t < threads; ++t)
        threads_.emplace_back([this] {
            std::unique_lock lock(mutex_);
            for (;;) {
                queued_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                FileDescriptor file = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                file.reset();
                lock.lock();
            }
        });
}

DeferredCloser::~DeferredCloser() {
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
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(file));
    }
    queued_.notify_one();
}

} // namespace quillswap
