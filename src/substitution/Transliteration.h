// Perl's transliteration, tr/SEARCHLIST/REPLACEMENTLIST/cdsr (or y///): each
// character of the search list becomes the character at its place in the
// replacement list, as perlop describes it.
#pragma once

#include "regex/BRegExp.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// The flags a transliteration may end in: c, d, s and r.
inline constexpr std::string_view kTransliterationFlags = "cdsr";

// A list that cannot be read: what() says which list and what is wrong;
// `replacement` and `position` (characters from the start of that list's
// text) place the mistake for the window.
class ETransliterationError : public EBRegExpError {
public:
    ETransliterationError(const std::string& message, bool replacement, std::size_t position)
        : EBRegExpError(message), replacement_(replacement), position_(position) {}
    bool InReplacement() const noexcept { return replacement_; }
    std::size_t Position() const noexcept { return position_; }

private:
    bool replacement_;
    std::size_t position_;
};

class Transliteration {
public:
    // Reads the two lists as Perl reads them: characters and ranges (a-z,
    // over code points, a '-' first or last being itself), with the escapes
    // of a double-quoted string (\\ \- \n \t \r \f \e \a \b \xHH \x{H…}
    // \N{U+H…} \cX \NNN \o{N…}; a backslash before any other character gives
    // that character). The flags are Perl's: c takes every character not in
    // the search list, in code point order; d deletes the characters that
    // have no place in the replacement list, which is otherwise padded with
    // its last character (an empty one is the search list itself); s
    // squeezes a run of characters that became the same character into one;
    // r changes nothing here. With `bytes`, characters are bytes and a list
    // may hold none above \xFF. Throws ETransliterationError.
    Transliteration(std::string_view search, std::string_view replacement, std::string_view flags,
                    bool bytes);

    // Transliterates `text` and answers the number of its characters that
    // were in the search list (Perl's answer, squeezed or deleted ones
    // included). Bytes that are no UTF-8 character of a text stay as they
    // are. Throws EBRegExpError for a result larger than `limit` bytes and
    // EMatchCancelled once `cancel` (if given) is set.
    std::size_t Apply(std::string& text, std::size_t limit,
                      const std::atomic<bool>* cancel = nullptr) const;

    // Whether s squeezes runs, which may cross any place a text is cut at.
    bool Squeezes() const noexcept { return squeeze_; }

    struct Range {
        char32_t first;
        char32_t last;
    };

private:
    // What becomes of `c`: kUnmapped, kDeleted or the character.
    std::int64_t Lookup(char32_t c) const;
    std::int64_t Target(std::uint64_t place) const;

    static constexpr std::int64_t kUnmapped = -1;
    static constexpr std::int64_t kDeleted = -2;

    bool complement_ = false;
    bool delete_ = false;
    bool squeeze_ = false;
    bool bytes_ = false;
    // Without c: the search list's characters in order, each range at the
    // place its first character has in the list, the later repeats of a
    // character taken out. With c: the search list's characters, merged.
    struct Placed {
        char32_t first;
        char32_t last;
        std::uint64_t place; // without c: of `first`; with c: the characters before `first`
    };
    std::vector<Placed> search_;
    std::vector<Range> replacement_;
    std::vector<std::uint64_t> replacementStarts_;
    std::uint64_t replacementLength_ = 0;
    std::int64_t low_[256];
};

} // namespace quillswap
