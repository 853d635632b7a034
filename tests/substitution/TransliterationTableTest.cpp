// Transliterations against a table of expressions and texts with the answers
// Perl gave when the table was made
// (tests/substitution/transliteration-table/generate.pl, which says how to
// make it again): each expression is read as -e reads it and applied as a
// run applies a rule, and must give Perl's text and count, or be refused
// where Perl refuses it.
#include "substitution/Expression.h"
#include "substitution/FileTransform.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace quillswap {
namespace {

struct Row {
    int line = 0;
    std::string mode, expression, text, perl, count;
};

// Perl refused the expression: its message is not the program's.
bool Refused(const Row& row) {
    return row.count.empty();
}

std::vector<Row> ReadTable() {
    std::vector<Row> rows;
    for (const std::vector<std::string>& f : test::ReadTsvRows(TRANSLITERATION_TABLE, 5))
        rows.push_back({std::stoi(f[0]), f[1], f[2], f[3], f[4], f[5]});
    return rows;
}

TEST(TransliterationTable, HoldsEveryKindOfCase) {
    const std::vector<Row> rows = ReadTable();
    EXPECT_GE(rows.size(), 70u);
    std::size_t errors = 0, bytes = 0;
    for (const Row& row : rows) {
        errors += Refused(row);
        bytes += row.mode == "bytes";
    }
    EXPECT_GE(errors, 8u);
    EXPECT_GE(bytes, 6u);
}

TEST(TransliterationTable, GivesPerlsTextAndCount) {
    for (const Row& row : ReadTable()) {
        SCOPED_TRACE("TransliterationTable.tsv line " + std::to_string(row.line) + ": " +
                     row.expression + " (" + row.mode + ")");
        std::string text = row.text;
        RuleCounts counts;
        try {
            RuleSet rules({ParseExpression(row.expression)});
            FileTransformer transformer(rules, true, row.mode == "bytes" ? "bytes" : "UTF-8");
            transformer.Apply("table", text, counts, Utf8Form::Unknown);
        } catch (const EExpressionError& error) {
            EXPECT_TRUE(Refused(row)) << error.what();
            continue;
        } catch (const EBRegExpError& error) {
            EXPECT_TRUE(Refused(row)) << error.what();
            continue;
        }
        EXPECT_FALSE(Refused(row)) << "Perl: " << row.perl;
        EXPECT_EQ(text, row.perl);
        EXPECT_EQ(std::to_string(counts[0]), row.count);
    }
}

} // namespace
} // namespace quillswap
