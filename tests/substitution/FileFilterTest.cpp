// Which files a run takes by size, modification time and hiddenness: the
// bounds as typed, and the listings of a folder and of a list of files.
#include "substitution/FileFilter.h"
#include "TestSupport.h"
#include "substitution/BatchFiles.h"
#include "substitution/FileList.h"
#include "substitution/RunPlan.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using Names = std::vector<std::string>;

// Local time is Japan's while it lives (no summer time: the moments are fixed).
class JapanTime {
public:
    // setenv alone need not reach the C library's time functions; tzset makes them read the zone
    // again. The old value is copied first, because setenv may invalidate the pointer that getenv
    // returned.
    JapanTime() {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        ::setenv("TZ", "Asia/Tokyo", 1);
        ::tzset();
    }
    // Puts the process back as it was, so that later tests do not run in Japan's time. A TZ that
    // was not set is removed, as an empty one is a setting of its own.
    ~JapanTime() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all.
    std::optional<std::string> saved_;
};

TEST(FileFilterTest, SizesInBytesOrBinaryUnits) {
    const struct {
        const char* text;
        std::uint64_t bytes;
    } cases[] = {
        {"0", 0},      {"500", 500},       {"1K", 1024},      {"1k", 1024}, {"2KiB", 2048},
        {"3kb", 3072}, {"10M", 10u << 20}, {"1 G", 1u << 30}, {" 7B ", 7},  {"16384G", 1ull << 44},
    };
    // Units are powers of 1024 in either letter case, with or without "B" or "iB": "3kb" is 3 *
    // 1024 = 3072, and "16384G" is 2^14 * 2^30 = 2^44.
    for (const auto& c : cases)
        EXPECT_EQ(ParseSize(c.text), c.bytes) << c.text;
    // The last two overflow in different places. The twenty nines exceed 64 bits before a unit
    // counts; 17179869184 is 2^34 and fits, but times 2^30 it is 2^64, one more than the largest
    // value.
    for (const char* text : {"", "K", "-1", "1.5M", "1T", "1KK", "0x10", "1 K B",
                             "99999999999999999999", "17179869184G"})
        EXPECT_THROW_MSG(ParseSize(text), EFilterError,
                         std::string("サイズ ") + text +
                             " が正しくありません（バイト数か、K・M・G を付けた数: 500K, 2M）");
}

TEST(FileFilterTest, DatesInIsoFormAndLocalTime) {
    // ParseDate reads local time, so the zone must be set before the first call. In UTC the same
    // text would mean a moment nine hours later.
    const JapanTime japan;
    // 2024-05-01 00:00 in Japan is 2024-04-30 15:00 UTC.
    const std::int64_t may1 = 1714489200;
    const struct {
        const char* text;
        std::int64_t moment;
    } cases[] = {
        {"2024-05-01", may1},
        {"2024-05-01T12:00", may1 + 12 * 3600},
        {"2024-05-01 12:00", may1 + 12 * 3600},
        {" 2024-05-01t00:00:30 ", may1 + 30},
        {"2024-02-29", may1 - (1 + 31 + 30) * 86400},
    };
    // The leap day is counted back from May 1: 30 days of April, 31 of March and one more, 62 days
    // in all.
    for (const auto& c : cases)
        EXPECT_EQ(ParseDate(c.text), c.moment) << c.text;
    // Digits cannot be dropped, a time needs its minutes, and a zone suffix is refused. Days are
    // checked against the calendar: 2023 has no February 29, and hour 24 is not taken as the next
    // midnight.
    for (const char* text :
         {"", "2024-5-1", "2024/05/01", "2024-05-01T", "2024-05-01T12", "2024-05-01T12:00Z",
          "2024-13-01", "2023-02-29", "2024-04-31", "2024-05-01T24:00", "yesterday"})
        EXPECT_THROW_MSG(ParseDate(text), EFilterError,
                         std::string("日時 ") + text +
                             " が正しくありません（2024-05-01 か 2024-05-01T12:00 の形で）");
}

TEST(FileFilterTest, UnreadableSavedBoundsAreDropped) {
    // One readable and one unreadable text for the sizes, and the same for the dates.
    const FilterTexts texts{"1K", "lots", "2024-05-01", "2024-99-01", true};
    EXPECT_EQ(ReadableFilterTexts(texts), (FilterTexts{"1K", "", "2024-05-01", "", true}));
    // FilterOf is strict and throws on the first pass, so saved texts go through
    // ReadableFilterTexts before it. That blanks "lots" and "2024-99-01", and a blank text leaves
    // its bound unset instead of making it zero.
    EXPECT_THROW(FilterOf(texts), EFilterError);
    const FileFilter filter = FilterOf(ReadableFilterTexts(texts));
    EXPECT_EQ(filter.minSize, 1024u);
    EXPECT_FALSE(filter.maxSize);
    EXPECT_FALSE(filter.older);
    EXPECT_TRUE(filter.hidden);
}

