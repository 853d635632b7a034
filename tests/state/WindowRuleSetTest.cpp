#include "state/WindowRuleSet.h"

#include "regex/BRegExp.h"
#include "substitution/Rules.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// The window holds a file's rule as a pattern and a replacement under its
// letter-case box: the rule's own flags become options at the pattern's
// start, which must change nothing in what it replaces, in LF and in CRLF
// texts alike.
TEST(WithRuleSet, ARulesFlagsBecomeOptionsThatReplaceTheSame) {
    const struct Case {
        const char* flags;
        // Without a value the file says nothing about case, and the state must then come out
        // case-sensitive, hence value_or(true) below.
        std::optional<bool> fileCase;
        std::string pattern;
        std::string shown; // in the pattern box
        std::string text;
    } cases[] = {
        {"g", std::nullopt, "a", "a", "aAa"},
        {"gi", std::nullopt, "a", "(?i)a", "aAa"},
        {"gi", true, "a", "(?i)a", "aAa"},
        {"gi", false, "a", "a", "aAa"},
        {"g", false, "a", "a", "aAa"},
        {"gm", true, "^b$", "(?m)^b$", "a\nb\nc\n"},
        {"gm", true, "^b$", "(?m)^b$", "a\r\nb\r\nc\r\n"},
        {"gs", true, "a.b", "(?s)a.b", "a\nb a\r\nb"},
        {"gx", true, "a b # comment", "(?x)a b # comment", "ab a b"},
        {"gmsix", true, "^A . B$", "(?imsx)^A . B$", "x\na\nb\ny"},
        {"gsm", false, "^.", "(?ms)^.", "\nb\r\nc"},
        {"ig", true, "(?-i)a|b", "(?i)(?-i)a|b", "aAbB"},
    };
    for (const Case& c : cases) {
        RuleSetFile file;
        // The brackets around the match show where each one starts and ends: "aAa" becomes
        // "<a>A<a>" with g and "<a><A><a>" with gi.
        file.rules = {{c.pattern, "<$&>", c.flags}};
        file.caseSensitive = c.fileCase;
        const PersistedState state = WithRuleSet(PersistedState{}, file, "f.toml");
        EXPECT_EQ(state.texts[0], c.shown) << c.flags << " " << c.pattern;
        EXPECT_EQ(state.caseSensitive, c.fileCase.value_or(true)) << c.flags;

        // The engine reads a CRLF text's lines as CRLF lines.
        const LineBreak lines = LineBreakOf(c.text);
        TBRegExp engine;
        Utf8Form form = Utf8Form::Unknown;
        std::string asInFile = c.text;
        engine.Subst(BuildCommand(file.rules[0], TailFor(c.fileCase.value_or(true))), asInFile,
                     1 << 20, form, lines);
        std::string inWindow = c.text;
        // Set back so that the second run starts from the same form as the first, whatever that
        // call left here.
        form = Utf8Form::Unknown;
        engine.Subst(BuildCommand(RulesOf(state)[0], TailFor(state.caseSensitive)), inWindow,
                     1 << 20, form, lines);
        EXPECT_EQ(inWindow, asInFile) << c.flags << " " << c.pattern;
        // Two runs that match nothing would agree too, so the text must also have changed.
        EXPECT_NE(inWindow, c.text) << c.flags << " " << c.pattern << ": no match to compare";
    }
}

TEST(WithRuleSet, FillsTheFirstRulesAndTheGivenSettingsAndEmptiesTheRest) {
    PersistedState before;
    // Every box starts filled, so a box that WithRuleSet forgets to empty shows up as "old".
    before.texts.fill("old");
    before.folder = "/srv";
    before.mask = "*.txt";
    before.encoding = "UTF-8";
    RuleSetFile file;
    file.rules = {{"a", "b", "g"}, {"c", "", "g"}};
    file.mask = "*.md";
    file.backup = false;
    const PersistedState state = WithRuleSet(before, file, "f.toml");
    std::array<std::string, kRuleTextCount> texts{};
    // Rule i has its pattern at 2 * i and its replacement at 2 * i + 1. The second rule's empty
    // replacement leaves texts[3] empty.
    texts[0] = "a";
    texts[1] = "b";
    texts[2] = "c";
    EXPECT_EQ(state.texts, texts);
    EXPECT_EQ(state.folder, "/srv");
    EXPECT_EQ(state.mask, "*.md");
    EXPECT_EQ(state.encoding, "UTF-8");
    EXPECT_FALSE(state.backup);
    EXPECT_FALSE(state.recursive);
}

