/*
 * Checks the TOML form of a set of rules and its settings: what is written, what is read back, and
 * what is refused with which message. RuleSetFileText and ParseRuleSetFile work on strings here,
 * and the caller passes the file name that errors show. RuleSetFileOf makes the same structure
 * from the saved state, and ExpectSame compares two of them. The exact expected texts also fix
 * quoting, key order and what is left out, so a change there shows even where the file still reads
 * the same.
 */
#include "state/RuleSetFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// Compares one field at a time, so that a failure shows the field and, for rules, the index. A
// field added to RuleSetFile or its rules must be added here too, or the tests that compare
// through this will not notice its loss.
void ExpectSame(const RuleSetFile& a, const RuleSetFile& b) {
    // Keeps the loop from reading past the end of a shorter b. ASSERT leaves only this helper; the
    // calling test runs on.
    ASSERT_EQ(a.rules.size(), b.rules.size());
    for (std::size_t k = 0; k < a.rules.size(); ++k) {
        EXPECT_EQ(a.rules[k].pattern, b.rules[k].pattern) << k;
        EXPECT_EQ(a.rules[k].replacement, b.rules[k].replacement) << k;
        EXPECT_EQ(a.rules[k].flags, b.rules[k].flags) << k;
        EXPECT_EQ(a.rules[k].kind, b.rules[k].kind) << k;
        EXPECT_EQ(a.rules[k].fixed, b.rules[k].fixed) << k;
        EXPECT_EQ(a.rules[k].word, b.rules[k].word) << k;
        EXPECT_EQ(a.rules[k].keepCase, b.rules[k].keepCase) << k;
    }
    EXPECT_EQ(a.mask, b.mask);
    EXPECT_EQ(a.encoding, b.encoding);
    EXPECT_EQ(a.backup, b.backup);
    EXPECT_EQ(a.recursive, b.recursive);
    EXPECT_EQ(a.caseSensitive, b.caseSensitive);
    EXPECT_EQ(a.keepModified, b.keepModified);
    EXPECT_EQ(a.outputEncoding, b.outputEncoding);
    EXPECT_EQ(a.lineBreaks, b.lineBreaks);
}

TEST(RuleSetFile, EveryRuleTextSurvivesASaveAndALoad) {
    RuleSetFile file;
    // These texts are hard for TOML: ''' would close a literal string early, a line break right
    // after opening ''' is dropped on reading, and control characters other than tab may not stand
    // in a literal string.
    file.rules = {
        {"(\\d{4})/(\\d\\d)/(\\d\\d)", "$1年$2月$3日", "g"},
        {"line one\nline two", "final line break\n", ""},
        {"\nleading line break", "\n\n", "gi"},
        {"a'''b", "''' alone", "msx"},
        {"ends in a quote'", "it's", "g"},
        {"'", "''", "g"},
        {"tab\there", "\t", "g"},
        {"cr\r\nlf", "nul-free controls \x01\x1f\x7f", "g"},
        {"back\\slash \"quoted\" \\\\", "\\n \\t $& \\u\\1", "g"},
        {"東京都|😺|é", "東京", "g"},
        {"x", "", "g"},
        {"a'''\nb'", "\"\"\"", "g"},
        {"０-９", "0-9", "", RuleKind::Transliteration},
        {"\\x00-\\x7f", "?\\-", "cds", RuleKind::Transliteration},
        {"g", "", "g", RuleKind::Substitution},
    };
    file.mask = "*.{txt,md};!draft*";
    file.encoding = "Shift_JIS";
    // A writer that skipped false values would lose backup and caseSensitive here, since false is
    // not the same as not given.
    file.backup = false;
    file.recursive = true;
    file.caseSensitive = false;
    file.keepModified = true;
    file.outputEncoding = "UTF-8-BOM";
    file.lineBreaks = OutputLineBreak::CrLf;
    const std::string text = RuleSetFileText(file);
    const RuleSetFile back = ParseRuleSetFile(text, "nasty.toml");
    ExpectSame(file, back);
    // Writing again must give the same bytes, which catches a change of form that still reads the
    // same.
    EXPECT_EQ(RuleSetFileText(back), text);

    ExpectSame(ParseRuleSetFile(RuleSetFileText(RuleSetFile{}), "empty.toml"), RuleSetFile{});
}

