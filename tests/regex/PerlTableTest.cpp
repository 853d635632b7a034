// The engine against a table of rules and texts with the answers Perl gave
// when the table was made (tests/regex/perl-table/generate.pl, which says how
// to make it again): every rule goes through the command builder as a user's
// rule does, and must give Perl's text, or fail where Perl refuses the rule.
// The rows of a documented difference (README, Rules, "Differences from
// Perl") hold the engine's own answer instead, so that neither side of a
// difference can change unnoticed.
#include "regex/BRegExp.h"
#include "substitution/Rules.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

namespace quillswap {
namespace {

struct Row {
    int line = 0;
    std::string name, flags, pattern, replacement, text, perl, difference, engine;
};

std::vector<Row> ReadTable() {
    std::vector<Row> rows;
    for (const std::vector<std::string>& f : test::ReadTsvRows(PERL_TABLE, 8))
        rows.push_back({std::stoi(f[0]), f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
    return rows;
}

// What the engine makes of the row's text: the result, or "!" and the
// message of the error it throws.
std::string EngineAnswer(const Row& row) {
    try {
        const std::string command =
            BuildCommand({row.pattern, row.replacement},
                         row.flags == "ig" ? CommandTail::IgnoreCase : CommandTail::CaseSensitive);
        std::string text = row.text;
        TBRegExp engine;
        engine.Subst(command, text);
        return text;
    } catch (const EBRegExpError& error) {
        return std::string("!") + error.what();
    }
}

std::string Shown(const std::string& text) {
    std::string shown;
    for (const char c : text)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    return shown;
}

TEST(PerlTable, CoversEveryKindOfCaseWithEnoughRows) {
    const std::vector<Row> rows = ReadTable();
    EXPECT_GE(rows.size(), 300u);
    std::set<std::string> kinds;
    for (const Row& row : rows)
        kinds.insert(row.name);
    for (const char* kind :
         {"literal", "class", "quantifier", "alternation", "anchor", "group", "backreference",
          "lookaround", "empty match", "caseless", "replacement", "difference"})
        EXPECT_TRUE(kinds.count(kind)) << kind;
}

TEST(PerlTable, EngineGivesPerlsAnswerOrItsDocumentedOwn) {
    for (const Row& row : ReadTable()) {
        SCOPED_TRACE("PerlTable.tsv line " + std::to_string(row.line) + " (" + row.name + "): s/" +
                     Shown(row.pattern) + "/" + Shown(row.replacement) + "/" + row.flags +
                     " on \"" + Shown(row.text) + "\"");
        const std::string answer = EngineAnswer(row);
        if (!row.difference.empty()) {
            EXPECT_NE(row.engine, row.perl) << "not a difference: " << row.difference;
            EXPECT_EQ(answer, row.engine) << row.difference;
        } else if (row.perl.starts_with('!')) {
            // Perl refuses the rule; its message is not the engine's.
            EXPECT_TRUE(answer.starts_with('!')) << answer << "; Perl: " << row.perl;
        } else
            EXPECT_EQ(answer, row.perl);
    }
}

} // namespace
} // namespace quillswap
