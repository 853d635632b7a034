#include "state/State.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class StateTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string Dir() const { return dir.path() + "/"; }
    std::string Rule(int n) const { return RuleFilePath(Dir(), n); }
    void MakeLogFolder() { ASSERT_EQ(::mkdir((dir / "log").c_str(), 0755), 0); }
};

TEST_F(StateTest, FirstStartGivesTheDefaults) {
    PersistedState state;
    state.texts[0] = "stale";
    LoadState(Dir(), state);
    for (const auto& text : state.texts)
        EXPECT_EQ(text, "");
    EXPECT_EQ(state.folder, "/");
    EXPECT_EQ(state.mask, "*.txt");
    EXPECT_TRUE(state.backup);
    EXPECT_TRUE(state.caseSensitive);
}

TEST_F(StateTest, SaveAndLoadRoundTrip) {
    PersistedState saved;
    saved.texts[0] = "(\\d{4})-(\\d{2})";
    saved.texts[1] = "$2/$1";
    saved.texts[2] = "line one\nline two";
    saved.texts[3] = "ends in a break\n";
    saved.texts[4] = "東京";
    saved.texts[5] = "大阪\n\n";
    saved.texts[13] = "last";
    saved.folder = "/home/user/テキスト";
    saved.mask = "*.md";
    saved.backup = false;
    saved.caseSensitive = false;

    SaveState(Dir(), saved); // creates the log folder
    SaveState(Dir(), saved); // and replaces existing files

    EXPECT_EQ(ReadBytes(Rule(4)), "ends in a break\n");
    EXPECT_EQ(ReadBytes(Rule(7)), "");
    EXPECT_EQ(
        ReadBytes(SettingsFilePath(Dir())),
        "[INI]\nEdit1=/home/user/テキスト\nEdti2=*.md\nCheckBox1=0\nCheckBox2=0\nEncoding=auto\n");
    EXPECT_EQ(test::ListAll(dir / "log").size(), 14u);

    PersistedState loaded;
    LoadState(Dir(), loaded);
    EXPECT_EQ(loaded.texts, saved.texts);
    EXPECT_EQ(loaded.folder, saved.folder);
    EXPECT_EQ(loaded.mask, saved.mask);
    EXPECT_EQ(loaded.backup, saved.backup);
    EXPECT_EQ(loaded.caseSensitive, saved.caseSensitive);
}

TEST_F(StateTest, LineBreaksBecomeLfOnLoad) {
    MakeLogFolder();
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"},       {"a\nb", "a\nb"},
        {"a\r\n", "a\n"},   {"\r\r\n\n", "\n\n\n"},
    };
    for (const auto& c : cases) {
        WriteBytes(Rule(1), c.bytes);
        PersistedState state;
        LoadState(Dir(), state);
        EXPECT_EQ(state.texts[0], c.text);
    }
}

TEST_F(StateTest, ShiftJisRuleFileLoadsAsUtf8) {
    MakeLogFolder();
    WriteBytes(Rule(1),
               "\x93\x8c\x8b\x9e\r\n\x83\x65\x83\x4c\x83\x58\x83\x67"); // 東京 CR LF テキスト
    WriteBytes(Rule(2), "plain ASCII");
    PersistedState state;
    LoadState(Dir(), state);
    EXPECT_EQ(state.texts[0], "東京\nテキスト");
    EXPECT_EQ(state.texts[1], "plain ASCII");
}

TEST_F(StateTest, SettingsValues) {
    struct Case {
        const char* name;
        std::string file;
        std::string folder, mask;
        bool backup, caseSensitive;
    } cases[] = {
        {"hexadecimal ticks", "[INI]\nCheckBox1=0x10\nCheckBox2=0\n", "/", "*.txt", true, false},
        {"non-integer counts as missing", "[INI]\nCheckBox1=yes\nCheckBox2=no\n", "/", "*.txt",
         true, true},
        {"zero unticks", "[INI]\nCheckBox1=0\nCheckBox2=0x0\n", "/", "*.txt", false, false},
        {"names match without case", "[ini]\nEDIT1=/srv\nedti2=*.csv\n", "/srv", "*.csv", true,
         true},
        {"the mask key is Edti2, not Edit2", "[INI]\nEdit2=*.md\n", "/", "*.txt", true, true},
        {"other sections are not read", "[Other]\nEdit1=/no\n[INI]\n", "/", "*.txt", true, true},
        {"long values are kept whole", "[INI]\nEdit1=/" + std::string(3000, 'd') + "\n",
         "/" + std::string(3000, 'd'), "*.txt", true, true},
    };
    for (const auto& c : cases) {
        WriteBytes(SettingsFilePath(Dir()), c.file);
        PersistedState state;
        LoadState(Dir(), state);
        EXPECT_EQ(state.folder, c.folder) << c.name;
        EXPECT_EQ(state.mask, c.mask) << c.name;
        EXPECT_EQ(state.backup, c.backup) << c.name;
        EXPECT_EQ(state.caseSensitive, c.caseSensitive) << c.name;
    }
}