// Backslashes stay as typed where a literal string can hold the text.
TEST(RuleSetFile, WritesLiteralStringsWhereTheyFit) {
    RuleSetFile file;
    file.rules = {{"(\\d+)\\s", "a\nb", "gi"}, {"it's", "x", "g"}};
    // The first pattern fits in '...'. A line break or a single quote needs '''...''', opened with
    // a line break of its own that TOML drops on reading, so "a\nb" comes back with nothing in
    // front. The second rule's g is left out as a substitution's default, while gi is written.
    EXPECT_EQ(RuleSetFileText(file), "\n[[rule]]\n"
                                     "pattern = '(\\d+)\\s'\n"
                                     "replacement = '''\na\nb'''\n"
                                     "flags = 'gi'\n"
                                     "\n[[rule]]\n"
                                     "pattern = '''\nit's'''\n"
                                     "replacement = 'x'\n");
}

TEST(RuleSetFile, ReadsAndWritesTransliterations) {
    // Keys may come in any order: the first rule gives its flags before its kind, so the d, which
    // no substitution takes, can be judged only once the kind is known.
    const RuleSetFile file = ParseRuleSetFile("[[rule]]\n"
                                              "pattern = '０-９'\n"
                                              "flags = 'ds'\n"
                                              "kind = 'tr'\n"
                                              "replacement = '0-9'\n"
                                              "[[rule]]\n"
                                              "kind = 'tr'\n"
                                              "pattern = 'a-z'\n"
                                              "[[rule]]\n"
                                              "kind = 's'\n"
                                              "pattern = 'a'\n",
                                              "tr.toml");
    RuleSetFile expected;
    // What a missing key means depends on the kind: without flags a tr rule has none but an s rule
    // has g. A missing replacement is empty for both.
    expected.rules = {{"０-９", "0-9", "ds", RuleKind::Transliteration},
                      {"a-z", "", "", RuleKind::Transliteration},
                      {"a", "", "g", RuleKind::Substitution}};
    ExpectSame(file, expected);
    // The writer uses its own key order and names the kind only for tr. An empty replacement is
    // written, empty flags are not.
    EXPECT_EQ(RuleSetFileText(file), "\n[[rule]]\n"
                                     "kind = \"tr\"\n"
                                     "pattern = '０-９'\n"
                                     "replacement = '0-9'\n"
                                     "flags = 'ds'\n"
                                     "\n[[rule]]\n"
                                     "kind = \"tr\"\n"
                                     "pattern = 'a-z'\n"
                                     "replacement = ''\n"
                                     "\n[[rule]]\n"
                                     "pattern = 'a'\n"
                                     "replacement = ''\n");
}

TEST(RuleSetFile, ReadsAndWritesTheChoicesOfASubstitution) {
    const RuleSetFile file = ParseRuleSetFile("[[rule]]\n"
                                              "fixed = true\n"
                                              "pattern = 'a.b'\n"
                                              "word = false\n"
                                              "[[rule]]\n"
                                              "pattern = 'cat'\n"
                                              "word = true\n"
                                              "keep_case = true\n",
                                              "choices.toml");
    RuleSetFile expected;
    expected.rules = {{"a.b", "", "g"}, {"cat", "", "g"}};
    expected.rules[0].fixed = true;
    expected.rules[1].word = expected.rules[1].keepCase = true;
    ExpectSame(file, expected);
    // Only choices that are true are written, so the word = false read above is gone from the
    // text; reading it again shows that nothing is lost.
    EXPECT_EQ(RuleSetFileText(file), "\n[[rule]]\n"
                                     "pattern = 'a.b'\n"
                                     "replacement = ''\n"
                                     "fixed = true\n"
                                     "\n[[rule]]\n"
                                     "pattern = 'cat'\n"
                                     "replacement = ''\n"
                                     "word = true\n"
                                     "keep_case = true\n");
    ExpectSame(ParseRuleSetFile(RuleSetFileText(file), "again.toml"), expected);
}

