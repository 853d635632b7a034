// quillswap-cli's rules from the shell: -e expressions, -f rule-set files,
// --export-rules, and the paths named as arguments.
#include "CliFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::Exists;
using test::ReadBytes;
using test::WriteBytes;

// Gives quillswap-cli its rules on the command line and compares the files, messages and exit
// status that result. SetUp saves a rule that turns colour into SAVED, so a saved rule slipping
// into a run shows in the text. Reset writes the three files anew, and tests that run the command
// several times call it between runs, since a run edits in place. Contents joins the files into
// one string, which equals untouched as long as nothing was written.
class CliRulesTest : public test::CliFixture {
protected:
    // The sub folder must exist before Reset, which writes a file into it.
    void SetUp() override {
        ASSERT_EQ(::mkdir((data + "/sub").c_str(), 0755), 0);
        // Saved rules and a saved letter case that must not apply to -e and -f.
        Rule(1, "colour", "SAVED");
        // Under these settings the saved rule ignores letter case: run by itself it turns both
        // colour and Colour into SAVED. An -e run that leaves Colour alone therefore shows that
        // the setting was not applied.
        Settings("Edit1=" + data + "\nEdti2=*.txt\nCheckBox1=0\nCheckBox2=0\n");
        Reset();
    }

    // The texts tell the options apart. a.txt repeats colour and has one Colour, for g and for
    // letter case; b.md lies outside the saved mask *.txt; sub/c.txt is reached through its folder
    // only with recursion.
    void Reset() {
        WriteBytes(data + "/a.txt", "colour Colour 東京都 colour\n");
        WriteBytes(data + "/b.md", "teh Teh tehx\n");
        WriteBytes(data + "/sub/c.txt", "colour\n");
    }

    // The files are joined with nothing between them, so a rule that removes a final line break
    // shows as two files running together.
    std::string Contents() {
        return ReadBytes(data + "/a.txt") + ReadBytes(data + "/b.md") +
               ReadBytes(data + "/sub/c.txt");
    }
    // Has to stay byte for byte what Reset writes, in the order Contents reads it.
    const std::string untouched = "colour Colour 東京都 colour\nteh Teh tehx\ncolour\n";
};

TEST_F(CliRulesTest, ExpressionsReplaceTheSavedRulesAndTheirLetterCase) {
    struct Case {
        std::vector<std::string> arguments;
        // The m, s and x case, traced on b.md: x drops the blanks and the remark, so tehx becomes
        // W; m lets ^t match, giving "Teh Teh W"; s lets the last dot take the line break, so "h
        // W" and the break go and "Teh Te" is left, directly before the colour of sub/c.txt.
        std::string contents;
    } cases[] = {
        // The first example, on a folder named as a PATH.
        {{"-e", "s/colou?r/color/g", "-e", "s|東京都|東京|g", data + "/"},
         "color Colour 東京 color\nteh Teh tehx\ncolour\n"},
        // Without g the first match only; --ignore-case for every rule.
        {{"--expression=s{colou?r}[color]", "--ignore-case", data},
         "color Colour 東京都 colour\nteh Teh tehx\ncolour\n"},
        {{"-e", "s/colour/x/gi", "--case", data}, "x x 東京都 x\nteh Teh tehx\ncolour\n"},
        // Each rule works on the result of the one before, past seven.
        {{"-es/colour/1/", "-e", "s/1/2/", "-e", "s/2/3/", "-e", "s/3/4/", "-e", "s/4/5/", "-e",
          "s/5/6/", "-e", "s/6/7/", "-e", "s/7/8/", "-e", "s/8/9/g", "--recursive", data},
         "9 Colour 東京都 colour\nteh Teh tehx\n9\n"},
        // m, s and x belong to their rule alone.
        {{"-e", "s/ t e h x # a word/W/x", "-e", "s/^t/T/mg", "-e", "s/h.W.//s", "--mask", "*",
          data},
         "colour Colour 東京都 colour\nTeh Tecolour\n"},
        // Transliterations among substitutions, in the order given.
        {{"-e", "s/colour/１２/", "-e", "tr/０-９a-z/0-9A-Z/", "-e", "y/C/c/", data},
         "12 cOLOUR 東京都 cOLOUR\nteh Teh tehx\ncolour\n"},
    };
    for (const Case& c : cases) {
        Reset();
        const test::Output result = CliWithState(c.arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadBytes(data + "/a.txt") + ReadBytes(data + "/b.md") +
                      ReadBytes(data + "/sub/c.txt"),
                  c.contents)
            << c.arguments[1];
    }
}

