// The form a run writes its files in, when it is not each file's own: one
// encoding and one kind of line break for every file, so that a folder of
// Shift_JIS CR LF notes becomes UTF-8 LF in one run.
#pragma once

#include "encoding/TextCodec.h"
#include "platform/Errors.h"
#include "substitution/FileReading.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillswap {

// The setting that leaves each file its own encoding or line breaks.
inline constexpr std::string_view kKeepOutput = "keep";

// The line breaks a run writes: each file's own, or one kind for all. A CR
// that no LF follows is no line break and stays as it is.
enum class OutputLineBreak { Keep, Lf, CrLf };

struct OutputForm {
    // kKeepOutput, or the value of one of kOutputEncodings.
    std::string encoding{kKeepOutput};
    OutputLineBreak lineBreak = OutputLineBreak::Keep;

    // Some file may be written otherwise than it was read.
    bool Converts() const { return encoding != kKeepOutput || lineBreak != OutputLineBreak::Keep; }
    bool operator==(const OutputForm&) const = default;
};

// One encoding a run can write in: the value kept in the settings, the text
// the window shows, and how files are written in it.
struct OutputEncodingRow {
    std::string_view value;
    std::string_view label;
    std::string_view charset; // iconv's name; empty for UTF-8
    std::string_view bom;     // the byte-order mark written in front
};

// In the order of the window's list, kKeepOutput first.
inline constexpr OutputEncodingRow kOutputEncodings[] = {
    {kKeepOutput, "元のまま", "", ""},
    {"UTF-8", "UTF-8", "", ""},
    {"UTF-8-BOM", "UTF-8 (BOM)", "", "\xEF\xBB\xBF"},
    {"Shift_JIS", "Shift_JIS (CP932)", "CP932", ""},
    {"EUC-JP", "EUC-JP", "EUC-JP", ""},
    {"UTF-16LE", "UTF-16LE (BOM)", "UTF-16LE", "\xFF\xFE"},
};

struct OutputLineBreakRow {
    OutputLineBreak value;
    std::string_view setting; // as kept in the settings
    std::string_view label;   // as the window shows it
};

inline constexpr OutputLineBreakRow kOutputLineBreaks[] = {
    {OutputLineBreak::Keep, kKeepOutput, "元のまま"},
    {OutputLineBreak::Lf, "LF", "LF"},
    {OutputLineBreak::CrLf, "CRLF", "CR LF"},
};

// The value of kOutputEncodings that `text` names, letter case, '-', '_'
// and blanks aside, and also by the other names of its encoding ("sjis",
// "CP932", "utf8bom", "UTF-16"); nothing for any other text. An empty text
// is kKeepOutput.
std::optional<std::string> OutputEncodingSetting(std::string_view text);

// The line breaks that `text` names in the same way ("LF", "crlf", "CR LF",
// "keep"; empty is Keep), or nothing.
std::optional<OutputLineBreak> OutputLineBreakSetting(std::string_view text);

// The settings' spelling of `lineBreak`: "keep", "LF" or "CRLF".
std::string_view OutputLineBreakValue(OutputLineBreak lineBreak);

// The output form refused for the encoding setting of a run: under "bytes"
// nothing is known of the characters to convert.
class EOutputFormError : public Exception {
public:
    explicit EOutputFormError(const std::string& message) : Exception(message) {}
};

// Throws EOutputFormError when `output` names an encoding under the
// encoding setting "bytes".
void CheckOutputForm(const OutputForm& output, const std::string& encoding);

// The text written with every line break made `lineBreak`, in place.
void ConvertLineBreaks(std::string& text, OutputLineBreak lineBreak);

// How a file read as `read` is written under the output encoding `setting`:
// as it was read for kKeepOutput, and a file already in the encoding keeps
// its own charset of it (EUC-JP-MS stays EUC-JP-MS under EUC-JP).
FileEncoding OutputEncodingFor(const FileEncoding& read, std::string_view setting);

// What the file read as `reading` becomes under `output`: its encoding and
// the line breaks it is written with.
FileReading OutputReading(const FileReading& reading, const OutputForm& output);

// ReadingText of the file as read, followed by " → " and that of what it is
// written as when `output` writes it otherwise: "Shift_JIS・CR LF →
// UTF-8・LF".
std::string ConvertedReadingText(const FileReading& reading, const OutputForm& output,
                                 std::string_view separator = "・");

// The output form in words, for the note beside a preview: "書き出し:
// UTF-8・LF", the parts left as they are said as "元の文字コード" and
// "元の改行"; empty when it converts nothing.
std::string OutputFormText(const OutputForm& output);

} // namespace quillswap
