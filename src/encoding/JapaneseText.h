// Whether a text read in a Japanese encoding reads as Japanese: the check
// that lets a short file, which the charset detector cannot name, be taken
// as Shift_JIS or EUC-JP, and that tells the one reading of a few bytes from
// the other.
#pragma once

#include <optional>
#include <string_view>

namespace quillswap {

// `text`, well-formed UTF-8, judged as Japanese. Empty when it is not one:
// a character outside ASCII that is not kana, a JIS X 0208 kanji, a
// full-width form or a Japanese symbol (rows 1 to 5 of JIS X 0208) or
// half-width katakana; half-width katakana against the rules of their
// writing (a voicing mark after a kana that takes none, a small kana or a
// mark at the start of a word); a lone character glued to a Latin word,
// such as an accented letter of Latin-1 or windows-1252 read in a Japanese
// encoding makes; or nothing that counts for Japanese (no kana, no common
// kanji, no symbol, no half-width word). Otherwise the weight of the
// evidence, to choose between two readings of the same bytes: one for each
// voicing mark and small ya, yu, yo found where Japanese puts them, less
// one for each rarely used (level 2) kanji.
std::optional<int> JapaneseEvidence(std::string_view text);

} // namespace quillswap
