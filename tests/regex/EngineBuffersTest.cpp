// The memory that the engine holds while commands work on a large text, and
// after: the text and one buffer for the result, handed back and forth.
#include "regex/BRegExp.h"

#include "HeapInUse.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillswap {
namespace {

using test::HeapInUse;

// What the allocator may round or keep on the side.
constexpr std::size_t kSlack = std::size_t{64} << 10;

// `lines` lines of 64 bytes: eight dashes, an "a" and filler.
std::string Lines(std::size_t lines) {
    const std::string line = "--------a" + std::string(54, 'y') + "\n";
    std::string text;
    text.reserve(lines * line.size());
    for (std::size_t i = 0; i < lines; ++i)
        text += line;
    return text;
}

TEST(EngineBuffers, ACommandAfterOneThatChangedTheTextHoldsNoThirdBuffer) {
    // A text of 8 MiB; the first command takes an eighth away, so that the
    // text's old buffer is left with room enough for any later result.
    constexpr std::size_t kLines = std::size_t{128} << 10;
    struct Case {
        const char* command;
        std::size_t replaced;
    };
    const std::vector<Case> cases = {
        // As long as their matches, on every line: patches would be an
        // eighth of the text besides the two buffers.
        {"s/a/A/g", kLines},
        {"s/(a)(y)/$2$1/g", kLines},
        // As long as the match, once.
        {"s/a/A/", 1},
        // Longer and shorter on every line.
        {"s/a/aa/g", kLines},
        {"s/ay/b/g", kLines},
        // No match: nothing is copied.
        {"s/q/Q/g", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TBRegExp engine;
        const std::size_t start = HeapInUse();
        std::string text = Lines(kLines);
        const std::size_t size = text.size();
        ASSERT_EQ(engine.Subst("s/-{8}//g", text), kLines);
        std::string check = text;
        {
            TBRegExp reference;
            reference.Subst(c.command, check);
        }
        const std::size_t before = HeapInUse();
        const std::size_t capacity = text.capacity();
        const char* data = text.data();
        EXPECT_EQ(engine.Subst(c.command, text), c.replaced);
        EXPECT_EQ(text, check);
        // Growth of the text aside, the engine holds what it held before:
        // the text's old buffer served for the result.
        const std::size_t grown = text.capacity() > capacity ? text.capacity() - capacity : 0;
        EXPECT_LE(HeapInUse(), before + grown + kSlack);
        if (c.replaced == 0) {
            EXPECT_EQ(text.data(), data);
        }
        // The text and the engine's buffers: within what a run counts for
        // a file of the text's first size.
        EXPECT_LE(HeapInUse() - start - check.capacity(), TBRegExp::WorkingBytes(size) + kSlack);
    }
}

TEST(EngineBuffers, ReleaseBuffersGivesBackWhatALargeTextLeft) {
    struct Case {
        const char* command;
        std::size_t lines;
        bool released; // the engine's buffers are a large text's
    };
    const std::vector<Case> cases = {
        {"s/a/aa/g", std::size_t{128} << 10, true}, // 8 MiB: the result's buffer
        {"s/a/A/g", std::size_t{256} << 10, true},  // 16 MiB: the patches
        {"s/a/aa/g", 64, false},                    // 4 KiB: kept for the next text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + std::string(" on ") + std::to_string(c.lines) + " lines");
        TBRegExp engine;
        std::string text = Lines(c.lines);
        const std::size_t size = text.size();
        engine.Subst(c.command, text);
        const std::size_t held = HeapInUse();
        engine.ReleaseBuffers();
        const std::size_t after = HeapInUse();
        if (c.released) {
            EXPECT_GE(held - after, size / 8);
        } else {
            EXPECT_EQ(after, held);
        }
    }
}

} // namespace
} // namespace quillswap
