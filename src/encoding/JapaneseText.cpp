#include "encoding/JapaneseText.h"

#include "encoding/Iconv.h"
#include "encoding/Utf8Scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quillswap {
namespace {

enum class Kind : uint8_t {
    None,    // not a character of Japanese text
    Other,   // written in Japanese text but no sign of it: Greek, Cyrillic,
             // box drawing, the NEC and IBM symbols, JIS X 0212's non-kanji
    Symbol,  // JIS X 0208 rows 1 to 3: punctuation, symbols, full-width forms
    Kana,    // rows 4 and 5
    Kanji1,  // rows 16 to 47, the kanji in everyday use
    Kanji2,  // rows 48 to 84, the rarely used ones, and the kanji of the
             // NEC, IBM and JIS X 0212 extensions
    HalfKana // U+FF61 to U+FF9F
};

bool IsKanji(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

// JIS X 0208 as Shift_JIS and EUC-JP read it, by code point. Both readers
// are asked, as they give a few cells different code points (〜 and ～).
// Rows 6 to 8 (Greek, Cyrillic, box drawing), CP932's NEC and IBM
// extensions and JIS X 0212 are part of Japanese text too, but not what
// makes a text Japanese.
std::vector<Kind> BuildKinds() {
    std::vector<Kind> kinds(0x10000, Kind::None);
    IconvConverter euc("UTF-8", "EUC-JP");
    IconvConverter sjis("UTF-8", "CP932");
    // The kind of the one character that `bytes` read as, unless it has
    // one already; `kind` is given the code point.
    auto mark = [&](IconvConverter& reader, std::string_view bytes, auto kind) {
        if (!reader.opened())
            return;
        const std::optional<std::string> read = reader.TryConvert(bytes);
        if (!read)
            return;
        const std::string& utf8 = *read;
        const CodePoint point = CodePointAt(utf8, 0);
        if (point.length == utf8.size() && point.length > 0 && point.value >= 0x80 &&
            point.value < kinds.size() && kinds[point.value] == Kind::None)
            kinds[point.value] = kind(static_cast<char32_t>(point.value));
    };
    for (int row = 1; row <= 84; ++row) {
        Kind kind = Kind::None;
        if (row <= 3)
            kind = Kind::Symbol;
        else if (row <= 5)
            kind = Kind::Kana;
        else if (row <= 8)
            kind = Kind::Other;
        else if (row >= 16 && row <= 47)
            kind = Kind::Kanji1;
        else if (row >= 48)
            kind = Kind::Kanji2;
        if (kind == Kind::None)
            continue;
        for (int cell = 1; cell <= 94; ++cell) {
            const char eucBytes[2] = {static_cast<char>(0xA0 + row),
                                      static_cast<char>(0xA0 + cell)};
            const auto ofRow = [kind](char32_t) { return kind; };
            mark(euc, std::string_view(eucBytes, 2), ofRow);
            // The same cell in Shift_JIS: two rows share a lead byte.
            const int lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
            int trail = row % 2 == 1 ? cell + 0x3F : cell + 0x9E;
            if (row % 2 == 1 && trail >= 0x7F)
                ++trail;
            const char sjisBytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            mark(sjis, std::string_view(sjisBytes, 2), ofRow);
        }
    }
    // CP932's NEC row 13 (①, ㈱, Ⅰ), the NEC-selected IBM rows and the IBM
    // rows; JIS X 0212 through EUC-JP's 0x8F.
    const auto extension = [](char32_t c) { return IsKanji(c) ? Kind::Kanji2 : Kind::Other; };
    for (const int lead : {0x87, 0xED, 0xEE, 0xFA, 0xFB, 0xFC})
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            mark(sjis, std::string_view(bytes, 2), extension);
        }
    for (int row = 0xA1; row <= 0xFE; ++row)
        for (int cell = 0xA1; cell <= 0xFE; ++cell) {
            const char bytes[3] = {'\x8F', static_cast<char>(row), static_cast<char>(cell)};
            mark(euc, std::string_view(bytes, 3), extension);
        }
    for (char32_t point = 0xFF61; point <= 0xFF9F; ++point)
        kinds[point] = Kind::HalfKana;
    return kinds;
}

Kind KindOf(char32_t point) {
    static const std::vector<Kind> kinds = BuildKinds();
    return point < kinds.size() ? kinds[point] : Kind::None;
}

bool IsLatinLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsLatinLetterOrDigit(char32_t c) {
    return IsLatinLetter(c) || (c >= '0' && c <= '9');
}

// Half-width katakana by name.
constexpr char32_t kHalfStop = 0xFF61;       // ｡
constexpr char32_t kHalfClose = 0xFF63;      // ｣
constexpr char32_t kHalfComma = 0xFF64;      // ､
constexpr char32_t kHalfMiddleDot = 0xFF65;  // ･
constexpr char32_t kHalfWo = 0xFF66;         // ｦ, the first kana letter
constexpr char32_t kHalfSmallA = 0xFF67;     // ｧ, the first small vowel
constexpr char32_t kHalfSmallO = 0xFF6B;     // ｫ, the last
constexpr char32_t kHalfSmallYa = 0xFF6C;    // ｬ (ｭ between)
constexpr char32_t kHalfSmallYo = 0xFF6E;    // ｮ
constexpr char32_t kHalfSmallTsu = 0xFF6F;   // ｯ
constexpr char32_t kHalfLong = 0xFF70;       // ｰ
constexpr char32_t kHalfU = 0xFF73;          // ｳ
constexpr char32_t kHalfKa = 0xFF76;         // ｶ: ｶ to ﾄ take a voicing mark
constexpr char32_t kHalfTo = 0xFF84;         // ﾄ
constexpr char32_t kHalfHa = 0xFF8A;         // ﾊ: ﾊ to ﾎ take either mark
constexpr char32_t kHalfHo = 0xFF8E;         // ﾎ
constexpr char32_t kHalfVoiced = 0xFF9E;     // ﾞ
constexpr char32_t kHalfSemiVoiced = 0xFF9F; // ﾟ

bool TakesVoicedMark(char32_t c) {
    return c == kHalfU || (c >= kHalfKa && c <= kHalfTo) || (c >= kHalfHa && c <= kHalfHo);
}
bool TakesSemiVoicedMark(char32_t c) {
    return c >= kHalfHa && c <= kHalfHo;
}
// ｷ, ｼ, ﾁ, ﾆ, ﾋ, ﾐ, ﾘ, and ﾌ and ﾃ of loanwords, before a small ya, yu, yo.
bool TakesSmallY(char32_t c) {
    return c == 0xFF77 || c == 0xFF7C || c == 0xFF81 || c == 0xFF86 || c == 0xFF8B || c == 0xFF90 ||
           c == 0xFF98 || c == 0xFF8C || c == 0xFF83;
}
bool IsKanaLetterOrMark(char32_t c) {
    return c >= kHalfWo && c <= kHalfSemiVoiced;
}

// One pass over the text, judging each run of half-width or of other
// non-ASCII characters as it ends.
class Judge {
public:
    // For a text of `characters` outside ASCII.
    explicit Judge(std::size_t characters) : characters_(characters) {}

