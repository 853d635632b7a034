#include "encoding/Utf8Scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUILLSWAP_SSSE3_SCAN 1
#endif

namespace quillswap {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of the lowest zero byte of `word` is set (and maybe some above it).
constexpr uint64_t HasZeroByte(uint64_t word) {
    return (word - kOnes) & ~word & kHighs;
}

inline CodePoint Decode(const unsigned char* p, std::size_t left) {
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
    value = (value << 6) | (p[1] & 0x3Fu);
    for (std::size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u)
            return {};
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    return {value, length};
}

#ifdef QUILLSWAP_SSSE3_SCAN
// Whether `data` is well-formed UTF-8 with neither NUL nor ESC, sixteen bytes
// at a time, by Keiser and Lemire's method ("Validating UTF-8 in less than
// one instruction per byte", 2021): every byte is judged together with the
// one before it through three 16-entry tables (by the high and low half of
// the earlier byte and the high half of the later one), each giving a set of
// the faults the pair could be; a fault that all three allow is real. What
// pairs cannot show (a continuation missing or extra two or three bytes after
// a lead) is found by comparing where leads of three and four bytes demand
// continuations with where the pairs found them.
// Faults of a pair of bytes (earlier, later).
constexpr char kShort = 1 << 0;                       // a lead, then ASCII or another lead
constexpr char kLong = 1 << 1;                        // ASCII, then a continuation
constexpr char kOverlong3 = 1 << 2;                   // E0, then 80..9F
constexpr char kTooLarge = 1 << 3;                    // F4, then 90..BF; F5.., then 80..BF
constexpr char kSurrogate = 1 << 4;                   // ED, then A0..BF
constexpr char kOverlong2 = 1 << 5;                   // C0 or C1, then a continuation
constexpr char kOverlong4 = 1 << 6;                   // F0, then 80..8F; as kTooLarge80 for F5..
constexpr char kTwoConts = static_cast<char>(1 << 7); // continuation, then continuation
constexpr char kAnyLow = kShort | kLong | kTwoConts;  // whatever the low half
constexpr char kLarge = kTooLarge | kOverlong4;

// The faults a pair can be, by the high half of its first byte...
alignas(16) constexpr char kHighOfFirst[16] = {
    kLong,
    kLong,
    kLong,
    kLong,
    kLong,
    kLong,
    kLong,
    kLong, // 0x00..0x7F
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,                        // 0x80..0xBF
    kShort | kOverlong2,              // 0xC0..0xCF
    kShort,                           // 0xD0..0xDF
    kShort | kOverlong3 | kSurrogate, // 0xE0..0xEF
    kShort | kLarge,                  // 0xF0..0xFF
};
// ...by the low half of its first byte...
alignas(16) constexpr char kLowOfFirst[16] = {
    kAnyLow | kOverlong3 | kOverlong2 | kOverlong4, // x0
    kAnyLow | kOverlong2,                           // x1
    kAnyLow,
    kAnyLow,
    kAnyLow | kTooLarge, // x4
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge | kSurrogate, // xD
    kAnyLow | kLarge,
    kAnyLow | kLarge,
};
// ...and by the high half of its second byte.
alignas(16) constexpr char kHighOfSecond[16] = {
    kShort,
    kShort,
    kShort,
    kShort,
    kShort,
    kShort,
    kShort,
    kShort,
    kLong | kOverlong2 | kTwoConts | kOverlong3 | kOverlong4, // 0x80..0x8F
    kLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,  // 0x90..0x9F
    kLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,  // 0xA0..0xAF
    kLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,  // 0xB0..0xBF
    kShort,
    kShort,
    kShort,
    kShort,
};

struct Ssse3Tables {
    __m128i byHighOfFirst, byLowOfFirst, byHighOfSecond, lastComplete;
};
struct Ssse3State {
    __m128i error, previous, previousIncomplete;
};

[[gnu::target("ssse3")]] inline void CheckBlock(const Ssse3Tables& tables, Ssse3State& state,
                                                __m128i input) {
    const __m128i lowNibble = _mm_set1_epi8(0x0F);
    if (_mm_movemask_epi8(input) == 0) {
        state.error = _mm_or_si128(state.error, state.previousIncomplete);
        state.previousIncomplete = _mm_setzero_si128();
    } else {
        const __m128i prev1 = _mm_alignr_epi8(input, state.previous, 15);
        const __m128i faults = _mm_and_si128(
            _mm_and_si128(_mm_shuffle_epi8(tables.byHighOfFirst,
                                           _mm_and_si128(_mm_srli_epi16(prev1, 4), lowNibble)),
                          _mm_shuffle_epi8(tables.byLowOfFirst, _mm_and_si128(prev1, lowNibble))),
            _mm_shuffle_epi8(tables.byHighOfSecond,
                             _mm_and_si128(_mm_srli_epi16(input, 4), lowNibble)));
        const __m128i prev2 = _mm_alignr_epi8(input, state.previous, 14);
        const __m128i prev3 = _mm_alignr_epi8(input, state.previous, 13);
        // 0x80 and up exactly where a byte must continue a lead of three (two
        // back) or four (three back).
        const __m128i mustContinue =
            _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(0xE0 - 0x80)),
                         _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80))));
        state.error = _mm_or_si128(
            state.error,
            _mm_xor_si128(_mm_and_si128(mustContinue, _mm_set1_epi8(static_cast<char>(0x80))),
                          faults));
        state.previousIncomplete = _mm_subs_epu8(input, tables.lastComplete);
    }
    state.previous = input;
}