// With -F the dot in a.c and the $1 in the replacement are plain characters, so abc is left alone
// and [$1] is written as it stands. With -w, 東京 followed by 都 is part of a longer word, while 東京
// followed by へ is a whole one. --keep-case gives Dog for Cat and dog for cat, and cats is no
// whole word.
TEST_F(CliRulesTest, PlainTextWholeWordsAndKeptCaseForEveryExpression) {
    const std::string text = "a.c abc (c) $1\n東京都 東京へ\nCat cat cats\n";
    // The rule carries its own fixed, word, keep_case and flags, so its result depends on none of
    // the command line's choices. Its $ is literal because fixed is true.
    WriteBytes(dir / "choices.toml", "[[rule]]\n"
                                     "pattern = 'cat'\n"
                                     "replacement = 'dog$'\n"
                                     "fixed = true\n"
                                     "word = true\n"
                                     "keep_case = true\n"
                                     "flags = 'gi'\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string result;
    } cases[] = {
        {{"-F", "-e", "s/a.c/[$1]/g"}, "[$1] abc (c) $1\n東京都 東京へ\nCat cat cats\n"},
        {{"-e", "s/(c)/©/g", "--fixed-strings"}, "a.c abc © $1\n東京都 東京へ\nCat cat cats\n"},
        {{"-w", "-e", "s/東京/大阪/g"}, "a.c abc (c) $1\n東京都 大阪へ\nCat cat cats\n"},
        {{"--word-regexp", "-e", "s/c/C/g"}, "a.C abc (C) $1\n東京都 東京へ\nCat cat cats\n"},
        {{"--ignore-case", "--keep-case", "-w", "-e", "s/cat/dog/g"},
         "a.c abc (c) $1\n東京都 東京へ\nDog dog cats\n"},
        // Transliterations and a rule-set file's rules go by their own.
        {{"-F", "-w", "-e", "tr/a-c/A-C/"}, "A.C ABC (C) $1\n東京都 東京へ\nCAt CAt CAts\n"},
        {{"-F", "-f", dir / "choices.toml"}, "a.c abc (c) $1\n東京都 東京へ\nDog$ dog$ cats\n"},
    };
    // Taken by reference and not const, because the path is appended to the case's own arguments.
    for (Case& c : cases) {
        WriteBytes(data + "/a.txt", text);
        c.arguments.push_back(data + "/a.txt");
        const test::Output result = CliWithState(c.arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadBytes(data + "/a.txt"), c.result) << c.arguments[0] << " " << c.arguments[1];
    }
}

TEST_F(CliRulesTest, TheSecondExampleReadsPathsFromAPipe) {
    // The NUL is added as a string of length one; written inside a literal it would end the text
    // there and be lost.
    WriteBytes(dir / "list", data + "/b.md" + std::string(1, '\0'));
    // b.md is processed although the saved mask is *.txt: the mask does not filter a listed file.
    // The i flag takes Teh as well, and \b spares tehx, giving "the the tehx". Colour is off so
    // that no escape codes break up the line searched for.
    const test::Output result =
        CliWithState({"--files-from", "-", "--null", "-e", "s/\\bteh\\b/the/gi", "--dry-run",
                      "--diff", "--color=never"},
                     dir / "list");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\n+the the tehx\n"), std::string::npos) << result.out;
    EXPECT_EQ(Contents(), untouched);
}

TEST_F(CliRulesTest, AMalformedExpressionIsNamedAndTouchesNothing) {
    struct Case {
        std::string expression, what;
    } cases[] = {
        {"s/colour/color", "the replacement is not terminated (no closing '/')"},
        {"s{colour", "the pattern is not terminated (no closing '}')"},
        {"s/a/b/ge", "unknown flag 'e' (flags are g, i, m, s and x)"},
        {"/a/b/", "it does not begin with 's', 'tr' or 'y'"},
        {"tr/a/b/g", "unknown flag 'g' (flags are c, d, s and r)"},
    };
    // A valid expression goes first each time. It would change colour if rules were run as they
    // are read, so unchanged files show that all expressions are parsed before any file is
    // written.
    for (const Case& c : cases) {
        const test::Output result = CliWithState({"-e", "s/colour/x/g", "-e", c.expression, data});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, UsageError("expression '" + c.expression + "': " + c.what));
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(Contents(), untouched);
    // A run that got as far as recording its changes would have left this folder.
    EXPECT_FALSE(Exists(state + "/undo"));
}

