// A run's file mask: wildcard patterns separated by ';', each taking the
// file names it matches, or, written "!PAT", leaving them out.
#pragma once

#include "platform/Errors.h"

#include <string>
#include <vector>

namespace quillswap {

// The mask cannot match what its writer meant: "ファイルマスク %s が正しくありません".
class EMaskError : public Exception {
public:
    explicit EMaskError(const std::string& mask);
};

class FileMask {
public:
    // Parses `mask` once for a whole run. Spaces around a pattern and empty
    // patterns are ignored. A pattern holding a '[' with no ']' after it
    // throws EMaskError: fnmatch would take that '[' as a plain character
    // and quietly match nothing the user meant.
    explicit FileMask(const std::string& mask);

    // Whether the file name `name` is taken: it matches one of the patterns
    // (any name when all of them are exclusions) and none of the exclusions.
    // Matched as MatchesMask does; a pattern holding '/' matches no name.
    bool Matches(const char* name) const;

private:
    std::vector<std::string> taken_;
    std::vector<std::string> excluded_;
    bool onlyExclusions_ = false;
};

} // namespace quillswap
