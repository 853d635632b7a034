#include "preview/TextDiff.h"

#include "encoding/Utf8Scan.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstdint>

namespace quillswap {
namespace {

// Sequences longer than this have dtl keep its path buffer ready from the
// start rather than growing it; dtl bounds that buffer either way.
constexpr std::size_t kHugeSequence = 1u << 16;

// A run of elements that differ: [oldBegin, oldBegin + oldLength) of the
// old sequence became [newBegin, newBegin + newLength) of the new.
struct Change {
    std::size_t oldBegin = 0, oldLength = 0;
    std::size_t newBegin = 0, newLength = 0;
    std::size_t OldEnd() const { return oldBegin + oldLength; }
    std::size_t NewEnd() const { return newBegin + newLength; }
};

// The changes that turn `a` into `b`, in order. The common ends are taken off
// first, so that a long sequence with a few changes costs a comparison of its
// elements and dtl sees only the part that differs.
template <typename Element>
std::vector<Change> Changes(const std::vector<Element>& a, const std::vector<Element>& b) {
    std::size_t head = 0;
    const std::size_t shorter = std::min(a.size(), b.size());
    while (head < shorter && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const std::size_t oldEnd = a.size() - tail, newEnd = b.size() - tail;
    if (head == oldEnd && head == newEnd)
        return {};
    if (head == oldEnd || head == newEnd)
        return {Change{head, oldEnd - head, head, newEnd - head}};

    using Offset = typename std::vector<Element>::difference_type;
    const std::vector<Element> oldMiddle(a.begin() + static_cast<Offset>(head),
                                         a.begin() + static_cast<Offset>(oldEnd));
    const std::vector<Element> newMiddle(b.begin() + static_cast<Offset>(head),
                                         b.begin() + static_cast<Offset>(newEnd));
    dtl::Diff<Element> diff(oldMiddle, newMiddle);
    if (oldMiddle.size() + newMiddle.size() > kHugeSequence)
        diff.onHuge();
    diff.compose();

    std::vector<Change> changes;
    std::size_t i = head, j = head;
    bool open = false;
    for (const auto& [element, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_COMMON) {
            open = false;
            ++i;
            ++j;
            continue;
        }
        if (!open) {
            changes.push_back(Change{i, 0, j, 0});
            open = true;
        }
        if (info.type == dtl::SES_DELETE) {
            ++changes.back().oldLength;
            ++i;
        } else {
            ++changes.back().newLength;
            ++j;
        }
    }
    return changes;
}

// The lines of `text`, each with its "\n" when it has one.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t newline = text.find('\n', begin);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

DiffLine MakeLine(DiffLine::Kind kind, std::string_view line, std::size_t oldNumber,
                  std::size_t newNumber) {
    const bool newline = !line.empty() && line.back() == '\n';
    if (newline)
        line.remove_suffix(1);
    return DiffLine{kind, std::string(line), newline, oldNumber, newNumber};
}

// The first line number of a range as diff -u prints it: for an empty range,
// the line before it.
std::size_t HeaderStart(std::size_t begin, std::size_t count) {
    return count == 0 ? begin : begin + 1;
}

void AppendRange(std::string& out, std::size_t start, std::size_t count) {
    out += std::to_string(start);
    if (count != 1) {
        out += ',';
        out += std::to_string(count);
    }
}

// `name` as GNU diff writes it in a header, which is how patch reads it back:
// as it is when it holds ASCII from ' ' up (DEL included) and no space, '"'
// or '\\'; otherwise in double quotes, with C escapes for '"', '\\' and the
// control characters that have one, and three octal digits for the other
// control characters and every byte above ASCII.
std::string HeaderName(std::string_view name) {
    static constexpr std::string_view kEscaped = "\a\b\t\n\v\f\r\"\\";
    static constexpr std::string_view kLetters = "abtnvfr\"\\";
    auto printable = [](unsigned char c) { return c >= 0x20 && c < 0x80; };
    const bool quoted = std::any_of(name.begin(), name.end(), [&](char c) {
        return c == ' ' || c == '"' || c == '\\' || !printable(static_cast<unsigned char>(c));
    });
    if (!quoted)
        return std::string(name);
    std::string out = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (const std::size_t k = kEscaped.find(c); k != std::string_view::npos) {
            out += '\\';
            out += kLetters[k];
        } else if (!printable(byte)) {
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        } else {
            out += c;
        }
    }
    return out + '"';
}

} // namespace

std::vector<DiffHunk> DiffLines(std::string_view before, std::string_view after,
                                std::size_t context) {
    const std::vector<std::string_view> a = SplitLines(before), b = SplitLines(after);
    const std::vector<Change> changes = Changes(a, b);

    std::vector<DiffHunk> hunks;
    for (std::size_t first = 0; first < changes.size();) {
        // Changes that fewer than 2 * context + 1 unchanged lines separate
        // share a hunk, as in diff.
        std::size_t last = first;
        while (last + 1 < changes.size() &&
               changes[last + 1].oldBegin - changes[last].OldEnd() <= 2 * context)
            ++last;

        const std::size_t lead = std::min(context, changes[first].oldBegin);
        const std::size_t oldBegin = changes[first].oldBegin - lead;
        const std::size_t newBegin = changes[first].newBegin - lead;
        const std::size_t oldEnd = std::min(a.size(), changes[last].OldEnd() + context);
        const std::size_t newEnd = changes[last].NewEnd() + (oldEnd - changes[last].OldEnd());

        DiffHunk hunk;
        hunk.oldCount = oldEnd - oldBegin;
        hunk.newCount = newEnd - newBegin;
        hunk.oldStart = HeaderStart(oldBegin, hunk.oldCount);
        hunk.newStart = HeaderStart(newBegin, hunk.newCount);
        std::size_t i = oldBegin, j = newBegin;
        auto common = [&](std::size_t until) {
            for (; i < until; ++i, ++j)
                hunk.lines.push_back(MakeLine(DiffLine::Kind::Context, a[i], i + 1, j + 1));
        };
        for (std::size_t k = first; k <= last; ++k) {
            const Change& change = changes[k];
            common(change.oldBegin);
            for (; i < change.OldEnd(); ++i)
                hunk.lines.push_back(MakeLine(DiffLine::Kind::Removed, a[i], i + 1, 0));
            for (; j < change.NewEnd(); ++j)
                hunk.lines.push_back(MakeLine(DiffLine::Kind::Added, b[j], 0, j + 1));
        }
        common(oldEnd);
        hunks.push_back(std::move(hunk));
        first = last + 1;
    }
    return hunks;
}

InlineSpans DiffCharacters(std::string_view oldLine, std::string_view newLine) {
    // Each character as its code point, and a byte that is not part of a
    // well-formed sequence as a value above every code point, so that it
    // counts as one character of its own and equals only the same byte.
    struct Characters {
        std::vector<std::uint32_t> values;
        std::vector<std::size_t> offsets; // where each begins, then the end
    };
    auto decode = [](std::string_view text) {
        Characters characters;
        std::size_t at = 0;
        while (at < text.size()) {
            const CodePoint point = CodePointAt(text, at);
            characters.offsets.push_back(at);
            if (point.length == 0) {
                characters.values.push_back(0x110000u + static_cast<unsigned char>(text[at]));
                ++at;
            } else {
                characters.values.push_back(static_cast<std::uint32_t>(point.value));
                at += point.length;
            }
        }
        characters.offsets.push_back(text.size());
        return characters;
    };
    const Characters a = decode(oldLine), b = decode(newLine);

    InlineSpans spans;
    for (const Change& change : Changes(a.values, b.values)) {
        if (change.oldLength > 0)
            spans.removed.emplace_back(a.offsets[change.oldBegin], a.offsets[change.OldEnd()]);
        if (change.newLength > 0)
            spans.added.emplace_back(b.offsets[change.newBegin], b.offsets[change.NewEnd()]);
    }
    return spans;
}

std::string UnifiedDiff(const std::string& name, std::string_view before, std::string_view after,
                        std::size_t context) {
    const std::vector<DiffHunk> hunks = DiffLines(before, after, context);
    if (hunks.empty())
        return {};
    std::string out = "--- " + HeaderName("a/" + name) + "\n+++ " + HeaderName("b/" + name) + "\n";
    for (const DiffHunk& hunk : hunks) {
        out += "@@ -";
        AppendRange(out, hunk.oldStart, hunk.oldCount);
        out += " +";
        AppendRange(out, hunk.newStart, hunk.newCount);
        out += " @@\n";
        for (const DiffLine& line : hunk.lines) {
            out += line.kind == DiffLine::Kind::Context   ? ' '
                   : line.kind == DiffLine::Kind::Removed ? '-'
                                                          : '+';
            out += line.text;
            out += '\n';
            if (!line.newline)
                out += "\\ No newline at end of file\n";
        }
    }
    return out;
}

} // namespace quillswap
