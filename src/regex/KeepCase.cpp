/*
 * Gives a replacement the letter case of the match it replaces, in place and without changing its
 * length. Match and replacement are compared part by part when one separator splits both alike,
 * and otherwise as wholes. Only ASCII letters are touched, so the bytes of other UTF-8 characters
 * stay intact.
 */
#include "regex/KeepCase.h"

#include <algorithm>

namespace quillswap {
namespace {

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

char ToUpper(char c) {
    return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

char ToLower(char c) {
    return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// One part of a match and of its replacement, without the parts' separators.
void KeepCaseOfPart(std::string_view match, char* bytes, std::size_t n) {
    const bool capitals = std::ranges::any_of(match, IsUpper);
    const bool smalls = std::ranges::any_of(match, IsLower);
    if (n == 0 || (!capitals && !smalls))
        return;
    // One capital alone counts as all capitals: "A" makes "the" into "THE". Mixed case passes on
    // only the case of its first byte, and nothing if that is no letter.
    if (!smalls)
        std::transform(bytes, bytes + n, bytes, ToUpper);
    else if (!capitals)
        std::transform(bytes, bytes + n, bytes, ToLower);
    else if (IsUpper(match.front()))
        bytes[0] = ToUpper(bytes[0]);
    else if (IsLower(match.front()))
        bytes[0] = ToLower(bytes[0]);
}

// True when both hold `separator` and as many of it.
bool SplitAlike(std::string_view match, std::string_view replacement, char separator) {
    const auto count = std::ranges::count(match, separator);
    return count > 0 && count == std::ranges::count(replacement, separator);
}

} // namespace

void KeepCase(std::string_view match, char* bytes, std::size_t n) noexcept {
    const std::string_view replacement(bytes, n);
    const bool hyphens = SplitAlike(match, replacement, '-');
    const bool underscores = SplitAlike(match, replacement, '_');
    // Equal means neither separator fits or both do; with both there is no single way to split.
    if (hyphens == underscores) {
        KeepCaseOfPart(match, bytes, n);
        return;
    }
    const char separator = hyphens ? '-' : '_';
    std::size_t from = 0;
    std::size_t to = 0;
    for (;;) {
        const std::size_t matchEnd = std::min(match.find(separator, from), match.size());
        const std::size_t end = std::min(replacement.find(separator, to), n);
        // Equal separator counts keep `from` within the match, so substr cannot throw out of this
        // noexcept function. "Foo-Bar" on "baz-qux" handles 0 to 3, then 4 to 7, giving "Baz-Qux".
        KeepCaseOfPart(match.substr(from, matchEnd - from), bytes + to, end - to);
        if (end == n)
            return;
        from = matchEnd + 1;
        to = end + 1;
    }
}

} // namespace quillswap
