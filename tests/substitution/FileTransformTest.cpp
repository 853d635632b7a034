// What a transformer holds once the rules are through with a file's text.
#include "substitution/FileTransform.h"

#include "HeapInUse.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillswap {
namespace {

using test::HeapInUse;

TEST(FileTransformMemory, NothingOfALargeTextStaysWithTheTransformerAfterItsRules) {
    // 8 MiB of lines of 64 bytes.
    const std::string line = "colour 2024-01-31 Tokyo " + std::string(39, 'y') + "\n";
    std::string text;
    for (std::size_t i = 0; i < (std::size_t{128} << 10); ++i)
        text += line;
    struct Case {
        const char* name;
        std::vector<SubstitutionRule> rules;
    };
    const std::vector<Case> cases = {
        // Results of another length: built beside the text.
        {"longer and shorter", {{"colou?r", "hue"}, {"tokyo", "[$&]"}}},
        // As long as their matches: patches written over the text.
        {"as long", {{"(\\d{4})-(\\d{2})-(\\d{2})", "$3.$2.$1"}}},
        // Both, one after the other.
        {"both", {{"colou?r", "hue"}, {"(\\d{4})-(\\d{2})-(\\d{2})", "$3.$2.$1"}, {"y", "Y"}}},
        {"no match", {{"kyoto", "Kyoto"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileTransformer transformer(RuleSet(c.rules), false, "UTF-8");
        std::string subject = text;
        const std::size_t before = HeapInUse();
        const std::size_t capacity = subject.capacity();
        RuleCounts counts;
        transformer.Apply("a.txt", subject, counts, Utf8Form::WellFormed);
        EXPECT_EQ(subject.size() == text.size() && subject == text,
                  std::string(c.name) == "no match");
        // The text's own buffer aside, the heap is as it was.
        const std::size_t grown = subject.capacity() > capacity ? subject.capacity() - capacity : 0;
        EXPECT_LE(HeapInUse(), before + grown + (std::size_t{64} << 10));
    }
}

} // namespace
} // namespace quillswap
