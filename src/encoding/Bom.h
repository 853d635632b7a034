// The byte-order marks that decide a file's encoding, whatever else it
// might read as.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillswap {

struct ByteOrderMark {
    std::string_view bytes;
    std::string_view charset; // the iconv charset; empty for UTF-8
};

inline constexpr std::array<ByteOrderMark, 3> kByteOrderMarks{{
    {"\xEF\xBB\xBF", ""},
    {"\xFF\xFE", "UTF-16LE"},
    {"\xFE\xFF", "UTF-16BE"},
}};

// The byte-order mark that `bytes` begin with, or null.
inline const ByteOrderMark* LeadingBom(std::string_view bytes) {
    for (const ByteOrderMark& mark : kByteOrderMarks)
        if (bytes.starts_with(mark.bytes))
            return &mark;
    return nullptr;
}

// What to write for UTF-8 `text` in a file whose reader drops a leading
// byte-order mark: a text that starts with U+FEFF gets one in front, so
// that the reader drops that one and keeps the text's own.
inline std::string WithBomKept(std::string_view text) {
    constexpr std::string_view kUtf8 = kByteOrderMarks[0].bytes;
    std::string bytes(text.starts_with(kUtf8) ? kUtf8 : std::string_view());
    bytes += text;
    return bytes;
}

} // namespace quillswap
