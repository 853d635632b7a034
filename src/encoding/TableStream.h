// A text in one of the charsets of a DoubleByteTable, converted piece by
// piece: a character that the edge of a piece cuts waits for the rest of
// its bytes, so that the pieces convert as the whole text would.
#pragma once

#include "encoding/DoubleByteTable.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quillswap {

// Bytes of the charset into UTF-8.
class TableStreamDecoder {
public:
    // `charset` is iconv's name of the table's charset, for the errors.
    TableStreamDecoder(const DoubleByteTable& table, std::string charset)
        : table_(table), charset_(std::move(charset)) {}

    // The UTF-8 of the whole characters read so far with `piece`, the
    // bytes of one cut by its end kept for the next; `last`: nothing
    // follows. Throws EConversionError as DoubleByteTable::DecodeExactly
    // does, its offset counted from the start of the first piece.
    std::string Decode(std::string_view piece, bool last);

private:
    const DoubleByteTable& table_;
    std::string charset_;
    std::string carried_;
    std::string joined_;     // carried_ and a piece, its memory kept
    std::size_t offset_ = 0; // of carried_, in the text
};

// UTF-8 into bytes of the charset.
class TableStreamEncoder {
public:
    // `path` and `charset` (iconv's name) for the message of a character
    // that has no form in the charset.
    TableStreamEncoder(const DoubleByteTable& table, std::string path, std::string charset)
        : table_(table), path_(std::move(path)), charset_(std::move(charset)) {}

    // The charset's bytes of the whole characters given so far with
    // `piece`, valid until the next call; `last`: nothing follows. Throws
    // EUnencodableCharacter naming the first character that the charset
    // cannot hold.
    std::string_view Encode(std::string_view piece, bool last);

private:
    const DoubleByteTable& table_;
    std::string path_;
    std::string charset_;
    std::string carried_;
    std::string bytes_; // kept, so that its memory serves every piece
};

} // namespace quillswap