// top/ small.txt (10 bytes, 2024-04-30 23:59:59) mid.txt (2000, 2024-05-01 00:00)
//      big.txt (5000, 2024-06-01) .hidden.txt (10) .quillswap-tmp.txt (10)
//      sub/ deep.txt (2000)   .dot/ inner.txt (2000)
//      links link.txt and .link.txt to big.txt, .ln to sub/
class FilteredTree : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string top = dir.path() + "/";
    // Members are built before SetUp runs, so the dates set there and those parsed in the tests
    // use the same zone.
    JapanTime japan;

    void SetUp() override {
        for (const char* folder : {"sub", ".dot"})
            ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
        const struct {
            const char* name;
            std::size_t size;
            const char* modified;
        } files[] = {
            {"small.txt", 10, "2024-04-30T23:59:59"}, {"mid.txt", 2000, "2024-05-01"},
            {"big.txt", 5000, "2024-06-01"},          {".hidden.txt", 10, "2024-05-01"},
            {".quillswap-tmp.txt", 10, "2024-05-01"}, {"sub/deep.txt", 2000, "2024-05-01"},
            {".dot/inner.txt", 2000, "2024-05-01"},
        };
        for (const auto& file : files) {
            test::WriteBytes(dir / file.name, std::string(file.size, 'x'));
            // The first entry is the access time and the second the modification time. They are
            // set after the write, which would otherwise move the modification time to now.
            const timespec times[2] = {{ParseDate(file.modified), 0},
                                       {ParseDate(file.modified), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dir / file.name).c_str(), times, 0), 0);
        }
        // Hidden or not, a link is never taken nor entered.
        for (const auto& [link, target] :
             {std::pair{"link.txt", "big.txt"}, {".link.txt", "big.txt"}, {".ln", "sub"}})
            ASSERT_EQ(::symlink(target, (dir / link).c_str()), 0);
    }

    Names Listed(const FileFilter& filter) {
        return ListRunTree(top, FileMask("*.txt"), true, {}, filter).paths;
    }
};

// Both size bounds include their value: mid.txt, at 2000 bytes, passes "at least 2000" and "at
// most 2000". The time range includes its start but not its end: mid.txt, at midnight of May 1, is
// in "from May 1" and not in "before May 1", and big.txt falls out of "May". The
// .quillswap-tmp.txt file stays out even when hidden files are taken.
TEST_F(FilteredTree, BoundsOfSizeAndTimeAndHiddenFiles) {
    const auto on = [](const char* text) { return ParseDate(text); };
    // The braces fill the filter in order: smallest size, largest size, earliest moment, the
    // moment to stop before, and whether hidden files count.
    const struct {
        const char* what;
        FileFilter filter;
        Names names;
    } cases[] = {
        {"none", {}, {"big.txt", "mid.txt", "small.txt", "sub/deep.txt"}},
        {"at least 2000", {2000, {}, {}, {}}, {"big.txt", "mid.txt", "sub/deep.txt"}},
        {"at most 2000", {{}, 2000, {}, {}}, {"mid.txt", "small.txt", "sub/deep.txt"}},
        {"1K to 4K", {1024, 4096, {}, {}}, {"mid.txt", "sub/deep.txt"}},
        {"from May 1", {{}, {}, on("2024-05-01"), {}}, {"big.txt", "mid.txt", "sub/deep.txt"}},
        {"before May 1", {{}, {}, {}, on("2024-05-01")}, {"small.txt"}},
        {"May", {{}, {}, on("2024-05-01"), on("2024-06-01")}, {"mid.txt", "sub/deep.txt"}},
        {"hidden",
         {{}, {}, {}, {}, true},
         {".hidden.txt", "big.txt", "mid.txt", "small.txt", ".dot/inner.txt", "sub/deep.txt"}},
        {"hidden, small", {{}, 100, {}, {}, true}, {".hidden.txt", "small.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Listed(c.filter), c.names) << c.what;
}

TEST_F(FilteredTree, ListedFilesKeepToTheBoundsButNotToHiddenness) {
    const Names paths{top + "big.txt", top + "small.txt", top + ".hidden.txt", top + "mid.txt"};
    const FileFilter filter{{}, 2000, ParseDate("2024-05-01"), {}};
    // big.txt is too large and small.txt is one second too old. The .hidden.txt file stays
    // although the filter's hidden flag is off, because it was named explicitly.
    const FileTree tree = ListNamedFiles(paths, {}, filter);
    // Fatal on a mismatch, since the next lines index both entries.
    ASSERT_EQ(tree.paths.size(), 2u);
    EXPECT_TRUE(tree.paths[0].ends_with("/.hidden.txt")) << tree.paths[0];
    EXPECT_TRUE(tree.paths[1].ends_with("/mid.txt")) << tree.paths[1];
}

TEST_F(FilteredTree, RunTakesOnlyTheFilesWithinTheBounds) {
    RunOptions options{dir.path(), "*.txt", false, true};
    options.recursive = true;
    options.filter.minSize = 2000;
    options.filter.hidden = true;
    const RunListing listing = ListRun(options);
    // A folder's own files come first, then those of its subfolders, each group in name order. The
    // bound of 2000 drops the three 10-byte files.
    EXPECT_EQ(listing.names, (Names{"big.txt", "mid.txt", ".dot/inner.txt", "sub/deep.txt"}));
}

// A state folder in the tree stays out of a run that takes hidden folders:
// its rule files and the undo record's kept bytes are never rewritten.
TEST_F(FilteredTree, HiddenFilesNeverTakeTheStateFolder) {
    for (const char* folder : {".state", ".state/log", ".state/undo", ".state/undo/.record-1"})
        ASSERT_EQ(::mkdir((dir / folder).c_str(), 0700), 0);
    // Both files match the mask, are hidden by their folders and hold one byte, so the filter
    // alone would take them. Only the state and undo folders given in the options keep them out.
    test::WriteBytes(dir / ".state/log/log1.txt", "x");
    test::WriteBytes(dir / ".state/undo/.record-1/kept.txt", "x");
    RunOptions options{dir.path(), "*.txt", false, true};
    options.recursive = true;
    options.filter.hidden = true;
    options.filter.maxSize = 10;
    options.stateFolder = dir / ".state";
    options.undoFolder = dir / ".state/undo";
    EXPECT_EQ(ListRun(options).names, (Names{".hidden.txt", "small.txt"}));
}

} // namespace
} // namespace quillswap
