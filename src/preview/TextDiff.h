// Line diffs of two texts (with dtl), as hunks for display and as a unified
// diff that GNU patch applies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillswap {

// A line of a diff. `text` is the line's bytes without its line break;
// `newline` is false for a last line that has none.
struct DiffLine {
    enum class Kind { Context, Removed, Added };
    Kind kind;
    std::string text;
    bool newline = true;
    std::size_t oldNumber = 0; // 1-based; 0 for an added line
    std::size_t newNumber = 0; // 1-based; 0 for a removed line
};

struct DiffHunk {
    std::size_t oldStart = 0, oldCount = 0; // as in "@@ -oldStart,oldCount ..."
    std::size_t newStart = 0, newCount = 0;
    std::vector<DiffLine> lines;
};

// The hunks that turn `before` into `after`, split at "\n" (a CR before it
// stays part of the line), with `context` unchanged lines around each change.
std::vector<DiffHunk> DiffLines(std::string_view before, std::string_view after,
                                std::size_t context = 3);

// The spans of `oldLine` and `newLine` (byte offsets, begin and end, on UTF-8
// character boundaries) that differ, for marking changed characters.
struct InlineSpans {
    std::vector<std::pair<std::size_t, std::size_t>> removed; // in oldLine
    std::vector<std::pair<std::size_t, std::size_t>> added;   // in newLine
};
InlineSpans DiffCharacters(std::string_view oldLine, std::string_view newLine);

// "--- a/<name>", "+++ b/<name>", then the hunks as diff -u prints them,
// "\ No newline at end of file" included; empty when the texts are equal.
// A name that holds a control character, bytes that are not UTF-8, a space,
// '"' or '\' is quoted with C escapes as git quotes it ("--- \"a/x\\ty\"",
// octal for bytes without a letter), which patch reads; Japanese and other
// characters past ASCII stay as they are.
std::string UnifiedDiff(const std::string& name, std::string_view before, std::string_view after,
                        std::size_t context = 3);

} // namespace quillswap
