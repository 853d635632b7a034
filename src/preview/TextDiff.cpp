#include "preview/TextDiff.h"

#include "encoding/Utf8Scan.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <unordered_set>

namespace quillswap {
namespace {

// Sequences longer than this have dtl keep its path buffer ready from the
// start rather than growing it; dtl bounds that buffer either way.
constexpr std::size_t kHugeSequence = 1u << 16;

// dtl records every element of its edit script, common ones included, and
// its cost grows with the product of length and differences; so it is given
// windows of this many elements at first, and at most of kLargestWindow.
constexpr std::size_t kWindow = 4096;
constexpr std::size_t kSmallestWindow = 512;
constexpr std::size_t kLargestWindow = 1u << 16;

// A run of elements that differ: [oldBegin, oldBegin + oldLength) of the
// old sequence became [newBegin, newBegin + newLength) of the new.
struct Change {
    std::size_t oldBegin = 0, oldLength = 0;
    std::size_t newBegin = 0, newLength = 0;
    std::size_t OldEnd() const { return oldBegin + oldLength; }
    std::size_t NewEnd() const { return newBegin + newLength; }
};

template <typename Element> class ChangeFinder {
public:
    ChangeFinder(const std::vector<Element>& a, const std::vector<Element>& b) : a_(a), b_(b) {}

    // The changes that turn `a` into `b`, in order. The common ends are
    // taken off first and each common run between changes is stepped over
    // by comparison alone, so that a long sequence with a few changes costs
    // about a comparison of its elements; dtl sees windows around the
    // changes only.
    std::vector<Change> Find() {
        std::size_t i = 0, j = 0, base = kWindow, window = kWindow;
        std::size_t oldEnd = a_.size(), newEnd = b_.size();
        while (i < oldEnd && j < newEnd && a_[i] == b_[j]) {
            ++i;
            ++j;
        }
        // After the common start, as diff does, so that a repeated line
        // added at the end is shown there.
        while (oldEnd > i && newEnd > j && a_[oldEnd - 1] == b_[newEnd - 1]) {
            --oldEnd;
            --newEnd;
        }
        for (;;) {
            while (i < oldEnd && j < newEnd && a_[i] == b_[j]) {
                ++i;
                ++j;
            }
            if (i == oldEnd || j == newEnd) {
                Add(Change{i, oldEnd - i, j, newEnd - j});
                return std::move(changes_);
            }
            const std::size_t oldStop = std::min(oldEnd, i + window);
            const std::size_t newStop = std::min(newEnd, j + window);
            const std::vector<Change> found = Between(i, oldStop, j, newStop);
            if (oldStop == oldEnd && newStop == newEnd) {
                for (const Change& change : found)
                    Add(change);
                return std::move(changes_);
            }
            // A window that stops short of its sequence's end may have cut a
            // change or its best alignment: only the changes in the first
            // three quarters are kept, and the rest is looked at again.
            const std::size_t oldLimit = oldStop == oldEnd ? oldEnd : i + (oldStop - i) / 4 * 3;
            const std::size_t newLimit = newStop == newEnd ? newEnd : j + (newStop - j) / 4 * 3;
            std::size_t kept = 0;
            while (kept < found.size() && found[kept].OldEnd() <= oldLimit &&
                   found[kept].NewEnd() <= newLimit)
                ++kept;
            if (kept == 0 && window < kLargestWindow) {
                window *= 2;
                continue;
            }
            // With the largest window and still no change inside, the
            // window's changes are taken as they are: correct, if perhaps
            // longer than they need be.
            if (kept == 0)
                kept = found.size();
            for (std::size_t k = 0; k < kept; ++k)
                Add(found[k]);
            i = found[kept - 1].OldEnd();
            j = found[kept - 1].NewEnd();
            // A window crowded with changes cost dtl the most: the next one
            // is smaller, down to kSmallestWindow, until they thin out.
            base = found.size() * 16 > window ? std::max(kSmallestWindow, base / 2) : kWindow;
            window = base;
        }
    }

private:
    // The changes that turn a_[i, oldStop) into b_[j, newStop), which start
    // with a change. An element that the other side does not hold cannot be
    // common; when such elements are many, dtl sees only those that both
    // hold, so that text whose every line changed costs it little. (Not
    // always: leaving them out moves the others, and among alignments of
    // equal length dtl may then pick a less natural one.)
    std::vector<Change> Between(std::size_t i, std::size_t oldStop, std::size_t j,
                                std::size_t newStop) const {
        std::vector<std::size_t> oldAt, newAt; // where each element dtl sees comes from
        std::vector<Element> oldSeen, newSeen;
        {
            const std::unordered_set<Element> inOld(a_.begin() + Offset(i),
                                                    a_.begin() + Offset(oldStop));
            const std::unordered_set<Element> inNew(b_.begin() + Offset(j),
                                                    b_.begin() + Offset(newStop));
            for (std::size_t x = i; x < oldStop; ++x)
                if (inNew.contains(a_[x]))
                    oldAt.push_back(x);
            for (std::size_t y = j; y < newStop; ++y)
                if (inOld.contains(b_[y]))
                    newAt.push_back(y);
        }
        const std::size_t total = (oldStop - i) + (newStop - j);
        if (4 * (total - oldAt.size() - newAt.size()) <= total) {
            oldAt.resize(oldStop - i);
            std::iota(oldAt.begin(), oldAt.end(), i);
            newAt.resize(newStop - j);
            std::iota(newAt.begin(), newAt.end(), j);
        }
        for (const std::size_t x : oldAt)
            oldSeen.push_back(a_[x]);
        for (const std::size_t y : newAt)
            newSeen.push_back(b_[y]);
        // The common elements, as pairs of positions, then the gaps between.
        std::vector<std::pair<std::size_t, std::size_t>> common;
        if (!oldSeen.empty() && !newSeen.empty()) {
            dtl::Diff<Element> diff(oldSeen, newSeen);
            if (oldSeen.size() + newSeen.size() > kHugeSequence)
                diff.onHuge();
            diff.compose();
            std::size_t p = 0, q = 0;
            for (const auto& [element, info] : diff.getSes().getSequence()) {
                if (info.type == dtl::SES_COMMON)
                    common.emplace_back(oldAt[p++], newAt[q++]);
                else if (info.type == dtl::SES_DELETE)
                    ++p;
                else
                    ++q;
            }
        }
        common.emplace_back(oldStop, newStop);
        std::vector<Change> changes;
        std::size_t x = i, y = j;
        for (const auto& [oldPosition, newPosition] : common) {
            if (oldPosition > x || newPosition > y)
                changes.push_back(Change{x, oldPosition - x, y, newPosition - y});
            x = oldPosition + 1;
            y = newPosition + 1;
        }
        return changes;
    }

    // Appends `change`, joined to the last one when they touch.
    void Add(const Change& change) {
        if (change.oldLength == 0 && change.newLength == 0)
            return;
        if (!changes_.empty() && changes_.back().OldEnd() == change.oldBegin &&
            changes_.back().NewEnd() == change.newBegin) {
            changes_.back().oldLength += change.oldLength;
            changes_.back().newLength += change.newLength;
            return;
        }
        changes_.push_back(change);
    }

    static std::ptrdiff_t Offset(std::size_t n) { return static_cast<std::ptrdiff_t>(n); }

    const std::vector<Element>& a_;
    const std::vector<Element>& b_;
    std::vector<Change> changes_;
};

template <typename Element>
std::vector<Change> Changes(const std::vector<Element>& a, const std::vector<Element>& b) {
    return ChangeFinder<Element>(a, b).Find();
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

// The hunks that turn `before` into `after`: `onHunk` is given each one's
// header (its lines empty), then `onLine` each of its lines, with its line
// break when it has one. Lines are not copied, so that a diff of large texts
// costs little more than its output.
template <typename OnHunk, typename OnLine>
void ForEachHunk(std::string_view before, std::string_view after, std::size_t context,
                 OnHunk onHunk, OnLine onLine) {
    const std::vector<std::string_view> a = SplitLines(before), b = SplitLines(after);
    const std::vector<Change> changes = Changes(a, b);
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

        DiffHunk header;
        header.oldCount = oldEnd - oldBegin;
        header.newCount = newEnd - newBegin;
        header.oldStart = HeaderStart(oldBegin, header.oldCount);
        header.newStart = HeaderStart(newBegin, header.newCount);
        onHunk(header);
        std::size_t i = oldBegin, j = newBegin;
        auto common = [&](std::size_t until) {
            for (; i < until; ++i, ++j)
                onLine(DiffLine::Kind::Context, a[i], i + 1, j + 1);
        };
        for (std::size_t k = first; k <= last; ++k) {
            const Change& change = changes[k];
            common(change.oldBegin);
            for (; i < change.OldEnd(); ++i)
                onLine(DiffLine::Kind::Removed, a[i], i + 1, std::size_t{0});
            for (; j < change.NewEnd(); ++j)
                onLine(DiffLine::Kind::Added, b[j], std::size_t{0}, j + 1);
        }
        common(oldEnd);
        first = last + 1;
    }
}

// `name` as a diff header gives it, quoted as git quotes unusual names
// (quote_c_style) and GNU patch reads them back: as it is unless it holds
// a control character (DEL and the C1 controls included), a byte that is
// not part of well-formed UTF-8, '"', '\\' or a space; otherwise in double
// quotes, with C escapes for '"', '\\' and the controls that have one, and
// three octal digits for the other controls and the bytes outside UTF-8.
// Characters past ASCII stay as they are, as with git's core.quotePath off:
// a Japanese name stays readable, and patch takes it either way. A space
// quotes too, as GNU diff has it, since these headers carry no time after a
// tab, without which patch would not take a blank as part of a name.
std::string HeaderName(std::string_view name) {
    static constexpr std::string_view kEscaped = "\a\b\t\n\v\f\r\"\\";
    static constexpr std::string_view kLetters = "abtnvfr\"\\";
    // Each piece of `name`: one byte of ASCII or of no character, or a
    // whole character past ASCII, and whether it goes out as it is.
    auto piece = [&](std::size_t at) -> std::pair<std::size_t, bool> {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80)
            return {1, byte > 0x20 && byte < 0x7F && byte != '"' && byte != '\\'};
        const CodePoint point = CodePointAt(name, at);
        if (point.length == 0)
            return {1, false};
        return {point.length, point.value > 0x9F};
    };
    bool quoted = false;
    for (std::size_t at = 0; at < name.size() && !quoted;) {
        const auto [length, plain] = piece(at);
        quoted = !plain;
        at += length;
    }
    if (!quoted)
        return std::string(name);
    std::string out = "\"";
    for (std::size_t at = 0; at < name.size();) {
        const auto [length, plain] = piece(at);
        const char c = name[at];
        if (plain || c == ' ') {
            out.append(name.substr(at, length));
        } else if (const std::size_t k = kEscaped.find(c); k != std::string_view::npos) {
            out += '\\';
            out += kLetters[k];
        } else {
            for (std::size_t i = at; i < at + length; ++i) {
                const auto byte = static_cast<unsigned char>(name[i]);
                out += '\\';
                out += static_cast<char>('0' + (byte >> 6));
                out += static_cast<char>('0' + ((byte >> 3) & 7));
                out += static_cast<char>('0' + (byte & 7));
            }
        }
        at += length;
    }
    return out + '"';
}

} // namespace

