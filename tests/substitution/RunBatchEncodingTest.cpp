// The batch run reads every file in its own encoding and writes it back to
// the byte; what it cannot read as text it leaves alone and reports.
#include "substitution/RunBatch.h"

#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"
#include "encoding/TextCodec.h"
#include "regex/BRegExp.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

using test::Encoded;
using test::Exists;
using test::kJapaneseLines;
using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

// The search goes on behind the inserted text, which may itself contain the sought one: turning \n
// into \r\n, a\nb becomes a\r\nb and the next search starts at 3. Searching the insertion again
// would never end. The sought text must not be empty, since it would be found at each position and
// the loop would not finish.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to), at += to.size();
    return text;
}

// 表 stays and 示 changes, so in Shift_JIS 8E A6 becomes 8C BB while the 95 5C of 表 must survive.
const RuleSet kHyouji = Rules({{"表示", "表現"}});
// The brackets show how far each match reaches, so a character that was split or left out would be
// visible.
const RuleSet kNonSpace = Rules({{"\\S+", "[$&]"}});

// アイウ 表示 ソフト 能力 in Shift_JIS: the second bytes of ア, イ, ウ are the
// ASCII letters A, C, E; those of 表, ソ and 能 are 0x5C, a backslash.
const std::string kSjisTrap = "\x83\x41\x83\x43\x83\x45 \x95\x5c\x8e\xa6 "
                              "\x83\x5c\x83\x74\x83\x67 \x94\x5c\x97\xcd\r\n";
// ①, ㈱ and Ⅹ (NEC special characters), ⅰ and 髙 (IBM extensions), ～.
const std::string kSjisExtensions = "\x87\x40\x87\x8a\x87\x5d\xfa\x40\xfb\xfc\x81\x60\r\n";
// kSjisExtensions begins with the two bytes of ①. The expected texts put this in their place and
// append the rest with substr(2).
const std::string kCircledTwo = "\x87\x41"; // ② in Shift_JIS
// Each character exists in ISO-8859-1. The accented ones are single bytes above 0x7F, which
// Shift_JIS uses for lead bytes and half-width kana.
const std::string kLatin = "café naïve Straße\n"
                           "Le garçon a mangé une crème brûlée.\n"
                           "Über die Brücke gehen wir heute.\n";
// €, the dash and the curly quotes are in Windows-1252 but not in ISO-8859-1.
const std::string kWindowsLatin = "café naïve Straße\n"
                                  "The price: 5€ – “cheap”.\n"
                                  "Le garçon a mangé une crème brûlée.\n";

// One run over one file. Input and expected are raw bytes in the file's encoding, while the rules
// are written in UTF-8. The setting is auto, bytes or the name of an encoding.
struct Case {
    std::string name;
    std::string setting;
    std::string input;
    RuleSet rules;
    std::string expected; // the file afterwards
    std::string skipped;  // the reason reported, or "" when the file is rewritten
};

