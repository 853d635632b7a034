// Whether a text read as Korean or Chinese is written as those languages
// write: a short text that the charset detector cannot name reads in
// several of their encodings and in Japanese ones, but as the characters
// its language writes most in one of them only.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillswap {

enum class EastAsianLanguage { Korean, SimplifiedChinese, TraditionalChinese, Japanese };

struct CommonCount {
    std::size_t characters = 0; // ideographs and Hangul syllables
    std::size_t common = 0;     // of those, the ones the language writes most
};

// Counts the ideographs and Hangul syllables of `text` (well-formed UTF-8),
// and those among them that cover nearly all of what `language` writes
// (learned from Debian's translations, see model/make-letter-model.py).
CommonCount CountCommon(EastAsianLanguage language, std::string_view text);

} // namespace quillswap