// A transliteration goes on its tab as one, its lists in the boxes, and the
// tabs after the file's rules are substitutions again.
TEST(WithRuleSet, ATransliterationKeepsItsKindAndFlagsButR) {
    PersistedState before;
    before.transliterations.fill("d");
    RuleSetFile file;
    file.rules = {{"(a)", "b", "gi"}, {"０-９", "0-9", "csr", RuleKind::Transliteration}};
    file.caseSensitive = true;
    const PersistedState state = WithRuleSet(before, file, "f.toml");
    EXPECT_EQ(state.texts[0], "(?i)(a)");
    EXPECT_EQ(state.texts[2], "０-９");
    EXPECT_EQ(state.texts[3], "0-9");
    std::array<std::optional<std::string>, kRuleCount> kinds{};
    kinds[1] = "cs";
    EXPECT_EQ(state.transliterations, kinds);
    const RuleSet rules = RulesOf(state);
    EXPECT_EQ(rules[1].kind, RuleKind::Transliteration);
    EXPECT_EQ(rules[1].flags, "cs");
    EXPECT_EQ(rules[0].kind, RuleKind::Substitution);
}

TEST(WithRuleSet, ARulesChoicesGoToItsTab) {
    PersistedState before;
    before.choices.fill({true, true, true});
    RuleSetFile file;
    file.rules = {{"a.b", "$x", "gimsx"}, {"c.d", "$y", "gi"}, {"cat", "dog", "gx"}};
    file.rules[0].fixed = file.rules[1].fixed = true;
    file.rules[2].word = file.rules[2].keepCase = true;
    struct Case {
        bool caseSensitive;
        std::array<std::string, 6> texts;
        TabChoices first, second;
    } cases[] = {
        // Where i changes nothing, plain text stays plain text.
        {false, {"a.b", "$x", "c.d", "$y", "(?x)cat", "dog"}, {true, false, false}, {true}},
        // An i that plain text cannot say spells the text out.
        {true,
         {"(?i)a\\.b", "\\$x", "(?i)c\\.d", "\\$y", "(?x)cat", "dog"},
         {false, false, false},
         {}},
    };
    for (const Case& c : cases) {
        file.caseSensitive = c.caseSensitive;
        const PersistedState state = WithRuleSet(before, file, "f.toml");
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(state.texts[i], c.texts[i]) << i;
        TabChoiceSet choices{};
        choices[0] = c.first;
        choices[1] = c.second;
        choices[2] = {false, true, true};
        EXPECT_EQ(state.choices, choices) << c.caseSensitive;
        // The window's run does what the file's rules do.
        const RuleSet rules = RulesOf(state);
        std::string text = "a.b axb c.d C.D cat CATS";
        TBRegExp engine;
        for (std::size_t k = 0; k < 3; ++k)
            engine.Subst(BuildCommand(rules[k], TailFor(c.caseSensitive)), text);
        EXPECT_EQ(text, "$x axb $y $y dog CATS") << c.caseSensitive;
    }
}

// keep_mtime sets the box when the file gives it, and leaves it otherwise.
TEST(WithRuleSet, KeepMtimeWhenTheFileGivesIt) {
    const struct {
        std::optional<bool> file;
        bool before, after;
    } cases[] = {{true, false, true},
                 {false, true, false},
                 {std::nullopt, true, true},
                 {std::nullopt, false, false}};
    for (const auto& c : cases) {
        PersistedState before;
        before.keepModified = c.before;
        RuleSetFile file;
        file.rules = {{"a", "b", "g"}};
        file.keepModified = c.file;
        EXPECT_EQ(WithRuleSet(before, file, "f.toml").keepModified, c.after)
            << c.file.value_or(c.before) << " over " << c.before;
    }
}

TEST(WithRuleSet, RefusesWhatTheWindowCannotHold) {
    const struct {
        std::vector<SubstitutionRule> rules;
        const char* said;
    } cases[] = {
        {std::vector<SubstitutionRule>(8, {"a", "b", "g"}),
         "ファイル f.toml には 8 個のルールがあります。読み込めるのは 7 個までです"},
        {{{"a", "b", "g"}, {"a", "b", "i"}}, "ファイル f.toml のルール 2 は最初の一致だけを"},
        {{{"(*UCP)\\w", "b", "gm"}}, "ファイル f.toml のルール 1 の flags \"gm\" は"},
    };
    for (const auto& c : cases) {
        RuleSetFile file;
        file.rules = c.rules;
        try {
            WithRuleSet(PersistedState{}, file, "f.toml");
            ADD_FAILURE() << c.said << ": not refused";
        } catch (const EWindowRuleSetError& error) {
            // Position 0 means the message begins with the expected words; what follows them is
            // left open.
            EXPECT_EQ(std::string(error.what()).find(c.said), 0u) << error.what();
        }
    }
    // Seven rules fit; a verb is fine where no option goes before it.
    RuleSetFile file;
    file.rules = std::vector<SubstitutionRule>(7, {"(*UCP)\\w", "b", "g"});
    // The seventh rule's pattern is at index 2 * 6 = 12.
    EXPECT_EQ(WithRuleSet(PersistedState{}, file, "f.toml").texts[12], "(*UCP)\\w");
}

} // namespace
} // namespace quillswap
