#include "state/StateText.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <string_view>

namespace quillswap {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > text.size())
            return false;
        uint32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

class Converter {
public:
    explicit Converter(const char* from) : handle_(::iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (ok())
            ::iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

// The whole of `bytes` converted from `from` to UTF-8, or false when any
// byte sequence is invalid or cut short.
bool ConvertToUtf8(std::string_view bytes, const char* from, std::string& out) {
    Converter converter(from);
    if (!converter.ok())
        return false;
    // A guess only: half-width katakana grow from one byte to three, so the
    // buffer grows whenever iconv runs out of room.
    out.assign(bytes.size() * 3 / 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t filled = 0;
    for (;;) {
        char* to = out.data() + filled;
        std::size_t outLeft = out.size() - filled;
        const std::size_t result = ::iconv(converter.get(), &in, &inLeft, &to, &outLeft);
        filled = out.size() - outLeft;
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno != E2BIG)
            return false;
        out.resize(out.size() * 2);
    }
    out.resize(filled);
    return true;
}

// Lone CR (old Macintosh files) becomes LF; CR LF becomes LF too unless
// `keepCrLf`.
std::string WithLfBreaks(const std::string& text, bool keepCrLf) {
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
    : Exception("ファイル " + path + " の文字コードを読み取れません", path) {}

std::string DecodeStateText(std::string bytes, const std::string& path) {
    std::string_view view = bytes;
    std::string text;
    if (view.starts_with(kUtf8Bom)) {
        view.remove_prefix(kUtf8Bom.size());
        if (IsValidUtf8(view))
            return std::string(view);
    } else if (view.starts_with(kUtf16LeBom) || view.starts_with(kUtf16BeBom)) {
        const char* from = view.starts_with(kUtf16LeBom) ? "UTF-16LE" : "UTF-16BE";
        if (ConvertToUtf8(view.substr(2), from, text))
            return text;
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