// Rules given on the command line need their files named, as sed and perl
// -i do: never the folder the window saved (at first, the root), even for a
// dry run. The saved rules still run on the saved folder.
TEST_F(CliRulesTest, ExpressionsAndRuleFilesNeedTheirFilesNamed) {
    WriteBytes(dir / "rules.toml", "[[rule]]\npattern = 'colour'\nreplacement = 'color'\n");
    const std::string message = "-e and -f need a PATH, --folder or --files-from";
    // --recursive and --mask only shape a search and name no files, so they do not satisfy the
    // check. The first list spells out its type so that the loop can deduce it for the plain
    // braces that follow.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-e", "s/colour/color/g"},
          {"-e", "s/colour/color/g", "--recursive", "--dry-run"},
          {"-f", dir / "rules.toml", "--mask", "*"},
          {"--expression=s/colour/color/g", "--no-undo"}}) {
        SCOPED_TRACE(arguments[0]);
        const test::Output result = CliWithState(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, UsageError(message));
    }
    EXPECT_EQ(Contents(), untouched);
    EXPECT_FALSE(Exists(state + "/undo"));

    // Any one of the three will do.
    WriteBytes(dir / "list", data + "/b.md\n");
    // b.md is changed when named directly, whatever the saved mask, but needs --mask *.md when
    // only its folder is given. Without g the first teh alone becomes the.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-e", "s/teh/the/", data + "/b.md"},
          {"-e", "s/teh/the/", "--folder", data, "--mask", "*.md"},
          {"-f", dir / "rules.toml", "-e", "s/teh/the/", "--files-from", dir / "list"}}) {
        Reset();
        const test::Output result = CliWithState(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadBytes(data + "/b.md"), "the Teh tehx\n");
    }

    Reset();
    // With neither -e nor -f the saved folder, mask and rule all apply. Only a.txt fits: b.md is
    // outside the mask and sub is not entered, hence the count of 1.
    const test::Output saved = CliWithState({"--no-backup"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "1個のファイルを置換しました（うち変更あり 1 個）" + Place(data) + "\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "SAVED SAVED 東京都 SAVED\n");
}

// Groups nested thousands deep, from -e or from a rule-set file, are an
// error in the rule's pattern, never a crash.
TEST_F(CliRulesTest, GroupsNestedTooDeepAreAPatternError) {
    const std::string pattern = std::string(5000, '(') + "colour" + std::string(5000, ')');
    WriteBytes(dir / "deep.toml", "[[rule]]\npattern = '" + pattern + "'\n");
    // The limit is 250 levels. The first 250 parentheses take offsets 0 to 249, so the one at
    // offset 250 is the first too deep, and that is the position reported.
    const std::string error = "quillswap-cli: ルール 1: パターンの誤り (先頭から 250 文字の位置): "
                              "( ) の入れ子が深すぎます (250 重まで)\n";
    for (const auto& rules : {std::vector<std::string>{"-e", "s/" + pattern + "/x/g"},
                              std::vector<std::string>{"-f", dir / "deep.toml"}}) {
        std::vector<std::string> arguments = rules;
        arguments.push_back(data);
        const test::Output result = CliWithState(arguments);
        // The status is 1 and not the 2 of a usage error: the expression is well formed, and only
        // its pattern fails.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, error);
    }
    EXPECT_EQ(Contents(), untouched);
}

TEST_F(CliRulesTest, PathsAreTakenAfterTheListAndFoldersWithTheMask) {
    WriteBytes(dir / "list", data + "/b.md\n");
    // Each file comes by a different way: b.md from the list, a.txt by name, and sub/c.txt from
    // the folder, where the mask c* passes nothing else. As they come from several places, the
    // summary ends without the folder and mask that Place would add.
    const test::Output result = CliWithState({"--files-from", "-", "-e", "s/^./#/", "--mask", "c*",
                                              "--recursive", data + "/a.txt", data},
                                             dir / "list");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "3個のファイルを置換しました（うち変更あり 3 個）\n");
    EXPECT_EQ(Contents(), "#olour Colour 東京都 colour\n#eh Teh tehx\n#olour\n");
}

TEST_F(CliRulesTest, APathThatIsNeitherFileNorFolderStopsBeforeAnyFileIsTouched) {
    WriteBytes(dir / "list", data + "/b.md\n");
    // The list and a.txt are both good and come before the missing path, so the unchanged contents
    // show that every path is checked before the first write.
    const test::Output result = CliWithState(
        {"--files-from", "-", "-e", "s/^./#/", data + "/a.txt", data + "/missing"}, dir / "list");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(data + "/missing"), std::string::npos) << result.err;
    EXPECT_EQ(Contents(), untouched);
}

