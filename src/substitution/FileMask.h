// A run's file mask: wildcard patterns separated by ';', each taking the
// file names it matches, or, written "!PAT", leaving them out; "!NAME/"
// leaves out the folders of that name in a run over the folders below.
#pragma once

#include "platform/Errors.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// The mask cannot match what its writer meant: "ファイルマスク %s が正しくありません".
class EMaskError : public Exception {
public:
    explicit EMaskError(const std::string& mask);
};

// A mask that takes the file named `name` and no other name: every character
// that the mask would read as a wildcard, a separator or an exclusion
// ('[', ']', '*', '?', '{', '}', ';', '\\', a leading '!') and the spaces
// it would trim get a '\\' before them. Letter case still does not matter for
// ASCII letters, as for any mask.
std::string QuoteForMask(std::string_view name);

class FileMask {
public:
    // Parses `mask` once for a whole run. Spaces around a pattern and empty
    // patterns are ignored. A character after '\\' stands for itself, also a
    // ';' or a space around a pattern. Braces give alternatives: "*.{txt,md}" is
    // "*.txt;*.md" (see ExpandBraces). An exclusion that ends in '/'
    // names folders. Throws EMaskError for a pattern holding a '[' with no
    // ']' after it (fnmatch would take that '[' as a plain character and
    // quietly match nothing the user meant), or one whose braces stand
    // for more than kMaxPatterns patterns.
    explicit FileMask(const std::string& mask);

    static constexpr std::size_t kMaxPatterns = 1024;

    // Whether the file name `name` is taken: it matches one of the patterns
    // (any name when all of them are exclusions) and none of the exclusions.
    // Matched as MatchesMask does, so ASCII letters in either case; a
    // pattern holding '/' matches no name.
    bool Matches(const char* name) const;

    // Whether the folder named `name`, with everything below it, is left
    // out: it matches one of the exclusions written "!NAME/".
    bool LeavesOutFolder(const char* name) const;

private:
    std::vector<std::string> taken_;
    std::vector<std::string> excluded_;
    std::vector<std::string> excludedFolders_;
    bool onlyExclusions_ = false;
};

} // namespace quillswap
