/*
 * Turns what a user typed or stored into an output form, and applies and describes that form.
 * Typed names are folded by Key and resolved to the exact spellings held in the header's tables,
 * and the later functions compare against those spellings without folding, so names must be
 * resolved first. OutputEncodingFor picks the charset and mark for one file; OutputReading builds
 * on it to predict the written file, and ConvertedReadingText shows that prediction. Only
 * ConvertLineBreaks changes text. No state is kept between calls.
 */
#include "substitution/OutputForm.h"

#include "encoding/EncodingSetting.h"

#include <array>
#include <cctype>

namespace quillswap {
namespace {

// Upper-case letters and digits only, so that "utf-8 bom", "UTF8_BOM" and
// "Utf8Bom" are one name.
std::string Key(std::string_view text) {
    std::string key;
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// `key` is compared as it stands with a folded name, so it must be spelt as Key leaves it: upper
// case, no punctuation. `value` must match a row of kOutputEncodings exactly, because
// OutputEncodingFor looks it up unfolded.
struct OutputAlias {
    std::string_view key;
    std::string_view value;
};

// The names people give these encodings besides the settings' own.
constexpr std::array kOutputAliases{
    OutputAlias{"", kKeepOutput},           OutputAlias{"UTF8", "UTF-8"},
    OutputAlias{"UTF8BOM", "UTF-8-BOM"},    OutputAlias{"UTF8SIG", "UTF-8-BOM"},
    OutputAlias{"SJIS", "Shift_JIS"},       OutputAlias{"SHIFTJIS", "Shift_JIS"},
    OutputAlias{"CP932", "Shift_JIS"},      OutputAlias{"MS932", "Shift_JIS"},
    OutputAlias{"WINDOWS31J", "Shift_JIS"}, OutputAlias{"EUCJP", "EUC-JP"},
    OutputAlias{"UTF16", "UTF-16LE"},       OutputAlias{"UTF16LE", "UTF-16LE"},
    OutputAlias{"UTF16LEBOM", "UTF-16LE"},
};

} // namespace

std::optional<std::string> OutputEncodingSetting(std::string_view text) {
    const std::string key = Key(text);
    for (const OutputEncodingRow& row : kOutputEncodings)
        if (Key(row.value) == key)
            return std::string(row.value);
    for (const OutputAlias& alias : kOutputAliases)
        if (alias.key == key)
            return std::string(alias.value);
    return std::nullopt;
}

std::optional<OutputLineBreak> OutputLineBreakSetting(std::string_view text) {
    const std::string key = Key(text);
    // The row for Keep folds to "KEEP", so an empty name would match no row.
    if (key.empty())
        return OutputLineBreak::Keep;
    for (const OutputLineBreakRow& row : kOutputLineBreaks)
        if (Key(row.setting) == key)
            return row.value;
    return std::nullopt;
}

std::string_view OutputLineBreakValue(OutputLineBreak lineBreak) {
    for (const OutputLineBreakRow& row : kOutputLineBreaks)
        if (row.value == lineBreak)
            return row.setting;
    return kKeepOutput;
}

// Only the encoding is refused under "bytes"; a choice of line breaks passes.
void CheckOutputForm(const OutputForm& output, const std::string& encoding) {
    if (encoding == kBytesEncoding && output.encoding != kKeepOutput)
        throw EOutputFormError("文字コードが「バイト列」のときは書き出す文字コードを選べません");
}

void ConvertLineBreaks(std::string& text, OutputLineBreak lineBreak) {
    if (lineBreak == OutputLineBreak::Keep || text.find('\n') == std::string::npos)
        return;
    std::string out;
    // For CR LF, room for one added CR per 16 bytes; a text with shorter lines just makes the
    // string grow.
    out.reserve(lineBreak == OutputLineBreak::CrLf ? text.size() + text.size() / 16 : text.size());
    std::size_t from = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', from)) {
        // Only the CR right before the LF belongs to the break: "a\r\r\n" made LF becomes "a\r\n".
        // That CR can't lie before `from`, whose preceding byte is an LF, so `end - from` never
        // wraps around.
        const bool paired = lf > 0 && text[lf - 1] == '\r';
        const std::size_t end = paired ? lf - 1 : lf;
        out.append(text, from, end - from);
        out += lineBreak == OutputLineBreak::CrLf ? "\r\n" : "\n";
        from = lf + 1;
    }
    // The rest after the last LF, empty when the text ends in one.
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

FileEncoding OutputEncodingFor(const FileEncoding& read, std::string_view setting) {
    for (const OutputEncodingRow& row : kOutputEncodings) {
        if (row.value != setting || row.value == kKeepOutput)
            continue;
        FileEncoding written{std::string(row.charset), std::string(row.bom)};
        // The mark still comes from the row; only the charset name is the file's own. An empty
        // charset means UTF-8 and needs no such care.
        if (!read.charset.empty() && EncodingLabel(read.charset) == EncodingLabel(written.charset))
            written.charset = read.charset;
        return written;
    }
    // Reached for kKeepOutput and for a setting that no row has.
    return read;
}

FileReading OutputReading(const FileReading& reading, const OutputForm& output) {
    FileReading written = reading;
    if (!reading.bytes)
        written.encoding = OutputEncodingFor(reading.encoding, output.encoding);
    // Without an LF or CR LF there is nothing to convert, so the flags stay. Otherwise both kinds
    // merge into the chosen one and lone CRs remain: LF, CR LF and CR under Lf give LF and CR.
    const unsigned breaks = reading.lineBreaks & (kLfBreaks | kCrLfBreaks);
    if (breaks != 0 && output.lineBreak != OutputLineBreak::Keep)
        written.lineBreaks = (reading.lineBreaks & kCrBreaks) |
                             (output.lineBreak == OutputLineBreak::Lf ? kLfBreaks : kCrLfBreaks);
    return written;
}

std::string ConvertedReadingText(const FileReading& reading, const OutputForm& output,
                                 std::string_view separator) {
    std::string text = ReadingText(reading, separator);
    if (!output.Converts())
        return text;
    const FileReading written = OutputReading(reading, output);
    // Under "bytes" the line breaks are not told as the file is read.
    std::string after = ReadingText(written, separator);
    if (reading.bytes && output.lineBreak != OutputLineBreak::Keep)
        after +=
            std::string(separator) + (output.lineBreak == OutputLineBreak::Lf ? "LF" : "CR LF");
    // A file already in the chosen form reads the same both ways and gets no arrow.
    if (after != text)
        text += " → " + after;
    return text;
}

std::string OutputFormText(const OutputForm& output) {
    if (!output.Converts())
        return {};
    std::string text = "書き出し: ";
    std::string_view encoding = "元の文字コード";
    for (const OutputEncodingRow& row : kOutputEncodings)
        if (row.value == output.encoding && row.value != kKeepOutput)
            encoding = row.label;
    text += encoding;
    text += "・";
    switch (output.lineBreak) {
    case OutputLineBreak::Keep:
        text += "元の改行";
        break;
    case OutputLineBreak::Lf:
        text += "LF";
        break;
    case OutputLineBreak::CrLf:
        text += "CR LF";
        break;
    }
    return text;
}

} // namespace quillswap
