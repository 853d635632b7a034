// Files of a few words, which the charset detector cannot name: Japanese
// ones are taken in their own encoding, Latin ones never as Japanese.
#include "encoding/EncodingFixtures.h"
#include "encoding/EncodingSetting.h"
#include "encoding/JapaneseText.h"
#include "encoding/ShortLines.h"
#include "encoding/TextCodec.h"
#include "encoding/Utf8Scan.h"

#include <gtest/gtest.h>
#include <optional>

namespace quillswap {
namespace {

using test::Encoded;

// What a run under "auto" makes of `bytes`: "<charset>" with the text
// read, or "skipped: <reason>".
std::string Taken(TextCodec& codec, const std::string& bytes, std::string& text) {
    text = bytes;
    try {
        return codec.Decode("note.txt", text).charset;
    } catch (const ESkippedFile& skipped) {
        return std::string("skipped: ") + skipped.what();
    }
}

// A one-line note is kept as it is or ended by CR LF.
const char* const kEnds[] = {"", "\r\n"};

TEST(ShortText, JapaneseLinesAreTakenInTheirEncoding) {
    const std::vector<std::string>& lines = test::ShortJapaneseLines();
    ASSERT_GE(lines.size(), 100u);
    TextCodec codec("auto");
    std::size_t files = 0, right = 0, wrong = 0;
    std::string missed;
    for (const char* charset : {"CP932", "EUC-JP"})
        for (const std::string& line : lines) {
            const std::string bytes = Encoded(line, charset);
            EXPECT_TRUE(bytes.size() >= 5 && bytes.size() <= 80) << line << " " << charset;
            for (const std::string end : kEnds) {
                ++files;
                std::string text;
                const std::string taken = Taken(codec, bytes + end, text);
                if (taken == charset && text == line + end)
                    ++right;
                else
                    missed += line + " (" + charset + "): " + taken + "\n";
                if (taken != charset && IsJapaneseCharset(taken))
                    ++wrong;
            }
        }
    // A file that reads as Japanese in both encodings, as much in one as in
    // the other, is skipped rather than guessed at.
    // 504 of these 520 files were taken right when only the first KiB of a
    // file was judged: judging every reading must not take fewer.
    EXPECT_GE(right, 504u) << right << " of " << files << " taken right; missed:\n" << missed;
    EXPECT_EQ(files, 520u);
    EXPECT_EQ(wrong, 0u) << missed;
}

// Latin-1 where it holds the line, else windows-1252 (for € and its
// quotes and dashes).
std::string LatinBytes(const std::string& line) {
    for (std::size_t i = 0; i < line.size();) {
        const CodePoint point = CodePointAt(line, i);
        if (point.value > 0xFF)
            return Encoded(line, "CP1252");
        i += point.length;
    }
    return Encoded(line, "ISO-8859-1");
}

TEST(ShortText, LatinLinesAreNeverTakenAsJapanese) {
    const std::vector<std::string>& lines = test::ShortLatinLines();
    ASSERT_GE(lines.size(), 100u);
    TextCodec codec("auto");
    for (const std::string& line : lines) {
        const std::string bytes = LatinBytes(line);
        EXPECT_TRUE(bytes.size() >= 5 && bytes.size() <= 80) << line;
        for (const std::string end : kEnds) {
            std::string text;
            const std::string taken = Taken(codec, bytes + end, text);
            EXPECT_FALSE(IsJapaneseCharset(taken) || taken.starts_with("ISO-2022-JP"))
                << line << ": " << taken;
        }
    }
}

TEST(JapaneseEvidence, WeighsJapaneseWritingAndRefusesTheRest) {
    struct Case {
        std::string name, text;
        std::optional<int> evidence;
    } cases[] = {
        {"kanji and kana", "東京都の会社へ", 0},
        {"symbols and full-width forms", "【ＡＢＣ】※", 0},
        {"half-width words with voicing marks", "ｶﾞｿﾘﾝ ﾃﾞｰﾀ", 2},
        {"small yo after shi, voiced se", "ｼｮｳﾋｾﾞｲ", 2},
        {"half-width word after a bracket", "ｶ)ｻﾝﾌﾟﾙ", 1},
        {"rarely used kanji weigh against", "檸檬の香り", -2},
        {"voicing mark after a kana that takes none", "ｱﾞｲ", std::nullopt},
        {"semi-voiced mark after ka", "ｶﾟｲ", std::nullopt},
        {"small ya after a kana that takes none", "ｱｬｲ", std::nullopt},
        {"prolonged mark that starts a word", "ｰｶｲ", std::nullopt},
        {"Latin-1 ß read as Shift_JIS", "Straﾟe", std::nullopt},
        {"a lone half-width kana in a Latin word", "ﾉcole", std::nullopt},
        {"a lone half-width kana among kanji", "東ｱ京", std::nullopt},
        {"a lone kanji between Latin letters", "aujourd東ui", std::nullopt},
        {"a rare kanji next to a Latin letter", "Mad檸 東京", std::nullopt},
        {"only a rare kanji", "檸 va bien", std::nullopt},
        {"Greek letters, as JIS X 0208 has them", "α線とβ線", 0},
        {"an NEC circled digit and a company mark", "①番の㈱山田", 0},
        {"Cyrillic and box drawing", "Д─┼", std::nullopt},
        {"a JIS X 0212 kanji, a rare one", "丂の字", -1},
        {"ASCII only", "abc", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JapaneseEvidence(c.text), c.evidence) << c.name;
}

} // namespace
} // namespace quillswap
