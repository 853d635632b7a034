// The encoding setting of a run, and the one table of the encodings known by
// name: those the window offers, and the names people and the charset
// detector use, turned into the names iconv knows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

inline constexpr std::string_view kAutoEncoding = "auto";   // decided per file
inline constexpr std::string_view kBytesEncoding = "bytes"; // no decoding at all

class DoubleByteTable;

// One encoding this program knows by name: a setting the window offers, or
// a name that people or the charset detector use that iconv spells
// otherwise.
struct EncodingRow {
    std::string_view value; // kept in the settings; empty for one the window does not offer
    std::string_view label; // the text the window shows for it
    // Every name it goes by, as Key compares them (upper-case letters and
    // digits only); the unused places are empty.
    std::array<std::string_view, 7> names{};
    // The iconv charsets to try, in order, and how many: the first one that
    // reads a file and writes it back unchanged is the file's. An empty
    // charset stands for UTF-8, which needs no conversion.
    std::array<std::string_view, 2> charsets{};
    std::size_t charsetCount = 0;
    // The detector's answer does not count for a file that also reads as
    // Shift_JIS or EUC-JP.
    bool weak = false;
    // The tables that convert the first charset faster than iconv, or null.
    const DoubleByteTable* (*fastTable)() = nullptr;
};

const DoubleByteTable* Cp932Table();
const DoubleByteTable* EucJpTable();

// The encodings, those the window offers first, in the order of its list.
inline constexpr EncodingRow kEncodings[] = {
    {kAutoEncoding, "自動"},
    {"UTF-8", "UTF-8", {"UTF8", "ASCII", "USASCII"}, {""}, 1},
    {"Shift_JIS",
     "Shift_JIS",
     {"SHIFTJIS", "SJIS", "MSKANJI", "CSSHIFTJIS", "CP932", "MS932", "WINDOWS31J"},
     {"CP932"},
     1,
     false,
     Cp932Table},
    {"EUC-JP", "EUC-JP", {"EUCJP"}, {"EUC-JP", "EUC-JP-MS"}, 2, false, EucJpTable},
    {"ISO-2022-JP", "ISO-2022-JP", {"ISO2022JP"}, {"ISO-2022-JP", "ISO-2022-JP-2"}, 2},
    {"UTF-16LE", "UTF-16LE"},
    {"UTF-16BE", "UTF-16BE"},
    {kBytesEncoding, "バイト列"},
    {"", "", {"WINDOWS1252", "CP1252"}, {"CP1252"}, 1, true},
    {"", "", {"ISO88591", "LATIN1"}, {"ISO-8859-1"}, 1, true},
    {"", "", {"ISO885915"}, {"ISO-8859-15"}, 1, true},
    {"", "", {"XEUCTW"}, {"EUC-TW"}, 1},
    {"", "", {"XMACCYRILLIC"}, {"MAC-CYRILLIC"}, 1},
};

// The encodings the window offers, in the order of its list.
inline constexpr std::span<const EncodingRow> kEncodingChoices(
    kEncodings,
    static_cast<std::size_t>(std::ranges::count_if(kEncodings, [](const EncodingRow& row) {
        return !row.value.empty();
    })));
static_assert(std::ranges::all_of(kEncodingChoices,
                                  [](const EncodingRow& row) { return !row.value.empty(); }),
              "the encodings the window offers come first");

// True for "auto", "bytes" and the name of an encoding that iconv converts
// both ways to UTF-8 (without "//" suffixes, which would make it lossy).
bool IsEncodingSetting(std::string_view setting);

// The setting a run uses for a saved or given value: the value when it is
// one, else "auto".
std::string NormalizeEncodingSetting(const std::string& setting);

// The iconv charsets to try, in order, for an encoding name: the first one
// that reads a file and writes it back unchanged is the file's. An empty
// charset stands for UTF-8, which needs no conversion. Shift_JIS and its
// aliases are Windows' CP932; EUC-JP is tried as plain EUC-JP, which
// round-trips JIS X 0208 and 0212 exactly, then as EUC-JP-MS for files with
// the NEC and IBM extension characters.
std::vector<std::string> CharsetsForName(std::string_view name);

// The same for a name the charset detector answers. `weak` is set for every
// answer but a Japanese or Unicode one: it does not count for a file that
// also reads as Shift_JIS or EUC-JP.
std::vector<std::string> CharsetsForDetected(std::string_view detected, bool* weak);

// The tables that convert `charset` faster than iconv, or null.
const DoubleByteTable* FastTableFor(std::string_view charset);

// True for an iconv charset of one of the older encodings, which UTF-8
// text may read as by chance; false for UTF-8 (empty) and the other
// Unicode forms.
bool IsLegacyCharset(std::string_view charset);

// True for the Japanese charsets of the table: CP932, EUC-JP, EUC-JP-MS.
bool IsJapaneseCharset(std::string_view charset);

// The name under which a charset is shown to the user: iconv's, but
// "Shift_JIS (CP932)" and "windows-1252" for CP1252 and its kin.
std::string CharsetLabel(const std::string& charset);

// The name of the window's choice that reads a charset (iconv's name; empty
// for UTF-8): "Shift_JIS" for CP932, "EUC-JP" for EUC-JP-MS; CharsetLabel
// for a charset that no choice names.
std::string EncodingLabel(const std::string& charset);

} // namespace quillswap
