// Turning the bytes of a state file (rule file or settings file) into UTF-8
// text. The files may come from Windows: Shift-JIS (code page 932), UTF-16
// or UTF-8 with a byte-order mark. The window and the command-line runner
// read them through these functions alone, so both see the same text.
#pragma once

#include "platform/Errors.h"

#include <string>

namespace quillswap {

// A state file whose bytes are neither UTF-8 (with or without a byte-order
// mark), nor UTF-16 after its byte-order mark, nor code page 932.
class EStateEncodingError : public Exception {
public:
    explicit EStateEncodingError(const std::string& path);
};

// The UTF-8 text of the file at `path` whose content is `bytes`: a leading
// UTF-8 byte-order mark is dropped, UTF-16 after FF FE or FE FF is converted,
// other text that is not valid UTF-8 is read as code page 932. Line breaks
// are left as they are. Throws EStateEncodingError.
std::string DecodeStateText(std::string bytes, const std::string& path);

// A rule file's text: decoded, with CR LF and lone CR turned into LF.
std::string RuleFileText(std::string bytes, const std::string& path);

// A settings file's text: decoded, with lone CR turned into LF (CR LF stays,
// so that a file written on Windows keeps its line breaks).
std::string SettingsFileText(std::string bytes, const std::string& path);

} // namespace quillswap
