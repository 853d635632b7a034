// One pass over a file's bytes telling whether they can be taken as UTF-8
// text as they are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillswap {

struct Utf8Scan {
    bool valid = true;         // well-formed UTF-8 throughout
    std::size_t invalidAt = 0; // when not valid: the offset of the first bad byte
    bool hasNul = false;       // holds a 0x00 byte
    // Holds ESC '$' or ESC '(': the designations of ISO-2022-JP, whose
    // Japanese characters are pairs of ASCII bytes.
    bool hasIso2022Escape = false;
};

Utf8Scan ScanUtf8(std::string_view bytes);

// The same, without the vector instructions that ScanUtf8 uses for text that
// is plain UTF-8 throughout; it also says where and what the exceptions are.
Utf8Scan ScanUtf8Bytewise(std::string_view bytes);

// What ScanUtf8 can use here: 2 AVX2, 1 SSSE3, 0 neither.
int VectorLevel();
// Whether `bytes` are plain UTF-8 (well-formed, no NUL, no ESC at all) by the vector
// scan of `level` (at most VectorLevel()); false also for level 0.
bool PlainUtf8Vector(std::string_view bytes, int level);

// The code point that starts at `offset` of well-formed UTF-8, and its length
// in bytes; length 0 when the bytes there are not a well-formed sequence.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};
CodePoint CodePointAt(std::string_view text, std::size_t offset);

// Of eight bytes read as one word, `high` their top bits (not all clear):
// the place of the first byte, in memory order, whose top bit is set.
inline std::size_t FirstHighByte(uint64_t high) {
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                               : std::countl_zero(high);
    return static_cast<std::size_t>(bit) / 8;
}

// The end of the whole characters of UTF-8 `text`: a character whose last
// bytes are still to come (at most three) is held back, for a stream to
// finish with its next piece.
std::size_t WholeUtf8End(std::string_view text) noexcept;

} // namespace quillswap
