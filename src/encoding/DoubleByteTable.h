// iconv's own mapping of a stateless charset of one-, two- and three-byte
// characters (Windows' CP932, glibc's EUC-JP), held in lookup tables: glibc
// converts such text at about 80 MB/s a direction, a table walk many times
// faster, which is what makes a Shift_JIS or EUC-JP file cost about what a
// UTF-8 one does.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

class DoubleByteTable {
public:
    // The tables for `charset`, asked of iconv character by character; null
    // when iconv does not know it, or it has longer or stateful sequences or
    // characters beyond U+FFFF.
    static std::unique_ptr<DoubleByteTable> Build(const std::string& charset);
    // Built once per process; null as above.
    static const DoubleByteTable* Cp932();
    static const DoubleByteTable* EucJp();

    // `bytes` as UTF-8. Throws EConversionError at the first sequence that
    // does not decode (Invalid, or Incomplete at the end) or that iconv would
    // not write back as the same bytes (Mismatch), as
    // IconvConverter::Convert followed by ExpectConversion would.
    std::string DecodeExactly(std::string_view bytes) const;
    // The same without the exception: nothing where it would throw.
    std::optional<std::string> TryDecode(std::string_view bytes) const;

    // UTF-8 `text` turned into the charset in place. Throws EConversionError
    // at the first character that has no form there which reads back as that
    // character (iconv's one-way mappings, such as U+00A5 to 0x5C, are
    // refused); `text` is then spoilt before that offset, intact from it on.
    // In place as long as the output does not overtake the input (JIS X 0212
    // writes some two-byte UTF-8 characters in three bytes); into a new
    // string from there on.
    void EncodeInPlace(std::string& text) const;

private:
    struct Decoded {
        uint8_t length = 0; // bytes of UTF-8; 0: no character
        bool exact = false; // written back as the same bytes
        char utf8[3] = {};
    };
    struct Encoded {
        uint8_t length = 0; // 0: no form that reads back
        char bytes[3] = {};
    };

    // `bytes` as UTF-8 in `out`, up to the first sequence that does not
    // decode exactly: its offset, or npos when there is none.
    std::size_t DecodeInto(std::string_view bytes, std::string& out) const;
    // The entry of the sequence at `i`, its `length` in bytes; null where
    // DecodeExactly throws.
    const Decoded* Next(std::string_view bytes, std::size_t i, std::size_t& length) const;
    // Next for a sequence at `i` that is not one of `length` bytes with
    // `entry`: the one of three bytes it begins, or null.
    const Decoded* Longer(std::string_view bytes, std::size_t i, std::size_t& length) const;
    // The form of the character at `i`, its `length` in bytes of UTF-8;
    // throws as EncodeInPlace does.
    const Encoded& Form(const std::string& text, std::size_t i, std::size_t& length) const;
    // EncodeInPlace from `i` on, once the output would overtake the input:
    // `used` bytes of `text` are already written.
    void EncodeRest(std::string& text, std::size_t used, std::size_t i) const;

    // Throws the EConversionError for the sequence at `i`, where Next
    // gives null.
    [[noreturn]] void Fail(std::string_view bytes, std::size_t i) const;

    std::string charset_;
    Decoded none_{}; // for a sequence the end cuts short
    // ASCII reads and writes as itself, so that runs of it are copied.
    bool asciiSame_ = false;
    std::array<Decoded, 256> single_{};
    std::array<bool, 256> lead_{};
    std::vector<Decoded> pair_; // by lead * 256 + trail
    // For a pair that leads a third byte, its block of `triple_` plus one,
    // by lead * 256 + trail; 0 for the others.
    std::vector<uint16_t> tripleBlock_;
    std::vector<Decoded> triple_; // by block * 256 + third byte
    std::vector<Encoded> encode_; // by code point, U+0000 to U+FFFF
};

} // namespace quillswap
