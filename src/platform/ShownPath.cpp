/*
 * Copies a path byte by byte, replacing control characters with visible escapes; other bytes,
 * including those of longer UTF-8 characters, pass through unchanged.
 */
#include "platform/ShownPath.h"

namespace quillswap {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes exactly `digits` digits, highest first, with leading zeros: 0x85 with 4 digits gives
// "0085".
void AppendHex(std::string& text, unsigned value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += kHexDigits[(value >> shift) & 0xF];
}

} // namespace

std::string ShownPath(std::string_view path) {
    std::string shown;
    shown.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            shown += "\\x";
            AppendHex(shown, c, 2);
        } else if (c == 0xC2 && i + 1 < path.size() &&
                   static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(path[i + 1]) <= 0x9F) {
            // A C1 control, which some terminals act upon.
            shown += "\\u";
            AppendHex(shown, static_cast<unsigned char>(path[++i]), 4);
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

} // namespace quillswap
