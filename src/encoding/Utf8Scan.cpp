#include "encoding/Utf8Scan.h"

#include <cstdint>
#include <cstring>

namespace quillswap {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when some byte of `word` is zero.
constexpr uint64_t HasZeroByte(uint64_t word) {
    return (word - kOnes) & ~word & kHighs;
}

} // namespace

CodePoint CodePointAt(std::string_view text, std::size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + offset;
    const std::size_t left = text.size() - offset;
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length;
    char32_t value;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return {};
    }
    if (left < length || p[1] < low || p[1] > high)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u)
            return {};
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    return {value, length};
}

Utf8Scan ScanUtf8(std::string_view bytes) {
    Utf8Scan scan;
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight bytes at a time while they are ASCII without NUL or ESC:
        // almost all of most text files.
        while (i + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & kHighs) || HasZeroByte(word) || HasZeroByte(word ^ (kOnes * 0x1B)))
                break;
            i += 8;
        }
        if (i >= size)
            break;
        const unsigned char byte = static_cast<unsigned char>(data[i]);
        if (byte == 0) {
            scan.hasNul = true;
        } else if (byte == 0x1B) {
            if (i + 1 < size && (data[i + 1] == '$' || data[i + 1] == '('))
                scan.hasIso2022Escape = true;
        } else if (byte >= 0x80) {
            const CodePoint point = CodePointAt(bytes, i);
            if (point.length == 0) {
                scan.valid = false;
                scan.invalidAt = i;
                // The rest only matters for the NUL that marks a binary file.
                scan.hasNul = scan.hasNul || std::memchr(data + i, 0, size - i) != nullptr;
                return scan;
            }
            i += point.length;
            continue;
        }
        ++i;
    }
    return scan;
}

} // namespace quillswap
