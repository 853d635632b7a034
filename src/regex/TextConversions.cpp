#include "regex/TextConversions.h"

#include "encoding/Utf8Scan.h"
#include "regex/BRegExp.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quillswap {
namespace {

struct Known {
    std::string_view name;
    TextConversion conversion;
    // The characters converted, and ICU's transliterator for them. ICU's own
    // transliterators reach further than their names: Fullwidth-Halfwidth
    // narrows katakana too, Hiragana-Katakana widens half-width katakana and
    // spells out ㌔, Katakana-Hiragana turns the small ヵ into か. The sets
    // keep each conversion to what its name says.
    const char16_t* set;
    const char16_t* transliterator;
    std::size_t growth;
};

constexpr std::array<Known, 7> kKnown{{
    {"han", TextConversion::Han, u"[\\uFF01-\\uFF5E\\u3000]", u"Fullwidth-Halfwidth", 1},
    {"zen", TextConversion::Zen, u"[\\u0020-\\u007E]", u"Halfwidth-Fullwidth", 3},
    {"zenkana", TextConversion::ZenKana, u"[\\uFF61-\\uFF9F]", u"Halfwidth-Fullwidth", 1},
    {"hankana", TextConversion::HanKana, u"[\\u3001\\u3002\\u300C\\u300D\\u30A1-\\u30FC]",
     u"Fullwidth-Halfwidth", 2},
    {"kata", TextConversion::Kata, u"[\\u3041-\\u3094\\u309D\\u309E]", u"Hiragana-Katakana", 1},
    {"hira", TextConversion::Hira, u"[\\u30A1-\\u30F4\\u30FD\\u30FE]", u"Katakana-Hiragana", 1},
    // U+FDFA, three bytes, is eighteen characters in NFKC, 33 bytes; no
    // character grows more.
    {"nfkc", TextConversion::Nfkc, nullptr, nullptr, 11},
}};

const Known& KnownOf(TextConversion conversion) {
    return kKnown[static_cast<std::size_t>(conversion)];
}

[[noreturn]] void Refuse(std::string_view what, UErrorCode status) {
    throw EBRegExpError("文字の変換を用意できません (" + std::string(what) + ": " +
                        u_errorName(status) + ")");
}

// The sets, frozen and so shared by every thread.
const icu::UnicodeSet& SetOf(TextConversion conversion) {
    static std::array<std::unique_ptr<icu::UnicodeSet>, kKnown.size()> sets;
    static std::once_flag once;
    static UErrorCode failed = U_ZERO_ERROR;
    std::call_once(once, [] {
        for (std::size_t k = 0; k < kKnown.size() && U_SUCCESS(failed); ++k) {
            if (!kKnown[k].set)
                continue;
            auto set = std::make_unique<icu::UnicodeSet>(icu::UnicodeString(kKnown[k].set), failed);
            set->freeze();
            sets[k] = std::move(set);
        }
    });
    if (U_FAILURE(failed))
        Refuse("UnicodeSet", failed);
    return *sets[static_cast<std::size_t>(conversion)];
}

// A transliterator is not to be shared between threads, and making one
// costs far more than a match: each thread keeps its own.
icu::Transliterator& TransliteratorOf(TextConversion conversion) {
    thread_local std::array<std::unique_ptr<icu::Transliterator>, kKnown.size()> made;
    std::unique_ptr<icu::Transliterator>& slot = made[static_cast<std::size_t>(conversion)];
    if (!slot) {
        const Known& known = KnownOf(conversion);
        const icu::UnicodeString id = icu::UnicodeString(known.set) + u" " + known.transliterator;
        UParseError where;
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(icu::Transliterator::createInstance(id, UTRANS_FORWARD, where, status));
        if (U_FAILURE(status) || !slot) {
            slot.reset();
            Refuse(std::string(known.name), status);
        }
    }
    return *slot;
}

const icu::Normalizer2& Nfkc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || !nfkc)
        Refuse("NFKC", status);
    return *nfkc;
}

// Appends `piece`, well-formed UTF-8, converted.
void ConvertPiece(TextConversion conversion, std::string_view piece, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    if (conversion == TextConversion::Nfkc) {
        icu::StringByteSink<std::string> sink(&out);
        Nfkc().normalizeUTF8(0, icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())),
                             sink, nullptr, status);
        if (U_FAILURE(status))
            Refuse("NFKC", status);
        return;
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())));
    TransliteratorOf(conversion).transliterate(text);
    text.toUTF8String(out);
}

// Whether the conversion leaves well-formed `piece` as it is, found without
// making a copy: most parts that a rule converts are already converted.
bool LeavesAlone(TextConversion conversion, std::string_view piece) {
    const auto length = static_cast<int32_t>(piece.size());
    if (conversion == TextConversion::Nfkc) {
        UErrorCode status = U_ZERO_ERROR;
        const bool normal = Nfkc().isNormalizedUTF8(icu::StringPiece(piece.data(), length), status);
        return U_SUCCESS(status) && normal;
    }
    return SetOf(conversion).spanUTF8(piece.data(), length, USET_SPAN_NOT_CONTAINED) == length;
}

} // namespace

std::optional<TextConversion> ConversionNamed(std::string_view name) {
    for (const Known& known : kKnown) {
        if (known.name == name)
            return known.conversion;
    }
    return std::nullopt;
}

std::string_view ConversionNames() {
    return "han, zen, zenkana, hankana, kata, hira, nfkc";
}

std::size_t ConversionGrowth(TextConversion conversion) {
    return KnownOf(conversion).growth;
}

void ConvertTail(TextConversion conversion, std::string& text, std::size_t from) {
    if (from >= text.size())
        return;
    const std::string_view tail = std::string_view(text).substr(from);
    if (tail.size() > INT32_MAX) // as much as ICU reads at once
        throw EBRegExpError("変換する部分が長すぎます (2 GiB まで)");
    std::string out;
    bool changed = false;
    // Well-formed runs are converted; the byte that ends one stays as it is.
    for (std::size_t at = 0; at < tail.size();) {
        const Utf8Scan scan = ScanUtf8(tail.substr(at));
        const std::size_t run = scan.valid ? tail.size() - at : scan.invalidAt;
        const std::string_view piece = tail.substr(at, run);
        if (!piece.empty() && !LeavesAlone(conversion, piece)) {
            ConvertPiece(conversion, piece, out);
            changed = true;
        } else {
            out.append(piece);
        }
        at += run;
        if (at < tail.size())
            out += tail[at++];
    }
    if (changed)
        text.replace(from, std::string::npos, out);
}

} // namespace quillswap
