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
    std::string name, flags, pattern, replacement, text, perl, difference, engine;
};

std::vector<Row> ReadTable() {
    std::istringstream lines(test::ReadBytes(PERL_TABLE));
    std::vector<Row> rows;
    std::string line;
    std::getline(lines, line); // the column names
    for (int number = 2; std::getline(lines, line); ++number) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(Unescape(std::string_view(line).substr(start, tab - start)));
        fields.push_back(Unescape(std::string_view(line).substr(start)));
        if (fields.size() != 8)
            throw std::runtime_error("PerlTable.tsv line " + std::to_string(number) +
                                     " does not have 8 fields");
        rows.push_back({number, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                        fields[6], fields[7]});
    }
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
