/*
 * Marks the places inside a Japanese phrase where a line must not break. The text goes from UTF-8
 * to ICU's UTF-16 units, the line breaker gives the end of each segment, and the segments are
 * copied in order with U+2060 put between characters that belong together. If the conversion or
 * the breaker fails, the caller gets the input back.
 */
#include "platform/PhraseBreaks.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <vector>

namespace quillswap {
namespace {

// A line may break next to these whatever the phrase.
bool IsBlank(UChar32 c) {
    // Text that already holds U+2060 gets no second one beside it.
    return u_isUWhiteSpace(c) || c == 0x2060;
}

} // namespace

std::string JoinPhrases(std::string_view text) {
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string check;
    units.toUTF8String(check);
    // fromUTF8 turns malformed bytes into U+FFFD, so bad input shows as a difference on the way
    // back.
    if (check != text)
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createLineInstance(icu::Locale("ja@lw=phrase"), status));
    if (U_FAILURE(status) || !breaks)
        return std::string(text);
    breaks->setText(units);
    std::vector<int32_t> ends;
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next())
        ends.push_back(at);

    icu::UnicodeString joined;
    int32_t start = 0;
    for (const int32_t end : ends) {
        const bool join =
            units.countChar32(start, end - start) <= static_cast<int32_t>(kLongestJoinedPhrase);
        // Starting afresh for each segment leaves the boundary between two segments without a
        // joiner.
        UChar32 previous = U_SENTINEL;
        for (int32_t at = start; at < end; at = units.moveIndex32(at, 1)) {
            const UChar32 c = units.char32At(at);
            if (join && previous != U_SENTINEL && (previous > 0x7F || c > 0x7F) &&
                !IsBlank(previous) && !IsBlank(c))
                joined.append(static_cast<UChar32>(0x2060));
            joined.append(c);
            previous = c;
        }
        start = end;
    }
    std::string out;
    joined.toUTF8String(out);
    return out;
}

} // namespace quillswap