// Where the expected bytes are not written out, the change is made on the UTF-8 text and the
// outcome is encoded, so nothing is searched for inside encoded bytes. In the rows that skip a
// file, expected repeats the input.
std::vector<Case> Cases() {
    const std::string sjisLines = Encoded(kJapaneseLines, "CP932");
    const std::string shownLines = Replaced(kJapaneseLines, "表示", "表現");
    // Added to input and expectation alike: the rule does not touch these characters, but they
    // must survive the round trip, the three-byte codes of JIS X 0212 included.
    const std::string eucExtra = "丂と丄 (JIS X 0212)、ｶﾀｶﾅ\n";
    // A BOM stays in the file but is hidden from the rules, so ^表示 matches right behind it.
    // Without (?m) the ^ stands for the start of the text alone, and the 表示 on the second line
    // stays.
    const std::string utf8Bom = "\xEF\xBB\xBF";
    // Strings that hold a NUL are built with a length, since a plain literal would end there.
    // Offsets in the messages count from the start of the file: two bytes of BOM and four of 表示
    // put the stray NUL at byte 6. The bytes of ﾊｲ, CA B2, are also one valid UTF-8 character, so
    // a named Shift_JIS does not read that file. Under bytes the rules do match inside characters,
    // and the 41 in 83 41 becomes 5A.
    return {
        {"utf8", "auto", kJapaneseLines, kHyouji, shownLines, ""},
        {"utf8 with BOM, ^ at the first character", "auto", utf8Bom + "表示です\n表示\n",
         Rules({{"^表示", "表現"}}), utf8Bom + "表現です\n表示\n", ""},
        {"utf16le with BOM", "auto", "\xFF\xFE" + Encoded("表示 A\r\nB\n", "UTF-16LE"),
         Rules({{"^表示", "表現"}, {"A", "Z"}}), "\xFF\xFE" + Encoded("表現 Z\r\nB\n", "UTF-16LE"),
         ""},
        {"utf16be with BOM", "auto", "\xFE\xFF" + Encoded("表示 A\r\nB\n", "UTF-16BE"),
         Rules({{"^表示", "表現"}, {"A", "Z"}}), "\xFE\xFF" + Encoded("表現 Z\r\nB\n", "UTF-16BE"),
         ""},
        {"shift_jis second bytes are not ASCII", "auto", kSjisTrap,
         Rules({{"A", "Z"}, {"\\\\", "/"}, {"表示", "表現"}}),
         "\x83\x41\x83\x43\x83\x45 \x95\x5c\x8c\xbb \x83\x5c\x83\x74\x83\x67 \x94\x5c\x97\xcd\r\n",
         ""},
        {"shift_jis is CP932 with NEC and IBM extensions", "auto", sjisLines + kSjisExtensions,
         Rules({{"表示", "表現"}, {"①", "②"}}),
         Encoded(shownLines, "CP932") + kCircledTwo + kSjisExtensions.substr(2), ""},
        {"euc-jp with JIS X 0212 and half-width kana", "auto",
         Encoded(kJapaneseLines + eucExtra, "EUC-JP"), kHyouji,
         Encoded(shownLines + eucExtra, "EUC-JP"), ""},
        {"euc-jp with NEC special characters", "auto",
         Encoded(kJapaneseLines + "①と㈱\n", "EUC-JP-MS"), Rules({{"①", "②"}}),
         Encoded(kJapaneseLines + "②と㈱\n", "EUC-JP-MS"), ""},
        {"iso-2022-jp", "auto", Encoded(kJapaneseLines, "ISO-2022-JP"), kHyouji,
         Encoded(shownLines, "ISO-2022-JP"), ""},
        {"latin-1 is not shift_jis", "auto", Encoded(kLatin, "ISO-8859-1"),
         Rules({{"naïve", "naive"}, {"ß", "ss"}}),
         Encoded(Replaced(Replaced(kLatin, "naïve", "naive"), "ß", "ss"), "ISO-8859-1"), ""},
        {"windows-1252 is not shift_jis", "auto", Encoded(kWindowsLatin, "CP1252"),
         Rules({{"€", " EUR"}, {"[“”]", "\""}}),
         Encoded(Replaced(Replaced(Replaced(kWindowsLatin, "€", " EUR"), "“", "\""), "”", "\""),
                 "CP1252"),
         ""},
        {"no match leaves shift_jis byte-identical", "auto", sjisLines + kSjisExtensions,
         Rules({{"存在しない", "x"}, {"(表示)", "$1"}}), sjisLines + kSjisExtensions, ""},
        {"no match leaves iso-2022-jp byte-identical", "auto",
         Encoded(kJapaneseLines, "ISO-2022-JP"), Rules({{"[A-Z]", "x"}}),
         Encoded(kJapaneseLines, "ISO-2022-JP"), ""},
        {"a NUL byte makes a binary file", "auto", std::string("A\0B 表示\n", 10), kHyouji,
         std::string("A\0B 表示\n", 10), kBinaryFileReason},
        {"short shift_jis of NEC and IBM characters", "auto", kSjisExtensions, Rules({{"①", "②"}}),
         kCircledTwo + kSjisExtensions.substr(2), ""},
        {"short euc-jp that the detector takes for greek", "auto",
         Encoded("東京都\n2024/05/06\n", "EUC-JP"), Rules({{"東京", "京"}, {"/", "-"}}),
         Encoded("京都\n2024-05-06\n", "EUC-JP"), ""},
        {"short shift_jis that the detector cannot name", "auto",
         Encoded("価格：1,980円（税込）\r\n", "CP932"), Rules({{"1,980", "2,180"}}),
         Encoded("価格：2,180円（税込）\r\n", "CP932"), ""},
        {"short half-width katakana in euc-jp", "auto", Encoded("ﾃｽﾄﾃﾞｰﾀ\n", "EUC-JP"),
         Rules({{"ﾃﾞｰﾀ", "ｹｰｽ"}}), Encoded("ﾃｽﾄｹｰｽ\n", "EUC-JP"), ""},
        {"short euc-jp that is half-width katakana in shift_jis as well", "auto",
         Encoded("山田太郎\n", "EUC-JP"), Rules({{".", "x"}}), Encoded("山田太郎\n", "EUC-JP"),
         "Shift_JIS とも EUC-JP とも読めます"},
        {"shift_jis that would not be written back the same", "auto", sjisLines + "\x87\x90\r\n",
         kHyouji, sjisLines + "\x87\x90\r\n", "UTF-8 でも Shift_JIS でも EUC-JP でも読めません"},
        {"named Shift_JIS reads what auto cannot tell", "Shift_JIS", kSjisExtensions,
         Rules({{"①", "②"}}), kCircledTwo + kSjisExtensions.substr(2), ""},
        {"named UTF-8 on shift_jis", "UTF-8", sjisLines, kHyouji, sjisLines,
         "UTF-8 として読めません (バイト 0)"},
        {"named EUC-JP on shift_jis", "EUC-JP", sjisLines, kHyouji, sjisLines,
         "EUC-JP として読めません (バイト 1)"},
        {"named Shift_JIS on utf8", "Shift_JIS", "東京都\n", Rules({{".", "x"}}), "東京都\n",
         "UTF-8 のファイルです"},
        {"named EUC-JP on utf8", "EUC-JP", kJapaneseLines, kHyouji, kJapaneseLines,
         "UTF-8 のファイルです"},
        {"named windows-1252 on utf8", "WINDOWS-1252", "café\n", Rules({{"é", "e"}}), "café\n",
         "UTF-8 のファイルです"},
        {"utf8 that is also a Shift_JIS text is named as such", "Shift_JIS",
         Encoded("ﾊｲ\r\n", "CP932"), Rules({{".", "x"}}), Encoded("ﾊｲ\r\n", "CP932"),
         "UTF-8 のファイルです (Shift_JIS としても読めます)"},
        {"named Shift_JIS on plain ASCII", "Shift_JIS", "A\tB\n", Rules({{"B", "b"}}), "A\tb\n",
         ""},
        {"named UTF-16LE without BOM, NUL bytes and all", "UTF-16LE",
         Encoded("表示 A\n", "UTF-16LE"), kHyouji, Encoded("表現 A\n", "UTF-16LE"), ""},
        {"a BOM decides even when what follows does not fit", "Shift_JIS",
         "\xFF\xFE" + Encoded("表示", "UTF-16LE") + std::string(1, '\0'), kHyouji,
         "\xFF\xFE" + Encoded("表示", "UTF-16LE") + std::string(1, '\0'),
         "UTF-16LE として読めません (バイト 6)"},
        {"named encoding still honours a BOM", "Shift_JIS", utf8Bom + "表示\n", kHyouji,
         utf8Bom + "表現\n", ""},
        {"any name iconv knows", "WINDOWS-1251", Encoded("Привет, мир\n", "CP1251"),
         Rules({{"мир", "свет"}}), Encoded("Привет, свет\n", "CP1251"), ""},
        {"bytes matches inside characters as before", "bytes", kSjisTrap,
         Rules({{"A", "Z"}, {"\\\\", "/"}, {"表示", "表現"}}),
         "\x83\x5a\x83\x43\x83\x45 \x95/\x8e\xa6 \x83/\x83\x74\x83\x67 \x94/\x97\xcd\r\n", ""},
        {"bytes keeps NUL and invalid UTF-8", "bytes", std::string("A\0\xff 表示\n", 11), kHyouji,
         std::string("A\0\xff 表現\n", 11), ""},
        {"\\S takes in Japanese in utf8", "auto", "東京 abc\n", kNonSpace, "[東京] [abc]\n", ""},
        {"\\S takes in Japanese in shift_jis", "Shift_JIS", Encoded("東京 abc\n", "CP932"),
         kNonSpace, Encoded("[東京] [abc]\n", "CP932"), ""},
        {"\\S takes in Japanese in euc-jp", "EUC-JP", Encoded("東京 abc\n", "EUC-JP"), kNonSpace,
         Encoded("[東京] [abc]\n", "EUC-JP"), ""},
        {"\\S takes in Japanese under bytes", "bytes", "東京 abc\n", kNonSpace, "[東京] [abc]\n",
         ""},
        {"\\S under bytes leaves out a byte that is not UTF-8", "bytes", "東京 abc\xff\n",
         kNonSpace, "[東京] [abc]\xff\n", ""},
        {"\\S under bytes after a rule made a byte that is not UTF-8", "bytes", "東京 abc\n",
         Rules({{"c", "\\xFF"}, {"\\S+", "[$&]"}}), "[東京] [ab]\xff\n", ""},
    };
}

