// How a file that is neither UTF-8 nor marked is read: each reading its
// bytes allow is judged as text, over the whole file, and one is taken only
// when it is clearly the text's own; otherwise the file is skipped with
// what was tried.
#include "encoding/Bom.h"
#include "encoding/EncodingFixtures.h"
#include "encoding/TextCodec.h"

#include <gtest/gtest.h>
#include <string>

namespace quillswap {
namespace {

using test::Encoded;

// What "auto" makes of `bytes`: "<charset>: <text>", or "skipped: <reason>".
std::string Read(const std::string& bytes) {
    TextCodec codec("auto");
    std::string text = bytes;
    try {
        const FileEncoding encoding = codec.Decode("case.txt", text);
        return encoding.charset + ": " + text;
    } catch (const ESkippedFile& skipped) {
        return std::string("skipped: ") + skipped.what();
    }
}

TEST(Detection, ReadsEachTextAsWhatItIs) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string read;
    };
    const std::string korean = "한나라당은 오늘 국회에서 기자회견을 열고 새 법안을 발표했다.\n";
    std::string koreanFile;
    for (int i = 0; i < 40; ++i)
        koreanFile += korean;
    const Case cases[] = {
        // Greek, Cyrillic, ℃ and the NEC and IBM rows are Japanese text too.
        {"Ω in EUC-JP", Encoded("抵抗は１０Ωです", "EUC-JP"), "EUC-JP: 抵抗は１０Ωです"},
        {"Ω in Shift_JIS with CR LF", Encoded("抵抗は１０Ωです\r\n", "CP932"),
         "CP932: 抵抗は１０Ωです\r\n"},
        {"Greek letters in EUC-JP", Encoded("α線とβ線", "EUC-JP"), "EUC-JP: α線とβ線"},
        {"Greek letters in Shift_JIS", Encoded("α線とβ線", "CP932"), "CP932: α線とβ線"},
        {"℃ and Ω in EUC-JP", Encoded("温度は２５℃、Ω抵抗", "EUC-JP"),
         "EUC-JP: 温度は２５℃、Ω抵抗"},
        {"NEC characters in Shift_JIS", Encoded("①番の㈱山田", "CP932"), "CP932: ①番の㈱山田"},
        // The detector's Korean answer holds against a reading as EUC-JP.
        {"Korean", Encoded(koreanFile, "EUC-KR"), "UHC: " + koreanFile},
        {"short Korean", Encoded("메일이 도착했습니다", "EUC-KR"), "UHC: 메일이 도착했습니다"},
        // Half-width kana between Latin letters are no evidence.
        {"Greek capitals", Encoded("Η ΝΑΥΤΕΜΠΟΡΙΚΗ", "ISO-8859-7"), "CP1253: Η ΝΑΥΤΕΜΠΟΡΙΚΗ"},
        {"Portuguese capitals", Encoded("SECÇÃO", "ISO-8859-1"), "CP1252: SECÇÃO"},
        {"EUC-JP half-width katakana", Encoded("ｶﾀｶﾅのﾃｷｽﾄ", "EUC-JP"), "EUC-JP: ｶﾀｶﾅのﾃｷｽﾄ"},
        // Windows code pages, not their ISO cousins' C1 controls.
        {"windows-1252 quotes and €", Encoded("“Quoted” – dash €", "CP1252"),
         "CP1252: “Quoted” – dash €"},
        // Latin texts in the charset whose letters fit.
        {"Italian", Encoded("Questo è più bello", "CP1252"), "CP1252: Questo è più bello"},
        {"Turkish", Encoded("Bugün adım Ahmet", "CP1254"), "CP1254: Bugün adım Ahmet"},
        {"Hungarian", Encoded("HírTV műsor", "CP1250"), "CP1250: HírTV műsor"},
        {"Czech", Encoded("přes", "CP1250"), "CP1250: přes"},
        {"Russian", Encoded("Привет мир", "CP1251"), "CP1251: Привет мир"},
        {"French with German words",
         Encoded("café naïve Straße\nLe garçon a mangé une crème brûlée.\n", "ISO-8859-1"),
         "CP1252: café naïve Straße\nLe garçon a mangé une crème brûlée.\n"},
        // What could be either is skipped, saying what it could be.
        {"a name in EUC-JP that is half-width kana in Shift_JIS", Encoded("山田太郎", "EUC-JP"),
         "skipped: Shift_JIS とも EUC-JP とも読めます"},
        {"one letter that two languages write", Encoded("più", "CP1252"),
         "skipped: windows-1252 とも windows-1250 とも読めます"},
        {"a NUL byte", std::string("abc\0def", 7), "skipped: バイナリファイル (NUL を含む)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.bytes), c.read) << c.name;
}

TEST(Detection, JudgesTheWholeFileNotItsFirstKilobyte) {
    // A dictionary whose first lines are Greek words, in Shift_JIS: the
    // detector takes its first KiB for Greek, the whole file for Japanese.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "Ωμεγα,名詞,固有名詞,一般,*,*,*\n";
    for (int i = 0; i < 2000; ++i)
        text += "東京都" + std::to_string(i) + ",名詞,固有名詞,地域,一般,*,*,トウキョウト\n";
    EXPECT_EQ(Read(Encoded(text, "CP932")), "CP932: " + text);
}

TEST(Detection, ALargeFileIsJudgedByPiecesAndReadWhole) {
    // Past 4 MiB the readings are judged on pieces spread over the file;
    // the one taken must still read every byte.
    std::string line = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。\n";
    std::string text;
    while (text.size() < (8u << 20)) // 5.4 MiB in Shift_JIS
        text += line;
    const std::string bytes = Encoded(text, "CP932");
    EXPECT_EQ(Read(bytes), "CP932: " + text);
    // A byte that Shift_JIS does not read, between the first two pieces.
    std::string broken = bytes;
    const std::size_t at = broken.find('\n', 300 * 1024) + 1;
    broken.insert(at, "\x81\x7f\n");
    EXPECT_EQ(Read(broken), "skipped: Shift_JIS として読めない箇所があります");
}

TEST(Detection, ALargeFileWithoutLineBreaksIsCutBetweenWordsOrJudgedWhole) {
    // Pieces end at line breaks; a file of one long line is cut after
    // spaces or punctuation, and one that has none of them is judged whole.
    const std::string words = "吾輩は猫である。 名前はまだ無い、 どこで生れたか";
    const std::string solid = "吾輩は猫である。名前はまだ無い。どこで生れたか";
    for (const char* charset : {"CP932", "EUC-JP"})
        for (const std::string* unit : {&words, &solid}) {
            SCOPED_TRACE(std::string(charset) + (unit == &words ? " with spaces" : " solid"));
            std::string text;
            while (text.size() < (7u << 20)) // over 4 MiB in either charset
                text += *unit;
            EXPECT_EQ(Read(Encoded(text, charset)), charset + std::string(": ") + text);
        }
}

TEST(Detection, Utf32WithAByteOrderMarkRoundTrips) {
    const std::string text = "UTF-32 の文字 😀\r\n";
    for (const char* charset : {"UTF-32LE", "UTF-32BE"}) {
        SCOPED_TRACE(charset);
        const ByteOrderMark* mark = nullptr;
        for (const ByteOrderMark& m : kByteOrderMarks)
            if (m.charset == charset)
                mark = &m;
        ASSERT_NE(mark, nullptr);
        const std::string bytes = std::string(mark->bytes) + Encoded(text, charset);
        TextCodec codec("auto");
        std::string decoded = bytes;
        const FileEncoding encoding = codec.Decode("case.txt", decoded);
        EXPECT_EQ(encoding.charset, charset);
        EXPECT_EQ(decoded, text);
        codec.Encode("case.txt", decoded, encoding);
        EXPECT_EQ(decoded, bytes);
    }
    // UTF-16LE that begins with U+0000 begins as UTF-32LE's mark does.
    const std::string utf16 = std::string("\xFF\xFE\0\0", 4) + Encoded("ab", "UTF-16LE");
    TextCodec codec("auto");
    std::string decoded = utf16;
    EXPECT_EQ(codec.Decode("case.txt", decoded).charset, "UTF-16LE");
    EXPECT_EQ(decoded, std::string("\0ab", 3));
}

} // namespace
} // namespace quillswap
