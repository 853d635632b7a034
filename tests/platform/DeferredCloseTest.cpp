#include "platform/DeferredClose.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <vector>

namespace quillswap {
namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// More descriptors than may wait at a time, and fewer threads than that: the
// caller waits for room instead of piling them up, and every one is closed
// by the time the closer is gone.
TEST(DeferredCloser, ClosesEveryDescriptorBeforeItIsGone) {
    for (unsigned threads : {0u, 1u, 3u}) {
        std::vector<int> fds;
        {
            DeferredCloser closer(threads);
            for (int i = 0; i < 300; ++i) {
                FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                ASSERT_GE(file.get(), 0);
                fds.push_back(file.get());
                closer.Close(std::move(file));
            }
        }
        for (int fd : fds)
            EXPECT_FALSE(IsOpen(fd)) << fd << " with " << threads << " threads";
    }
}

} // namespace
} // namespace quillswap
