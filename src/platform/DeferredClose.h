// Closing descriptors away from the thread that is done with them.
#pragma once

#include "platform/Files.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quillswap {

// Closes descriptors on threads of its own, every one of them before the
// object is gone. The last close of a file that has been replaced frees its
// blocks, and on a file system mounted with online discard it waits for the
// device to discard them: that wait belongs to no one waiting for it.
class DeferredCloser {
public:
    // At most `threads` threads, started as they are needed.
    explicit DeferredCloser(unsigned threads);
    ~DeferredCloser();
    DeferredCloser(const DeferredCloser&) = delete;
    DeferredCloser& operator=(const DeferredCloser&) = delete;

    // Hands `file` over to be closed; waits while many are waiting already,
    // so that the descriptors open at a time stay few.
    void Close(FileDescriptor file);

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable taken_;
    std::deque<FileDescriptor> queue_;
    std::size_t most_;
    std::size_t idle_ = 0;
    bool finishing_ = false;
    std::vector<std::thread> threads_;
};

} // namespace quillswap