    // Takes the next character; false once the text is known not to be
    // Japanese.
    bool Take(char32_t c) {
        if (!Judged(c))
            ++foreign_;
        // A long text with too many foreign characters already will not
        // fit at the end either.
        return foreign_ == 0 ||
               (characters_ >= kLongText && foreign_ * kForeignShare <= characters_);
    }

    // Takes a run of ASCII, `run` (not empty), as Take would one character
    // after another: after its first, the others only move the run on.
    bool TakeAscii(std::string_view run) {
        if (!Take(static_cast<unsigned char>(run[0])))
            return false;
        const std::size_t n = run.size();
        if (n > 1) {
            length_ += n - 1;
            p2_ = static_cast<unsigned char>(run[n - 2]);
            p1_ = previous_ = static_cast<unsigned char>(run[n - 1]);
        }
        return true;
    }

    std::optional<JapaneseReading> Finish() {
        if (!EndRun(0))
            ++foreign_;
        // A long text may hold a few characters of other writing, or kana
        // set against the rules, where a short one may not.
        const bool fits = foreign_ == 0 || (characters_ >= kLongText && kana_ >= kLongText / 10 &&
                                            foreign_ * kForeignShare <= characters_);
        if (!fits || !evidence_)
            return std::nullopt;
        return JapaneseReading{weight_, kana_, common_, rare_, halfWords_, glued_};
    }

private:
    enum class Width { Ascii, Half, Full };

