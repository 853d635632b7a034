// How a run read a file, in words: its encoding and its line breaks, so that
// the user sees which reading an automatic setting took.
#pragma once

#include "encoding/TextCodec.h"

#include <string>
#include <string_view>

namespace quillswap {

// The kinds of line break a text holds, as flags.
enum LineBreakKind : unsigned {
    kLfBreaks = 1,
    kCrLfBreaks = 2,
    kCrBreaks = 4, // a CR that no LF follows
};

// The kinds of line break in `text`, or 0 for a text of one line.
unsigned LineBreakKinds(std::string_view text) noexcept;

struct FileReading {
    bool bytes = false; // taken as bytes, under the setting "bytes"
    FileEncoding encoding;
    unsigned lineBreaks = 0; // LineBreakKinds of the text as decoded
};

// "Shift_JIS・CR LF", "UTF-8 (BOM)・LF", "EUC-JP" for a text of one line,
// "UTF-8・LF と CR LF" for a text of both; "バイト列" for a file taken as
// bytes. `separator` goes between the encoding and the line breaks.
std::string ReadingText(const FileReading& reading, std::string_view separator = "・");

} // namespace quillswap