TEST(RunBatchEncoding, EachFileIsReadAndWrittenBackInItsOwnEncoding) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new directory for each row, so that a backup from an earlier one cannot disturb the
        // checks below.
        test::TempDir dir;
        const std::string path = dir / "file.txt";
        WriteBytes(path, c.input);
        test::SkipRecorder reporter;
        RunOptions options{dir.path(), "*.txt", true, true, c.setting};

        RunBatch(options, c.rules, reporter);

        EXPECT_EQ(ReadBytes(path), c.expected);
        if (c.skipped.empty()) {
            // The count goes up for a file that was read, also when its bytes did not change, as
            // in the rows without a match.
            EXPECT_EQ(reporter.count, 1u);
            // What follows << is evaluated on failure alone, so front() is not called on an empty
            // list.
            EXPECT_TRUE(reporter.skipped.empty()) << reporter.skipped.front();
            // Only a file whose bytes change is rewritten and backed up.
            if (c.expected != c.input)
                EXPECT_EQ(ReadBytes(dir / "file.bku"), c.input);
            else
                EXPECT_FALSE(Exists(dir / "file.bku"));
        } else {
            EXPECT_EQ(reporter.count, 0u);
            EXPECT_EQ(reporter.skipped, std::vector<std::string>{path + ": " + c.skipped});
            EXPECT_FALSE(Exists(dir / "file.bku"));
            // Nothing may be left beside a skipped file, neither a backup nor a temporary one.
            EXPECT_EQ(test::ListAll(dir.path()), std::vector<std::string>{"file.txt"});
        }
    }
}

