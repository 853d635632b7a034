// Which commands a large text may take in pieces cut at its line breaks.
#include "regex/BRegExp.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillswap {
namespace {

TEST(TBRegExpLineLocal, TellsCommandsWhoseMatchesStayWithinALine) {
    struct Case {
        std::string command;
        bool lineLocal;
    };
    const std::vector<Case> cases = {
        // Literals, classes and escapes that never take an LF.
        {"s/colou?r/hue/g", true},
        {"s/(\\d{4})-(\\d{2})-(\\d{2})/$3.$2.$1/g", true},
        {"s/(\\w+)@(\\w+)/$2 at $1/g", true},
        {"s/[^\\n]+x/y/g", true},
        {"s/a.b/x/g", true},
        {"s/a\\Nb\\S\\V\\h/x/g", true},
        {"s/\\p{Han}+|[[:alpha:]]{2,}/K/g", true},
        {"s/[]a-c]+/x/ig", true},
        {"s/\\bfoo\\B/bar/g", true},
        {"s/(?<word>ab)c\\1(?:d|e)(?>f+)/x/g", true},
        {"s/(?i)abc/x/g", true},
        {"s/^#|;$/-/gm", true},
        {"s/(?m)^#/;/g", true},
        {"s/a/\\n/g", true}, // a replacement may add lines
        {"s/https\\:\\/\\/www\\.example\\.com/https:\\/\\/example.org/g", true}, // plain text
        // Something that takes an LF, however it is spelt.
        {"s/a\nb/x/g", false},
        {"s/a\\nb/x/g", false},
        {"s/a\\sb/x/g", false},
        {"s/a\\Rb/x/g", false},
        {"s/a\\Hb/x/g", false},
        {"s/a\\x0Ab/x/g", false},
        {"s/a\\x{a}b/x/g", false},
        {"s/a\\012b/x/g", false},
        {"s/a\\N{U+000A}b/x/g", false},
        {"s/a\\p{Cc}b/x/g", false},
        {"s/a\\PLb/x/g", false},
        {"s/[^a]b/x/g", false},
        {"s/[\\s\\S]b/x/g", false},
        {"s/a.b/x/gs", false},
        {"s/(?s)a.b/x/g", false},
        {"s/(?s:a.)b/x/g", false},
        // The text's ends, lookaround and what else sees past the line.
        {"s/^#/;/g", false},
        {"s/x$/y/g", false},
        {"s/\\Aa|a\\z|a\\Z/x/g", false},
        {"s/a(?=b)/x/g", false},
        {"s/a(?!b)/x/g", false},
        {"s/(?<=a)b/x/g", false},
        {"s/(?<!a)b/x/g", false},
        {"s/a\\Kb/x/g", false},
        {"s/\\Ga/x/g", false},
        {"s/(a)(?1)/x/g", false},
        {"s/(a|b(?R))/x/g", false},
        {"s/(a)?(?(1)b|c)/x/g", false},
        {"s/a b/x/gx", false},
        {"s/\\Qa.b\\E/x/g", false},
        {"s/(*CR)a.b/x/g", false},
        // Commands that a piece would change the meaning of.
        {"s/a/x/", false},   // the first match of the whole text only
        {"s/a*/x/g", false}, // empty matches
        {"s/a/$`/g", false},
        {"s/a/$'/g", false},
    };
    for (const Case& c : cases) {
        TBRegExp engine;
        try {
            EXPECT_EQ(engine.LineLocal(c.command), c.lineLocal) << c.command;
        } catch (const EBRegExpError& error) {
            ADD_FAILURE() << c.command << ": " << error.what();
        }
    }
}

} // namespace
} // namespace quillswap