TEST(RuleSetFile, ReadsTheExampleOfTheManual) {
    // The strings come in three forms: '''...''' on one line, '...' and "...". The first rule has
    // no flags and so gets g.
    const RuleSetFile file = ParseRuleSetFile("# Dates in Japanese style\n"
                                              "case = true            # optional\n"
                                              "\n"
                                              "[[rule]]\n"
                                              "pattern = '''(\\d{4})/(\\d\\d)/(\\d\\d)'''\n"
                                              "replacement = '''$1年$2月$3日'''\n"
                                              "\n"
                                              "[[rule]]\n"
                                              "pattern = 'colou?r'\n"
                                              "replacement = 'color'\n"
                                              "flags = \"gi\"\n",
                                              "dates.toml");
    RuleSetFile expected;
    expected.caseSensitive = true;
    expected.rules = {{"(\\d{4})/(\\d\\d)/(\\d\\d)", "$1年$2月$3日", "g"},
                      {"colou?r", "color", "gi"}};
    ExpectSame(file, expected);
}

TEST(RuleSetFile, ErrorsNameTheFileTheLineAndTheColumn) {
    struct Bad {
        std::string text;
        std::string message; // after "f.toml:"
    } cases[] = {
        {"case = true\n# caf\xe9\n", "2:6: not UTF-8"},
        {"colour = 'x'\n", "1:1: unknown key 'colour'"},
        {"\n[[rule]]\npattern = 'a'\nreplace = 'b'\n", "4:1: unknown key 'replace' in a [[rule]]"},
        {"case = 'yes'\n", "1:8: 'case' must be true or false"},
        {"mask = 3\n", "1:8: 'mask' must be a string"},
        {"keep_mtime = 1\n", "1:14: 'keep_mtime' must be true or false"},
        {"keep-mtime = true\n", "1:1: unknown key 'keep-mtime'"},
        {"encoding = 'KLINGON'\n", "1:12: unknown encoding 'KLINGON'"},
        {"output_encoding = 'latin1'\n", "1:19: unknown output encoding 'latin1'"},
        {"line_breaks = 'CR'\n", "1:15: line_breaks must be keep, LF or CRLF, not 'CR'"},
        {"line_breaks = true\n", "1:15: 'line_breaks' must be a string"},
        {"[[rule]]\npattern = 'a'\nflags = 'ge'\n",
         "3:9: unknown flag 'e' (flags are g, i, m, s and x)"},
        {"[[rule]]\npattern = 1\n", "2:11: 'pattern' must be a string"},
        {"rule = 'x'\n", "1:8: 'rule' must be tables written as [[rule]]"},
        {"[[rule]]\nreplacement = 'b'\n", "1:1: a [[rule]] without 'pattern'"},
        {"[[rule]]\npattern = 'a'\nflags = 'cg'\nkind = 'tr'\n",
         "3:9: unknown flag 'g' (flags of a \"tr\" rule are c, d, s and r)"},
        {"[[rule]]\npattern = 'a'\nkind = 'y'\n",
         "3:8: unknown kind 'y' (kinds are \"s\" and \"tr\")"},
        {"[[rule]]\npattern = 'a'\nkind = 1\n", "3:8: 'kind' must be a string"},
        {"[[rule]]\npattern = 'a'\nfixed = 'yes'\n", "3:9: 'fixed' must be true or false"},
        {"[[rule]]\npattern = 'a'\nkeep-case = true\n",
         "3:1: unknown key 'keep-case' in a [[rule]]"},
        {"[[rule]]\npattern = 'a'\nword = true\nkind = 'tr'\n",
         "3:1: 'fixed', 'word' and 'keep_case' are for \"s\" rules only"},
    };
    for (const Bad& c : cases)
        EXPECT_THROW_MSG(ParseRuleSetFile(c.text, "f.toml"), ERuleSetFileError,
                         "f.toml:" + c.message);
}

