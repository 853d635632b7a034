/*
 * Turns encoding names, from a setting or a detector, into the charsets to try, and charsets into
 * labels and fast tables. Names are reduced to a key and looked up in the rows of `kEncodings`; a
 * name without a row goes on as it stands, to be judged by iconv. An empty charset stands for
 * UTF-8 throughout, so the functions that take one handle it first.
 */
#include "encoding/EncodingSetting.h"

#include "encoding/DoubleByteTable.h"

#include <algorithm>
#include <cctype>
#include <iconv.h>

namespace quillswap {
namespace {

// Upper case letters and digits only: "Shift_JIS", "shift-jis" and "SJIS"
// are compared as people mean them.
std::string Key(std::string_view name) {
    // "Shift_JIS" and "shift-jis" both become "SHIFTJIS", but "SJIS" stays "SJIS": a row has to
    // list each such spelling, already in this form.
    std::string key;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

const EncodingRow* FindRow(std::string_view name) {
    const std::string key = Key(name);
    // A name of punctuation alone, such as "--", has an empty key and matches no row.
    if (key.empty())
        return nullptr;
    for (const EncodingRow& row : kEncodings)
        if (std::find(row.names.begin(), row.names.end(), key) != row.names.end())
            return &row;
    return nullptr;
}

std::vector<std::string> CharsetsOf(const EncodingRow& row) {
    return std::vector<std::string>(row.charsets.begin(), row.charsets.begin() + row.charsetCount);
}

bool IconvConvertsBothWays(const std::string& charset) {
    for (int direction = 0; direction < 2; ++direction) {
        // iconv_open takes the target first, so direction 0 tests reading the charset and 1
        // writing it.
        iconv_t cd = direction == 0 ? ::iconv_open("UTF-8", charset.c_str())
                                    : ::iconv_open(charset.c_str(), "UTF-8");
        // iconv_open reports failure as -1 cast to the handle type, not as null.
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
    // glibc's iconv takes what follows a slash, as in "//TRANSLIT", as conversion options and not
    // as part of the name.
    if (setting.empty() || setting.find('/') != std::string_view::npos)
        return false;
    const std::string first = CharsetsForName(setting).front();
    return first.empty() || IconvConvertsBothWays(first);
}

std::string NormalizeEncodingSetting(const std::string& setting) {
    return IsEncodingSetting(setting) ? setting : std::string(kAutoEncoding);
}

std::vector<std::string> CharsetsForName(std::string_view name) {
    if (const EncodingRow* row = FindRow(name))
        return CharsetsOf(*row);
    return {std::string(name)};
}

std::vector<std::string> CharsetsForDetected(std::string_view detected, bool* weak) {
    *weak = false;
    if (detected.empty())
        return {};
    if (const EncodingRow* row = FindRow(detected)) {
        *weak = row->weak;
        return CharsetsOf(*row);
    }
    // Any other answer names a charset of another language (Greek, Cyrillic,
    // Korean, Chinese, ...), which short Japanese texts are often taken for.
    *weak = !detected.starts_with("UTF") && !detected.starts_with("utf");
    return {std::string(detected)};
}

const DoubleByteTable* Cp932Table() {
    return DoubleByteTable::Cp932();
}

const DoubleByteTable* EucJpTable() {
    return DoubleByteTable::EucJp();
}

const DoubleByteTable* FastTableFor(std::string_view charset) {
    if (charset.empty())
        return nullptr;
    // Only a row's first charset is compared, and by exact spelling. The result can still be null,
    // when iconv could not fill the table.
    for (const EncodingRow& row : kEncodings)
        if (row.fastTable && row.charsets[0] == charset)
            return row.fastTable();
    return nullptr;
}

bool IsLegacyCharset(std::string_view charset) {
    // Through the key, "utf-8" and "UTF8" are told alike; an empty charset is not legacy.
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
    // Windows' code pages by the names their users know.
    if (charset.size() == 6 && charset.starts_with("CP125"))
        return "windows-" + charset.substr(2);
    return charset;
}

std::string EncodingLabel(const std::string& charset) {
    for (const EncodingRow& row : kEncodingChoices) {
        // Only the first `charsetCount` entries are in use; a row with none is matched by its
        // `value` instead.
        const auto charsets = std::span(row.charsets).first(row.charsetCount);
        if (row.charsetCount == 0 ? row.value == charset
                                  : std::ranges::find(charsets, charset) != charsets.end())
            return std::string(row.label);
    }
    return CharsetLabel(charset);
}

} // namespace quillswap
