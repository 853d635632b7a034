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

// How much of a file the detector sees. It reads a few megabytes a second,
// so a whole file would cost more than converting it; its answer only counts
// once the whole file has been read and written back unchanged, so a short
// sample can cost a file its turn but never its bytes.
constexpr std::size_t kDetectorSample = 1024;

// The part of `content` the detector sees: from the line holding the first
// byte that is not plain ASCII (or an escape), so that a long ASCII head does
// not fill the sample with nothing to judge by.
std::string_view DetectorSample(std::string_view content) {
    std::size_t first = 0;
    while (first < content.size() && static_cast<unsigned char>(content[first]) < 0x80 &&
           content[first] != '\x1b')
        ++first;
    const std::size_t line = content.rfind('\n', first);
    const std::size_t start = line == std::string_view::npos || first == 0 ? 0 : line + 1;
    return content.substr(start, kDetectorSample);
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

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

IconvConverter& TextCodec::Converter(const std::string& to, const std::string& from) {
    auto& slot = converters_[{to, from}];
    if (!slot)
        slot = std::make_unique<IconvConverter>(to, from);
    return *slot;
}

std::string TextCodec::ReadExactly(const std::string& charset, const std::string& content) {
    if (const DoubleByteTable* table = FastTableFor(charset))
        return table->DecodeExactly(content);
    IconvConverter& reader = Converter("UTF-8", charset);
    IconvConverter& writer = Converter(charset, "UTF-8");
    if (!reader.opened() || !writer.opened())
        throw EConversionError(charset, "UTF-8", 0, EConversionError::Cause::Invalid);
    std::string text = reader.Convert(content);
    writer.ExpectConversion(text, content);
    return text;
}

FileEncoding TextCodec::Decode(const std::string& path, std::string& content) {
    if (mode_ == Mode::Bytes)
        return {};
    FileEncoding encoding;
    // A byte-order mark decides, whatever the setting.
    if (const ByteOrderMark* mark = LeadingBom(content))
        encoding = {std::string(mark->charset), std::string(mark->bytes)};
    if (!encoding.bom.empty()) {
        content.erase(0, encoding.bom.size());
        const std::string label = CharsetLabel(encoding.charset);
        if (encoding.charset.empty()) {
            const Utf8Scan scan = ScanUtf8(content);
            if (!scan.valid)
                throw ESkippedFile(mode_ == Mode::Auto
                                       ? std::string(kUndecidableReason)
                                       : label + " として読めません (バイト " +
                                             std::to_string(scan.invalidAt + encoding.bom.size()) +
                                             ")",
                                   path);
            if (scan.hasNul && mode_ == Mode::Auto)
                throw ESkippedFile(kBinaryFileReason, path);
            return encoding;
        }
        try {
            content = ReadExactly(encoding.charset, content);
        } catch (const EConversionError& error) {
            if (mode_ == Mode::Auto)
                throw ESkippedFile(kUndecidableReason, path);
            throw ESkippedFile(NamedReason(label, error, encoding.bom.size()), path);
        }
        return encoding;
    }
    if (mode_ == Mode::Named)
        return DecodeNamed(path, content, encoding);

    const Utf8Scan scan = ScanUtf8(content);
    if (scan.valid && !scan.hasNul && !scan.hasIso2022Escape)
        return encoding;
    if (scan.hasNul)
        throw ESkippedFile(kBinaryFileReason, path);
    return Detect(path, content);
}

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
            break;
        } catch (const EConversionError&) {
        }
    }
    return kUtf8FileReason;
}

FileEncoding TextCodec::Detect(const std::string& path, std::string& content) {
    if (!detector_)
        detector_ = uchardet_new();
    uchardet_reset(detector_);
    std::string detected;
    const std::string_view sample = DetectorSample(content);
    if (uchardet_handle_data(detector_, sample.data(), sample.size()) == 0) {
        uchardet_data_end(detector_);
        detected = uchardet_get_charset(detector_);
    }
    bool weak = false;
    const std::vector<std::string> charsets = CharsetsForDetected(detected, &weak);
    if (!weak)
        if (std::optional<std::string> charset = ReadAsOneOf(charsets, content))
            return {*charset, {}};
    // The detector cannot name a text of a few words: it answers nothing,
    // another language's charset or one that does not read the bytes. Such
    // a text is most often a Japanese note, and reads as Japanese in one of
    // its encodings only.
    bool readsAsJapanese = false;
    if (std::optional<std::string> charset = ReadAsJapanese(content, readsAsJapanese))
        return {*charset, {}};
    // Another language's answer for bytes that read as Shift_JIS or EUC-JP
    // just as well is a guess between them; either wrong guess would let
    // rules cut characters apart.
    if (weak && !readsAsJapanese)
        if (std::optional<std::string> charset = ReadAsOneOf(charsets, content))
            return {*charset, {}};
    throw ESkippedFile(kUndecidableReason, path);
}

std::optional<std::string> TextCodec::ReadAsOneOf(const std::vector<std::string>& charsets,
                                                  std::string& content) {
    for (const std::string& charset : charsets) {
        if (charset.empty()) {
            // Bytes that are UTF-8 after all: ISO-2022-JP escapes that the
            // detector did not take for Japanese.
            const Utf8Scan scan = ScanUtf8(content);
            if (scan.valid && !scan.hasNul)
                return charset;
            continue;
        }
        try {
            content = ReadExactly(charset, content);
            return charset;
        } catch (const EConversionError&) {
        }
    }
    return std::nullopt;
}

std::optional<std::string> TextCodec::ReadAsJapanese(std::string& content, bool& reads) {
    // Many short texts read in both: the bytes of two kanji in EUC-JP are
    // four half-width katakana in Shift_JIS. The reading with more of
    // what Japanese writing shows, and fewer of the kanji it hardly uses,
    // is taken; between equals nothing is.
    std::optional<std::string> chosen;
    std::optional<int> best;
    std::string chosenText;
    bool tie = false;
    for (const char* charset : {"CP932", "EUC-JP"}) {
        std::string text;
        try {
            text = ReadExactly(charset, content);
        } catch (const EConversionError&) {
            continue;
        }
        reads = true;
        const std::optional<int> evidence = JapaneseEvidence(text);
        if (!evidence)
            continue;
        if (best && *evidence == *best) {
            tie = true;
        } else if (!best || *evidence > *best) {
            best = evidence;
            chosen = charset;
            chosenText = std::move(text);
            tie = false;
        }
    }
    if (!chosen || tie)
        return std::nullopt;
    content = std::move(chosenText);
    return chosen;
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
            bytes.swap(text);
        } else {
            bytes = Converter(encoding.charset, "UTF-8").Convert(text);
            // iconv maps some characters one way only (U+00A5 to a
            // backslash, for one); what does not read back is not written.
            std::string back = Converter("UTF-8", encoding.charset).Convert(bytes);
            if (back != text) {
                std::size_t at = 0;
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
        throw EUnencodableCharacter(path, text, error.offset(), encoding.charset);
    }
    if (!encoding.bom.empty())
        bytes.insert(0, encoding.bom);
    text = std::move(bytes);
}

} // namespace quillswap
