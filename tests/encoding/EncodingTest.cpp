// The pieces of the text codec: the UTF-8 scan, the encoding setting and its
// names, and the iconv wrapper.
#include "encoding/DoubleByteTable.h"
#include "encoding/EncodingSetting.h"
#include "encoding/Iconv.h"
#include "encoding/Utf8Scan.h"

#include "TestSupport.h"
#include "state/State.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <random>
#include <sys/stat.h>

namespace quillswap {
namespace {

TEST(ScanUtf8, TellsValidTextNulAndIso2022Escapes) {
    // `invalidAt` is where the faulty character begins, not where the scan noticed it: "abc" and
    // two bytes of a three-byte character give 3. The last case has its NUL after an invalid byte,
    // so the search for NULs must go on past the first fault.
    struct Case {
        std::string name, bytes;
        bool valid;
        std::size_t invalidAt;
        bool nul, escape;
    } cases[] = {
        {"empty", "", true, 0, false, false},
        {"ascii longer than a word", "abcdefghijklmnopqrstuvwxyz\n", true, 0, false, false},
        {"every length of character", "a\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80", true, 0, false,
         false},
        {"nul in the middle of a word", std::string("abcdefg\0hijklmno", 16), true, 0, true, false},
        {"iso-2022-jp designation", "abcdefgh\x1b$B0!\x1b(Bxyz", true, 0, false, true},
        {"escape that designates nothing", "\x1b[31mred\x1b[0m", true, 0, false, false},
        {"overlong", "abcdefghij\xC0\x80", false, 10, false, false},
        {"overlong three bytes", "\xE0\x80\xAF", false, 0, false, false},
        {"surrogate", "ab\xED\xA0\x80", false, 2, false, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, 0, false, false},
        {"cut at the end", "abc\xE8\xA1", false, 3, false, false},
        {"lone continuation byte", "\x80", false, 0, false, false},
        {"nul after the first invalid byte", std::string("\xff abcdefghijk\0", 15), false, 0, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Scan scan = ScanUtf8(c.bytes);
        EXPECT_EQ(scan.valid, c.valid);
        // The offset has a meaning only for invalid text.
        if (!c.valid) {
            EXPECT_EQ(scan.invalidAt, c.invalidAt);
        }
        EXPECT_EQ(scan.hasNul, c.nul);
        EXPECT_EQ(scan.hasIso2022Escape, c.escape);
    }
}

// The vector scan must agree with the bytewise one on every short sequence,
// wherever it falls against the sixteen-byte blocks, and at the very end.
TEST(ScanUtf8, VectorAndBytewiseAgreeOnEverySequence) {
    auto agree = [](const std::string& bytes) {
        const Utf8Scan fast = ScanUtf8(bytes), slow = ScanUtf8Bytewise(bytes);
        // The vector scan answers only yes or no, and yes means valid text with neither a NUL nor
        // an ESC byte. An ESC that designates nothing, as in a colour code, is therefore not
        // plain, though hasIso2022Escape stays false for it.
        const bool plain = slow.valid && !slow.hasNul && bytes.find('\x1b') == std::string::npos;
        // Tries each level this machine has, not just the highest, which would leave the lower
        // ones untested.
        for (int level = 1; level <= VectorLevel(); ++level)
            if (PlainUtf8Vector(bytes, level) != plain)
                return false;
        return fast.valid == slow.valid && fast.hasNul == slow.hasNul &&
               fast.hasIso2022Escape == slow.hasIso2022Escape &&
               (fast.valid || fast.invalidAt == slow.invalidAt);
    };
    if (VectorLevel() == 0)
        GTEST_SKIP() << "no vector scan on this machine";
    std::size_t checked = 0;
    // 13 to 15 and 29 to 31 lay a sequence across the block borders at 16 and 32. At 15 the first
    // byte ends one block and the second begins the next; at 13 only a fourth byte crosses. 0 puts
    // it at the very start.
    for (std::size_t at : {0u, 13u, 14u, 15u, 29u, 30u, 31u}) {
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                // Three full blocks, with plain ASCII around the pair.
                std::string bytes(48, 'x');
                bytes[at] = static_cast<char>(a);
                bytes[at + 1] = static_cast<char>(b);
                ASSERT_TRUE(agree(bytes)) << at << " " << a << " " << b;
                // Cut right after the pair, so that a lead byte in second place has nothing behind
                // it.
                ASSERT_TRUE(agree(bytes.substr(0, at + 2))) << at << " " << a << " " << b;
                ++checked;
            }
        // Longer sequences are tried from the lead bytes on. 70 to CF spans the continuation bytes
        // 80 to BF with sixteen values on either side, and so the narrower limits after E0, ED, F0
        // and F4. The fourth byte is an ASCII letter, the first or last continuation byte, or a
        // new lead.
        for (int a = 0xC0; a < 256; ++a)
            for (int b = 0x70; b < 0xD0; ++b)
                for (int c = 0x70; c < 0xD0; ++c)
                    for (int d : {0x41, 0x80, 0xBF, 0xC3}) {
                        // Two bytes more than three blocks, so the scan also has a remainder to
                        // deal with.
                        std::string bytes(50, 'x');
                        bytes[at] = static_cast<char>(a);
                        bytes[at + 1] = static_cast<char>(b);
                        bytes[at + 2] = static_cast<char>(c);
                        bytes[at + 3] = static_cast<char>(d);
                        ASSERT_TRUE(agree(bytes)) << at << " " << a << " " << b << " " << c;
                        // Ends after the third byte, where a three-byte character is complete and
                        // a four-byte one is cut short.
                        ASSERT_TRUE(agree(bytes.substr(0, at + 3)));
                        ++checked;
                    }
    }
    // Long valid text with a fault planted at each place in turn.
    const std::string text = "表示 café 😀 naïve ソフト\n";
    std::string long_;
    while (long_.size() < 200)
        long_ += text;
    // The text must be valid to begin with, or the comparisons below would not be about the
    // planted byte.
    ASSERT_TRUE(ScanUtf8(long_).valid);
    for (std::size_t i = 0; i < long_.size(); ++i)
        for (char fault : {'\x80', '\xC3', '\xFF', '\0', '\x1b'}) {
            std::string bytes = long_;
            // One byte is replaced, not inserted, so the rest keeps its place. NUL and ESC put
            // over an ASCII byte leave the text valid but no longer plain.
            bytes[i] = fault;
            ASSERT_TRUE(agree(bytes)) << i << " " << static_cast<int>(fault);
        }
    EXPECT_GT(checked, 0u);
}

TEST(EncodingSetting, UnknownValuesMeanAuto) {
    // An accepted name keeps the spelling it was given, as "euc-jp" does, and "Auto" shows that
    // the keyword is matched by case. The suffixes //IGNORE and //TRANSLIT are refused because
    // they let iconv drop or replace characters instead of reporting them.
    struct Case {
        std::string given, normal;
    } cases[] = {
        {"auto", "auto"},
        {"bytes", "bytes"},
        {"Shift_JIS", "Shift_JIS"},
        {"euc-jp", "euc-jp"},
        {"UTF-16LE", "UTF-16LE"},
        {"KOI8-R", "KOI8-R"},
        {"", "auto"},
        {"Auto", "auto"},
        {"no-such-code", "auto"},
        {"CP932//IGNORE", "auto"},
        {"UTF-8//TRANSLIT", "auto"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeEncodingSetting(c.given), c.normal) << c.given;
    // A choice that was not itself a valid setting would turn into "auto" when normalised.
    for (const EncodingRow& choice : kEncodingChoices)
        EXPECT_TRUE(IsEncodingSetting(std::string(choice.value))) << choice.value;
}

TEST(EncodingSetting, ShiftJisIsCp932AndEucJpFallsBackToItsMicrosoftForm) {
    for (const char* name : {"Shift_JIS", "shift-jis", "SJIS", "MS932", "Windows-31J", "CP932"})
        EXPECT_EQ(CharsetsForName(name), std::vector<std::string>{"CP932"}) << name;
    // The order is part of what is checked: plain EUC-JP comes first and the wider form second.
    EXPECT_EQ(CharsetsForName("EUC-JP"), (std::vector<std::string>{"EUC-JP", "EUC-JP-MS"}));
    // The empty name stands for UTF-8, as it does in FileEncoding.
    EXPECT_EQ(CharsetsForName("UTF-8"), std::vector<std::string>{""});
    EXPECT_EQ(CharsetsForName("KOI8-R"), std::vector<std::string>{"KOI8-R"});
    // Starts as true, so the first call passes only if it clears the flag. The expected values
    // then change back and forth, which shows that calls set it both ways. CP1252 and ISO-8859-7
    // count as weak: single-byte charsets give a meaning to nearly any byte.
    bool weak = true;
    EXPECT_EQ(CharsetsForDetected("SHIFT_JIS", &weak), std::vector<std::string>{"CP932"});
    EXPECT_FALSE(weak);
    EXPECT_EQ(CharsetsForDetected("WINDOWS-1252", &weak), std::vector<std::string>{"CP1252"});
    EXPECT_TRUE(weak);
    EXPECT_EQ(CharsetsForDetected("ISO-8859-7", &weak), std::vector<std::string>{"ISO-8859-7"});
    EXPECT_TRUE(weak);
    EXPECT_EQ(CharsetsForDetected("UTF-16", &weak), std::vector<std::string>{"UTF-16"});
    EXPECT_FALSE(weak);
    // When nothing was detected there is no charset to try; the flag is not checked in this case.
    EXPECT_TRUE(CharsetsForDetected("", &weak).empty());
}

TEST(EncodingSetting, LoadedStateNormalisesTheSavedValue) {
    struct Case {
        // The last case has no Encoding key at all and must end up the same as an unknown value.
        std::string ini, encoding;
    } cases[] = {
        {"[INI]\nEncoding=Shift_JIS\n", "Shift_JIS"},
        {"[INI]\nEncoding=bytes\n", "bytes"},
        {"[INI]\nEncoding=Klingon\n", "auto"},
        {"[INI]\nEdit1=/tmp\n", "auto"},
    };
    for (const Case& c : cases) {
        // A fresh directory and a fresh state for each case, so that no value is left over from
        // the one before. LoadState is given the directory with its closing slash, not the path of
        // the file.
        test::TempDir dir;
        test::WriteBytes(dir / "IniFile.ini", c.ini);
        PersistedState state;
        LoadState(dir.path() + "/", state);
        EXPECT_EQ(state.encoding, c.encoding) << c.ini;
    }
}

TEST(IconvConverter, OutputGrowsPastAnyFirstGuess) {
    // 1048576 letters of one byte become 4194304 bytes in UTF-32, the largest growth ASCII can
    // have here, so a buffer sized after the input has to be enlarged on the way.
    const std::string ascii(1 << 20, 'a');
    IconvConverter wide("UTF-32LE", "UTF-8");
    const std::string out = wide.Convert(ascii);
    ASSERT_EQ(out.size(), ascii.size() * 4);
    // The length is given because the little-endian "a" ends in three NULs. Looking at the last
    // four bytes shows that the end was written after the growth.
    EXPECT_EQ(out.substr(out.size() - 4), std::string("a\0\0\0", 4));
    // Stateful output: the shift back to ASCII at the end is written too.
    IconvConverter jis("ISO-2022-JP", "UTF-8");
    // ESC $ B selects the two-byte set, "I=" is the character and ESC ( B goes back to ASCII.
    // Without the last three bytes, text added behind would be read as Japanese.
    EXPECT_EQ(jis.Convert("表"), "\x1b$BI=\x1b(B");
}

TEST(IconvConverter, ErrorsSayWhereConversionStopped) {
    IconvConverter reader("UTF-8", "CP932");
    // 80 begins no character in CP932, while 83 below is a lead byte whose second byte is missing.
    // Both offsets point at the offending byte itself, counted from 0, and only the cause in
    // brackets tells the two apart.
    EXPECT_THROW_MSG(reader.Convert("ab\x80"), EConversionError,
                     "CP932 から UTF-8 への変換がバイト 2 で止まりました (変換できないバイト列)");
    EXPECT_THROW_MSG(reader.Convert("abc\x83"), EConversionError,
                     "CP932 から UTF-8 への変換がバイト 3 で止まりました (途中で終わるバイト列)");
    IconvConverter writer("CP932", "UTF-8");
    // ≒ from the NEC row is written back as its JIS X 0208 twin.
    EXPECT_THROW_MSG(writer.ExpectConversion("ab≒", "ab\x87\x90"), EConversionError,
                     "UTF-8 から CP932 への変換がバイト 2 で止まりました "
                     "(元のバイト列に戻らない文字)");
    // The same text against the bytes iconv does write, so the refusal above comes from the bytes
    // and not from the character.
    EXPECT_NO_THROW(writer.ExpectConversion("ab≒", "ab\x81\xe0"));
    // The offset counts from the start of the text however far in the difference lies, also when
    // the comparison is made in portions.
    EXPECT_THROW_MSG(
        writer.ExpectConversion(std::string(70000, 'a') + "≒b", std::string(70000, 'a') + "\x87\x90"
                                                                                          "b"),
        EConversionError,
        "UTF-8 から CP932 への変換がバイト 70000 で止まりました "
        "(元のバイト列に戻らない文字)");
    // A difference in length alone is refused both ways, whether bytes are missing from the
    // written form or left over.
    EXPECT_THROW(writer.ExpectConversion("ab", "abc"), EConversionError);
    EXPECT_THROW(writer.ExpectConversion("abc", "ab"), EConversionError);
}

// Handles points up to U+FFFF only; the callers stop there and leave out the surrogates. U+00A5
// gives C0 | 2 and 80 | 25, that is C2 A5, and U+8868 gives E8 A1 A8.
std::string Utf8Of(char32_t point) {
    if (point < 0x80)
        return std::string(1, static_cast<char>(point));
    if (point < 0x800)
        return {static_cast<char>(0xC0 | (point >> 6)), static_cast<char>(0x80 | (point & 0x3F))};
    return {static_cast<char>(0xE0 | (point >> 12)),
            static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
            static_cast<char>(0x80 | (point & 0x3F))};
}

// A file read through iconv as the text codec reads it without tables: the
// text, or the cause and offset of the refusal.
struct Reading {
    // A reading is either a text or a refusal. The fields of the other kind keep their defaults,
    // and the comparison of all four fields relies on that.
    bool ok = false;
    std::string text;
    EConversionError::Cause cause{};
    std::size_t offset = 0;
    bool operator==(const Reading&) const = default;
};

// Lets a failed comparison print the text or the cause and offset instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Reading& r) {
    return out << (r.ok ? "text " + r.text
                        : "cause " + std::to_string(static_cast<int>(r.cause)) + " at " +
                              std::to_string(r.offset));
}

// Turns the exception into a value, so that two ways of converting can be compared with ==. Other
// exceptions are not caught and fail the test.
template <typename Convert> Reading ReadingOf(Convert&& convert) {
    Reading reading;
    try {
        reading.text = convert();
        // Set only after the conversion has returned; a throw leaves `ok` false and the text
        // empty.
        reading.ok = true;
    } catch (const EConversionError& error) {
        reading.cause = error.cause();
        reading.offset = error.offset();
    }
    return reading;
}

// UTF-8 text written in `charset` by iconv, as the run would write it: only
// when reading it back gives the text again.
Reading IconvWriting(IconvConverter& writer, IconvConverter& reader, const std::string& charset,
                     const std::string& utf8) {
    return ReadingOf([&] {
        std::string bytes = writer.Convert(utf8);
        // iconv may write a character as bytes that read back as another one. Such a loss is
        // turned into a refusal; its offset and cause are only filled in, since the callers
        // compare `ok` and the text.
        if (reader.Convert(bytes) != utf8)
            throw EConversionError("UTF-8", charset, 0, EConversionError::Cause::Invalid);
        return bytes;
    });
}

// The same text written by the table.
Reading TableWriting(const DoubleByteTable& table, const std::string& utf8) {
    return ReadingOf([&] {
        // EncodeInPlace overwrites its argument, so it is given a copy.
        std::string text = utf8;
        table.EncodeInPlace(text);
        return text;
    });
}

struct TableCase {
    std::string charset;
    // A function and not the table itself, so that the table is fetched when a test runs and not
    // while the globals are being set up. The tests check the result for null.
    const DoubleByteTable* (*table)();
    std::vector<int> threeByteLeads; // the bytes that begin sequences of three
    // A lower bound used twice: for the sequences that read and write back exactly, and for the
    // characters the random texts are drawn from.
    std::size_t minExact;
};

const TableCase kTableCases[] = {
    {"CP932", &DoubleByteTable::Cp932, {}, 9000},
    {"EUC-JP", &DoubleByteTable::EucJp, {0x8F}, 12000},
};

// The tables are iconv's, sequence by sequence, except that what iconv
// would not write back as it read is refused; each sequence is accepted or
// refused as iconv does it, for the same cause.
TEST(DoubleByteTable, AgreesWithIconvOnEverySequenceAndCharacter) {
    for (const TableCase& c : kTableCases) {
        SCOPED_TRACE(c.charset);
        const DoubleByteTable* table = c.table();
        ASSERT_NE(table, nullptr);
        IconvConverter reader("UTF-8", c.charset);
        IconvConverter writer(c.charset, "UTF-8");
        std::size_t exact = 0, refused = 0;
        // The expected side reads with iconv and then checks that writing gives the same bytes;
        // the table has to do both in one call. Comparing whole readings covers text, cause and
        // offset.
        auto check = [&](const std::string& bytes) {
            const Reading expected = ReadingOf([&] {
                std::string utf8 = reader.Convert(bytes);
                writer.ExpectConversion(utf8, bytes);
                return utf8;
            });
            const Reading got = ReadingOf([&] { return table->DecodeExactly(bytes); });
            (expected.ok ? exact : refused)++;
            return got == expected;
        };
        // A trail of -1 stands for the lead byte alone, so single bytes are covered too: 256 * 257
        // = 65792 sequences before those of three bytes.
        for (int lead = 0; lead < 256; ++lead)
            for (int trail = -1; trail < 256; ++trail) {
                std::string bytes(1, static_cast<char>(lead));
                if (trail >= 0)
                    bytes += static_cast<char>(trail);
                ASSERT_TRUE(check(bytes)) << lead << " " << trail;
                const bool three =
                    std::ranges::find(c.threeByteLeads, lead) != c.threeByteLeads.end();
                // For EUC-JP the lead 8F adds 256 * 256 = 65536 sequences; CP932 has no such lead.
                if (trail >= 0 && three) {
                    for (int third = 0; third < 256; ++third) {
                        ASSERT_TRUE(check(bytes + static_cast<char>(third)))
                            << lead << " " << trail << " " << third;
                    }
                }
                // A pair that iconv reads on past is one of the leads above.
                if (trail >= 0 && !three) {
                    const Reading pair = ReadingOf([&] { return reader.Convert(bytes); });
                    // Offset 0 is what matters: there iconv wants a third byte for the pair as a
                    // whole, so threeByteLeads would lack an entry. A letter followed by a lone
                    // lead byte is incomplete too, but at offset 1.
                    ASSERT_FALSE(!pair.ok && pair.cause == EConversionError::Cause::Incomplete &&
                                 pair.offset == 0)
                        << lead << " " << trail;
                }
            }
        // Agreement alone would also hold if both sides refused everything, so there must be many
        // exact sequences and at least one refusal.
        EXPECT_GT(exact, c.minExact);
        EXPECT_GT(refused, 0u);

        // Now the writing direction, for U+0000 to U+FFFF without the surrogates, which have no
        // UTF-8 form.
        for (char32_t point = 0; point < 0x10000; ++point) {
            if (point >= 0xD800 && point < 0xE000)
                continue;
            const std::string utf8 = Utf8Of(point);
            const Reading expected = IconvWriting(writer, reader, c.charset, utf8);
            const Reading got = TableWriting(*table, utf8);
            // Cause and offset are left out because IconvWriting fills in its own when the round
            // trip fails.
            ASSERT_EQ(got.ok, expected.ok) << std::hex << static_cast<unsigned>(point);
            if (expected.ok) {
                ASSERT_EQ(got.text, expected.text) << std::hex << static_cast<unsigned>(point);
            }
        }
    }
}

// Sequence by sequence agreement holds for whole texts too: the text codec
// reads a file with the tables in one pass, where through iconv it reads it
// and then writes it back to compare, and both must accept the same files
// and stop at the same byte. Texts of random characters, some with a byte
// spoilt, and their UTF-8 forms written back, some with a character that has
// no form.
TEST(DoubleByteTable, ReadsAndWritesWholeTextsAsIconvDoes) {
    // A fixed seed, so that a failing round comes back with the same text in the next run.
    std::mt19937 random(7);
    for (const TableCase& c : kTableCases) {
        SCOPED_TRACE(c.charset);
        const DoubleByteTable* table = c.table();
        ASSERT_NE(table, nullptr);
        IconvConverter reader("UTF-8", c.charset);
        IconvConverter writer(c.charset, "UTF-8");
        // The characters of the charset, JIS X 0212's Latin letters (two
        // bytes of UTF-8, three of EUC-JP) among them.
        std::vector<std::string> characters;
        for (char32_t point = 0x20; point < 0x10000; ++point) {
            if (point >= 0xD800 && point < 0xE000)
                continue;
            try {
                const std::string utf8 = Utf8Of(point);
                // Only characters that survive the round trip are kept, so a text made from them
                // is refused only for what is done to it afterwards. Those without a form throw
                // and are passed over.
                if (reader.Convert(writer.Convert(utf8)) == utf8)
                    characters.push_back(utf8);
            } catch (const EConversionError&) {
            }
        }
        ASSERT_GT(characters.size(), c.minExact);
        for (int round = 0; round < 400; ++round) {
            SCOPED_TRACE(round);
            // 1 to 3000 characters, so neither the text nor its bytes can be empty when a place in
            // them is drawn below. In rounds 0, 1, 4, 5 and so on, seven characters in eight are
            // plain letters; the other rounds draw from the whole set.
            std::vector<std::string> chosen(1 + random() % 3000);
            // Half of the texts mostly ASCII, as most files are, in runs
            // long and short.
            for (std::string& character : chosen)
                character = round % 4 < 2 && random() % 8 != 0
                                ? std::string(1, static_cast<char>('a' + random() % 26))
                                : characters[random() % characters.size()];
            std::string utf8;
            for (const std::string& character : chosen)
                utf8 += character;
            std::string bytes = writer.Convert(utf8);
            // Odd rounds replace one byte, now and then by the same value. This has to come before
            // the cut below, which can leave no bytes to choose from.
            if (round % 2 == 1)
                bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
            // Every fifth round loses its end, often inside a character. Round 4 is only cut;
            // round 9 is spoilt and cut.
            if (round % 5 == 4)
                bytes.resize(random() % bytes.size());
            const Reading expected = ReadingOf([&] {
                std::string text = reader.Convert(bytes);
                writer.ExpectConversion(text, bytes);
                return text;
            });
            Reading got = ReadingOf([&] { return table->DecodeExactly(bytes); });
            // Detection tries readings without the exceptions, and must
            // accept and refuse as the run reads.
            const std::optional<std::string> tried = table->TryDecode(bytes);
            ASSERT_EQ(tried.has_value(), got.ok);
            if (tried) {
                ASSERT_EQ(*tried, got.text);
            }
            // Starts at the default and is compared only after a refusal, when TryConvert must
            // name the same cause that Convert throws.
            EConversionError::Cause cause{};
            const std::optional<std::string> converted = reader.TryConvert(bytes, &cause);
            const Reading conversion = ReadingOf([&] { return reader.Convert(bytes); });
            ASSERT_EQ(converted.has_value(), conversion.ok);
            if (converted) {
                ASSERT_EQ(*converted, conversion.text);
            } else {
                ASSERT_EQ(cause, conversion.cause);
            }
            // iconv's written form is compared in the UTF-8 text, the tables
            // say the byte of the file.
            if (!got.ok && got.cause == EConversionError::Cause::Mismatch)
                got.offset = reader.Convert(std::string_view(bytes).substr(0, got.offset)).size();
            ASSERT_EQ(got, expected);

            if (round % 3 == 2) {
                // Rounds 2, 5, 8 and so on get a character meant to have no form: the emoji,
                // beyond U+FFFF, in even rounds and the yen sign in odd ones.
                chosen.insert(chosen.begin() + static_cast<long>(random() % chosen.size()),
                              round % 2 ? "\xC2\xA5" : "😀");
                // Built again from the characters, because the insertion changed only the list.
                utf8.clear();
                for (const std::string& character : chosen)
                    utf8 += character;
            }
            // Writes the unspoilt text: the changes to `bytes` above did not touch `utf8`.
            const Reading written = IconvWriting(writer, reader, c.charset, utf8);
            const Reading encoded = TableWriting(*table, utf8);
            ASSERT_EQ(encoded.ok, written.ok);
            if (written.ok) {
                ASSERT_EQ(encoded.text, written.text);
            }
        }
    }
}

TEST(DoubleByteTable, ErrorsSayWhereAndWhy) {
    const DoubleByteTable* table = DoubleByteTable::Cp932();
    ASSERT_NE(table, nullptr);
    // The table must use the same words, offsets and causes as IconvConverter does for these
    // bytes, so that a message does not depend on which of the two read the file.
    EXPECT_THROW_MSG(table->DecodeExactly("ab\x80"), EConversionError,
                     "CP932 から UTF-8 への変換がバイト 2 で止まりました (変換できないバイト列)");
    EXPECT_THROW_MSG(table->DecodeExactly("abc\x83"), EConversionError,
                     "CP932 から UTF-8 への変換がバイト 3 で止まりました (途中で終わるバイト列)");
    // Reading fails here because of the way back, so the message names the direction of writing.
    // The offset is that of the byte in the file, 1 after the "a".
    EXPECT_THROW_MSG(table->DecodeExactly("a\x87\x90"), EConversionError,
                     "UTF-8 から CP932 への変換がバイト 1 で止まりました "
                     "(元のバイト列に戻らない文字)");
    // A variable, because EncodeInPlace changes its argument. Here the character itself has no
    // form in the table.
    std::string yen = "a\xC2\xA5";
    EXPECT_THROW_MSG(table->EncodeInPlace(yen), EConversionError,
                     "UTF-8 から CP932 への変換がバイト 1 で止まりました (変換できないバイト列)");

    const DoubleByteTable* euc = DoubleByteTable::EucJp();
    ASSERT_NE(euc, nullptr);
    // Mixes the lengths: one byte for "a", three from 8F for the breve and two from 8E for the
    // half-width kana.
    EXPECT_EQ(euc->DecodeExactly("a\x8F\xA2\xAF\x8E\xB1"), "a˘ｱ");
    // The offset is that of the lead 8F, not of the place where the third byte is missing. The
    // next check has all three bytes but no character for them, so the cause changes while the
    // offset stays.
    EXPECT_THROW_MSG(euc->DecodeExactly("ab\x8F\xA2"), EConversionError,
                     "EUC-JP から UTF-8 への変換がバイト 2 で止まりました (途中で終わるバイト列)");
    EXPECT_THROW_MSG(euc->DecodeExactly("ab\x8F\xA1\xA1"), EConversionError,
                     "EUC-JP から UTF-8 への変換がバイト 2 で止まりました (変換できないバイト列)");
    // 8E needs one more byte, so alone at the end it is incomplete and not invalid.
    EXPECT_THROW_MSG(euc->DecodeExactly("ab\x8E"), EConversionError,
                     "EUC-JP から UTF-8 への変換がバイト 2 で止まりました (途中で終わるバイト列)");
}

} // namespace
} // namespace quillswap
