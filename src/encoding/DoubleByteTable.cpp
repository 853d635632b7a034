#include "encoding/DoubleByteTable.h"

#include "encoding/Iconv.h"
#include "encoding/Utf8Scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace quillswap {
namespace {

enum class Outcome { Character, Invalid, Incomplete, Other };

// What iconv makes of one sequence: a single BMP character in `utf8`, or why not.
Outcome DecodeOne(IconvConverter& reader, std::string_view bytes, std::string& utf8) {
    // Most sequences asked are none: they are told without an exception.
    EConversionError::Cause cause{};
    std::optional<std::string> read = reader.TryConvert(bytes, &cause);
    if (!read)
        return cause == EConversionError::Cause::Incomplete ? Outcome::Incomplete
                                                            : Outcome::Invalid;
    utf8 = std::move(*read);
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
    table->tripleBlock_.resize(256 * 256);
    table->encode_.resize(0x10000);
    std::string utf8;
    auto fill = [&](Decoded& entry) {
        entry.length = static_cast<uint8_t>(utf8.size());
        std::memcpy(entry.utf8, utf8.data(), utf8.size());
    };
    // Every sequence iconv reads, byte by byte for as long as it asks for
    // more: `visit` sees each with its entry.
    auto each = [&](auto&& visit) {
        for (int b = 0; b < 256; ++b) {
            const char one[1] = {static_cast<char>(b)};
            if (!visit(table->single_[b], std::string_view(one, 1)))
                return false;
            if (!table->lead_[b])
                continue;
            for (int t = 0; t < 256; ++t) {
                const char two[2] = {one[0], static_cast<char>(t)};
                if (!visit(table->pair_[b * 256 + t], std::string_view(two, 2)))
                    return false;
                const uint16_t block = table->tripleBlock_[b * 256 + t];
                if (block == 0)
                    continue;
                for (int u = 0; u < 256; ++u) {
                    const char three[3] = {one[0], two[1], static_cast<char>(u)};
                    if (!visit(table->triple_[(block - 1) * 256u + u], std::string_view(three, 3)))
                        return false;
                }
            }
        }
        return true;
    };
    const bool known = each([&](Decoded& entry, std::string_view bytes) {
        const Outcome outcome = DecodeOne(reader, bytes, utf8);
        if (outcome == Outcome::Character)
            fill(entry);
        // Longer sequences, shift states or several characters at once are
        // not for these tables.
        if (outcome == Outcome::Other || (outcome == Outcome::Incomplete && bytes.size() == 3))
            return false;
        if (outcome == Outcome::Incomplete) {
            const auto lead = static_cast<unsigned char>(bytes[0]);
            if (bytes.size() == 1) {
                table->lead_[lead] = true;
            } else {
                table->triple_.resize(table->triple_.size() + 256);
                table->tripleBlock_[lead * 256 + static_cast<unsigned char>(bytes[1])] =
                    static_cast<uint16_t>(table->triple_.size() / 256);
            }
        }
        return true;
    });
    if (!known)
        return nullptr;
    // What iconv writes for every character read, kept where it reads back
    // as that character; each sequence is exact when it is what is written.
    each([&](Decoded& entry, std::string_view bytes) {
        if (entry.length == 0)
            return true;
        const std::string_view text(entry.utf8, entry.length);
        const char32_t point = CodePointAt(text, 0).value;
        Encoded& slot = table->encode_[point];
        if (slot.length == 0) {
            std::optional<std::string> converted = writer.TryConvert(text);
            if (!converted)
                return true;
            const std::string written = std::move(*converted);
            std::string back;
            if (written.size() > sizeof slot.bytes ||
                DecodeOne(reader, written, back) != Outcome::Character || back != text)
                return true;
            slot.length = static_cast<uint8_t>(written.size());
            std::memcpy(slot.bytes, written.data(), written.size());
        }
        entry.exact = std::string_view(slot.bytes, slot.length) == bytes;
        return true;
    });
    table->asciiSame_ = true;
    for (int b = 0; b < 0x80; ++b) {
        const Decoded& read = table->single_[b];
        const Encoded& written = table->encode_[b];
        table->asciiSame_ = table->asciiSame_ && !table->lead_[b] && read.exact &&
                            read.length == 1 && read.utf8[0] == static_cast<char>(b) &&
                            written.length == 1 && written.bytes[0] == static_cast<char>(b);
    }
    return table;
}

const DoubleByteTable* DoubleByteTable::Cp932() {
    // A null result is kept as well, so a failed build is not tried again.
    static const std::unique_ptr<DoubleByteTable> table = Build("CP932");
    return table.get();
}

const DoubleByteTable* DoubleByteTable::EucJp() {
    static const std::unique_ptr<DoubleByteTable> table = Build("EUC-JP");
    return table.get();
}

void DoubleByteTable::Fail(std::string_view bytes, std::size_t i) const {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t pair =
        i + 1 < bytes.size() ? b * 256u + static_cast<unsigned char>(bytes[i + 1]) : 0;
    const uint16_t block = lead_[b] && i + 1 < bytes.size() ? tripleBlock_[pair] : 0;
    if (lead_[b] && (i + 1 >= bytes.size() || (i + 2 >= bytes.size() && block != 0)))
        throw EConversionError(charset_, "UTF-8", i, EConversionError::Cause::Incomplete);
    const Decoded& entry =
        !lead_[b]    ? single_[b]
        : block == 0 ? pair_[pair]
                     : triple_[(block - 1u) * 256u + static_cast<unsigned char>(bytes[i + 2])];
    if (entry.length == 0)
        throw EConversionError(charset_, "UTF-8", i, EConversionError::Cause::Invalid);
    throw EConversionError("UTF-8", charset_, i, EConversionError::Cause::Mismatch);
}

inline const DoubleByteTable::Decoded* DoubleByteTable::Next(std::string_view bytes, std::size_t i,
                                                             std::size_t& length) const {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const Decoded* entry = &single_[b];
    length = 1;
    if (lead_[b]) {
        length = 2;
        entry = i + 1 < bytes.size() ? &pair_[b * 256u + static_cast<unsigned char>(bytes[i + 1])]
                                     : &none_;
    }
    if (!entry->exact) [[unlikely]]
        return Longer(bytes, i, length);
    return entry;
}

const DoubleByteTable::Decoded* DoubleByteTable::Longer(std::string_view bytes, std::size_t i,
                                                        std::size_t& length) const {
    // A pair that is no character may be the start of three bytes.
    if (length == 2 && i + 2 < bytes.size()) {
        const std::size_t pair =
            static_cast<unsigned char>(bytes[i]) * 256u + static_cast<unsigned char>(bytes[i + 1]);
        if (const uint16_t block = tripleBlock_[pair]; block != 0) {
            length = 3;
            const Decoded& third =
                triple_[(block - 1u) * 256u + static_cast<unsigned char>(bytes[i + 2])];
            return third.exact ? &third : nullptr;
        }
    }
    return nullptr;
}

// The end of the run of ASCII that starts at `i`, at `stop` at the latest,
// eight bytes at a time: these charsets all keep ASCII as it is.
inline std::size_t AsciiRunEnd(const char* data, std::size_t i, std::size_t stop) {
    for (; i + 8 <= stop; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (const uint64_t high = word & 0x8080808080808080u; high != 0)
            return i + FirstHighByte(high);
    }
    while (i < stop && static_cast<unsigned char>(data[i]) < 0x80)
        ++i;
    return i;
}

std::size_t DoubleByteTable::DecodeInto(std::string_view bytes, std::string& out) const {
    // One pass, a block at a time through a buffer on the stack. Most
    // Japanese text grows by less than half as UTF-8 (two bytes to three,
    // ASCII as it is); pages reserved beyond that are never touched.
    constexpr std::size_t kBlock = 4096;
    // Three bytes out at most for each byte in, and a fixed-size copy of
    // three at the block's end.
    char buffer[kBlock * 3 + 16];
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    out.clear();
    out.reserve(size + size / 2);
    std::size_t i = 0;
    std::size_t length;
    while (i < size) {
        const std::size_t stop = std::min(size, i + kBlock);
        char* write = buffer;
        while (i < stop) {
            if (asciiSame_ && static_cast<unsigned char>(data[i]) < 0x80) {
                const std::size_t end = AsciiRunEnd(data, i, stop);
                std::memcpy(write, data + i, end - i);
                write += end - i;
                i = end;
                continue;
            }
            const Decoded* entry = Next(bytes, i, length);
            if (!entry) [[unlikely]] {
                out.append(buffer, static_cast<std::size_t>(write - buffer));
                return i;
            }
            std::memcpy(write, entry->utf8, 3);
            write += entry->length;
            i += length;
        }
        out.append(buffer, static_cast<std::size_t>(write - buffer));
    }
    return std::string::npos;
}

std::string DoubleByteTable::DecodeExactly(std::string_view bytes) const {
    std::string out;
    if (const std::size_t at = DecodeInto(bytes, out); at != std::string::npos)
        Fail(bytes, at);
    return out;
}

std::optional<std::string> DoubleByteTable::TryDecode(std::string_view bytes) const {
    std::string out;
    if (DecodeInto(bytes, out) != std::string::npos)
        return std::nullopt;
    return out;
}

inline const DoubleByteTable::Encoded& DoubleByteTable::Form(const std::string& text, std::size_t i,
                                                             std::size_t& length) const {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t left = text.size() - i;
    const unsigned byte = data[i];
    char32_t point = byte;
    length = 1;
    // Two and three bytes of UTF-8 read here, the rest by CodePointAt; a
    // form longer than it needs, or a surrogate, has no slot of its own.
    if (byte >= 0xC2 && byte < 0xE0 && left >= 2 && (data[i + 1] & 0xC0u) == 0x80u) {
        point = ((byte & 0x1Fu) << 6) | (data[i + 1] & 0x3Fu);
        length = 2;
    } else if (byte >= 0xE0 && byte < 0xF0 && left >= 3 && (data[i + 1] & 0xC0u) == 0x80u &&
               (data[i + 2] & 0xC0u) == 0x80u) {
        point = ((byte & 0x0Fu) << 12) | ((data[i + 1] & 0x3Fu) << 6) | (data[i + 2] & 0x3Fu);
        length = 3;
        if (point < 0x800 || (point >= 0xD800 && point < 0xE000))
            length = 0;
    } else if (byte >= 0x80) {
        const CodePoint read = CodePointAt(text, i);
        point = read.value;
        length = read.length;
    }
    if (length == 0 || point > 0xFFFF || encode_[point].length == 0)
        throw EConversionError("UTF-8", charset_, i, EConversionError::Cause::Invalid);
    return encode_[point];
}

void DoubleByteTable::EncodeInPlace(std::string& text) const {
    char* data = text.data();
    const std::size_t size = text.size();
    std::size_t used = 0;
    std::size_t i = 0;
    std::size_t length;
    while (i < size) {
        if (asciiSame_ && static_cast<unsigned char>(data[i]) < 0x80) {
            const std::size_t end = AsciiRunEnd(data, i, size);
            if (used != i)
                std::memmove(data + used, data + i, end - i);
            used += end - i;
            i = end;
            continue;
        }
        // A character of three bytes, as kana and kanji are, read here: its
        // form is at most as long, so all three bytes are written over it.
        if (const auto byte = static_cast<unsigned char>(data[i]);
            byte >= 0xE0 && byte < 0xF0 && i + 3 <= size) {
            const auto second = static_cast<unsigned char>(data[i + 1]);
            const auto third = static_cast<unsigned char>(data[i + 2]);
            const unsigned point =
                ((byte & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
            if ((second & 0xC0u) == 0x80u && (third & 0xC0u) == 0x80u && point >= 0x800 &&
                (point < 0xD800 || point >= 0xE000) && encode_[point].length != 0) {
                const Encoded& slot = encode_[point];
                std::memcpy(data + used, slot.bytes, 3);
                used += slot.length;
                i += 3;
                continue;
            }
        }
        const Encoded& slot = Form(text, i, length);
        // Written only over what has been read.
        if (used + slot.length > i + length) [[unlikely]]
            return EncodeRest(text, used, i);
        for (std::size_t k = 0; k < slot.length; ++k)
            data[used + k] = slot.bytes[k];
        used += slot.length;
        i += length;
    }
    text.resize(used);
}

void DoubleByteTable::EncodeRest(std::string& text, std::size_t used, std::size_t i) const {
    // Room for the most that EUC-JP grows by: two bytes of UTF-8 to three.
    std::string out;
    out.reserve(used + (text.size() - i) * 3 / 2);
    out.append(text, 0, used);
    std::size_t length;
    while (i < text.size()) {
        const Encoded& slot = Form(text, i, length);
        out.append(slot.bytes, slot.length);
        i += length;
    }
    text = std::move(out);
}

} // namespace quillswap