// One auto setting serves a UTF-8 file and an EUC-JP file, and each is written back in its own
// encoding although the file between them cannot be read as text.
TEST(RunBatchEncoding, SkippedFilesDoNotStopTheRun) {
    test::TempDir dir;
    WriteBytes(dir / "a.txt", "表示\n");
    // The length is needed: the data starts with a NUL, and without it the string would be empty.
    WriteBytes(dir / "b.txt", std::string("\0\x01\x02", 3));
    WriteBytes(dir / "c.txt", Encoded(kJapaneseLines, "EUC-JP"));
    test::SkipRecorder reporter;

    RunBatch(RunOptions{dir.path(), "*.txt", false, true, "auto"}, kHyouji, reporter);

    // These are a.txt and c.txt; the binary file is reported but not counted.
    EXPECT_EQ(reporter.count, 2u);
    EXPECT_EQ(reporter.skipped,
              std::vector<std::string>{dir / "b.txt: バイナリファイル (NUL を含む)"});
    EXPECT_EQ(ReadBytes(dir / "a.txt"), "表現\n");
    EXPECT_EQ(ReadBytes(dir / "c.txt"),
              Encoded(Replaced(kJapaneseLines, "表示", "表現"), "EUC-JP"));
}

// CP932 has no 😀, which matters once the replaced text is to be encoded. The error leaves RunBatch
// as an exception, unlike an unreadable file, which is skipped and reported.
TEST(RunBatchEncoding, UnencodableReplacementStopsTheRunAtThatFile) {
    test::TempDir dir;
    const std::string sjis = Encoded(kJapaneseLines, "CP932");
    WriteBytes(dir / "a.txt", sjis);
    WriteBytes(dir / "b.txt", sjis);
    test::SkipRecorder reporter;

    EXPECT_THROW_MSG(RunBatch(RunOptions{dir.path(), "*.txt", true, true, "auto"},
                              Rules({{"表示", "😀"}}), reporter),
                     EUnencodableCharacter,
                     "ファイル " + (dir / "a.txt") +
                         " の文字 U+1F600 (😀) は Shift_JIS (CP932) "
                         "で表せません");

    EXPECT_EQ(reporter.count, 0u);
    EXPECT_EQ(ReadBytes(dir / "a.txt"), sjis);
    EXPECT_EQ(ReadBytes(dir / "b.txt"), sjis);
    // The options are those under which a changed file gets a .bku beside it, so the listing shows
    // that a failed run leaves none. The outer parentheses keep the comma in the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(test::ListAll(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// iconv would write ¥ as 0x5C, which reads back as a backslash.
TEST(RunBatchEncoding, OneWayMappingsAreRefusedNotWritten) {
    // The message may name a charset differently from the name used to encode the input: CP932 is
    // told as Shift_JIS (CP932).
    struct Charset {
        const char* charset;
        const char* label;
    } cases[] = {{"CP932", "Shift_JIS (CP932)"}, {"EUC-JP", "EUC-JP"}};
    for (const Charset& c : cases) {
        SCOPED_TRACE(c.charset);
        test::TempDir dir;
        const std::string before = Encoded(kJapaneseLines, c.charset);
        WriteBytes(dir / "a.txt", before);
        test::SkipRecorder reporter;

        EXPECT_THROW_MSG(RunBatch(RunOptions{dir.path(), "*.txt", false, true, "auto"},
                                  Rules({{"表示", "¥"}}), reporter),
                         EUnencodableCharacter,
                         "ファイル " + (dir / "a.txt") + " の文字 U+00A5 (¥) は " + c.label +
                             " で表せません");
        EXPECT_EQ(ReadBytes(dir / "a.txt"), before);
    }
}

// \C takes a single byte, so 表\C removes the three bytes of 表 and the first of 示. Of 示, E7 A4 BA
// in UTF-8, A4 BA remains, which is no character. The message therefore names the byte 0xA4, where
// the tests above name a code point.
TEST(RunBatchEncoding, InvalidUtf8PutIntoAnEncodedFileIsNamedByItsByte) {
    test::TempDir dir;
    WriteBytes(dir / "a.txt", Encoded(kJapaneseLines, "EUC-JP"));
    test::SkipRecorder reporter;

    EXPECT_THROW_MSG(RunBatch(RunOptions{dir.path(), "*.txt", false, true, "auto"},
                              Rules({{"表\\C", ""}}), reporter),
                     EUnencodableCharacter,
                     "ファイル " + (dir / "a.txt") +
                         " のバイト 0xA4 (UTF-8 の文字ではありません) は EUC-JP で表せません");
    EXPECT_EQ(ReadBytes(dir / "a.txt"), Encoded(kJapaneseLines, "EUC-JP"));
}

// \xHH and octal codes name characters of the text the rules see, which is
// then written in the file's encoding; on raw bytes they stay bytes.
TEST(RunBatchEncoding, CharacterCodesInAReplacementAreWrittenInTheFilesEncoding) {
    // Hex D7 is ×, and octal 260, which is hex B0, is °. In decoded text they stand for U+00D7 and
    // U+00B0 and are encoded with the rest, two bytes each in UTF-8. Under bytes they are written
    // as the single bytes D7 and B0.
    const RuleSet rules = Rules({{"(\\d)x(\\d)", "$1\\xd7$2"}, {"deg", "\\260"}});
    const std::string utf8Bom = "\xEF\xBB\xBF";
    struct Row {
        const char* name;
        std::string setting;
        std::string input;
        // Two of the literals are split before the 4 because a C++ hex escape takes all the hex
        // digits that follow: \x7e4 would be read as one escape.
        std::string expected;
    } rows[] = {
        {"utf-8", "auto", "3x4 deg\n", "3×4 °\n"},
        {"utf-8 with BOM", "auto", utf8Bom + "3x4 deg\n", utf8Bom + "3×4 °\n"},
        {"utf-16le", "auto", "\xFF\xFE" + Encoded("3x4 deg\n", "UTF-16LE"),
         "\xFF\xFE" + Encoded("3×4 °\n", "UTF-16LE")},
        {"shift_jis", "Shift_JIS", "3x4 deg\r\n",
         "3\x81\x7e"
         "4 \x81\x8b\r\n"},
        {"bytes", "bytes", "3x4 deg\n",
         "3\xd7"
         "4 \xb0\n"},
    };
    for (const Row& c : rows) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        WriteBytes(dir / "a.txt", c.input);
        test::SkipRecorder reporter;

        RunBatch(RunOptions{dir.path(), "*.txt", false, true, c.setting}, rules, reporter);

        EXPECT_EQ(reporter.count, 1u);
        EXPECT_EQ(ReadBytes(dir / "a.txt"), c.expected);
    }
}

