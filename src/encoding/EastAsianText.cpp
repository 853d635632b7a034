/*
 * Counts the ideographs and Hangul syllables of a text and how many of them are common in a given
 * language. The common characters start as UTF-8 literals, which the first count turns into four
 * hash sets that later counts share. Each count walks the text once by code point and looks the
 * characters that qualify up in the set of the language asked for.
 */
#include "encoding/EastAsianText.h"

#include "encoding/Utf8Scan.h"

#include <unordered_set>

namespace quillswap {
namespace {

#include "encoding/model/CommonCharacters.inc"

std::unordered_set<char32_t> Characters(std::u8string_view text) {
    std::unordered_set<char32_t> set;
    const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const CodePoint point = CodePointAt(bytes, i);
        if (point.length == 0)
            break;
        set.insert(static_cast<char32_t>(point.value));
        i += point.length;
    }
    return set;
}

// The first call builds all four sets, whichever language it asks for; the references stay valid
// because the sets are static.
const std::unordered_set<char32_t>& CommonOf(EastAsianLanguage language) {
    static const std::unordered_set<char32_t> korean = Characters(QUILLSWAP_COMMON_KOREAN);
    static const std::unordered_set<char32_t> simplified =
        Characters(QUILLSWAP_COMMON_SIMPLIFIED_CHINESE);
    static const std::unordered_set<char32_t> traditional =
        Characters(QUILLSWAP_COMMON_TRADITIONAL_CHINESE);
    static const std::unordered_set<char32_t> japanese = Characters(QUILLSWAP_COMMON_JAPANESE);
    switch (language) {
    case EastAsianLanguage::Korean:
        return korean;
    case EastAsianLanguage::SimplifiedChinese:
        return simplified;
    case EastAsianLanguage::TraditionalChinese:
        return traditional;
    case EastAsianLanguage::Japanese:
        break;
    }
    return japanese;
}

// Kana and ideographs outside U+4E00 to U+9FFF, such as U+3400, are left out of both counts.
bool IsIdeographOrSyllable(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

} // namespace

CommonCount CountCommon(EastAsianLanguage language, std::string_view text) {
    const std::unordered_set<char32_t>& common = CommonOf(language);
    CommonCount count;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const CodePoint point = CodePointAt(text, i);
        // A length of zero would leave `i` where it is and loop forever, so the count ends with
        // what it has so far.
        if (point.length == 0)
            break;
        const auto c = static_cast<char32_t>(point.value);
        if (IsIdeographOrSyllable(c)) {
            ++count.characters;
            if (common.contains(c))
                ++count.common;
        }
        i += point.length;
    }
    return count;
}

} // namespace quillswap
