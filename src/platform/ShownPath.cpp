#include "platform/ShownPath.h"

#include "encoding/Utf8Scan.h"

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
    for (std::size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c >= 0x80) {
            // A terminal in an 8-bit mode takes a lone 0x9B for CSI, and one
            // in UTF-8 takes U+009B for it too: only well-formed characters
            // past the C1 controls go out as they are.
            const CodePoint point = CodePointAt(path, i);
            if (point.length == 0) {
                shown += "\\x";
                AppendHex(shown, c, 2);
                ++i;
            } else if (point.value <= 0x9F) {
                shown += "\\u";
                AppendHex(shown, point.value, 4);
                i += point.length;
            } else {
                shown.append(path.substr(i, point.length));
                i += point.length;
            }
            continue;
        }
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            shown += "\\x";
            AppendHex(shown, c, 2);
        } else {
            shown += static_cast<char>(c);
        }
        ++i;
    }
    return shown;
}

} // namespace quillswap
