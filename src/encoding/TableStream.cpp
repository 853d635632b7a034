#include "encoding/TableStream.h"

#include "encoding/Iconv.h"
#include "encoding/TextCodec.h"
#include "encoding/Utf8Scan.h"

#include <algorithm>

namespace quillswap {

std::string TableStreamDecoder::Decode(std::string_view piece, bool last) {
    std::string_view bytes = piece;
    if (!carried_.empty()) {
        joined_.assign(carried_).append(piece);
        bytes = joined_;
    }
    std::string text;
    std::size_t used = bytes.size();
    try {
        text = table_.DecodeExactly(bytes);
    } catch (const EConversionError& error) {
        // Only the end of the bytes makes a sequence incomplete, and all
        // that comes before it reads.
        if (last || error.cause() != EConversionError::Cause::Incomplete)
            throw EConversionError(charset_, "UTF-8", offset_ + error.offset(), error.cause());
        used = error.offset();
        text = table_.DecodeExactly(bytes.substr(0, used));
    }
    offset_ += used;
    carried_.assign(bytes.substr(used));
    return text;
}

std::string_view TableStreamEncoder::Encode(std::string_view piece, bool last) {
    bytes_.assign(carried_).append(piece);
    const std::size_t whole = last ? bytes_.size() : WholeUtf8End(bytes_);
    carried_.assign(bytes_, whole);
    bytes_.resize(whole);
    try {
        table_.EncodeInPlace(bytes_);
    } catch (const EConversionError& error) {
        // The text is intact from the character at fault on.
        throw EUnencodableCharacter(path_, bytes_, error.offset(), charset_);
    }
    return bytes_;
}

} // namespace quillswap
