/*
 * Asks iconv about the one- and two-byte sequences of a charset, then converts text by lookup
 * alone. Build fills the decoding entries and lead bytes first and the encoding slots second,
 * because a slot is accepted only when the sequence iconv writes is found among the decoded
 * entries. DecodeExactly walks its input through Next, which hands any inexact sequence to Fail,
 * while EncodeInPlace needs only the encoding slots. The conversions leave the tables unchanged.
 */
#include "encoding/DoubleByteTable.h"

#include "encoding/Iconv.h"
#include "encoding/Utf8Scan.h"

#include <cstring>

namespace quillswap {
namespace {

enum class Outcome { Character, Invalid, Incomplete, Other };

// What iconv makes of one sequence: a single BMP character in `utf8`, or why not.
Outcome DecodeOne(IconvConverter& reader, std::string_view bytes, std::string& utf8) {
    try {
        utf8 = reader.Convert(bytes);
    } catch (const EConversionError& error) {
        return error.cause() == EConversionError::Cause::Incomplete ? Outcome::Incomplete
                                                                    : Outcome::Invalid;
    }
    // Equal lengths mean exactly one character, and the limit of three bytes keeps it within
    // U+FFFF and within Decoded::utf8. Empty output fails the test too and becomes Other.
    const CodePoint point = utf8.empty() ? CodePoint{} : CodePointAt(utf8, 0);
    return point.length == utf8.size() && point.length >= 1 && point.length <= 3
               ? Outcome::Character
               : Outcome::Other;
}

} // namespace

std::unique_ptr<DoubleByteTable> DoubleByteTable::Build(const std::string& charset) {
    IconvConverter reader("UTF-8", charset);
    IconvConverter writer(charset, "UTF-8");
    if (!reader.opened() || !writer.opened())
        return nullptr;
    auto table = std::make_unique<DoubleByteTable>();
    table->charset_ = charset;
    table->pair_.resize(256 * 256);
    table->encode_.resize(0x10000);
    std::string utf8;
    auto fill = [&](Decoded& entry) {
        entry.length = static_cast<uint8_t>(utf8.size());
        std::memcpy(entry.utf8, utf8.data(), utf8.size());
    };
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const Outcome one = DecodeOne(reader, std::string_view(&byte, 1), utf8);
        if (one == Outcome::Character)
            fill(table->single_[b]);
        if (one == Outcome::Other)
            return nullptr;
        // Incomplete for a single byte is what marks a lead byte; a character or an invalid byte
        // is finished here. The single_ entry of a lead byte keeps length 0.
        if (one != Outcome::Incomplete)
            continue;
        table->lead_[b] = true;
        for (int t = 0; t < 256; ++t) {
            const char pair[2] = {byte, static_cast<char>(t)};
            // An invalid pair keeps length 0 in its entry and does not stop the build.
            const Outcome two = DecodeOne(reader, std::string_view(pair, 2), utf8);
            if (two == Outcome::Character)
                fill(table->pair_[b * 256 + t]);
            // Longer sequences, shift states or several characters at once
            // are not for these tables.
            if (two == Outcome::Incomplete || two == Outcome::Other)
                return nullptr;
        }
    }
    // What iconv writes for every character read, kept where it reads back
    // as that character; each sequence is exact when it is what is written.
    auto encode = [&](Decoded& entry, std::string_view bytes) {
        if (entry.length == 0)
            return;
        const std::string_view text(entry.utf8, entry.length);
        const char32_t point = CodePointAt(text, 0).value;
        Encoded& slot = table->encode_[point];
        // Sequences that decode to the same character share one slot, so iconv is not asked again
        // once it is filled.
        if (slot.length == 0) {
            std::string written;
            try {
                written = writer.Convert(text);
            } catch (const EConversionError&) {
                return;
            }
            const DoubleByteTable& self = *table;
            const Decoded* back = nullptr;
            if (written.size() == 1)
                back = &self.single_[static_cast<unsigned char>(written[0])];
            else if (written.size() == 2 && self.lead_[static_cast<unsigned char>(written[0])])
                back = &self.pair_[static_cast<unsigned char>(written[0]) * 256 +
                                   static_cast<unsigned char>(written[1])];
            // Refuses one-way mappings: the written bytes must decode to the very character they
            // came from. A lone lead byte has an empty entry and so fails here, as does output of
            // any other size, which leaves `back` null.
            if (!back || std::string_view(back->utf8, back->length) != text)
                return;
            slot.length = static_cast<uint8_t>(written.size());
            std::memcpy(slot.bytes, written.data(), written.size());
        }
        // If sequences A and B both decode to this character and iconv writes A, then A is exact
        // and B is not, so text holding B is rejected rather than silently changed.
        entry.exact = std::string_view(slot.bytes, slot.length) == bytes;
    };
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        encode(table->single_[b], std::string_view(&byte, 1));
        if (table->lead_[b])
            for (int t = 0; t < 256; ++t) {
                const char pair[2] = {byte, static_cast<char>(t)};
                encode(table->pair_[b * 256 + t], std::string_view(pair, 2));
            }
    }
    return table;
}

