// The encoding setting of a run, and the one table that turns the names
// people and the charset detector use into the names iconv knows.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

inline constexpr std::string_view kAutoEncoding = "auto";   // decided per file
inline constexpr std::string_view kBytesEncoding = "bytes"; // no decoding at all

// One entry of the window's encoding list: the value kept in the settings and
// the text shown for it.
struct EncodingChoice {
    std::string_view value;
    std::string_view label;
};

inline constexpr std::array<EncodingChoice, 8> kEncodingChoices{{
    {kAutoEncoding, "自動"},
    {"UTF-8", "UTF-8"},
    {"Shift_JIS", "Shift_JIS"},
    {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},
    {"UTF-16LE", "UTF-16LE"},
    {"UTF-16BE", "UTF-16BE"},
    {kBytesEncoding, "バイト列"},
}};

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

// True for an iconv charset of one of the older encodings, which UTF-8
// text may read as by chance; false for UTF-8 (empty) and the other
// Unicode forms.
bool IsLegacyCharset(std::string_view charset);

// True for the Japanese charsets of the table: CP932, EUC-JP, EUC-JP-MS.
bool IsJapaneseCharset(std::string_view charset);

// The name under which a charset is shown to the user.
std::string CharsetLabel(const std::string& charset);

} // namespace quillswap
