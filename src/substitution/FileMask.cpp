/*
 * Parses a ';'-separated mask into lists of taken names, excluded names and excluded folders,
 * which the match calls then only read. The constructor splits at unquoted semicolons, trims,
 * notes a leading '!', and only then expands braces, so one '!' covers every alternative.
 * QuoteForMask goes the other way and escapes a literal name so that this parser reads it back as
 * itself.
 */
#include "substitution/FileMask.h"

#include "platform/FileMasks.h"
#include "platform/Wildcards.h"

#include <string_view>

namespace quillswap {
namespace {

// Whether the character at `at` follows an odd number of backslashes, and
// so stands for itself.
bool IsQuoted(std::string_view text, std::size_t at) {
    std::size_t backslashes = 0;
    // The bound keeps the index from wrapping below 0 when backslashes reach the start of the
    // text.
    while (at > backslashes && text[at - backslashes - 1] == '\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

// The first `c` at or after `from` that no backslash quotes, or npos.
std::size_t FindUnquoted(std::string_view text, char c, std::size_t from = 0) {
    for (std::size_t at = from; at < text.size(); ++at) {
        // Skips the backslash and the character it quotes, so `from` must not itself be a quoted
        // position. In `a\;b;c` the result for ';' is 4, not 2.
        if (text[at] == '\\')
            ++at;
        else if (text[at] == c)
            return at;
    }
    return std::string_view::npos;
}

// Without the spaces around it; a space after a backslash is the pattern's own.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    text.remove_prefix(first);
    while (text.ends_with(' ') && !IsQuoted(text, text.size() - 1))
        text.remove_suffix(1);
    return text;
}

bool HasUnclosedBracket(std::string_view pattern) {
    const auto open = FindUnquoted(pattern, '[');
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
        const auto semicolon = FindUnquoted(rest, ';');
        // For the last pattern `semicolon` is npos, and substr then takes all that is left.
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
            // Tested after expansion, since `!{bin,obj}/` becomes `bin/` and `obj/`. The slashes
            // must go because MatchesAny passes over a pattern that holds one.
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
    // With `!*.bak` alone every other name is taken. A mask with no patterns at all leaves this
    // false, and so takes nothing.
    onlyExclusions_ = taken_.empty() && (!excluded_.empty() || !excludedFolders_.empty());
}

std::string QuoteForMask(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 8);
    const auto inner = name.find_first_not_of(' ');
    const auto last = name.find_last_not_of(' ');
    for (std::size_t at = 0; at < name.size(); ++at) {
        const char c = name[at];
        // In " a b " the spaces at 0 and 4 are quoted and the one at 2 is not; a name of spaces
        // alone has all of them quoted.
        const bool edgeSpace =
            c == ' ' && (inner == std::string_view::npos || at < inner || at > last);
        if (edgeSpace || (c == '!' && at == 0) ||
            std::string_view("[]*?{};\\").find(c) != std::string_view::npos)
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

bool FileMask::Matches(const char* name) const {
    // An exclusion wins wherever it stands in the mask: `!a.txt;*.txt` still refuses a.txt.
    if (!onlyExclusions_ && !MatchesAny(taken_, name))
        return false;
    return !MatchesAny(excluded_, name);
}

bool FileMask::LeavesOutFolder(const char* name) const {
    return MatchesAny(excludedFolders_, name);
}

} // namespace quillswap