TEST(RuleSetFile, TomlErrorsNameTheLineAndTheColumn) {
    try {
        ParseRuleSetFile("case = true\n[[rule]]\npattern = '''abc\n", "f.toml");
        // Without this, a text that parsed would pass the test unchecked.
        ADD_FAILURE() << "no error";
    } catch (const ERuleSetFileError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("f.toml:3:")) << error.what();
    }
}

TEST(RuleSetFile, TextsThatAreNotUtf8CannotBeWritten) {
    RuleSetFile file;
    // E9 is é in Latin-1, but in UTF-8 it opens a three-byte character that never comes. TOML must
    // be UTF-8, so writing is refused.
    file.rules = {{"caf\xe9", "x", "g"}};
    EXPECT_THROW_MSG(RuleSetFileText(file), ERuleSetFileError,
                     "a pattern is not UTF-8, which a rule-set file cannot hold");
}

TEST(RuleSetFile, TheSavedStateGivesItsRulesWithAPatternAndItsSettings) {
    // The texts lie in pairs, a pattern at an even index and its replacement after it. 0 and 1
    // make a rule; 3 belongs to the empty pattern at 2 and is dropped; 4 is kept with the empty
    // replacement at 5, its line break included.
    PersistedState state;
    state.texts[0] = "a";
    state.texts[1] = "b";
    state.texts[3] = "replacement of an empty pattern";
    state.texts[4] = "c\n";
    state.mask = "*.md";
    state.caseSensitive = false;
    state.keepModified = true;
    const RuleSetFile file = RuleSetFileOf(state);
    RuleSetFile expected;
    expected.rules = {{"a", "b", "g"}, {"c\n", "", "g"}};
    expected.mask = "*.md";
    // The state above sets none of the next three, yet they come out as values, not as settings
    // left out.
    expected.encoding = "auto";
    expected.backup = true;
    expected.recursive = false;
    expected.caseSensitive = false;
    expected.keepModified = true;
    ExpectSame(file, expected);

    // The output form only once set, so that a state that never converts
    // exports as it did.
    state.output = {"EUC-JP", OutputLineBreak::CrLf};
    expected.outputEncoding = "EUC-JP";
    expected.lineBreaks = OutputLineBreak::CrLf;
    ExpectSame(RuleSetFileOf(state), expected);
}

// The settings, each as given, and none that is not.
TEST(RuleSetFile, WritesTheSettingsThatAreGiven) {
    RuleSetFile file;
    EXPECT_EQ(RuleSetFileText(file), "");
    // False is written while an unset value leaves no key; in the same way a missing key reads as
    // nullopt, not as false.
    file.keepModified = false;
    EXPECT_EQ(RuleSetFileText(file), "keep_mtime = false\n");
    file.backup = true;
    file.keepModified = true;
    EXPECT_EQ(RuleSetFileText(file), "backup = true\nkeep_mtime = true\n");
    EXPECT_EQ(ParseRuleSetFile("keep_mtime = true\n", "k.toml").keepModified, true);
    EXPECT_EQ(ParseRuleSetFile("case = true\n", "k.toml").keepModified, std::nullopt);
    // Other spellings are accepted but not kept: sjis becomes Shift_JIS and lf is written as LF,
    // so saving a file again can change its text without changing its settings.
    const RuleSetFile output =
        ParseRuleSetFile("output_encoding = 'sjis'\nline_breaks = 'lf'\n", "o.toml");
    EXPECT_EQ(output.outputEncoding, "Shift_JIS");
    EXPECT_EQ(output.lineBreaks, OutputLineBreak::Lf);
    EXPECT_EQ(RuleSetFileText(output), "output_encoding = 'Shift_JIS'\nline_breaks = 'LF'\n");
}

} // namespace
} // namespace quillswap
