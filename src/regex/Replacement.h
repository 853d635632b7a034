// The replacement half of Perl's s///: read once when a command is compiled,
// then expanded for every match.
#pragma once

#include "regex/LineBreaks.h"

#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillswap {

// One piece of a replacement.
struct ReplacementStep {
    enum Kind : uint8_t {
        Literal,    // literal bytes: offset and length into the literal pool
        Group,      // capture group `number`; 0 is the whole match
        NamedGroup, // the first set group of a name that several groups carry:
                    // offset and length into the list of their numbers
        Prematch,   // $`
        Postmatch,  // $'
        // Case changes, nested as Perl nests them: each opens a change that
        // lasts until the matching Close (from \E, from a later \L or \U, or
        // from the end of the replacement).
        UpperFirst, // \u
        LowerFirst, // \l
        UpperAll,   // \U
        LowerAll,   // \L
        // A conversion ($+{:name}): `number` is its TextConversion. It ends
        // as a case change ends, and then converts what was written since.
        Convert,
        Close,
    };
    Kind kind;
    uint32_t number = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The open case changes while a replacement with case changes is expanded.
// Kept by the caller so that its room is reused from match to match.
struct CaseState {
    std::vector<ReplacementStep::Kind> open;
    // The changes at this index and above have not met a character yet: the
    // next character is the first of their content.
    std::size_t fresh = 0;
    // The index of the open \U or \L, or npos; Perl never keeps two open.
    std::size_t whole = std::string_view::npos;
    // The open conversions: where in `out` each began, and which it is.
    std::vector<std::pair<std::size_t, uint32_t>> converting;
    std::string out;
};

class Replacement {
public:
    // Reads `text` with Perl's rules for the replacement of s///; `code` is
    // the compiled pattern, for the names of $+{name}. With `bytes`, the text
    // the replacement goes into is raw bytes, and a code up to 0xFF (\xHH,
    // octal) is that byte; otherwise the text is UTF-8 and every code is
    // its character; a code that is no character (a surrogate, or past
    // U+10FFFF) throws EBRegExpError (see ReplacementErrorText). With `lines` CRLF, a line break
    // typed in `text` (an LF, alone or after a backslash) writes CR LF; \n and \r write what they
    // say.
    Replacement(std::string_view text, const pcre2_code* code, bool bytes = false,
                LineBreak lines = LineBreak::LF);

    // Whether every expansion of well-formed UTF-8 pieces is well-formed:
    // its literal parts are, each on its own.
    bool KeepsUtf8() const noexcept { return keepsUtf8_; }

    // The byte offset in the text read of the first reference ($n, ${n}, \n,
    // $+{name}) to a group that the pattern lacks, which expands to nothing;
    // npos when every reference names a group of the pattern.
    std::size_t MissingGroupAt() const noexcept { return missingGroupAt_; }

    // Whether every expansion is made of the match alone: no $` or $'.
    bool SeesOnlyMatch() const noexcept {
        for (const ReplacementStep& step : steps_)
            if (step.kind == ReplacementStep::Prematch || step.kind == ReplacementStep::Postmatch)
                return false;
        return true;
    }

    // Whether an expansion takes text outside its match, which only the
    // whole text holds.
    bool NeedsWholeText() const noexcept { return !SeesOnlyMatch(); }
    // At least the length of any expansion for a match in a text of
    // `textLength` bytes, found without looking at the match.
    std::size_t Bound(std::size_t textLength) const noexcept { return Saturate(textLength); }

    // The exact length of the expansion for the match that `ovector` describes.
    std::size_t Size(std::string_view text, const PCRE2_SIZE* ovector, uint32_t pairs) const {
        if (converts_) {
            CaseState state;
            AppendCased(text, ovector, pairs, state);
            return state.out.size();
        }
        std::size_t size = 0;
        for (const ReplacementStep& step : steps_)
            size += Piece(step, text, ovector, pairs).size();
        return size;
    }

    // Appends the expansion for the match that `ovector` describes in `text`
    // to `sink` (anything with Append(const char*, std::size_t)).
    template <typename Sink>
    void Append(std::string_view text, const PCRE2_SIZE* ovector, uint32_t pairs, Sink& sink,
                CaseState& state) const {
        if (!changesCase_) {
            // Literals and groups, the usual steps, without a call.
            for (const ReplacementStep& step : steps_) {
                const std::string_view bytes =
                    step.kind == ReplacementStep::Literal
                        ? std::string_view(pool_.data() + step.offset, step.length)
                    : step.kind == ReplacementStep::Group
                        ? GroupText(step.number, text, ovector, pairs)
                        : Piece(step, text, ovector, pairs);
                sink.Append(bytes.data(), bytes.size());
            }
            return;
        }
        AppendCased(text, ovector, pairs, state);
        sink.Append(state.out.data(), state.out.size());
    }

private:
    std::string_view Piece(const ReplacementStep& step, std::string_view text,
                           const PCRE2_SIZE* ovector, uint32_t pairs) const noexcept {
        switch (step.kind) {
        case ReplacementStep::Literal:
            return std::string_view(pool_).substr(step.offset, step.length);
        case ReplacementStep::Group:
            return GroupText(step.number, text, ovector, pairs);
        case ReplacementStep::NamedGroup:
            for (std::size_t k = step.offset; k < step.offset + step.length; ++k) {
                if (names_[k] < pairs && ovector[2 * names_[k]] != PCRE2_UNSET)
                    return GroupText(names_[k], text, ovector, pairs);
            }
            return {};
        case ReplacementStep::Prematch:
            return text.substr(0, ovector[0]);
        case ReplacementStep::Postmatch:
            return text.substr(ovector[1]);
        default:
            return {};
        }
    }

    static std::string_view GroupText(uint32_t number, std::string_view text,
                                      const PCRE2_SIZE* ovector, uint32_t pairs) noexcept {
        if (number >= pairs || ovector[2 * number] == PCRE2_UNSET)
            return {};
        return text.substr(ovector[2 * number], ovector[2 * number + 1] - ovector[2 * number]);
    }

    std::size_t Saturate(std::size_t textLength) const noexcept {
        if (pieces_ != 0 && textLength > (SIZE_MAX - fixed_) / pieces_)
            return SIZE_MAX;
        const std::size_t unconverted = fixed_ + pieces_ * textLength;
        return unconverted > SIZE_MAX / growth_ ? SIZE_MAX : unconverted * growth_;
    }

    void AppendCased(std::string_view text, const PCRE2_SIZE* ovector, uint32_t pairs,
                     CaseState& state) const;

    friend class ReplacementReader;
    std::vector<ReplacementStep> steps_;
    std::string pool_;
    std::vector<uint32_t> names_;
    bool changesCase_ = false;
    bool keepsUtf8_ = true;
    std::size_t missingGroupAt_ = std::string_view::npos;
    std::size_t fixed_ = 0;  // bytes of literals
    std::size_t pieces_ = 0; // steps that copy a part of the text
    // Conversions change lengths in ways that only making them tells; what
    // they may multiply a length by at most.
    bool converts_ = false;
    std::size_t growth_ = 1;
};

} // namespace quillswap
