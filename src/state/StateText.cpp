/*
 * Decodes the bytes of a state file by trying one reading after another, then evens out its line
 * breaks. RuleFileText and SettingsFileText both go through DecodeStateText and differ only in
 * whether CR LF survives. Decoding has to come first, because in UTF-16 a line break is not a
 * single byte.
 */
#include "state/StateText.h"

#include "encoding/Bom.h"
#include "encoding/Iconv.h"
#include "encoding/Utf8Scan.h"
#include "platform/ShownPath.h"

#include <string_view>

namespace quillswap {
namespace {

bool IsValidUtf8(std::string_view text) {
    return ScanUtf8(text).valid;
}

// The whole of `bytes` converted from `from` to UTF-8, or false when any
// byte sequence is invalid or cut short.
bool ConvertToUtf8(std::string_view bytes, const char* from, std::string& out) {
    // A charset that iconv cannot open gives false too, so DecodeStateText reports it like
    // undecodable bytes.
    IconvConverter converter("UTF-8", from);
    if (!converter.opened())
        return false;
    try {
        out = converter.Convert(bytes);
    } catch (const EConversionError&) {
        return false;
    }
    return true;
}

// Lone CR (old Macintosh files) becomes LF; CR LF becomes LF too unless
// `keepCrLf`.
std::string WithLfBreaks(const std::string& text, bool keepCrLf) {
    // "a\r\nb\rc" becomes "a\nb\nc", or "a\r\nb\nc" with `keepCrLf`. The LF of a pair is copied by
    // the next pass of the loop.
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            result += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\n') {
            if (keepCrLf)
                result += '\r';
        } else {
            result += '\n';
        }
    }
    return result;
}

} // namespace

EStateEncodingError::EStateEncodingError(const std::string& path)
    : Exception("ファイル " + ShownPath(path) + " の文字コードを読み取れません", path) {}

std::string DecodeStateText(std::string bytes, const std::string& path) {
    std::string_view view = bytes;
    std::string text;
    // A mark settles the encoding: when the rest does not fit it, code page 932 is not tried.
    // Without a mark UTF-8 is tested first, since code page 932 can accept UTF-8 bytes as wrong
    // characters.
    if (const ByteOrderMark* mark = LeadingBom(view)) {
        view.remove_prefix(mark->bytes.size());
        if (mark->charset.empty()) {
            if (IsValidUtf8(view))
                return std::string(view);
        } else if (ConvertToUtf8(view, std::string(mark->charset).c_str(), text)) {
            return text;
        }
    } else if (IsValidUtf8(view)) {
        return bytes;
    } else if (ConvertToUtf8(view, "CP932", text)) {
        return text;
    }
    throw EStateEncodingError(path);
}

std::string RuleFileText(std::string bytes, const std::string& path) {
    return WithLfBreaks(DecodeStateText(std::move(bytes), path), false);
}

std::string SettingsFileText(std::string bytes, const std::string& path) {
    return WithLfBreaks(DecodeStateText(std::move(bytes), path), true);
}

} // namespace quillswap
