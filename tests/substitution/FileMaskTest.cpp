// Masks as users coming from Windows type them: letter case that does not
// matter for ASCII letters, braces of alternatives, and folders left out.
#include "substitution/FileMask.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillswap {
namespace {

struct MatchCase {
    std::string mask;
    std::string name;
    bool taken;
};

TEST(FileMask, CaseOfAsciiLettersDoesNotMatter) {
    const MatchCase cases[] = {
        {"*.txt", "B.TXT", true},
        {"*.TXT", "a.txt", true},
        {"ReadMe.md", "README.MD", true},
        {"\\A*", "a.txt", true},
        {"[A-C]*", "b.md", true},
        {"[a-c]*", "B.md", true},
        {"[a-c]*", "D.md", false},
        {"[!a]*", "A.md", false},
        {"[^A]*", "a.md", false},
        {"[!a]*", "B.md", true},
        {"[[:upper:]]*", "a.md", true},
        {"[[:lower:]]*", "A.md", true},
        {"[[:digit:]]*", "A.md", false},
        {"[[=A=]]*", "a.md", true},
        {"[Z-a]", "z", true}, // Z [ \ ] ^ _ ` a
        {"[Z-a]", "A", true},
        {"[Z-a]", "b", false},
        {"[A-]", "-", true}, // a '-' last stays a character
        {"[A-]", "a", true},
        {"[A-]", "b", false},
        {"[]A]", "]", true},
        {"[]A]", "a", true},
        {"\\[A]", "[a]", true},
        // Other letters keep their case, as in every locale.
        {"É*", "é.txt", false},
        {"é*", "é.txt", true},
        {"Ａ*", "ａ.txt", false}, // full-width
        {"?.TXT", "日.txt", true},
        {"\xff*.TXT", "\xff.txt", true}, // not UTF-8: byte by byte
        {"?.TXT", "\xff.txt", true},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(FileMask(c.mask).Matches(c.name.c_str()), c.taken)
            << "mask '" << c.mask << "', name '" << c.name << "'";
}

TEST(FileMask, BracesGiveAlternatives) {
    const MatchCase cases[] = {
        {"*.{txt,md}", "a.md", true},
        {"*.{txt,md}", "a.txt", true},
        {"*.{txt,md}", "a.log", false},
        {"*.{txt,md}", "a.{txt,md}", false},
        {"{a,b{c,d}}.txt", "bd.txt", true},
        {"{a,b{c,d}}.txt", "a.txt", true},
        {"{a,b{c,d}}.txt", "b.txt", false},
        {"{a,b}{1,2}", "b1", true},
        {"{,x}a", "a", true},
        {"{,x}a", "xa", true},
        {"*.{TXT,md}", "x.txt", true},
        {"!*.{log,tmp}", "a.tmp", false},
        {"!*.{log,tmp}", "a.txt", true},
        // Plain characters: a group without a ',', a brace nothing closes,
        // and braces or commas after '\' or inside brackets.
        {"{guid}.txt", "{guid}.txt", true},
        {"{guid}.txt", "guid.txt", false},
        {"{a,b", "{a,b", true},
        {"{a,b", "a", false},
        {"x{a{b,c}", "x{ab", true},
        {"\\{a,b}", "{a,b}", true},
        {"\\{a,b}", "a", false},
        {"{a\\,b,c}", "a,b", true},
        {"[{]a,b}", "{a,b}", true},
        {"{[,],x}", ",", true},
        {"{[,],x}", "x", true},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(FileMask(c.mask).Matches(c.name.c_str()), c.taken)
            << "mask '" << c.mask << "', name '" << c.name << "'";
}

// A file's name made into a mask (a file given to the window) takes that
// file and none of the names its characters would stand for as wildcards.
TEST(FileMask, AQuotedNameTakesThatNameAlone) {
    const struct {
        std::string name;
        std::vector<std::string> lookAlikes;
    } cases[] = {
        {"report[1].txt", {"report1.txt", "report[2].txt"}},
        {"a]b.txt", {"ab.txt"}},
        {"a[b.txt", {"ab.txt"}},
        {"*.txt", {"a.txt", ".txt"}},
        {"a?.txt", {"ab.txt", "a.txt"}},
        {"{a,b}.txt", {"a.txt", "b.txt"}},
        {"{x}", {"x"}},
        {"a;b.txt", {"a", "b.txt", "a;c.txt"}},
        {"a;", {"a"}},
        {"a\\*.txt", {"a\\b.txt", "ab.txt", "a*.txt"}},
        {"back\\", {"back"}},
        {"!draft.txt", {"other.txt", "draft.txt"}},
        {"!", {"x", ""}},
        {"a!b", {"ab"}},
        {" lead.txt", {"lead.txt", "  lead.txt"}},
        {"trail.txt ", {"trail.txt", "trail.txt  "}},
        {"  ", {" ", "   ", "x"}},
        {"a b.txt", {"ab.txt", "a  b.txt"}},
        {"[*?{};\\] !x", {"a !x", "[] !x"}},
        {"日本[語].txt", {"日本語.txt"}},
    };
    for (const auto& c : cases) {
        const std::string quoted = QuoteForMask(c.name);
        SCOPED_TRACE("name '" + c.name + "', mask '" + quoted + "'");
        ASSERT_NO_THROW(FileMask{quoted});
        const FileMask mask(quoted);
        EXPECT_TRUE(mask.Matches(c.name.c_str()));
        for (const std::string& other : c.lookAlikes)
            EXPECT_FALSE(mask.Matches(other.c_str())) << other;
    }
    EXPECT_EQ(QuoteForMask("report[1].txt"), "report\\[1\\].txt");
    EXPECT_EQ(QuoteForMask("memo.md"), "memo.md");
}

TEST(FileMask, BracesOfTooManyPatternsAreAnError) {
    std::string mask = "*";
    for (int i = 0; i < 10; ++i)
        mask += "{a,b}"; // 1024 patterns
    EXPECT_NO_THROW(FileMask{mask});
    EXPECT_THROW(FileMask{mask + "{a,b}"}, EMaskError);
}

TEST(FileMask, ExclusionEndingInASlashLeavesOutFolders) {
    const struct {
        std::string mask;
        std::string folder;
        bool leftOut;
    } cases[] = {
        {"*.txt;!node_modules/;!.git/", "node_modules", true},
        {"*.txt;!node_modules/", "Node_Modules", true},
        {"*.txt;!node_modules/", "node_modules2", false},
        {"*.txt;! node_modules// ", "node_modules", true},
        {"*.txt;!{build,dist}/", "dist", true},
        {"*.txt;!build*/", "build-x", true},
        {"*.txt;!node_modules", "node_modules", false}, // names files only
        {"node_modules/", "node_modules", false},
        {"*.txt;!a/b/", "b", false},
        {"*.txt;!/", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileMask(c.mask).LeavesOutFolder(c.folder.c_str()), c.leftOut)
            << "mask '" << c.mask << "', folder '" << c.folder << "'";

    // A folder's exclusion leaves every file name to the other patterns.
    EXPECT_TRUE(FileMask("*.txt;!notes/").Matches("notes.txt"));
    EXPECT_TRUE(FileMask("!notes/").Matches("notes"));
    EXPECT_FALSE(FileMask("*.md;!notes/").Matches("notes"));
}

} // namespace
} // namespace quillswap