    // Characters outside ASCII from which a text counts as long.
    static constexpr std::size_t kLongText = 200;
    // In a long text, one character in this many may be foreign.
    static constexpr std::size_t kForeignShare = 200;

    // False for a character that Japanese text does not hold there.
    bool Judged(char32_t c) {
        const Kind kind = c < 0x80 ? Kind::None : KindOf(c);
        bool fits = c < 0x80 || kind != Kind::None;
        const Width width = c < 0x80                 ? Width::Ascii
                            : kind == Kind::HalfKana ? Width::Half
                                                     : Width::Full;
        if (width != width_ && !EndRun(c))
            fits = false;
        // Kanji and kana run into Latin words before them (Windows版), but
        // seldom into lower-case letters after them (šípky read as 麹pky).
        if (c >= 'a' && c <= 'z' &&
            (previousKind_ == Kind::Kana || previousKind_ == Kind::Kanji1 ||
             previousKind_ == Kind::Kanji2))
            ++glued_;
        previousKind_ = kind;
        if (width != width_) {
            width_ = width;
            before_ = previous_;
            length_ = 0;
            onlyKanji2_ = true;
            p1_ = p2_ = 0;
        }
        ++length_;
        if (kind == Kind::Symbol || kind == Kind::Kana || kind == Kind::Kanji1) {
            evidence_ = true;
            ++common_;
        }
        if (kind == Kind::Kana)
            ++kana_;
        if (kind == Kind::Kanji2) {
            --weight_;
            ++rare_;
        } else
            onlyKanji2_ = false;
        if (width == Width::Half && !Orthography(c))
            fits = false;
        p2_ = p1_;
        p1_ = c;
        previous_ = c;
        return fits;
    }

    // The half-width character `c` after p1_ and p2_ of the same run.
    bool Orthography(char32_t c) {
        if (c == kHalfVoiced || c == kHalfSemiVoiced) {
            if (!(c == kHalfVoiced ? TakesVoicedMark(p1_) : TakesSemiVoicedMark(p1_)))
                return false;
            ++weight_;
        } else if (c >= kHalfSmallYa && c <= kHalfSmallYo) {
            const bool voiced = p1_ == kHalfVoiced || p1_ == kHalfSemiVoiced;
            if (!(TakesSmallY(p1_) || (voiced && (TakesSmallY(p2_) || p2_ == kHalfU))))
                return false;
            ++weight_;
        } else if ((c >= kHalfSmallA && c <= kHalfSmallO) || c == kHalfSmallTsu || c == kHalfLong) {
            return IsKanaLetterOrMark(p1_);
        } else if (c == kHalfStop || c == kHalfClose || c == kHalfComma || c == kHalfMiddleDot) {
            return IsKanaLetterOrMark(p1_) || p1_ == kHalfClose;
        }
        return true;
    }