// What a rule can still cut apart or make up is not written into a UTF-8
// file: the run stops there, as for a character another encoding lacks.
TEST(RunBatchEncoding, MalformedUtf8FromTheRulesStopsTheRunAtThatFile) {
    // é is C3 A9. The first rule deletes the C3 at the start; the second matches both bytes and
    // puts back the captured A9. Either way a lone A9 is left.
    struct Row {
        const char* name;
        SubstitutionRule rule;
        std::string message; // after "ファイル <path> の"
    } rows[] = {
        {"half a character", {"^\\C", ""}, "バイト 0xA9"},
        {"the other half", {"\\C(\\C)", "$1"}, "バイト 0xA9"},
    };
    for (const Row& c : rows) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        WriteBytes(dir / "a.txt", "é\n");
        WriteBytes(dir / "b.txt", "é\n");
        test::SkipRecorder reporter;

        EXPECT_THROW_MSG(RunBatch(RunOptions{dir.path(), "*.txt", false, true, "UTF-8"},
                                  Rules({c.rule}), reporter),
                         EUnencodableCharacter,
                         "ファイル " + (dir / "a.txt") + " の" + c.message +
                             " (UTF-8 の文字ではありません) は UTF-8 で表せません");
        // The run ends at a.txt, so nothing is counted, and b.txt with the same text is left as it
        // was.
        EXPECT_EQ(reporter.count, 0u);
        EXPECT_EQ(ReadBytes(dir / "a.txt"), "é\n");
        EXPECT_EQ(ReadBytes(dir / "b.txt"), "é\n");
    }
}

