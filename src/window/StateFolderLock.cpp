#include "window/StateFolderLock.h"

namespace quillswap {

StateFolderLock::StateFolderLock(const std::string& directory)
    : lock_(QString::fromUtf8(directory + kFileName)) {
    // A lock counts as stale only when its owner is no longer running. An
    // age limit would hand the folder of a window left open for a while to a
    // second one.
    lock_.setStaleLockTime(0);
}

StateFolderLock::Result StateFolderLock::TryLock() {
    if (lock_.tryLock(0))
        return Result::Taken;
    return lock_.error() == QLockFile::LockFailedError ? Result::HeldByAnother
                                                       : Result::Unavailable;
}

} // namespace quillswap