const DoubleByteTable* DoubleByteTable::Cp932() {
    // A null result is kept as well, so a failed build is not tried again.
    static const std::unique_ptr<DoubleByteTable> table = Build("CP932");
    return table.get();
}

void DoubleByteTable::Fail(std::string_view bytes, std::size_t i, const Decoded& entry) const {
    // Tested first, because a lead byte at the end comes with a placeholder entry of length 0 and
    // would otherwise be reported as Invalid.
    if (i + 1 >= bytes.size() && lead_[static_cast<unsigned char>(bytes[i])])
        throw EConversionError(charset_, "UTF-8", i, EConversionError::Cause::Incomplete);
    if (entry.length == 0)
        throw EConversionError(charset_, "UTF-8", i, EConversionError::Cause::Invalid);
    throw EConversionError("UTF-8", charset_, i, EConversionError::Cause::Mismatch);
}

inline const DoubleByteTable::Decoded& DoubleByteTable::Next(std::string_view bytes, std::size_t i,
                                                             std::size_t& length) const {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const Decoded* entry = &single_[b];
    length = 1;
    if (lead_[b]) {
        // Lead 0x82 with trail 0xA0 gives index 130 * 256 + 160 = 33440, which is 0x82A0.
        entry = i + 1 < bytes.size() ? &pair_[b * 256u + static_cast<unsigned char>(bytes[i + 1])]
                                     : &pair_[0]; // never a character: the lead byte ends the text
        length = 2;
    }
    // One flag covers all failures, since an entry without a character is never marked exact; Fail
    // sorts out the cause.
    if (!entry->exact) [[unlikely]]
        Fail(bytes, i, *entry);
    return *entry;
}

std::string DoubleByteTable::DecodeExactly(std::string_view bytes) const {
    // Measured first, so that no more memory is touched than the text needs.
    std::size_t total = 0;
    std::size_t length;
    // This pass also finds every error, so a failing text throws before any output is allocated
    // and the second pass meets only exact entries.
    for (std::size_t i = 0; i < bytes.size(); i += length)
        total += Next(bytes, i, length).length;
    std::string out;
    out.resize(total + 2); // room for the fixed three-byte copies below
    char* write = out.data();
    for (std::size_t i = 0; i < bytes.size(); i += length) {
        const Decoded& entry = Next(bytes, i, length);
        // Copies three bytes whatever the length; the next entry overwrites the surplus. A last
        // character of one byte starts at total - 1 and its copy ends at total + 2, just inside
        // the buffer.
        std::memcpy(write, entry.utf8, 3);
        write += entry.length;
    }
    out.resize(total);
    return out;
}

void DoubleByteTable::EncodeInPlace(std::string& text) const {
    // No character takes more bytes here than in UTF-8, so the output never
    // overtakes the input.
    char* data = text.data();
    const std::size_t size = text.size();
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(data[i]);
        CodePoint point{byte, 1};
        if (byte >= 0x80)
            point = CodePointAt(text, i);
        // The first two tests must precede the lookup: they stop malformed UTF-8 and keep the
        // index below 0x10000. Nothing of this character has been written yet when it throws.
        if (point.length == 0 || point.value > 0xFFFF || encode_[point.value].length == 0)
            throw EConversionError("UTF-8", charset_, i, EConversionError::Cause::Invalid);
        const Encoded& slot = encode_[point.value];
        // The character is already decoded, so its own bytes may be overwritten: three bytes of
        // UTF-8 that become two leave `used` one further behind `i`.
        data[used] = slot.bytes[0];
        if (slot.length == 2)
            data[used + 1] = slot.bytes[1];
        used += slot.length;
        i += point.length;
    }
    text.resize(used);
}

} // namespace quillswap
