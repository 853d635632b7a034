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

// Undoes the table's escapes: \\ \t \r \n \xHH.
std::string Unescape(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        const char next = field[++i];
        if (next == 't')
            text += '\t';
        else if (next == 'r')
            text += '\r';
        else if (next == 'n')
            text += '\n';
        else if (next == 'x' && i + 2 < field.size()) {
            text += static_cast<char>(std::stoi(std::string(field.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else
            text += next;
    }
    return text;
}

struct Row {
    int line = 0;
    std::string mode, expression, text, perl, count;
};

// Perl refused the expression: its message is not the program's.
bool Refused(const Row& row) {
    return row.count.empty();
}

std::vector<Row> ReadTable() {
    std::istringstream lines(test::ReadBytes(TRANSLITERATION_TABLE));
    std::vector<Row> rows;
    std::string line;
    std::getline(lines, line); // the column names
    for (int number = 2; std::getline(lines, line); ++number) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(Unescape(std::string_view(line).substr(start, tab - start)));
        fields.push_back(Unescape(std::string_view(line).substr(start)));
        if (fields.size() != 5)
            throw std::runtime_error("TransliterationTable.tsv line " + std::to_string(number) +
                                     " does not have 5 fields");
        rows.push_back({number, fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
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