std::vector<DiffHunk> DiffLines(std::string_view before, std::string_view after,
                                std::size_t context) {
    std::vector<DiffHunk> hunks;
    ForEachHunk(
        before, after, context, [&](const DiffHunk& header) { hunks.push_back(header); },
        [&](DiffLine::Kind kind, std::string_view line, std::size_t oldNumber,
            std::size_t newNumber) {
            const bool newline = !line.empty() && line.back() == '\n';
            if (newline)
                line.remove_suffix(1);
            hunks.back().lines.push_back(
                DiffLine{kind, std::string(line), newline, oldNumber, newNumber});
        });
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
    std::string out;
    ForEachHunk(
        before, after, context,
        [&](const DiffHunk& hunk) {
            if (out.empty())
                out = "--- " + HeaderName("a/" + name) + "\n+++ " + HeaderName("b/" + name) + "\n";
            out += "@@ -";
            AppendRange(out, hunk.oldStart, hunk.oldCount);
            out += " +";
            AppendRange(out, hunk.newStart, hunk.newCount);
            out += " @@\n";
        },
        [&](DiffLine::Kind kind, std::string_view line, std::size_t, std::size_t) {
            out += kind == DiffLine::Kind::Context   ? ' '
                   : kind == DiffLine::Kind::Removed ? '-'
                                                     : '+';
            out += line;
            if (line.empty() || line.back() != '\n')
                out += "\n\\ No newline at end of file\n";
        });
    return out;
}

} // namespace quillswap