[[gnu::target("ssse3")]] bool PlainUtf8Ssse3(const unsigned char* data, std::size_t size) {
    const __m128i byHighOfFirst = _mm_load_si128(reinterpret_cast<const __m128i*>(kHighOfFirst));
    const __m128i byLowOfFirst = _mm_load_si128(reinterpret_cast<const __m128i*>(kLowOfFirst));
    const __m128i byHighOfSecond = _mm_load_si128(reinterpret_cast<const __m128i*>(kHighOfSecond));
    // Lanes beyond which a lead of 4, 3 or 2 bytes is cut off by the end of
    // the block.
    const __m128i lastComplete =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                      static_cast<char>(0xDF), static_cast<char>(0xBF));
    const __m128i escape = _mm_set1_epi8(0x1B);
    const __m128i zero = _mm_setzero_si128();

    __m128i special = zero;
    Ssse3State state{zero, zero, zero};
    const Ssse3Tables tables{byHighOfFirst, byLowOfFirst, byHighOfSecond, lastComplete};
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        special = _mm_or_si128(
            special, _mm_or_si128(_mm_cmpeq_epi8(input, zero), _mm_cmpeq_epi8(input, escape)));
        CheckBlock(tables, state, input);
    }
    if (i < size) {
        // The rest, padded with NUL bytes, which are ASCII to the check and
        // left out of the search for NUL and ESC.
        alignas(16) unsigned char tail[16] = {};
        std::memcpy(tail, data + i, size - i);
        const __m128i input = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
        const __m128i real =
            _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(size - i)),
                           _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        special =
            _mm_or_si128(special, _mm_and_si128(real, _mm_or_si128(_mm_cmpeq_epi8(input, zero),
                                                                   _mm_cmpeq_epi8(input, escape))));
        CheckBlock(tables, state, input);
    }
    const __m128i error = _mm_or_si128(state.error, state.previousIncomplete);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(error, special), zero)) == 0xFFFF;
}

struct Avx2State {
    __m256i error, previous, previousIncomplete;
};

// The same as CheckBlock, thirty-two bytes at a time; the tables hold their
// sixteen entries twice, one copy for each half, as the lookups are per half.
[[gnu::target("avx2")]] inline void CheckBlock(const __m256i (&tables)[4], Avx2State& state,
                                               __m256i input) {
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    if (_mm256_movemask_epi8(input) == 0) {
        state.error = _mm256_or_si256(state.error, state.previousIncomplete);
        state.previousIncomplete = _mm256_setzero_si256();
    } else {
        // The sixteen bytes before the upper half, and before the lower.
        const __m256i before = _mm256_permute2x128_si256(state.previous, input, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(input, before, 15);
        const __m256i faults = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_shuffle_epi8(tables[0],
                                    _mm256_and_si256(_mm256_srli_epi16(prev1, 4), lowNibble)),
                _mm256_shuffle_epi8(tables[1], _mm256_and_si256(prev1, lowNibble))),
            _mm256_shuffle_epi8(tables[2],
                                _mm256_and_si256(_mm256_srli_epi16(input, 4), lowNibble)));
        const __m256i prev2 = _mm256_alignr_epi8(input, before, 14);
        const __m256i prev3 = _mm256_alignr_epi8(input, before, 13);
        const __m256i mustContinue = _mm256_or_si256(
            _mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80)),
            _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))));
        state.error = _mm256_or_si256(
            state.error,
            _mm256_xor_si256(
                _mm256_and_si256(mustContinue, _mm256_set1_epi8(static_cast<char>(0x80))), faults));
        state.previousIncomplete = _mm256_subs_epu8(input, tables[3]);
    }
    state.previous = input;
}

