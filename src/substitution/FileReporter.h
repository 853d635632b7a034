// What a run and a preview both report while they go through their files.
#pragma once

#include <cstddef>
#include <string>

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
};

} // namespace quillswap
