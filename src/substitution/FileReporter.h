// What a run and a preview both report while they go through their files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillswap {

class FileReporter {
public:
    virtual ~FileReporter() = default;
    // Called, in listing order, before file number `done` (from 0) of `total`
    // takes its turn (it may have been worked on ahead). Answering false
    // stops there; the run then ends normally.
    virtual bool OnFile(std::size_t done, std::size_t total, const std::string& path);
    // Called every so often while file number `done` of `total` is still
    // being worked on (a long match, a slow read), before OnFile for it.
    // Answering false cancels: the engine gives up that file's matching, and
    // the run ends as when OnFile answers false.
    virtual bool OnWaiting(std::size_t done, std::size_t total, const std::string& path);
    // Whether OnSizes is wanted: looking at every file costs a call each.
    virtual bool WantsSizes() const;
    // Called once, before the first OnFile, when WantsSizes: the size in
    // bytes of each listed file, in listing order (0 for one that cannot be
    // looked at), so that progress can be told by bytes as well as files.
    virtual void OnSizes(const std::vector<std::uint64_t>& sizes);
};

} // namespace quillswap
