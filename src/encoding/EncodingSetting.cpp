#include "encoding/EncodingSetting.h"

#include <cctype>
#include <iconv.h>

namespace quillswap {
namespace {

// Upper case letters and digits only: "Shift_JIS", "shift-jis" and "SJIS"
// are compared as people mean them.
std::string Key(std::string_view name) {
    std::string key;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

struct Alias {
    std::string_view key;
    std::vector<std::string> charsets;
    bool weak = false;
};

// Every name that is not spelt as iconv spells it, for both the setting and
// the detector (uchardet).
const std::vector<Alias>& Aliases() {
    static const std::vector<Alias> aliases = {
        {"UTF8", {""}},
        {"ASCII", {""}},
        {"USASCII", {""}},
        {"SHIFTJIS", {"CP932"}},
        {"SJIS", {"CP932"}},
        {"MSKANJI", {"CP932"}},
        {"CSSHIFTJIS", {"CP932"}},
        {"CP932", {"CP932"}},
        {"MS932", {"CP932"}},
        {"WINDOWS31J", {"CP932"}},
        {"EUCJP", {"EUC-JP", "EUC-JP-MS"}},
        {"ISO2022JP", {"ISO-2022-JP", "ISO-2022-JP-2"}},
        {"WINDOWS1252", {"CP1252"}, true},
        {"CP1252", {"CP1252"}, true},
        {"ISO88591", {"ISO-8859-1"}, true},
        {"LATIN1", {"ISO-8859-1"}, true},
        {"ISO885915", {"ISO-8859-15"}, true},
        {"XEUCTW", {"EUC-TW"}},
        {"XMACCYRILLIC", {"MAC-CYRILLIC"}},
    };
    return aliases;
}

const Alias* FindAlias(std::string_view name) {
    const std::string key = Key(name);
    for (const Alias& alias : Aliases())
        if (alias.key == key)
            return &alias;
    return nullptr;
}

bool IconvConvertsBothWays(const std::string& charset) {
    for (int direction = 0; direction < 2; ++direction) {
        iconv_t cd = direction == 0 ? ::iconv_open("UTF-8", charset.c_str())
                                    : ::iconv_open(charset.c_str(), "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        ::iconv_close(cd);
    }
    return true;
}

} // namespace

bool IsEncodingSetting(std::string_view setting) {
    if (setting == kAutoEncoding || setting == kBytesEncoding)
        return true;
    if (setting.empty() || setting.find('/') != std::string_view::npos)
        return false;
    const std::string first = CharsetsForName(setting).front();
    return first.empty() || IconvConvertsBothWays(first);
}

std::string NormalizeEncodingSetting(const std::string& setting) {
    return IsEncodingSetting(setting) ? setting : std::string(kAutoEncoding);
}

std::vector<std::string> CharsetsForName(std::string_view name) {
    if (const Alias* alias = FindAlias(name))
        return alias->charsets;
    return {std::string(name)};
}

std::vector<std::string> CharsetsForDetected(std::string_view detected, bool* weak) {
    *weak = false;
    if (detected.empty())
        return {};
    if (const Alias* alias = FindAlias(detected)) {
        *weak = alias->weak;
        return alias->charsets;
    }
    // Any other answer names a charset of another language (Greek, Cyrillic,
    // Korean, Chinese, ...), which short Japanese texts are often taken for.
    *weak = !detected.starts_with("UTF") && !detected.starts_with("utf");
    return {std::string(detected)};
}

bool IsLegacyCharset(std::string_view charset) {
    const std::string key = Key(charset);
    return !key.empty() && !key.starts_with("UTF") && !key.starts_with("UCS") &&
           !key.starts_with("UNICODE");
}

bool IsJapaneseCharset(std::string_view charset) {
    return charset == "CP932" || charset == "EUC-JP" || charset == "EUC-JP-MS";
}

std::string CharsetLabel(const std::string& charset) {
    if (charset.empty())
        return "UTF-8";
    if (charset == "CP932")
        return "Shift_JIS (CP932)";
    return charset;
}

} // namespace quillswap
