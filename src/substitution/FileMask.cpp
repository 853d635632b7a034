#include "substitution/FileMask.h"

#include "platform/FileMasks.h"
#include "platform/Wildcards.h"

#include <string_view>

namespace quillswap {
namespace {

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool HasUnclosedBracket(std::string_view pattern) {
    const auto open = pattern.find('[');
    return open != std::string_view::npos && pattern.find(']', open + 1) == std::string_view::npos;
}

bool MatchesAny(const std::vector<std::string>& patterns, const char* name) {
    for (const std::string& pattern : patterns)
        if (pattern.find('/') == std::string::npos && MatchesMask(pattern, name))
            return true;
    return false;
}

} // namespace

EMaskError::EMaskError(const std::string& mask)
    : Exception("ファイルマスク " + mask + " が正しくありません") {}

FileMask::FileMask(const std::string& mask) {
    std::string_view rest = mask;
    for (;;) {
        const auto semicolon = rest.find(';');
        std::string_view pattern = Trimmed(rest.substr(0, semicolon));
        bool exclusion = false;
        if (!pattern.empty() && pattern.front() == '!') {
            exclusion = true;
            pattern = Trimmed(pattern.substr(1));
        }
        if (HasUnclosedBracket(pattern))
            throw EMaskError(mask);
        const auto expanded = ExpandBraces(pattern, kMaxPatterns);
        if (!expanded)
            throw EMaskError(mask);
        for (std::string one : *expanded) {
            if (exclusion && one.ends_with('/')) {
                while (one.ends_with('/'))
                    one.pop_back();
                if (!one.empty())
                    excludedFolders_.push_back(std::move(one));
            } else if (!one.empty()) {
                (exclusion ? excluded_ : taken_).push_back(std::move(one));
            }
        }
        if (semicolon == std::string_view::npos)
            break;
        rest.remove_prefix(semicolon + 1);
    }
    onlyExclusions_ = taken_.empty() && (!excluded_.empty() || !excludedFolders_.empty());
}

bool FileMask::Matches(const char* name) const {
    if (!onlyExclusions_ && !MatchesAny(taken_, name))
        return false;
    return !MatchesAny(excluded_, name);
}

bool FileMask::LeavesOutFolder(const char* name) const {
    return MatchesAny(excludedFolders_, name);
}

} // namespace quillswap
