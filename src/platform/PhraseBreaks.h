// Where Japanese text may break across lines: between phrases, as ICU's
// phrase line breaker finds them (a word and the particles after it), the
// rules of UAX 14 for the rest. A layout that breaks between any two
// ideographs or kana (Qt's does) would otherwise split 実行 or 残した.
#pragma once

#include <string>
#include <string_view>

namespace quillswap {

// Inserted where no line break should come.
inline constexpr std::string_view kWordJoiner = "\xE2\x81\xA0"; // U+2060

// Phrases longer than this stay breakable: a long name, which may well be
// one "phrase", would otherwise run out of the box.
inline constexpr std::size_t kLongestJoinedPhrase = 16;

// UTF-8 `text` with a word joiner between the characters of each phrase
// where one of the two is not ASCII, so that a layout breaks lines only
// between phrases. Text that is not valid UTF-8 comes back as it is.
std::string JoinPhrases(std::string_view text);

} // namespace quillswap