    // The run that `after` (0: the end of the text) ends.
    bool EndRun(char32_t after) {
        if (width_ == Width::Half) {
            // A half-width word has more than one kana; a lone one next to
            // a letter or a full-width character is a Latin-1 accent.
            if (length_ == 1)
                return !(IsLatinLetterOrDigit(before_) || before_ >= 0x80 ||
                         IsLatinLetterOrDigit(after) || after >= 0x80);
            evidence_ = true;
            if (!IsLatinLetterOrDigit(before_) && !IsLatinLetterOrDigit(after))
                ++halfWords_;
        } else if (width_ == Width::Full) {
            const bool letterBefore = IsLatinLetter(before_), letterAfter = IsLatinLetter(after);
            if (length_ == 1 && letterBefore && letterAfter)
                return false;
            if (onlyKanji2_ && (letterBefore || letterAfter))
                return false;
        }
        return true;
    }

    Width width_ = Width::Ascii;
    std::size_t length_ = 0;   // of the current run
    char32_t before_ = 0;      // the character before it; 0: none
    bool onlyKanji2_ = false;  // it holds level 2 kanji only
    char32_t p1_ = 0, p2_ = 0; // the two characters before, within it
    char32_t previous_ = 0;
    bool evidence_ = false;
    int weight_ = 0;
    std::size_t characters_;    // outside ASCII, in the whole text
    std::size_t kana_ = 0;      // full-width kana among them
    std::size_t common_ = 0;    // kana, everyday kanji and symbols
    std::size_t rare_ = 0;      // rarely used kanji
    std::size_t halfWords_ = 0; // half-width runs that no Latin word touches
    std::size_t glued_ = 0;     // kanji or kana right before a lower-case letter
    Kind previousKind_ = Kind::None;
    std::size_t foreign_ = 0; // that Japanese text does not hold there
};

constexpr uint64_t kHighBits = 0x8080808080808080u;

uint64_t Word(const char* data) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    return word;
}

// The end of the run of ASCII in `text` from `i`, eight bytes at a time.
std::size_t AsciiRunEnd(std::string_view text, std::size_t i) {
    for (; i + 8 <= text.size(); i += 8)
        if (const uint64_t high = Word(text.data() + i) & kHighBits; high != 0)
            return i + FirstHighByte(high);
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

// The characters outside ASCII in UTF-8 `text`: its lead bytes, 0xC0 and up.
std::size_t CountOutsideAscii(std::string_view text) {
    std::size_t count = 0, i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const uint64_t word = Word(text.data() + i);
        count += static_cast<std::size_t>(std::popcount(word & (word << 1) & kHighBits));
    }
    for (; i < text.size(); ++i)
        count += static_cast<unsigned char>(text[i]) >= 0xC0;
    return count;
}

} // namespace

std::optional<int> JapaneseEvidence(std::string_view text) {
    if (const std::optional<JapaneseReading> reading = JudgeJapanese(text))
        return reading->weight;
    return std::nullopt;
}

std::optional<JapaneseReading> JudgeJapanese(std::string_view text) {
    Judge judge(CountOutsideAscii(text));
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            // Most of a text is ASCII, which is taken a run at a time.
            const std::size_t end = AsciiRunEnd(text, i + 1);
            if (!judge.TakeAscii(text.substr(i, end - i)))
                return std::nullopt;
            i = end;
            continue;
        }
        // Kana and kanji are three bytes, read here; the rest by CodePointAt.
        if (const auto lead = static_cast<unsigned char>(text[i]);
            lead >= 0xE0 && lead < 0xF0 && i + 3 <= size) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const auto third = static_cast<unsigned char>(text[i + 2]);
            const char32_t point =
                ((lead & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
            if ((second & 0xC0u) == 0x80u && (third & 0xC0u) == 0x80u && point >= 0x800 &&
                (point < 0xD800 || point >= 0xE000)) {
                if (!judge.Take(point))
                    return std::nullopt;
                i += 3;
                continue;
            }
        }
        const CodePoint point = CodePointAt(text, i);
        if (point.length == 0 || !judge.Take(point.value))
            return std::nullopt;
        i += point.length;
    }
    return judge.Finish();
}

} // namespace quillswap
