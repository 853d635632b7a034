#include "platform/PhraseBreaks.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// Writes the word joiners as '+', to read the cases at a glance.
std::string Marked(const std::string& text) {
    std::string marked;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, kWordJoiner.size(), kWordJoiner) == 0) {
            marked += '+';
            at += kWordJoiner.size();
        } else {
            marked += text[at++];
        }
    }
    return marked;
}

// A line may break only between phrases: never inside a word such as 実行
// or 残した, nor between a word and its particle; ASCII and blanks keep their
// own breaks.
TEST(JoinPhrases, JapaneseBreaksOnlyBetweenPhrases) {
    struct Case {
        const char* name;
        std::string text;
        std::string joined;
    } cases[] = {
        {"a question", "置換を実行しますか？", "置+換+を実+行+し+ま+す+か+？"},
        {"a word kept with its ending", "元のファイルを残したまま、",
         "元+のフ+ァ+イ+ル+を残+し+た+ま+ま+、"},
        {"ASCII as it is", "ルール 3: a bc", "ル+ー+ル 3: a bc"},
        {"a line break", "実行\n実行", "実+行\n実+行"},
        {"nothing to join", "", ""},
        {"a long name stays breakable", "アイウエオカキクケコサシスセソタチツテトナを実行",
         "アイウエオカキクケコサシスセソタチツテトナを実+行"},
        {"not UTF-8", "\xff実行", "\xff実行"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Marked(JoinPhrases(c.text)), c.joined) << c.name;
}

} // namespace
} // namespace quillswap
