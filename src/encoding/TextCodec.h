// Reads each file of a run as text in its own encoding, hands the rules
// UTF-8, and writes the result back in the file's encoding.
#pragma once

#include "encoding/Iconv.h"
#include "platform/Errors.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct uchardet;

namespace quillswap {

// How a file's content is stored, so that it is written back the same way.
struct FileEncoding {
    std::string charset; // iconv's name; empty: written as it is (UTF-8 or bytes)
    std::string bom;     // the byte-order mark that went in front of the text
};

// A file the run leaves alone, unread by the rules and unwritten; what() is
// the reason shown to the user, path() the file.
class ESkippedFile : public Exception {
public:
    ESkippedFile(const std::string& reason, const std::string& path) : Exception(reason, path) {}
};

// A file with NUL bytes and no byte-order mark, and for a UTF-8 file under
// a named legacy encoding; a file whose encoding cannot be told has a
// reason that says what was tried.
inline constexpr const char* kBinaryFileReason = "バイナリファイル (NUL を含む)";
inline constexpr const char* kUtf8FileReason = "UTF-8 のファイルです";

// A character of a result has no form in the file's encoding; the message
// names the file, the character (U+XXXX and itself) and the encoding.
class EUnencodableCharacter : public Exception {
public:
    EUnencodableCharacter(const std::string& path, const std::string& text, std::size_t offset,
                          const std::string& charset);
};

// One codec serves a whole run, keeping its converters and its detector open.
class TextCodec {
public:
    // `setting` is "auto", "bytes" or an encoding name, as IsEncodingSetting
    // takes them: a setting is normalized where it enters (the settings
    // file, the command line, a rule-set file), not here.
    explicit TextCodec(const std::string& setting);
    ~TextCodec();
    TextCodec(const TextCodec&) = delete;
    TextCodec& operator=(const TextCodec&) = delete;

    // Turns `content`, the bytes of the file at `path`, into the UTF-8 text
    // the rules see, in place, and says how to write it back. Throws
    // ESkippedFile for a file the run must leave alone.
    FileEncoding Decode(const std::string& path, std::string& content);

    // Turns `text` back into the file's bytes, in place. Throws
    // EUnencodableCharacter.
    void Encode(const std::string& path, std::string& text, const FileEncoding& encoding);

    // `content` read exactly in `charset` (iconv's name), or nothing.
    std::optional<std::string> TryRead(const std::string& charset, std::string_view content);
    // The charset detector's answer (uchardet's name; empty for none) for
    // these pieces of a file.
    std::string Detected(const std::vector<std::string_view>& pieces);

private:
    enum class Mode { Auto, Bytes, Named };

    IconvConverter& Converter(const std::string& to, const std::string& from);
    // `content` read in `charset` and written back to the same bytes: the
    // UTF-8 text. Throws EConversionError when either way fails.
    std::string ReadExactly(const std::string& charset, std::string_view content);
    FileEncoding DecodeNamed(const std::string& path, std::string& content, FileEncoding encoding);
    // Why a file that is UTF-8 is not read in the named encoding.
    std::string Utf8FileReason(const std::string& content);
    // The encoding of a file that is neither UTF-8 nor marked (see
    // Detection.cpp); `content` then holds the UTF-8 text.
    FileEncoding Detect(const std::string& path, std::string& content);

    Mode mode_;
    std::string name_;                  // the named encoding, as the setting spells it
    std::vector<std::string> charsets_; // what it means to iconv
    std::map<std::pair<std::string, std::string>, std::unique_ptr<IconvConverter>> converters_;
    ::uchardet* detector_ = nullptr;
};

} // namespace quillswap
