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

// UTF-32LE's mark begins as UTF-16LE's does, so it comes first: a file
// that begins with it but is not UTF-32 is UTF-16LE beginning with U+0000.
inline constexpr std::array<ByteOrderMark, 5> kByteOrderMarks{{
    {"\xEF\xBB\xBF", ""},
    {std::string_view("\xFF\xFE\0\0", 4), "UTF-32LE"},
    {std::string_view("\0\0\xFE\xFF", 4), "UTF-32BE"},
    {"\xFF\xFE", "UTF-16LE"},
    {"\xFE\xFF", "UTF-16BE"},
}};

// The first byte-order mark that `bytes` begin with after `after` (one of
// kByteOrderMarks, or null for the first of all), or null.
inline const ByteOrderMark* LeadingBom(std::string_view bytes,
                                       const ByteOrderMark* after = nullptr) {
    for (const ByteOrderMark* mark = after ? after + 1 : kByteOrderMarks.data();
         mark != kByteOrderMarks.data() + kByteOrderMarks.size(); ++mark)
        if (bytes.starts_with(mark->bytes))
            return mark;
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