TEST_F(CliRulesTest, RuleSetFilesMixWithExpressionsAndSettingsOverride) {
    // The file's settings override the saved ones (mask, case, recursion);
    // the command line overrides the file (backups stay off).
    WriteBytes(dir / "cleanup.toml", "mask = '*.txt;*.md'\n"
                                     "recursive = true\n"
                                     "backup = true\n"
                                     "case = false\n"
                                     "[[rule]]\n"
                                     "pattern = '''colou?r'''\n"
                                     "replacement = 'color'\n"
                                     "[[rule]]\n"
                                     "pattern = 'teh'\n"
                                     "replacement = 'the'\n"
                                     "flags = ''\n");
    // The rules run in command-line order. s/color/hue/ comes first and finds no color yet, since
    // the text still says colour; after the file's rules it would have made hue. The rule without
    // flags replaces every match and follows case = false, while flags = '' limits the teh rule to
    // the first match in exact case, so Teh stays.
    const test::Output result = CliWithState({"-e", "s/color/hue/", "-f", dir / "cleanup.toml",
                                              "-e", "s/東京都/東京/", "--no-backup", data});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Contents(), "color color 東京 color\nthe Teh tehx\ncolor\n");
    EXPECT_FALSE(Exists(data + "/a.bku"));
}

TEST_F(CliRulesTest, ABadRuleSetFileIsNamedWithItsLineAndTouchesNothing) {
    WriteBytes(dir / "bad.toml", "[[rule]]\npattern = 'a'\ncolour = 'b'\n");
    test::Output result = CliWithState({"-e", "s/colour/x/g", "-f", dir / "bad.toml", data});
    EXPECT_EQ(result.status, 2);
    // 3:1 is the line and column of the unknown key. Read through -f -, the same file is called
    // standard input, as it has no name to show.
    EXPECT_EQ(result.err, "quillswap-cli: " + (dir / "bad.toml") +
                              ":3:1: unknown key 'colour' in a [[rule]]\n");
    result = CliWithState({"-f", "-", data}, dir / "bad.toml");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "quillswap-cli: standard input:3:1: unknown key 'colour' in a [[rule]]\n");
    EXPECT_EQ(Contents(), untouched);
    EXPECT_FALSE(Exists(state + "/undo"));
}

TEST_F(CliRulesTest, ExportedRulesRunAsTheSavedOnes) {
    // A replacement ending in a line break cannot be exported on one line in single quotes. It is
    // written between triple quotes, where TOML drops the break right after the opening ones, so
    // the value read back is again "the" and one break.
    Rule(2, "teh", "the\n");
    test::Output result = CliWithState({"--export-rules", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "mask = '*.txt'\n"
                          "encoding = 'auto'\n"
                          "backup = false\n"
                          "recursive = false\n"
                          "case = false\n"
                          "keep_mtime = false\n"
                          "\n[[rule]]\n"
                          "pattern = 'colour'\n"
                          "replacement = 'SAVED'\n"
                          "\n[[rule]]\n"
                          "pattern = 'teh'\n"
                          "replacement = '''\nthe\n'''\n");
    EXPECT_FALSE(Exists(state + "/undo"));
    EXPECT_EQ(Contents(), untouched);

    result = CliWithState({"--export-rules", dir / "rules.toml"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // --mask * overrides the exported *.txt and brings in b.md. The exported case = false makes
    // teh match three times there, each match adding a line break, and recursive = false leaves
    // sub/c.txt alone.
    result = CliWithState({"-f", dir / "rules.toml", "--mask", "*", data});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Contents(), "SAVED SAVED 東京都 SAVED\nthe\n the\n the\nx\ncolour\n");
}

TEST_F(CliRulesTest, ExportAndUndoTakeNoRunOptionsAndInputIsReadOnce) {
    // CliWithState puts --state on every command line, so each case is refused for its other
    // argument.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--export-rules", "-", "-e", "s/a/b/"},
          {"--export-rules", "-", data},
          {"--export-rules", "-", "--keep-mtime"},
          {"--export-rules", "-", "--no-sync"}}) {
        const test::Output result = CliWithState(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, UsageError("--export-rules takes no option but --state"));
    }
    // Neither command line names a path that could be searched for -f - twice, yet the message is
    // about standard input: that check comes before the one for missing files.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-f", "-", "--files-from", "-"}, {"-f", "-", "-f", "-"}}) {
        const test::Output result = CliWithState(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, UsageError("standard input ('-') can be read only once"));
    }
    // --keep-mtime and --no-sync concern how a run writes its files, and are refused here just
    // like a rule.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--undo", "-e", "s/a/b/"},
          {"--undo", "--keep-mtime"},
          {"--undo", "--no-sync"}}) {
        const test::Output result = CliWithState(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, UsageError("--undo takes no option but --state and --no-wait"));
    }
}

} // namespace
} // namespace quillswap
