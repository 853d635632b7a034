/*
 * Converts a file's bytes to UTF-8 text and back under one of three settings: automatic, raw bytes
 * or a named encoding. Reading tries a byte-order mark first, then the named charsets or, in
 * automatic mode, a UTF-8 scan followed by detection. A charset is accepted only if its text
 * converts back to the very same bytes. The FileEncoding that reading returns must be handed to
 * Encode with the edited text, since it carries the charset and the mark taken off the front.
 * Converters are kept between files, so one codec can serve many.
 */
#include "encoding/TextCodec.h"

#include "encoding/Bom.h"
#include "encoding/DoubleByteTable.h"
#include "encoding/EncodingSetting.h"
#include "encoding/JapaneseText.h"
#include "encoding/Utf8Scan.h"
#include "platform/ShownPath.h"

#include <algorithm>
#include <cstdio>
#include <uchardet.h>

namespace quillswap {
namespace {

// `digits` is a minimum, padded with zeros: 0xA with 2 gives "0A", while 0x1F600 with 4 still
// gives all five digits.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// `offset` must lie inside `text`. Where no well-formed character starts there, the raw byte is
// named instead.
std::string CharacterText(const std::string& text, std::size_t offset) {
    const CodePoint point = CodePointAt(text, offset);
    if (point.length == 0)
        return "バイト 0x" + Hex(static_cast<unsigned char>(text[offset]), 2) +
               " (UTF-8 の文字ではありません)";
    std::string shown = "文字 U+" + Hex(static_cast<unsigned>(point.value), 4);
    // A control character is better named than shown.
    if (point.value >= 0x20 && point.value != 0x7F)
        shown += " (" + text.substr(offset, point.length) + ")";
    return shown;
}

// Why a named encoding does not fit a file, and where: `skipped` bytes (a
// byte-order mark) came before what was converted.
std::string NamedReason(const std::string& name, const EConversionError& error,
                        std::size_t skipped = 0) {
    // The error counts from the first byte after the mark, the user from the start of the file:
    // offset 10 behind a 3-byte mark is shown as 13.
    const std::string where = " (バイト " + std::to_string(error.offset() + skipped) + ")";
    if (error.cause() == EConversionError::Cause::Mismatch)
        return name + " では元のバイト列に戻せません" + where;
    return name + " として読めません" + where;
}

} // namespace

EUnencodableCharacter::EUnencodableCharacter(const std::string& path, const std::string& text,
                                             std::size_t offset, const std::string& charset)
    : Exception("ファイル " + ShownPath(path) + " の" + CharacterText(text, offset) + " は " +
                    CharsetLabel(charset) + " で表せません",
                path) {}

// `name_` and `charsets_` are filled for a named encoding alone, so DecodeNamed and Utf8FileReason
// may run in that mode only.
TextCodec::TextCodec(const std::string& setting) {
    if (setting == kAutoEncoding) {
        mode_ = Mode::Auto;
    } else if (setting == kBytesEncoding) {
        mode_ = Mode::Bytes;
    } else {
        mode_ = Mode::Named;
        name_ = setting;
        charsets_ = CharsetsForName(setting);
    }
}

TextCodec::~TextCodec() {
    if (detector_)
        uchardet_delete(detector_);
}

// The key is (to, from), in iconv's order. Adding an entry moves no other converter, so
// ReadExactly can hold two of these references at once.
IconvConverter& TextCodec::Converter(const std::string& to, const std::string& from) {
    auto& slot = converters_[{to, from}];
    if (!slot)
        slot = std::make_unique<IconvConverter>(to, from);
    return *slot;
}

std::string TextCodec::ReadExactly(const std::string& charset, std::string_view content) {
    if (const DoubleByteTable* table = FastTableFor(charset))
        return table->DecodeExactly(content);
    IconvConverter& reader = Converter("UTF-8", charset);
    IconvConverter& writer = Converter(charset, "UTF-8");
    // A charset that iconv cannot open in both directions counts as a failed reading at offset 0,
    // so callers simply go on to their next candidate.
    if (!reader.opened() || !writer.opened())
        throw EConversionError(charset, "UTF-8", 0, EConversionError::Cause::Invalid);
    std::string text = reader.Convert(content);
    // Without this check, a reading that merges two byte sequences into one character would change
    // parts of the file that no rule touched.
    writer.ExpectConversion(text, content);
    return text;
}

FileEncoding TextCodec::Decode(const std::string& path, std::string& content) {
    if (mode_ == Mode::Bytes)
        return {};
    // A byte-order mark decides, whatever the setting. UTF-32LE's begins
    // as UTF-16LE's does: a file that does not read as the one is tried
    // as the other.
    std::string reason;
    for (const ByteOrderMark* mark = LeadingBom(content); mark; mark = LeadingBom(content, mark)) {
        const std::string label = CharsetLabel(std::string(mark->charset));
        // A view into `content`, which must therefore stay as it is until the conversion is done.
        const std::string_view text = std::string_view(content).substr(mark->bytes.size());
        if (mark->charset.empty()) {
            const Utf8Scan scan = ScanUtf8(text);
            if (!scan.valid)
                throw ESkippedFile(mode_ == Mode::Auto
                                       ? label + " (BOM) として読めません"
                                       : label + " として読めません (バイト " +
                                             std::to_string(scan.invalidAt + mark->bytes.size()) +
                                             ")",
                                   path);
            // NUL marks a file as binary in automatic mode only; a named setting lets it through.
            if (scan.hasNul && mode_ == Mode::Auto)
                throw ESkippedFile(kBinaryFileReason, path);
            content.erase(0, mark->bytes.size());
            return {"", std::string(mark->bytes)};
        }
        try {
            // Decoded into a string of its own, so that a failure leaves `content` whole for the
            // next mark.
            std::string decoded = ReadExactly(std::string(mark->charset), text);
            FileEncoding encoding{std::string(mark->charset), std::string(mark->bytes)};
            content = std::move(decoded);
            return encoding;
        } catch (const EConversionError& error) {
            // The first mark's failure is the one reported, even if a later mark fails too.
            if (reason.empty())
                reason = mode_ == Mode::Auto ? label + " (BOM) として読めません"
                                             : NamedReason(label, error, mark->bytes.size());
        }
    }
    // A marked file that reads under none of its marks stops here, and is tried neither in the
    // named encoding nor by detection.
    if (!reason.empty())
        throw ESkippedFile(reason, path);
    FileEncoding encoding;
    if (mode_ == Mode::Named)
        return DecodeNamed(path, content, encoding);

    // ISO-2022 text is plain ASCII bytes with escape sequences, hence valid UTF-8 as well; the
    // escape check sends it on to detection.
    const Utf8Scan scan = ScanUtf8(content);
    if (scan.valid && !scan.hasNul && !scan.hasIso2022Escape)
        return encoding;
    if (scan.hasNul)
        throw ESkippedFile(kBinaryFileReason, path);
    return Detect(path, content);
}

// Tries the charsets in order and takes the first that reads exactly. `encoding` arrives empty, so
// returning it untouched means UTF-8 without a mark. Pure ASCII passes the UTF-8 refusal below, as
// it has no byte from 0x80 up.
FileEncoding TextCodec::DecodeNamed(const std::string& path, std::string& content,
                                    FileEncoding encoding) {
    // Bytes of UTF-8 characters often read as a double-byte encoding too,
    // as nonsense that the rules would then rewrite into something that is
    // neither.
    if (IsLegacyCharset(charsets_.front()) && ScanUtf8(content).valid &&
        std::any_of(content.begin(), content.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        throw ESkippedFile(Utf8FileReason(content), path);
    std::string reason;
    for (const std::string& charset : charsets_) {
        if (charset.empty()) {
            const Utf8Scan scan = ScanUtf8(content);
            if (scan.valid)
                return encoding;
            if (reason.empty())
                reason =
                    name_ + " として読めません (バイト " + std::to_string(scan.invalidAt) + ")";
            continue;
        }
        try {
            // The assignment happens only once the reading has succeeded, so the next charset
            // still finds the original bytes.
            content = ReadExactly(charset, content);
            encoding.charset = charset;
            return encoding;
        } catch (const EConversionError& error) {
            if (reason.empty())
                reason = NamedReason(name_, error);
        }
    }
    throw ESkippedFile(reason, path);
}

std::string TextCodec::Utf8FileReason(const std::string& content) {
    // A text of the named encoding that is also well-formed UTF-8 is rare
    // enough to be left to the user, but it is said.
    for (const std::string& charset : charsets_) {
        try {
            const std::string text = ReadExactly(charset, content);
            if (IsJapaneseCharset(charset) && JapaneseEvidence(text))
                return std::string(kUtf8FileReason) + " (" + name_ + " としても読めます)";
            // The first charset that reads settles the matter, Japanese or not; only a failed
            // reading moves on to the next.
            break;
        } catch (const EConversionError&) {
        }
    }
    return kUtf8FileReason;
}

void TextCodec::Encode(const std::string& path, std::string& text, const FileEncoding& encoding) {
    if (encoding.charset.empty()) {
        if (!encoding.bom.empty())
            text.insert(0, encoding.bom);
        return;
    }
    std::string bytes;
    try {
        if (const DoubleByteTable* table = FastTableFor(encoding.charset)) {
            table->EncodeInPlace(text);
            // Both branches leave the result in `bytes`, where the mark is put in front.
            bytes.swap(text);
        } else {
            bytes = Converter(encoding.charset, "UTF-8").Convert(text);
            // iconv maps some characters one way only (U+00A5 to a
            // backslash, for one); what does not read back is not written.
            std::string back = Converter("UTF-8", encoding.charset).Convert(bytes);
            if (back != text) {
                std::size_t at = 0;
                // Example: "é" (C3 A9) coming back as "è" (C3 A8) parts at offset 1, a
                // continuation byte, so the step back gives 0, where the character starts.
                while (at < back.size() && at < text.size() && back[at] == text[at])
                    ++at;
                // Back to the start of the character in which they part.
                while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u)
                    --at;
                throw EConversionError("UTF-8", encoding.charset, at,
                                       EConversionError::Cause::Mismatch);
            }
        }
    } catch (const EConversionError& error) {
        // The offset points into `text`, which still holds UTF-8 from there on, so the message can
        // show the character. The part before it may already be converted: after a throw, `text`
        // is no longer usable.
        throw EUnencodableCharacter(path, text, error.offset(), encoding.charset);
    }
    if (!encoding.bom.empty())
        bytes.insert(0, encoding.bom);
    text = std::move(bytes);
}

} // namespace quillswap
