// The line breaks of a text, and a pattern as it is compiled for a text whose
// lines end in CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// How the lines of a text end. A rule's own line breaks (typed in its boxes)
// are LF; in a CR LF text they stand for CR LF.
enum class LineBreak { LF, CRLF };

// CR LF when `text` holds at least one LF and every LF in it follows a CR;
// otherwise LF. A CR that no LF follows does not count either way.
LineBreak LineBreakOf(std::string_view text) noexcept;

// A pattern rewritten to be compiled with PCRE2_NEWLINE_CRLF, which alone
// makes ^, $, \Z and (?m) take CR LF as one line break, keeps . and \N off
// the CR of a pair, and ends (?x) comments at CR LF. The rewriting does the
// rest, and leaves every escape (\r, \n, \R, \s …) as written:
// - a line break typed in the pattern, outside a character class, matches
//   CR LF (under (?x) it stays white space, and still ends a comment);
// - a negated class, and . under (?s), never take the CR of a CR LF pair
//   alone: where they can take both characters they take the pair as one,
//   as they take LF in an LF text; a class that takes CR but not LF stops
//   before the pair. Counted repeats ({n,m}, n or m above 1) count CR and LF
//   as two characters; *, + and ? count the pair as one;
// - a class that holds a typed line break takes CR LF as one character.
// Inside a lookbehind, whose length PCRE2 must know, a class takes one
// character, never the CR of a pair, and . and \N not the LF of a pair
// either. Only non-capturing groups and assertions are added: group
// numbers and names stay. \s, \W, \D, \H and positive classes such as
// [\s\S] take CR and LF as the two characters they are, as in Perl.
class CrLfPattern {
public:
    enum class Style {
        Full,
        // A fallback for what Full makes too long or of unknown length:
        // a typed line break inside a lookbehind matches its LF alone, and
        // classes with a typed line break are left as written.
        Lean,
    };

    explicit CrLfPattern(std::string_view pattern, Style style = Style::Full);

    const std::string& Text() const noexcept { return text_; }

    // Whether the pattern names CR or LF itself, other than by a typed line
    // break: \r, \n, their codes (\x0A, \015, \cM …) or a CR as it is. Where
    // it does not, a match should not start between the CR and the LF of a
    // pair, as PCRE2 ensures for a pattern that names neither, but this text
    // names them.
    bool NamesCrOrLf() const noexcept { return namesCrOrLf_; }

    // The byte offset in the pattern as written that `offset` in Text()
    // comes from, for reporting an error where the user wrote it.
    std::size_t UserOffset(std::size_t offset) const noexcept;

private:
    friend class CrLfRewriter;
    // Text() from `out` on comes from the pattern from `user` on: byte for
    // byte when `verbatim`, otherwise as a whole.
    struct Segment {
        std::size_t out;
        std::size_t user;
        bool verbatim;
    };
    std::string text_;
    std::vector<Segment> segments_;
    bool namesCrOrLf_ = false;
};

} // namespace quillswap
