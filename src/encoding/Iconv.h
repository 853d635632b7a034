// A thin owner of one iconv conversion, for the text codec.
#pragma once

#include "platform/Errors.h"

#include <cstddef>
#include <iconv.h>
#include <optional>
#include <string>
#include <string_view>

namespace quillswap {

// A conversion could not go on: `offset()` is where in the input it stopped.
// The message says which conversion and where, and why.
class EConversionError : public Exception {
public:
    enum class Cause { Invalid, Incomplete, Mismatch };
    EConversionError(const std::string& from, const std::string& to, std::size_t offset,
                     Cause cause);
    std::size_t offset() const noexcept { return offset_; }
    Cause cause() const noexcept { return cause_; }

private:
    std::size_t offset_;
    Cause cause_;
};

// iconv from one charset to another, kept open for many conversions; every
// conversion starts from the initial shift state.
class IconvConverter {
public:
    // A pair iconv does not know gives an object for which opened() is false.
    IconvConverter(std::string to, std::string from);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    bool opened() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }
    const std::string& to() const noexcept { return to_; }
    const std::string& from() const noexcept { return from_; }

    // The whole of `input` converted, shift state closed at the end. Throws
    // EConversionError at the first byte that does not convert.
    std::string Convert(std::string_view input);
    // The same without the exception: nothing where it would throw, and
    // then the cause in `cause` when it is given.
    std::optional<std::string> TryConvert(std::string_view input,
                                          EConversionError::Cause* cause = nullptr);

    // Checks that converting `input` gives exactly `expected`, compared piece
    // by piece so that no second copy of the whole output is made. Throws
    // EConversionError when it does not: Mismatch at the first character
    // whose output differs.
    void ExpectConversion(std::string_view input, std::string_view expected);

private:
    // `input` converted into `output`: the input offset of the first byte
    // that does not convert, with its errno in `err`, or npos.
    std::size_t ConvertInto(std::string_view input, std::string& output, int& err);
    // The input offset of the first piece whose output differs from
    // `expected`, or npos when none does; from `preciseFrom` on, pieces are
    // single characters.
    std::size_t FirstDifference(std::string_view input, std::string_view expected,
                                std::size_t preciseFrom);

    std::string to_, from_;
    iconv_t cd_;
};

} // namespace quillswap
