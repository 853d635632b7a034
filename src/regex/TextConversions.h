// The conversions of width and kana that a replacement can apply to a part of
// what it writes ($+{:zen} ... \E), done by ICU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillswap {

enum class TextConversion : uint8_t {
    Han,     // full-width ASCII to ASCII, U+3000 to a space (nkf -Z)
    Zen,     // ASCII to full-width, a space to U+3000
    ZenKana, // half-width katakana to full-width, voiced marks joined (nkf -X)
    HanKana, // full-width katakana to half-width, voiced ones split (ガ to ｶﾞ)
    Kata,    // hiragana to katakana
    Hira,    // katakana to hiragana
    Nfkc,    // Unicode normalization form KC
};

// The conversion a replacement names (the part after the colon), if any.
std::optional<TextConversion> ConversionNamed(std::string_view name);

// The names, for a message that lists them.
std::string_view ConversionNames();

// At least the ratio of the length of any conversion's result to the length
// of what it converts, in bytes.
std::size_t ConversionGrowth(TextConversion conversion);

// Converts `text` from byte `from` on, in place. The characters are read as
// UTF-8; a byte that starts no well-formed character is left as it is, and
// so is each character the conversion does not name.
void ConvertTail(TextConversion conversion, std::string& text, std::size_t from);

} // namespace quillswap
