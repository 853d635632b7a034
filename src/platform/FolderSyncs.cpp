#include "platform/FolderSyncs.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <unistd.h>

namespace quillswap {

void FolderSyncs::Add(const FolderHandle& folder) {
    if (!on_ || !folder)
        return;
    // A run's files come folder by folder: the last one is the likely one.
    if (std::find(waiting_.rbegin(), waiting_.rend(), folder) != waiting_.rend())
        return;
    if (waiting_.size() >= kMostWaiting)
        SyncAll();
    waiting_.push_back(folder);
}

void FolderSyncs::SyncAll() {
    std::exception_ptr failure;
    for (const FolderHandle& folder : waiting_) {
        // A file system that cannot sync a folder (EINVAL) keeps no entry
        // back for a later sync.
        if (::fsync(folder->fd.get()) != 0 && errno != EINVAL && !failure)
            failure = std::make_exception_ptr(EWriteError(folder->path, errno));
    }
    waiting_.clear();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quillswap
