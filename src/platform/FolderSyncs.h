// The folders whose entries a run has changed, synced before the run says
// it is done: a rename is on the disk only once its folder is.
#pragma once

#include "platform/Files.h"

#include <cstddef>
#include <vector>

namespace quillswap {

class FolderSyncs {
public:
    // Does nothing unless `on`.
    explicit FolderSyncs(bool on) : on_(on) {}

    // `folder` has a new entry (a rename, a backup). Its sync may come at
    // once, when many folders wait for theirs, so that no more than a few
    // stay open. Throws what SyncAll throws.
    void Add(const FolderHandle& folder);

    // Syncs every folder added since the last time. Throws EWriteError
    // naming the folder that could not be synced; the others are still
    // synced.
    void SyncAll();

private:
    // Folders kept open for their sync; a tree of many folders is synced
    // on the way rather than held open whole.
    static constexpr std::size_t kMostWaiting = 64;

    bool on_;
    std::vector<FolderHandle> waiting_;
};

} // namespace quillswap