[[gnu::target("avx2")]] bool PlainUtf8Avx2(const unsigned char* data, std::size_t size) {
    const __m256i tables[4] = {
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kHighOfFirst))),
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kLowOfFirst))),
        _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(kHighOfSecond))),
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                         static_cast<char>(0xDF), static_cast<char>(0xBF)),
    };
    const __m256i escape = _mm256_set1_epi8(0x1B);
    const __m256i zero = _mm256_setzero_si256();
    __m256i special = zero;
    Avx2State state{zero, zero, zero};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        special = _mm256_or_si256(special, _mm256_or_si256(_mm256_cmpeq_epi8(input, zero),
                                                           _mm256_cmpeq_epi8(input, escape)));
        CheckBlock(tables, state, input);
    }
    if (i < size) {
        alignas(32) unsigned char tail[32] = {};
        std::memcpy(tail, data + i, size - i);
        const __m256i input = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
        const __m256i real = _mm256_cmpgt_epi8(
            _mm256_set1_epi8(static_cast<char>(size - i)),
            _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                             20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
        special = _mm256_or_si256(
            special, _mm256_and_si256(real, _mm256_or_si256(_mm256_cmpeq_epi8(input, zero),
                                                            _mm256_cmpeq_epi8(input, escape))));
        CheckBlock(tables, state, input);
    }
    const __m256i bad =
        _mm256_or_si256(_mm256_or_si256(state.error, state.previousIncomplete), special);
    return _mm256_testz_si256(bad, bad) == 1;
}
#endif

} // namespace

#ifdef QUILLSWAP_SSSE3_SCAN
int VectorLevel() {
    static const int level = __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3");
    return level;
}

bool PlainUtf8Vector(std::string_view bytes, int level) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (level >= 2)
        return PlainUtf8Avx2(data, bytes.size());
    if (level == 1)
        return PlainUtf8Ssse3(data, bytes.size());
    return false;
}
#else
int VectorLevel() {
    return 0;
}

bool PlainUtf8Vector(std::string_view, int) {
    return false;
}
#endif

CodePoint CodePointAt(std::string_view text, std::size_t offset) {
    return Decode(reinterpret_cast<const unsigned char*>(text.data()) + offset,
                  text.size() - offset);
}

Utf8Scan ScanUtf8(std::string_view bytes) {
#ifdef QUILLSWAP_SSSE3_SCAN
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3 && PlainUtf8Ssse3(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        return {};
#endif
    return ScanUtf8Bytewise(bytes);
}

Utf8Scan ScanUtf8Bytewise(std::string_view bytes) {
    Utf8Scan scan;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight bytes at a time while they are ASCII without NUL or ESC,
        // which is almost all of most text files; else straight to the first
        // byte that is not.
        if (i + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, data + i, 8);
            const uint64_t special =
                (word & kHighs) | HasZeroByte(word) | HasZeroByte(word ^ (kOnes * 0x1B));
            if (special == 0) {
                i += 8;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little)
                i += static_cast<std::size_t>(std::countr_zero(special)) / 8;
        }
        const unsigned char byte = data[i];
        if (byte >= 0x80) {
            // A run of characters beyond ASCII (Japanese text) is walked here.
            do {
                const CodePoint point = Decode(data + i, size - i);
                if (point.length == 0) {
                    scan.valid = false;
                    scan.invalidAt = i;
                    // The rest only matters for the NUL that marks a binary file.
                    scan.hasNul = scan.hasNul || std::memchr(data + i, 0, size - i) != nullptr;
                    return scan;
                }
                i += point.length;
            } while (i < size && data[i] >= 0x80);
            continue;
        }
        if (byte == 0)
            scan.hasNul = true;
        else if (byte == 0x1B && i + 1 < size && (data[i + 1] == '$' || data[i + 1] == '('))
            scan.hasIso2022Escape = true;
        ++i;
    }
    return scan;
}

std::size_t WholeUtf8End(std::string_view text) noexcept {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, size); ++back) {
        const auto lead = static_cast<unsigned char>(text[size - back]);
        if ((lead & 0xC0u) == 0x80u)
            continue;
        const std::size_t length = lead >= 0xF0u ? 4 : lead >= 0xE0u ? 3 : lead >= 0xC0u ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace quillswap
