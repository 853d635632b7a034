/*
 * Runs iconv in two ways: one builds the whole converted output in a string, the other converts
 * through a fixed buffer and compares each piece with bytes the caller already holds. Both first
 * reset the descriptor, then feed the input, then make a last call without input that writes any
 * closing shift sequence. Convert and TryConvert differ only in how they report a failure of
 * ConvertInto, while ExpectConversion runs FirstDifference once or twice. The descriptor's shift
 * state is shared by all of them, so one object can run only one conversion at a time, and callers
 * must check opened() first.
 */
#include "encoding/Iconv.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quillswap {
namespace {

std::string CauseText(EConversionError::Cause cause) {
    switch (cause) {
    case EConversionError::Cause::Invalid:
        return "変換できないバイト列";
    case EConversionError::Cause::Incomplete:
        return "途中で終わるバイト列";
    case EConversionError::Cause::Mismatch:
        break;
    }
    return "元のバイト列に戻らない文字";
}

// EINVAL is how iconv reports a sequence cut short at the end of its input; EILSEQ and any other
// error count as Invalid.
EConversionError::Cause CauseOf(int err) {
    return err == EINVAL ? EConversionError::Cause::Incomplete : EConversionError::Cause::Invalid;
}

} // namespace

EConversionError::EConversionError(const std::string& from, const std::string& to,
                                   std::size_t offset, Cause cause)
    : Exception(from + " から " + to + " への変換がバイト " + std::to_string(offset) +
                " で止まりました (" + CauseText(cause) + ")"),
      offset_(offset), cause_(cause) {}

// The class declares to_ and from_ before cd_, so both strings are filled when iconv_open reads
// them; reordering the members would break this.
IconvConverter::IconvConverter(std::string to, std::string from)
    : to_(std::move(to)), from_(std::move(from)), cd_(::iconv_open(to_.c_str(), from_.c_str())) {}

IconvConverter::~IconvConverter() {
    if (opened())
        ::iconv_close(cd_);
}

std::string IconvConverter::Convert(std::string_view input) {
    std::string output;
    int err = 0;
    // Offset 0 means a failure at the very first byte, so success is tested against npos, not
    // zero.
    if (const std::size_t at = ConvertInto(input, output, err); at != std::string_view::npos)
        throw EConversionError(from_, to_, at, CauseOf(err));
    return output;
}

std::optional<std::string> IconvConverter::TryConvert(std::string_view input,
                                                      EConversionError::Cause* cause) {
    std::string output;
    int err = 0;
    if (ConvertInto(input, output, err) != std::string_view::npos) {
        if (cause)
            *cause = CauseOf(err);
        return std::nullopt;
    }
    return output;
}

std::size_t IconvConverter::ConvertInto(std::string_view input, std::string& output, int& err) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // A first guess only: the output grows whenever iconv runs out of room.
    output.resize(input.size() + input.size() / 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;
    bool flushing = false;
    for (;;) {
        // Worked out anew on each pass, because growing the string may move its storage.
        char* out = output.data() + used;
        std::size_t outLeft = output.size() - used;
        std::size_t result = flushing ? ::iconv(cd_, nullptr, nullptr, &out, &outLeft)
                                      : ::iconv(cd_, &in, &inLeft, &out, &outLeft);
        err = errno;
        used = output.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        if (err == E2BIG) {
            // Ten input bytes start with 31 bytes of room, then get 31 + 64 = 95; iconv has
            // already advanced `in`, so nothing is converted twice.
            output.resize(output.size() + std::max<std::size_t>(output.size() / 2, 64));
            continue;
        }
        return input.size() - inLeft;
    }
    output.resize(used);
    return std::string_view::npos;
}

void IconvConverter::ExpectConversion(std::string_view input, std::string_view expected) {
    std::size_t at = FirstDifference(input, expected, std::string_view::npos);
    if (at == std::string_view::npos)
        return;
    // The fast pass only knows the piece in which the outputs part; a second
    // pass, a character at a time from there, finds the character.
    const std::size_t precise = FirstDifference(input, expected, at);
    throw EConversionError(from_, to_, precise == std::string_view::npos ? at : precise,
                           EConversionError::Cause::Mismatch);
}

std::size_t IconvConverter::FirstDifference(std::string_view input, std::string_view expected,
                                            std::size_t preciseFrom) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[64 * 1024];
    std::size_t consumed = 0;
    std::size_t matched = 0; // bytes of `expected` already met
    std::size_t window = 1;  // input offered at once from `preciseFrom` on
    bool flushing = false;
    for (;;) {
        const std::size_t before = consumed;
        const std::size_t left = input.size() - consumed;
        // Up to `preciseFrom` the second pass repeats the pieces of the first, so `consumed` lands
        // exactly there before the window applies.
        const std::size_t offered = consumed >= preciseFrom ? std::min(window, left) : left;
        char* in = const_cast<char*>(input.data()) + consumed;
        std::size_t inLeft = offered;
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t result = flushing ? ::iconv(cd_, nullptr, nullptr, &out, &outLeft)
                                      : ::iconv(cd_, &in, &inLeft, &out, &outLeft);
        const int err = errno;
        consumed += offered - inLeft;
        const std::size_t produced = sizeof buffer - outLeft;
        // Testing the length first keeps `matched` within `expected`, so the subtraction cannot
        // wrap.
        if (produced > expected.size() - matched ||
            expected.compare(matched, produced, std::string_view(buffer, produced)) != 0)
            return before;
        matched += produced;
        if (consumed != before)
            window = 1;
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            flushing = consumed == input.size();
            continue;
        }
        if (err == E2BIG)
            continue;
        // A character cut by the window rather than by the end of the input.
        if (err == EINVAL && consumed + window < input.size()) {
            // A three-byte UTF-8 kana fails with windows of 1 and 2 and converts with 3; then the
            // window returns to 1.
            ++window;
            continue;
        }
        throw EConversionError(from_, to_, consumed, CauseOf(err));
    }
    // Output that is only a beginning of `expected` differs at the end of the input.
    return matched == expected.size() ? std::string_view::npos : input.size();
}

} // namespace quillswap
