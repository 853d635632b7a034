// Whether a text read in a Japanese encoding reads as Japanese: the check
// that lets a short file, which the charset detector cannot name, be taken
// as Shift_JIS or EUC-JP, and that tells the one reading of a few bytes from
// the other.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quillswap {

// `text`, well-formed UTF-8, judged as Japanese. Empty when it is not one:
// a character outside ASCII that is not kana, a kanji, a full-width form,
// a character of JIS X 0208 (Greek, Cyrillic and box drawing among them),
// of CP932's NEC and IBM rows (①, ㈱) or of JIS X 0212, or half-width
// katakana; half-width katakana against the rules of their
// writing (a voicing mark after a kana that takes none, a small kana or a
// mark at the start of a word); a lone character glued to a Latin word,
// such as an accented letter of Latin-1 or windows-1252 read in a Japanese
// encoding makes; or nothing that counts for Japanese (no kana, no common
// kanji, no symbol of rows 1 to 3, no half-width word). Otherwise the weight of the
// evidence, to choose between two readings of the same bytes: one for each
// voicing mark and small ya, yu, yo found where Japanese puts them, less
// one for each rarely used (level 2) kanji.
std::optional<int> JapaneseEvidence(std::string_view text);

struct JapaneseReading {
    int weight = 0;       // as JapaneseEvidence gives it
    std::size_t kana = 0; // full-width hiragana and katakana: strong evidence
    // Kana, everyday kanji and the symbols of rows 1 to 3: fair evidence
    // when there are a few, weak as half-width kana alone are.
    std::size_t common = 0;
    std::size_t rare = 0; // rarely used kanji
    // Runs of two half-width kana or more that no Latin letter or digit
    // touches: words, where SECﾇﾃO (SECÇÃO read as Shift_JIS) has none.
    std::size_t halfWords = 0;
    // Kanji or kana right before a lower-case Latin letter, as Japanese
    // seldom writes them and Latin letters read as kanji make them.
    std::size_t glued = 0;
};

// The same judgement with the kana counted. A long text (200 characters
// outside ASCII or more, a tenth of them kana) may hold one foreign
// character in 200.
std::optional<JapaneseReading> JudgeJapanese(std::string_view text);

} // namespace quillswap