// A code that no character has is the rule's mistake: the run refuses the
// rule before it touches any file, in every encoding, as it refuses a
// pattern that does not compile.
TEST(RunBatchEncoding, ACodeThatIsNoCharacterIsTheRulesError) {
    // Positions count characters here too: é takes two bytes but puts the bad code at 1.
    const struct {
        std::string replacement, message;
    } cases[] = {
        {"\\x{D800}", "ルール 1: 置換文字列の誤り (先頭から 0 文字の位置): "
                      "サロゲート (U+D800 から U+DFFF) は文字を表しません"},
        {"é\\x{110000}", "ルール 1: 置換文字列の誤り (先頭から 1 文字の位置): "
                         "文字コードが大きすぎます (U+10FFFF まで)"},
    };
    for (const auto& c : cases) {
        // The outcome must not depend on the encoding, so the same message is expected under each
        // setting, bytes included.
        for (const std::string setting : {"auto", "UTF-8", "EUC-JP", "bytes"}) {
            SCOPED_TRACE(c.replacement + " under " + setting);
            test::TempDir dir;
            // The file contains the e that the rule looks for, so it stays unchanged because the
            // rule is refused and not for want of a match.
            WriteBytes(dir / "a.txt", "e\n");
            test::SkipRecorder reporter;
            // The error is an EBRegExpError whose message names the rule and no file, while
            // EUnencodableCharacter names the file the run stopped at.
            EXPECT_THROW_MSG(RunBatch(RunOptions{dir.path(), "*.txt", false, true, setting},
                                      Rules({{"e", c.replacement}}), reporter),
                             EBRegExpError, c.message);
            EXPECT_EQ(reporter.count, 0u);
            EXPECT_EQ(ReadBytes(dir / "a.txt"), "e\n");
        }
    }
}

