#include "substitution/FileReading.h"

#include "encoding/EncodingSetting.h"

#include <cstring>
#include <utility>

namespace quillswap {

unsigned LineBreakKinds(std::string_view text) noexcept {
    unsigned kinds = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    // Only the breaks are looked at: most of a text has none.
    constexpr unsigned kAll = kLfBreaks | kCrLfBreaks | kCrBreaks;
    while (at < end && kinds != kAll) {
        const char* lf = static_cast<const char*>(std::memchr(at, '\n', end - at));
        const char* stop = lf ? lf : end;
        const char* cr = static_cast<const char*>(std::memchr(at, '\r', stop - at));
        for (; cr; cr = static_cast<const char*>(std::memchr(cr + 1, '\r', stop - cr - 1))) {
            if (cr + 1 == lf)
                break;
            kinds |= kCrBreaks;
        }
        if (!lf)
            break;
        kinds |= lf > text.data() && lf[-1] == '\r' ? kCrLfBreaks : kLfBreaks;
        at = lf + 1;
    }
    return kinds;
}

std::string ReadingText(const FileReading& reading, std::string_view separator) {
    if (reading.bytes)
        return "バイト列";
    std::string text = EncodingLabel(reading.encoding.charset);
    // UTF-16 is only ever taken from its byte-order mark, but it is said all
    // the same: the mark is written back with the file.
    if (!reading.encoding.bom.empty())
        text += " (BOM)";
    std::string breaks;
    for (const auto& [kind, name] : {std::pair{kLfBreaks, "LF"}, std::pair{kCrLfBreaks, "CR LF"},
                                     std::pair{kCrBreaks, "CR"}}) {
        if ((reading.lineBreaks & kind) == 0)
            continue;
        if (!breaks.empty())
            breaks += " と ";
        breaks += name;
    }
    if (!breaks.empty()) {
        text += separator;
        text += breaks;
    }
    return text;
}

} // namespace quillswap