TEST_F(StateTest, SaveKeepsOtherSectionsAndComments) {
    WriteBytes(SettingsFilePath(Dir()),
               "; mine\n[Window]\nLeft=225\n[INI]\nEdit1=/old\nNote=keep\n");
    PersistedState state;
    state.folder = "/new";
    SaveState(Dir(), state);
    EXPECT_EQ(ReadBytes(SettingsFilePath(Dir())),
              "; "
              "mine\n[Window]\nLeft=225\n[INI]\nEdit1=/"
              "new\nNote=keep\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\nEncoding=auto\n");
}

TEST_F(StateTest, UnreadableRuleFileIsReportedAndNotOverwritten) {
    MakeLogFolder();
    WriteBytes(Rule(1), "first");
    WriteBytes(Rule(5), "fifth");
    // A link to itself cannot be opened, whoever runs the test.
    ASSERT_EQ(::symlink("log3.txt", Rule(3).c_str()), 0);
    ASSERT_EQ(::symlink("log4.txt", Rule(4).c_str()), 0);
    WriteBytes(SettingsFilePath(Dir()), "[INI]\nEdit1=/kept\n");

    PersistedState state;
    try {
        LoadState(Dir(), state);
        FAIL() << "no error";
    } catch (const EStateError& error) {
        EXPECT_EQ(error.messages(),
                  (std::vector<std::string>{"ファイル " + Rule(3) + " は開けません",
                                            "ファイル " + Rule(4) + " は開けません"}));
        EXPECT_EQ(std::string(error.what()), error.messages()[0] + "\n" + error.messages()[1]);
    }
    EXPECT_EQ(state.texts[0], "first");
    EXPECT_EQ(state.texts[4], "fifth");
    EXPECT_EQ(state.folder, "/kept");
    EXPECT_TRUE(state.unreadable[2]);
    EXPECT_FALSE(state.unreadable[0]);

    state.texts[3] = "typed since";
    SaveState(Dir(), state);
    struct stat info {};
    ASSERT_EQ(::lstat(Rule(3).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the unreadable, unchanged rule file was overwritten";
    EXPECT_EQ(ReadBytes(Rule(4)), "typed since");
    EXPECT_EQ(ReadBytes(Rule(1)), "first");
}

TEST_F(StateTest, EveryFileThatCanBeWrittenIsWritten) {
    MakeLogFolder();
    ASSERT_EQ(::mkdir(Rule(5).c_str(), 0755), 0); // a folder where a rule file belongs
    PersistedState state;
    state.texts[0] = "one";
    state.texts[4] = "five";
    state.texts[5] = "six";
    state.folder = "/saved";
    try {
        SaveState(Dir(), state);
        FAIL() << "no error";
    } catch (const EStateError& error) {
        EXPECT_EQ(std::string(error.what()), "ファイル " + Rule(5) + " を作成できません");
    }
    EXPECT_EQ(ReadBytes(Rule(1)), "one");
    EXPECT_EQ(ReadBytes(Rule(6)), "six");
    PersistedState loaded;
    LoadState(Dir(), loaded); // a folder in a rule file's place reads as an empty rule
    EXPECT_EQ(loaded.texts[4], "");
    EXPECT_EQ(loaded.folder, "/saved");
}

TEST_F(StateTest, UnwritableStateFolderReportsEveryFileTogether) {
    const std::string folder = dir / "state";
    test::UnwritableFolder locked(folder);
    if (!locked.Seal())
        GTEST_SKIP() << "cannot make a folder unwritable here";
    PersistedState state;
    try {
        SaveState(folder + "/", state);
        FAIL() << "no error";
    } catch (const EStateError& error) {
        ASSERT_EQ(error.messages().size(), 15u);
        EXPECT_EQ(error.messages()[0], "ファイル " + folder + "/log/log1.txt を作成できません");
        EXPECT_EQ(error.messages()[13], "ファイル " + folder + "/log/log14.txt を作成できません");
        EXPECT_EQ(error.messages()[14], folder + "/IniFile.ini に書き込めません");
    }
    EXPECT_EQ(test::ListAll(folder), std::vector<std::string>{});
}

TEST(StateDirectory, IsTheFolderOfTheExecutable) {
    std::string directory = StateDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '/');
    EXPECT_TRUE(test::Exists(directory + "quillswap_tests"));
}

TEST(RulesOf, PairsTheBoxes) {
    PersistedState state;
    for (int n = 1; n <= kRuleTextCount; ++n)
        state.texts[static_cast<std::size_t>(n - 1)] = "box" + std::to_string(n);
    RuleSet rules = RulesOf(state);
    EXPECT_EQ(rules[0].pattern, "box1");
    EXPECT_EQ(rules[0].replacement, "box2");
    EXPECT_EQ(rules[6].pattern, "box13");
    EXPECT_EQ(rules[6].replacement, "box14");
}

} // namespace
} // namespace quillswap