// A file's line breaks are told after it is decoded: in a file of CR LF
// lines, a line break typed in a rule is CR LF, and $ and . stop before the
// CR; a file of LF lines (or of both) works as it always has. A rule that
// converts the line breaks hands the next rule a file of the other kind.
TEST(RunBatchEncoding, RulesMeanTheLineBreaksOfEachFile) {
    // Expects bare LF. Replaced skips what it inserts, so the LF of a new CR LF is not expanded
    // again, but a CR LF in the input would become CR CR LF.
    const auto crlf = [](const std::string& text) { return Replaced(text, "\n", "\r\n"); };
    // The added lines supply the break between について and 大阪 that the first rule spans, and a です at
    // the end of the text for the other two.
    const std::string lines = kJapaneseLines + "東京都について\n大阪です\n";
    const std::string expected =
        Replaced(Replaced(lines, "について\n大阪", "について、\n大阪"), "です\n", "です。\n");
    // The third rule must find nothing. After the second one the text ends in 。 and a line break;
    // if . matched a CR, it would take 。 and CR before the final LF, and the CR would be lost from
    // the file.
    const RuleSet rules =
        Rules({{"について\n大阪", "について、\n大阪"}, {"(?m)す$", "す。"}, {"。.$", "。"}});
    // In a CR LF file (?m)$ holds before each CR LF and at the very end, which gives three marks
    // for two lines. A file with both kinds is treated as LF, so there the mark lands between CR
    // and LF. In the last two rows the first rule converts the breaks and the second goes by the
    // new kind: once \n has become \r\n, the mark goes before the CR.
    struct Row {
        const char* name;
        std::string setting;
        std::string input;
        RuleSet rules;
        std::string expected;
    } rows[] = {
        {"utf-8 with CR LF", "auto", crlf(lines), rules, crlf(expected)},
        {"shift_jis with CR LF", "auto", Encoded(crlf(lines), "CP932"), rules,
         Encoded(crlf(expected), "CP932")},
        {"utf-16le with CR LF", "auto", "\xFF\xFE" + Encoded(crlf(lines), "UTF-16LE"), rules,
         "\xFF\xFE" + Encoded(crlf(expected), "UTF-16LE")},
        {"bytes with CR LF", "bytes", crlf(lines), rules, crlf(expected)},
        {"utf-8 with LF", "auto", lines, rules, expected},
        {"shift_jis with LF", "auto", Encoded(lines, "CP932"), rules, Encoded(expected, "CP932")},
        {"(?m)$ in a CR LF file", "auto", "について\r\nです\r\n", Rules({{"(?m)$", "。"}}),
         "について。\r\nです。\r\n。"},
        {"(?m)$ in a file of both", "auto", "について\r\nです\n", Rules({{"(?m)$", "。"}}),
         "について\r。\nです。\n。"},
        {"converted to LF, then lines", "auto", "a\r\nb\r\n",
         Rules({{"\\r\\n", "\\n"}, {"(?m)^", "> "}}), "> a\n> b\n"},
        {"converted to CR LF, then ends of lines", "auto", "a\nb\n",
         Rules({{"\\n", "\\r\\n"}, {"(?m)$", "。"}}), "a。\r\nb。\r\n。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        WriteBytes(dir / "a.txt", row.input);
        test::SkipRecorder reporter;

        RunBatch(RunOptions{dir.path(), "*.txt", false, true, row.setting}, row.rules, reporter);

        EXPECT_TRUE(reporter.skipped.empty()) << reporter.skipped.front();
        EXPECT_EQ(ReadBytes(dir / "a.txt"), row.expected);
    }
}

// A conversion in a replacement makes characters as a literal does: one the
// file's encoding lacks stops the run there.
TEST(RunBatchEncoding, AConvertedCharacterTheEncodingLacksStopsTheRun) {
    test::TempDir dir;
    // ヴァイオリン gives both runs something to match: ヴ for the first and ァイ for the second.
    const std::string sjis = Encoded(kJapaneseLines + "ヴァイオリン\n", "CP932");
    WriteBytes(dir / "a.txt", sjis);
    test::SkipRecorder reporter;

    // $+{:hira} converts what comes after it, here the captured ヴ, to ゔ. CP932 has the katakana
    // but not this hiragana, so the message names a character that stands in neither the rule nor
    // the file.
    EXPECT_THROW_MSG(RunBatch(RunOptions{dir.path(), "*.txt", true, true, "auto"},
                              Rules({{"(ヴ)", "$+{:hira}$1"}}), reporter),
                     EUnencodableCharacter,
                     "ファイル " + (dir / "a.txt") +
                         " の文字 U+3094 (ゔ) は Shift_JIS (CP932) で表せません");
    // The failed run must leave the file whole, also because the next run starts from it.
    EXPECT_EQ(ReadBytes(dir / "a.txt"), sjis);

    // CP932 has the half-width forms, so this conversion goes through. ァイ becomes ｧｲ, while ヴ and
    // オリン around it stay full-width.
    RunBatch(RunOptions{dir.path(), "*.txt", true, true, "auto"},
             Rules({{"(ァイ)", "$+{:hankana}$1"}}), reporter);
    EXPECT_EQ(ReadBytes(dir / "a.txt"), Encoded(kJapaneseLines + "ヴｧｲオリン\n", "CP932"));
}

} // namespace
} // namespace quillswap
