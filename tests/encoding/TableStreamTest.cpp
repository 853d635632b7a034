// Shift_JIS and EUC-JP converted piece by piece: whatever the pieces, the
// result and the errors are those of the whole text.
#include "encoding/TableStream.h"

#include "encoding/Iconv.h"
#include "encoding/TextCodec.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

struct Charset {
    const char* name;
    const DoubleByteTable* table;
    std::string bytes; // characters of one, two and three bytes, CR LF
};

// The order is fixed: the error test takes CP932 as element 0 and EUC-JP as element 1.
std::vector<Charset> Charsets() {
    // The CP932 literal is split before its final b, a hex digit that the escape \x67 would
    // otherwise take in.
    return {
        // a日本語ｱ①\r\nテキストb
        {"CP932", DoubleByteTable::Cp932(),
         "a\x93\xfa\x96\x7b\x8c\xea\xb1\x87\x40\r\n\x83\x65\x83\x4c\x83\x58\x83\x67"
         "b"},
        // a日本丂ｶテ\r\n˘x
        {"EUC-JP", DoubleByteTable::EucJp(),
         "a\xc6\xfc\xcb\xdc\x8f\xb0\xa1\x8e\xb6\xa5\xc6\r\n\x8f\xa2\xaf"
         "x"},
    };
}

// Needs a size of at least 1, as 0 would never advance through a text that isn't empty. An empty
// text still makes one call, with an empty last piece.
std::string DecodeInPieces(const Charset& charset, std::string_view bytes, std::size_t size) {
    TableStreamDecoder decoder(*charset.table, charset.name);
    std::string text;
    for (std::size_t at = 0;; at += size) {
        const std::string_view piece = bytes.substr(std::min(at, bytes.size()), size);
        // True for the piece that reaches the end, even on an exact fit: the 21 CP932 bytes in
        // threes end with the piece at 18, and no empty call follows.
        const bool last = at + size >= bytes.size();
        text += decoder.Decode(piece, last);
        if (last)
            return text;
    }
}

std::string EncodeInPieces(const Charset& charset, std::string_view text, std::size_t size) {
    TableStreamEncoder encoder(*charset.table, "a.txt", charset.name);
    std::string bytes;
    for (std::size_t at = 0;; at += size) {
        // Cuts UTF-8 bytes, not characters: at size 1, 日 reaches the encoder over three calls.
        const std::string_view piece = text.substr(std::min(at, text.size()), size);
        const bool last = at + size >= text.size();
        bytes += encoder.Encode(piece, last);
        if (last)
            return bytes;
    }
}

TEST(TableStream, PiecesOfAnySizeConvertAsTheWholeText) {
    for (const Charset& charset : Charsets()) {
        SCOPED_TRACE(charset.name);
        // Ends the test here on a null table, which the next line would dereference.
        ASSERT_NE(charset.table, nullptr);
        const std::string text = charset.table->DecodeExactly(charset.bytes);
        for (std::size_t size = 1; size <= 6; ++size) {
            SCOPED_TRACE(size);
            EXPECT_EQ(DecodeInPieces(charset, charset.bytes, size), text);
            EXPECT_EQ(EncodeInPieces(charset, text, size), charset.bytes);
        }
    }
}

TEST(TableStream, AnErrorInALaterPieceSaysWhereAndWhyAsForTheWholeText) {
    // Named copies, since each Case holds a reference that must outlive the loop below.
    const Charset cp932 = Charsets()[0];
    const Charset euc = Charsets()[1];
    struct Case {
        const Charset& charset;
        std::string bytes;
        // Counted from the start of the whole text, not of the piece.
        std::size_t offset;
        EConversionError::Cause cause;
    };
    // Each fault follows one complete sample, so its offset is that sample's length, 21 or 18. The
    // Incomplete cases end inside a character, which only the last piece can settle.
    const std::vector<Case> cases = {
        {cp932, cp932.bytes + "\x81\x20" + cp932.bytes, cp932.bytes.size(),
         EConversionError::Cause::Invalid},
        {cp932, cp932.bytes + "\x87\x90", cp932.bytes.size(), EConversionError::Cause::Mismatch},
        {cp932, cp932.bytes + "\x93", cp932.bytes.size(), EConversionError::Cause::Incomplete},
        {euc, euc.bytes + "\x8f\xb0", euc.bytes.size(), EConversionError::Cause::Incomplete},
        {euc, euc.bytes + "\x8f\xa1\xa1" + euc.bytes, euc.bytes.size(),
         EConversionError::Cause::Invalid},
    };
    for (const Case& c : cases) {
        for (std::size_t size = 1; size <= 4; ++size) {
            SCOPED_TRACE(c.bytes + " in pieces of " + std::to_string(size));
            try {
                DecodeInPieces(c.charset, c.bytes, size);
                // Reached only if nothing was thrown.
                ADD_FAILURE() << "read";
            } catch (const EConversionError& error) {
                EXPECT_EQ(error.offset(), c.offset);
                EXPECT_EQ(error.cause(), c.cause);
            }
        }
    }
    // A character that the charset cannot hold is named, however it was cut.
    const std::string text = cp932.table->DecodeExactly(cp932.bytes) + "é" + "x";
    // é takes bytes 31 and 32 of the text, so sizes 1, 2 and 4 cut it and size 3 hands it over
    // whole.
    for (std::size_t size = 1; size <= 4; ++size)
        EXPECT_THROW_MSG(EncodeInPieces(cp932, text, size), EUnencodableCharacter,
                         "ファイル a.txt の文字 U+00E9 (é) は Shift_JIS (CP932) で表せません");
}

} // namespace
} // namespace quillswap
