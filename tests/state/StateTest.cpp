/*
 * Checks how a PersistedState travels to and from real files in a temporary folder: fourteen rule
 * texts in the log folder and the settings in IniFile.ini. Tests put bytes in place or call
 * SaveState, then load and compare fields, exact file contents and error messages; some go on to
 * RulesOf and RunOptionsOf to see what a run would get. Loading and saving carry on past a file
 * that fails and report the failures together in one EStateError. The state also remembers which
 * rule files could not be read, so a save after a failed load must use the same object to leave
 * those files alone.
 */
#include "state/State.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "state/StateFolder.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// ASCII text as UTF-16 with its byte-order mark.
std::string Utf16(std::string_view ascii, bool bigEndian) {
    // The mark is U+FEFF in the byte order of the text: FE FF when the high byte comes first, FF
    // FE when the low one does.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // An ASCII character is its own code unit with a zero high byte: 'a' becomes 61 00, or 00 61
    // in big-endian. The braces build a two-character string, so the zero byte is kept and does
    // not end it.
    for (char c : ascii)
        bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
}

// The messages of the EStateError that `load` throws; none when it throws nothing.
template <typename Load> std::vector<std::string> StateErrors(Load load) {
    // Exceptions of other types pass through and fail the test. A load that throws nothing gives
    // an empty list, which fails a comparison with expected messages as well.
    try {
        load();
    } catch (const EStateError& error) {
        return error.messages();
    }
    return {};
}

// Looks through links at the file itself and keeps only the permission bits; 0 stands for a path
// that cannot be examined.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Uses lstat because stat would describe the target. A link whose target is missing, or that leads
// to itself, still counts as a link.
bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Sets an environment variable for a scope, and puts back what it was.
class ScopedVariable {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may no longer
    // hold once the variable changes.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        // A variable that was unset is removed again rather than set to an empty string, which is
        // a different condition for code that reads it.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after something else had set it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

class StateTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The state functions put file names straight behind this prefix, so it has to end in a slash.
    std::string Dir() const { return dir.path() + "/"; }
    // Counts from 1 while the texts count from 0: Rule(4) is the file of texts[3].
    std::string Rule(int n) const { return RuleFilePath(Dir(), n); }
    // SaveState makes this folder by itself; tests call this when something must lie in it before
    // the first load or save.
    void MakeLogFolder() { ASSERT_EQ(::mkdir((dir / "log").c_str(), 0755), 0); }
};

// The folder at first start is the user's home, where a run of whatever
// rules are typed first does the least harm; never the root.
TEST_F(StateTest, FirstStartGivesTheDefaults) {
    // Must be in place before LoadState, which takes the first folder from HOME. The folder named
    // need not exist.
    const ScopedVariable home("HOME", dir / "home");
    PersistedState state;
    // Stale values show that a load with no files resets the fields and does not merely leave them
    // untouched.
    state.texts[0] = "stale";
    state.folder = "stale";
    LoadState(Dir(), state);
    for (const auto& text : state.texts)
        EXPECT_EQ(text, "");
    EXPECT_EQ(state.folder, dir / "home");
    EXPECT_EQ(state.mask, "*.txt");
    EXPECT_TRUE(state.backup);
    EXPECT_TRUE(state.caseSensitive);
}

TEST_F(StateTest, SaveAndLoadRoundTrip) {
    PersistedState saved;
    saved.texts[0] = "(\\d{4})-(\\d{2})";
    saved.texts[1] = "$2/$1";
    // Line breaks inside and at the end of a text must survive unchanged; a reader that trimmed
    // the last one would lose part of the rule.
    saved.texts[2] = "line one\nline two";
    saved.texts[3] = "ends in a break\n";
    saved.texts[4] = "東京";
    saved.texts[5] = "大阪\n\n";
    saved.texts[13] = "last";
    saved.folder = "/home/user/テキスト";
    saved.mask = "*.md";
    saved.backup = false;
    saved.caseSensitive = false;
    saved.recursive = true;
    saved.keepModified = true;

    SaveState(Dir(), saved); // creates the log folder
    SaveState(Dir(), saved); // and replaces existing files

    // Rule(4) holds the text byte for byte, with no line break added. Rule(7) belongs to a text
    // never set and is still written, as an empty file.
    EXPECT_EQ(ReadBytes(Rule(4)), "ends in a break\n");
    EXPECT_EQ(ReadBytes(Rule(7)), "");
    // The whole file is compared, so the order of the keys counts, as does the spelling Edti2.
    // Output, window and rule-kind keys are absent because nothing has set them.
    EXPECT_EQ(
        ReadBytes(SettingsFilePath(Dir())),
        "[INI]\nEdit1=/home/user/テキスト\nEdti2=*.md\nCheckBox1=0\nCheckBox2=0\nEncoding=auto\n"
        "CheckBox3=1\nCheckBox4=1\n");
    // One file for each text, empty ones included, and nothing left over from replacing them in
    // the second save.
    EXPECT_EQ(test::ListAll(dir / "log").size(), 14u);

    PersistedState loaded;
    LoadState(Dir(), loaded);
    EXPECT_EQ(loaded.texts, saved.texts);
    EXPECT_EQ(loaded.folder, saved.folder);
    EXPECT_EQ(loaded.mask, saved.mask);
    EXPECT_EQ(loaded.backup, saved.backup);
    EXPECT_EQ(loaded.caseSensitive, saved.caseSensitive);
    EXPECT_EQ(loaded.recursive, saved.recursive);
    EXPECT_EQ(loaded.keepModified, saved.keepModified);
}

TEST_F(StateTest, LineBreaksBecomeLfOnLoad) {
    MakeLogFolder();
    struct Case {
        // CR LF counts as one break and a lone CR or LF as one each, so "\r\r\n\n" splits into CR,
        // CR LF and LF and gives three.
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
    // ASCII letters and the space have the same bytes in UTF-8 and Shift-JIS, so this file reads
    // the same under either.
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
        // Both flags are on by default, so a value that was not understood shows as true: "no"
        // does not untick, while 0 and 0x0 do. 0x10 is 16, and any such nonzero number ticks the
        // box.
        bool backup, caseSensitive;
    } cases[] = {
        {"hexadecimal ticks", "[INI]\nCheckBox1=0x10\nCheckBox2=0\n", FirstFolder(), "*.txt", true,
         false},
        {"non-integer counts as missing", "[INI]\nCheckBox1=yes\nCheckBox2=no\n", FirstFolder(),
         "*.txt", true, true},
        {"zero unticks", "[INI]\nCheckBox1=0\nCheckBox2=0x0\n", FirstFolder(), "*.txt", false,
         false},
        {"names match without case", "[ini]\nEDIT1=/srv\nedti2=*.csv\n", "/srv", "*.csv", true,
         true},
        {"the mask key is Edti2, not Edit2", "[INI]\nEdit2=*.md\n", FirstFolder(), "*.txt", true,
         true},
        {"other sections are not read", "[Other]\nEdit1=/no\n[INI]\n", FirstFolder(), "*.txt", true,
         true},
        {"integers are read up to a comment", "[INI]\nCheckBox1=0 ; note\nCheckBox2=0\t;x\n",
         FirstFolder(), "*.txt", false, false},
        {"long values are kept whole", "[INI]\nEdit1=/" + std::string(3000, 'd') + "\n",
         "/" + std::string(3000, 'd'), "*.txt", true, true},
    };
    for (const auto& c : cases) {
        // Replaces the file of the case before, so no key carries over. No rule files exist here,
        // which a load accepts without an error.
        WriteBytes(SettingsFilePath(Dir()), c.file);
        PersistedState state;
        LoadState(Dir(), state);
        EXPECT_EQ(state.folder, c.folder) << c.name;
        EXPECT_EQ(state.mask, c.mask) << c.name;
        EXPECT_EQ(state.backup, c.backup) << c.name;
        EXPECT_EQ(state.caseSensitive, c.caseSensitive) << c.name;
        EXPECT_FALSE(state.recursive) << c.name; // no key: off
    }
}

// CheckBox4 keeps the modification times of a run's files; NoSync, which
// only a hand edit sets, lets a run skip its syncs. Both reach the run.
TEST_F(StateTest, KeepMtimeAndNoSyncReachTheRun) {
    struct Case {
        const char* name;
        std::string file;
        // NoSync is stored the other way round from the field it sets: NoSync=1 gives sync false,
        // and a missing key leaves syncing on.
        bool keepModified, sync;
    } cases[] = {
        {"neither key", "[INI]\nCheckBox3=1\n", false, true},
        {"CheckBox4 ticked", "[INI]\nCheckBox4=1\n", true, true},
        {"CheckBox4 unticked", "[INI]\nCheckBox4=0\n", false, true},
        {"CheckBox4 not a number", "[INI]\nCheckBox4=yes\n", false, true},
        {"NoSync with a comment", "[INI]\nNoSync=1 ; scratch\n", false, false},
        {"NoSync off, in other letter case", "[INI]\nnosync=0\n", false, true},
        {"both", "[INI]\nCheckBox4=1\nNoSync=1\n", true, false},
        {"in another section", "[Other]\nCheckBox4=1\nNoSync=1\n[INI]\n", false, true},
    };
    for (const auto& c : cases) {
        WriteBytes(SettingsFilePath(Dir()), c.file);
        PersistedState state;
        // Both fields start opposite to the expected result, so a load that skipped them would
        // fail, also in the cases where the key is missing.
        state.keepModified = !c.keepModified;
        state.sync = !c.sync;
        LoadState(Dir(), state);
        EXPECT_EQ(state.keepModified, c.keepModified) << c.name;
        const RunOptions options = RunOptionsOf(state);
        EXPECT_EQ(options.keepModified, c.keepModified) << c.name;
        EXPECT_EQ(options.sync, c.sync) << c.name;
    }
}

// The output form is saved only once it has been set, and what a load does
// not know leaves the files as they are.
TEST_F(StateTest, OutputFormIsSavedAndReachesTheRun) {
    PersistedState state;
    SaveState(Dir(), state);
    // Searching for the bare prefix covers both keys at once, OutputEncoding and OutputLineBreak.
    EXPECT_EQ(ReadBytes(SettingsFilePath(Dir())).find("Output"), std::string::npos);
    state.output = {"Shift_JIS", OutputLineBreak::CrLf};
    SaveState(Dir(), state);
    const std::string saved = ReadBytes(SettingsFilePath(Dir()));
    EXPECT_NE(saved.find("OutputEncoding=Shift_JIS\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("OutputLineBreak=CRLF\n"), std::string::npos) << saved;
    PersistedState loaded;
    LoadState(Dir(), loaded);
    EXPECT_EQ(loaded.output, state.output);
    EXPECT_EQ(RunOptionsOf(loaded).output, state.output);
    // Set back to keep, the keys say so rather than vanish.
    loaded.output = {};
    // The keys are already in the file from the save before, so going back to the default has to
    // overwrite them. Were they skipped as unset, the next load would bring Shift_JIS back.
    SaveState(Dir(), loaded);
    EXPECT_NE(ReadBytes(SettingsFilePath(Dir())).find("OutputEncoding=keep\n"), std::string::npos);

    // The two keys are judged separately: the encoding is not one the load accepts and falls back
    // to keep, while the line break is accepted in lower case.
    WriteBytes(SettingsFilePath(Dir()), "[INI]\nOutputEncoding=KOI8-R\nOutputLineBreak=lf\n");
    LoadState(Dir(), loaded);
    EXPECT_EQ(loaded.output, (OutputForm{"keep", OutputLineBreak::Lf}));
}

// NoSync is a hand edit for scratch folders: a save keeps it as the file has
// it and never writes it, whatever the state says.
TEST_F(StateTest, NoSyncIsLeftAsTheFileHasIt) {
    // What a save appends after the existing lines of the section. CheckBox4 is 1 because the loop
    // turns keepModified on.
    const std::string saved =
        "Edit1=" + FirstFolder() +
        "\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\nEncoding=auto\nCheckBox3=0\nCheckBox4=1\n";
    struct Case {
        std::string before;
        // Chosen to contradict the file: NoSync=1 meets a state that syncs, NoSync=0 one that does
        // not. The last case has no key and a state that does not sync, and still no key may
        // appear.
        bool sync;
        std::string after;
    } cases[] = {
        {"[INI]\nNoSync=1\n", true, "[INI]\nNoSync=1\n" + saved},
        {"[INI]\nNoSync=0\n", false, "[INI]\nNoSync=0\n" + saved},
        {"", false, "[INI]\n" + saved},
    };
    for (const auto& c : cases) {
        WriteBytes(SettingsFilePath(Dir()), c.before);
        PersistedState state;
        state.keepModified = true;
        state.sync = c.sync;
        SaveState(Dir(), state);
        EXPECT_EQ(ReadBytes(SettingsFilePath(Dir())), c.after) << c.before;
    }
}

// A write that fails (here past a file-size limit, as on a full disk)
// leaves each file that it was to replace as it was, whole, names it, and
// leaves no temporary file behind; the files that could be written are.
TEST_F(StateTest, AFailingWriteLeavesTheOldFilesWhole) {
    MakeLogFolder();
    const std::string oldSettings = "; mine\n[INI]\nEdit1=/old\n";
    WriteBytes(Rule(1), "old rule");
    WriteBytes(Rule(2), "old replacement");
    WriteBytes(SettingsFilePath(Dir()), oldSettings);
    PersistedState state;
    // The limit below is 1024 bytes, so this text of 4096 cannot be written in full. The folder
    // does the same to the settings file, and the short text between them must still get through.
    state.texts[0] = std::string(4096, 'r'); // past the limit
    state.texts[1] = "new replacement";      // within it
    state.folder = "/" + std::string(4096, 'f');

    // The messages are joined one to a line, because the callback hands its result back as a
    // single string.
    const std::string answer = test::WithFileSizeLimit(1024, [&] {
        std::string messages;
        try {
            SaveState(Dir(), state);
        } catch (const EStateError& error) {
            for (const std::string& message : error.messages())
                messages += message + "\n";
        }
        return messages;
    });

    // Only the start of the message is fixed; what follows gives the cause of the failure and is
    // not compared.
    const std::string settingsHead = SettingsFilePath(Dir()) + " に書き込めません: ";
    ASSERT_EQ(answer.substr(0, answer.find('\n') + 1),
              "ファイル " + Rule(1) + " を作成できません\n");
    const std::string second = answer.substr(answer.find('\n') + 1);
    EXPECT_EQ(second.substr(0, settingsHead.size()), settingsHead) << answer;
    // Two line ends mean two messages, so the second rule file and the twelve empty ones were
    // written without complaint.
    EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 2) << answer;
    EXPECT_EQ(ReadBytes(Rule(1)), "old rule");
    EXPECT_EQ(ReadBytes(Rule(2)), "new replacement");
    EXPECT_EQ(ReadBytes(SettingsFilePath(Dir())), oldSettings);
    EXPECT_EQ(test::ListAll(Dir()), (std::vector<std::string>{"IniFile.ini", "log"}));
    // The old first file, the replaced second one and twelve new empty ones make fourteen; a
    // leftover temporary file would make it more.
    EXPECT_EQ(test::ListAll(dir / "log").size(), 14u);
}

// The window's folders run and its size and place: read when whole and
// sensible, else none; a file without them loads as before.
TEST_F(StateTest, WindowSettingsValues) {
    using Folders = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string file;
        // In the second case slot 1 gives /b, slot 2 is empty, slot 3 gives /a, slot 5 repeats /b
        // and slot 10 gives /z. Slot 11 lies past the ten that are read.
        Folders folders;
        // All four keys are needed and the size must be plausible, or there are no bounds at all.
        // A negative position is accepted.
        std::optional<WindowBounds> bounds;
    } cases[] = {
        {"none saved", "[INI]\nEdit1=/srv\n", {}, std::nullopt},
        {"in slot order, once, gaps and empty slots skipped",
         "[INI]\nRecentFolder3=/a\nRecentFolder1=/b\nRecentFolder2=\nRecentFolder5=/b\n"
         "RecentFolder10=/z\nRecentFolder11=/past\n",
         {"/b", "/a", "/z"},
         std::nullopt},
        {"size and place",
         "[INI]\nWindowLeft=-10\nWindowTop=20\nWindowWidth=500\nWindowHeight=400\n",
         {},
         WindowBounds{-10, 20, 500, 400}},
        {"a missing key",
         "[INI]\nWindowLeft=10\nWindowTop=20\nWindowWidth=500\n",
         {},
         std::nullopt},
        {"no width",
         "[INI]\nWindowLeft=10\nWindowTop=20\nWindowWidth=0\nWindowHeight=400\n",
         {},
         std::nullopt},
        {"beyond any screen",
         "[INI]\nWindowLeft=10\nWindowTop=20\nWindowWidth=9999999\nWindowHeight=400\n",
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        WriteBytes(SettingsFilePath(Dir()), c.file);
        PersistedState state;
        // Values from before the load must not show through: a file without these keys has to
        // clear them.
        state.recentFolders = {"/stale"};
        state.windowBounds = WindowBounds{1, 2, 3, 4};
        LoadState(Dir(), state);
        EXPECT_EQ(state.recentFolders, c.folders) << c.name;
        EXPECT_EQ(state.windowBounds, c.bounds) << c.name;
    }
}

// Ten folders at most, a folder with a line break left out without failing
// the save, slots of a longer list emptied, other keys kept.
TEST_F(StateTest, WindowSettingsAreSavedBesideTheOthers) {
    WriteBytes(SettingsFilePath(Dir()),
               "[INI]\nRecentFolder1=/1\nRecentFolder2=/2\nRecentFolder11=/keep\nNote=keep\n");
    PersistedState state;
    // The second folder cannot be stored on one line and is dropped, so the list fills just slot
    // 1. Slot 2 is then written empty to clear /2, and slot 11 is left alone because it is outside
    // the ten.
    state.recentFolders = {"/new", "/bad\nline"};
    state.windowBounds = WindowBounds{-5, 6, 700, 800};
    SaveState(Dir(), state);
    EXPECT_EQ(
        ReadBytes(SettingsFilePath(Dir())),
        "[INI]\nRecentFolder1=/new\nRecentFolder2=\nRecentFolder11=/keep\nNote=keep\n"
        "Edit1=" +
            FirstFolder() +
            "\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\nEncoding=auto\nCheckBox3=0\nCheckBox4=0\n"
            "WindowLeft=-5\nWindowTop=6\nWindowWidth=700\nWindowHeight=800\n");

    // Twelve more make fourteen entries. The one with the line break is dropped without using up a
    // slot, so /new and /f0 to /f8 fill the ten, and /f9 to /f11 fall off.
    for (int i = 0; i < 12; ++i)
        state.recentFolders.push_back("/f" + std::to_string(i));
    SaveState(Dir(), state);
    PersistedState loaded;
    LoadState(Dir(), loaded);
    EXPECT_EQ(loaded.recentFolders, (std::vector<std::string>{"/new", "/f0", "/f1", "/f2", "/f3",
                                                              "/f4", "/f5", "/f6", "/f7", "/f8"}));
    EXPECT_EQ(loaded.windowBounds, state.windowBounds);
}

// A tab's kind and flags come back; a tab that held a transliteration and
// holds a substitution again says so, and a file that never held one gains
// nothing (see WindowSettingsAreSavedBesideTheOthers).
TEST_F(StateTest, TransliterationTabsAreSavedAndLoaded) {
    PersistedState state;
    state.texts[2] = "０-９";
    state.texts[3] = "0-9";
    // Index 1 is the second tab, whose boxes are texts[2] and texts[3]. A value makes the tab a
    // transliteration, with an empty string meaning one without flags; no value makes it a
    // substitution.
    state.transliterations[1] = "cds";
    state.transliterations[6] = "";
    SaveState(Dir(), state);
    const std::string saved = ReadBytes(SettingsFilePath(Dir()));
    // The keys count tabs from 1, so index 1 is written as RuleKind2 and index 6 as RuleKind7.
    EXPECT_NE(saved.find("\nRuleKind2=tr\nRuleFlags2=cds\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nRuleKind7=tr\nRuleFlags7=\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("RuleKind1="), std::string::npos) << saved;
    PersistedState loaded;
    LoadState(Dir(), loaded);
    EXPECT_EQ(loaded.transliterations, state.transliterations);
    const RuleSet rules = RulesOf(loaded);
    EXPECT_EQ(rules[1].kind, RuleKind::Transliteration);
    EXPECT_EQ(rules[1].pattern, "０-９");
    EXPECT_EQ(rules[1].flags, "cds");
    EXPECT_EQ(rules[6].kind, RuleKind::Transliteration);
    EXPECT_EQ(rules[0].kind, RuleKind::Substitution);
    EXPECT_EQ(rules[0].flags, "g");

    // The file still says tr for this tab, so the save has to write s over it; leaving the key out
    // would bring the transliteration back at the next load.
    state.transliterations[1].reset();
    SaveState(Dir(), state);
    EXPECT_NE(ReadBytes(SettingsFilePath(Dir())).find("\nRuleKind2=s\nRuleFlags2=\n"),
              std::string::npos);
    // Loaded into the object that still holds "cds", which shows that the kind s clears the flags
    // kept from before.
    LoadState(Dir(), loaded);
    EXPECT_EQ(loaded.transliterations, state.transliterations);

    // Flags the tab has no box for, or twice, and kinds it does not know.
    WriteBytes(SettingsFilePath(Dir()),
               "[INI]\nRuleKind1=tr\nRuleFlags1=gcxsrc\nRuleKind2=y\nRuleFlags2=c\n");
    LoadState(Dir(), loaded);
    // Value-initialized, so each tab starts without a transliteration. Of gcxsrc the load keeps c
    // and s: g, x and r are not accepted and the second c is a repeat. The unknown kind y leaves
    // tab 2 a substitution.
    std::array<std::optional<std::string>, kRuleCount> kinds{};
    kinds[0] = "cs";
    EXPECT_EQ(loaded.transliterations, kinds);
}

TEST_F(StateTest, TabChoicesAreSavedAndLoaded) {
    PersistedState state;
    state.texts[0] = "a.b";
    state.choices[0].fixed = true;
    // The order is fixed, word, keepCase, so tab 3 has the last two on.
    state.choices[2] = {false, true, true};
    state.choices[3].word = true;
    state.transliterations[3] = ""; // a transliteration has none of them
    SaveState(Dir(), state);
    const std::string saved = ReadBytes(SettingsFilePath(Dir()));
    EXPECT_NE(saved.find("\nRuleFixed1=1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nRuleWord3=1\nRuleKeepCase3=1\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("RuleWord1="), std::string::npos) << saved;
    // The rule files hold the texts typed, as a tab without choices does.
    EXPECT_EQ(ReadBytes(Rule(1)), "a.b");
    EXPECT_EQ(test::ListAll(dir / "log").size(), 14u);
    PersistedState loaded;
    LoadState(Dir(), loaded);
    // The word choice of the fourth tab comes back too, although its rule does not use it. It is
    // ignored in RulesOf, not erased from the state.
    EXPECT_EQ(loaded.choices, state.choices);
    const RuleSet rules = RulesOf(loaded);
    EXPECT_TRUE(rules[0].fixed);
    EXPECT_FALSE(rules[0].word);
    EXPECT_TRUE(rules[2].word && rules[2].keepCase);
    EXPECT_FALSE(rules[3].word);

    // Turned off, a key the file has says so; one it never had stays out.
    state.choices[0].fixed = false;
    // RuleFixed1 is in the file and must change to 0, or the next load would turn the choice on
    // again. RuleKeepCase1 was never there and is not added.
    SaveState(Dir(), state);
    const std::string again = ReadBytes(SettingsFilePath(Dir()));
    EXPECT_NE(again.find("\nRuleFixed1=0\n"), std::string::npos) << again;
    EXPECT_EQ(again.find("RuleKeepCase1="), std::string::npos) << again;
    LoadState(Dir(), loaded);
    EXPECT_EQ(loaded.choices, state.choices);
}

TEST_F(StateTest, SaveKeepsOtherSectionsAndComments) {
    WriteBytes(SettingsFilePath(Dir()),
               "; mine\n[Window]\nLeft=225\n[INI]\nEdit1=/old\nNote=keep\n");
    PersistedState state;
    state.folder = "/new";
    SaveState(Dir(), state);
    // Edit1 is changed where it stands, and the keys the section lacked follow its last line.
    EXPECT_EQ(ReadBytes(SettingsFilePath(Dir())),
              "; "
              "mine\n[Window]\nLeft=225\n[INI]\nEdit1=/"
              "new\nNote=keep\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\nEncoding=auto\nCheckBox3="
              "0\nCheckBox4=0\n");
}

TEST_F(StateTest, UnreadableRuleFileIsReportedAndNotOverwritten) {
    MakeLogFolder();
    WriteBytes(Rule(1), "first");
    WriteBytes(Rule(5), "fifth");
    // A link to itself cannot be opened, whoever runs the test.
    ASSERT_EQ(::symlink("log3.txt", Rule(3).c_str()), 0);
    // A second broken file beside the first, so that the test can change the text of one and leave
    // the other as loaded.
    ASSERT_EQ(::symlink("log4.txt", Rule(4).c_str()), 0);
    WriteBytes(SettingsFilePath(Dir()), "[INI]\nEdit1=/kept\n");

    PersistedState state;
    try {
        LoadState(Dir(), state);
        // FAIL returns from the test, so the checks below run only when the load has thrown.
        FAIL() << "no error";
    } catch (const EStateError& error) {
        EXPECT_EQ(error.messages(),
                  (std::vector<std::string>{"ファイル " + Rule(3) + " は開けません",
                                            "ファイル " + Rule(4) + " は開けません"}));
        // The text of the exception is its messages joined by line breaks, with none after the
        // last.
        EXPECT_EQ(std::string(error.what()), error.messages()[0] + "\n" + error.messages()[1]);
    }
    // The state is filled in although LoadState threw: the rule files on either side of the broken
    // ones and the settings are all there.
    EXPECT_EQ(state.texts[0], "first");
    EXPECT_EQ(state.texts[4], "fifth");
    EXPECT_EQ(state.folder, "/kept");
    EXPECT_TRUE(state.unreadable[2]);
    EXPECT_FALSE(state.unreadable[0]);

    // Typing into the box is what allows its unreadable file to be replaced. The third text is as
    // the load left it, so saving it would put nothing useful in place of a file that may still
    // matter.
    state.texts[3] = "typed since";
    SaveState(Dir(), state);
    struct stat info {};
    // Following the link would fail here, as it leads to itself, so the link is examined with
    // lstat.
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
    // The failure lies in the middle: the files before and after it are written, and so are the
    // settings, as the load below shows.
    EXPECT_EQ(ReadBytes(Rule(1)), "one");
    EXPECT_EQ(ReadBytes(Rule(6)), "six");
    // A folder in a rule file's place is reported, and the rest still loads.
    PersistedState loaded;
    EXPECT_EQ(StateErrors([&] { LoadState(Dir(), loaded); }),
              std::vector<std::string>{"ファイル " + Rule(5) + " は開けません"});
    EXPECT_TRUE(loaded.unreadable[4]);
    EXPECT_EQ(loaded.texts[5], "six");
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
        // Fourteen rule files and the settings file: a save does not stop at the first failure,
        // and the settings message comes last.
        ASSERT_EQ(error.messages().size(), 15u);
        EXPECT_EQ(error.messages()[0], "ファイル " + folder + "/log/log1.txt を作成できません");
        EXPECT_EQ(error.messages()[13], "ファイル " + folder + "/log/log14.txt を作成できません");
        const std::string head = folder + "/IniFile.ini に書き込めません: ";
        EXPECT_EQ(error.messages()[14].substr(0, head.size()), head);
    }
    // Neither the log folder nor a temporary file may remain after the failed attempts.
    EXPECT_EQ(test::ListAll(folder), std::vector<std::string>{});
}

TEST_F(StateTest, RuleFileEncodings) {
    MakeLogFolder();
    struct Case {
        const char* name;
        // The bytes 71 67 and 67 71 are both U+6771, 東, with the low or the high byte first. B1
        // cannot begin a character in UTF-8, so the first case has to be read as Shift-JIS.
        std::string bytes, text;
    } cases[] = {
        {"half-width katakana in Shift-JIS", std::string(200, '\xB1') + "\xDE",
         [] {
             // One byte in the file becomes one half-width character here, which takes three bytes
             // in UTF-8.
             std::string text;
             for (int i = 0; i < 200; ++i)
                 text += "ｱ";
             return text + "ﾞ";
         }()},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF東京\r\n", "東京\n"},
        {"only a byte-order mark", "\xEF\xBB\xBF", ""},
        {"UTF-16LE", Utf16("a\r\nb", false) + "\x71\x67", "a\nb東"},
        {"UTF-16BE", Utf16("a\rb", true) + "\x67\x71", "a\nb東"},
        {"a byte-order mark further on is text", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
    };
    for (const auto& c : cases) {
        WriteBytes(Rule(1), c.bytes);
        PersistedState state;
        LoadState(Dir(), state);
        EXPECT_EQ(state.texts[0], c.text) << c.name;
    }
}

TEST_F(StateTest, RuleFileThatCannotBeDecodedIsReportedAndKept) {
    MakeLogFolder();
    // A byte-order mark settles the encoding: the third entry would be good Shift-JIS without its
    // mark, but is not tried as such. In the fourth, the mark and two letters take six bytes, and
    // the seventh has no partner.
    const std::string bytes[] = {
        "\x80 is no Shift-JIS",         // neither UTF-8 nor code page 932
        "\x93\x8c\x8b",                 // a Shift-JIS character cut short
        "\xEF\xBB\xBF\x93\x8c\x8b\x9e", // a UTF-8 mark before Shift-JIS
        Utf16("ab", false) + "c",       // an odd byte count in UTF-16
        "\xFE\xFF\xD8\x00\x00\x41",     // a lone surrogate
    };
    for (int n = 1; n <= 5; ++n)
        WriteBytes(Rule(n), bytes[n - 1]);
    WriteBytes(Rule(6), "six");

    PersistedState state;
    std::vector<std::string> expected;
    // One message for each file, in file order; the sixth file is readable and adds none.
    for (int n = 1; n <= 5; ++n)
        expected.push_back("ファイル " + Rule(n) + " の文字コードを読み取れません");
    EXPECT_EQ(StateErrors([&] { LoadState(Dir(), state); }), expected);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(state.unreadable[i]) << i;
    EXPECT_EQ(state.texts[5], "six");

    // Only the fifth text changes, so the save may replace that file alone of the five. The other
    // four must keep their exact bytes.
    state.texts[4] = "typed since";
    SaveState(Dir(), state);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(ReadBytes(Rule(n)), bytes[n - 1]) << n;
    EXPECT_EQ(ReadBytes(Rule(5)), "typed since");
}

TEST_F(StateTest, SettingsFileIsDecodedAndWrittenBackInUtf8) {
    struct Case {
        const char* name;
        // Existing CR LF breaks stay, a lone CR becomes LF, and added keys end in LF whatever
        // surrounds them. The keys go at the end of [INI], before a following section, and no
        // byte-order mark is written.
        std::string bytes, folder, saved;
    } cases[] = {
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[INI]\nEdit1=/data\nCheckBox1=0\n", "/data",
         "[INI]\nEdit1=/"
         "data\nCheckBox1=0\nEdti2=*.txt\nCheckBox2=1\nEncoding=auto\nCheckBox3=0\nCheckBox4=0\n"},
        {"Shift-JIS with CR LF, a comment and another section",
         "; \x83\x65\x83\x4c\x83\x58\x83\x67\r\n[INI]\r\nEdit1=/\x93\x8c\x8b\x9e\r\nCheckBox1=0\r\n"
         "[Other]\r\nName=\xB1\r\n",
         "/東京",
         "; "
         "テキスト\r\n[INI]\r\nEdit1=/"
         "東京\r\nCheckBox1=0\r\nEdti2=*.txt\nCheckBox2=1\nEncoding=auto\nCheckBox3=0\nCheckBox4="
         "0\n"
         "[Other]\r\nName=ｱ\r\n"},
        {"UTF-16", Utf16("[INI]\r\nEdit1=/u\r\nCheckBox1=0\r\n", false), "/u",
         "[INI]\r\nEdit1=/"
         "u\r\nCheckBox1=0\r\nEdti2=*.txt\nCheckBox2=1\nEncoding=auto\nCheckBox3=0\nCheckBox4=0\n"},
        {"lone CR line breaks", "[INI]\rEdit1=/cr\rCheckBox1=0\r", "/cr",
         "[INI]\nEdit1=/"
         "cr\nCheckBox1=0\nEdti2=*.txt\nCheckBox2=1\nEncoding=auto\nCheckBox3=0\nCheckBox4=0\n"},
    };
    for (const auto& c : cases) {
        WriteBytes(SettingsFilePath(Dir()), c.bytes);
        // The first round reads the original encoding, the second the UTF-8 that the first save
        // wrote. Expecting the same bytes both times shows that another save neither adds keys
        // again nor converts twice.
        for (int close = 1; close <= 2; ++close) {
            PersistedState state;
            LoadState(Dir(), state);
            EXPECT_EQ(state.folder, c.folder) << c.name << ", start " << close;
            EXPECT_FALSE(state.backup) << c.name << ", start " << close;
            SaveState(Dir(), state);
            EXPECT_EQ(ReadBytes(SettingsFilePath(Dir())), c.saved) << c.name << ", close " << close;
        }
    }
}

// A text of its own that starts with U+FEFF after the byte-order mark is
// written back behind one, so that the next load does not take it for the mark.
TEST_F(StateTest, AnOwnFeffAfterTheByteOrderMarkOutlivesASave) {
    MakeLogFolder();
    const std::string feff = "\xEF\xBB\xBF";
    // The first mark is taken off on load and the second belongs to the text. Written back
    // plainly, the text would begin with what looks like a mark, and the next load would strip it.
    WriteBytes(Rule(1), feff + feff + "a");
    WriteBytes(Rule(2), feff + "b");
    WriteBytes(SettingsFilePath(Dir()), feff + feff + "[INI]\nEdit1=/data\n");
    PersistedState loaded;
    LoadState(Dir(), loaded);
    ASSERT_EQ(loaded.texts[0], feff + "a");
    ASSERT_EQ(loaded.texts[1], "b");
    const std::string folder = loaded.folder;
    // The second save goes over files the first one wrote, so a mark lost or added on each pass
    // would show.
    for (int save = 1; save <= 2; ++save) {
        SaveState(Dir(), loaded);
        PersistedState again;
        LoadState(Dir(), again);
        EXPECT_EQ(again.texts, loaded.texts) << "save " << save;
        EXPECT_EQ(again.folder, folder) << "save " << save;
    }
    // A text that does not begin with U+FEFF is written without a mark, even though its file had
    // one.
    EXPECT_EQ(ReadBytes(Rule(2)), "b");
}

TEST_F(StateTest, SettingsFileThatCannotBeDecodedIsReportedAndKept) {
    const std::string bytes = "[INI]\nEdit1=/\x80\n";
    WriteBytes(SettingsFilePath(Dir()), bytes);
    PersistedState state;
    EXPECT_EQ(StateErrors([&] { LoadState(Dir(), state); }),
              std::vector<std::string>{"ファイル " + SettingsFilePath(Dir()) +
                                       " の文字コードを読み取れません"});
    // Nothing is taken from a file that cannot be decoded, not even its readable parts, so the
    // folder is the default.
    EXPECT_EQ(state.folder, FirstFolder());
    state.texts[0] = "kept";
    // A save has to read the settings file first to keep its other lines, so it fails for the same
    // reason, and the message carries that reason after its own. Writing anyway would lose what
    // the file holds.
    EXPECT_EQ(StateErrors([&] { SaveState(Dir(), state); }),
              std::vector<std::string>{SettingsFilePath(Dir()) + " に書き込めません: ファイル " +
                                       SettingsFilePath(Dir()) + " の文字コードを読み取れません"});
    EXPECT_EQ(ReadBytes(SettingsFilePath(Dir())), bytes);
    EXPECT_EQ(ReadBytes(Rule(1)), "kept");
}

TEST_F(StateTest, ValueWithALineBreakIsNotSaved) {
    struct Case {
        // Written as it is, the first folder would add a CheckBox1 line and the second mask would
        // open another section. The messages show the breaks as \n and \r\n, which keeps each
        // message on one line.
        std::string folder, mask, message;
    } cases[] = {
        {"/tmp/x\nCheckBox1=0", "*.txt",
         "フォルダ /tmp/x\\nCheckBox1=0 に改行が含まれているため保存できません"},
        {"/tmp", "*.txt\r\n[Other]",
         "マスク *.txt\\r\\n[Other] に改行が含まれているため保存できません"},
    };
    const std::string before = "; mine\n[INI]\nEdit1=/old\nCheckBox1=1\n";
    for (const auto& c : cases) {
        WriteBytes(SettingsFilePath(Dir()), before);
        PersistedState state;
        state.texts[0] = "rule " + c.mask;
        state.folder = c.folder;
        state.mask = c.mask;
        EXPECT_EQ(StateErrors([&] { SaveState(Dir(), state); }),
                  std::vector<std::string>{c.message});
        // One bad value holds back the whole settings file, unlike a recent folder with a line
        // break, which is merely left out.
        EXPECT_EQ(ReadBytes(SettingsFilePath(Dir())), before) << c.message;
        EXPECT_EQ(ReadBytes(Rule(1)), state.texts[0]) << "the rule files are still saved";
    }
}

TEST_F(StateTest, LinkedStateFilesAreWrittenThroughTheLink) {
    // Files kept elsewhere, say in a dotfiles repository, and linked in.
    MakeLogFolder();
    const std::string dotfiles = dir / "dotfiles";
    ASSERT_EQ(::mkdir(dotfiles.c_str(), 0755), 0);
    WriteBytes(dotfiles + "/rule1", "old rule");
    ASSERT_EQ(::chmod((dotfiles + "/rule1").c_str(), 0600), 0);
    WriteBytes(dotfiles + "/settings.ini", "; mine\n[INI]\nEdit1=/old\n");
    // A relative target counts from the folder that holds the link, here log, not from the current
    // directory.
    ASSERT_EQ(::symlink("../dotfiles/rule1", Rule(1).c_str()), 0);
    ASSERT_EQ(::symlink("chain", Rule(2).c_str()), 0); // a link to a link not made yet
    ASSERT_EQ(::symlink((dotfiles + "/rule2").c_str(), (dir / "log/chain").c_str()), 0);
    ASSERT_EQ(::symlink((dotfiles + "/settings.ini").c_str(), SettingsFilePath(Dir()).c_str()), 0);

    PersistedState state;
    // The second rule file leads to a target that does not exist yet. That reads as a missing
    // file, not an unreadable one, or this call would throw.
    LoadState(Dir(), state);
    EXPECT_EQ(state.texts[0], "old rule");
    EXPECT_EQ(state.folder, "/old");
    state.texts[0] = "new rule";
    state.texts[1] = "second";
    state.folder = "/new";
    SaveState(Dir(), state);

    // Replacing a file by renaming a new one over its path would turn the link into a plain file;
    // the save has to find the end of the chain and replace that.
    EXPECT_TRUE(IsLink(Rule(1)));
    EXPECT_TRUE(IsLink(Rule(2)));
    EXPECT_TRUE(IsLink(dir / "log/chain"));
    EXPECT_TRUE(IsLink(SettingsFilePath(Dir())));
    EXPECT_EQ(ReadBytes(dotfiles + "/rule1"), "new rule");
    EXPECT_EQ(ModeOf(dotfiles + "/rule1"), 0600u);
    EXPECT_EQ(ReadBytes(dotfiles + "/rule2"), "second");
    EXPECT_EQ(
        ReadBytes(dotfiles + "/settings.ini"),
        "; "
        "mine\n[INI]\nEdit1=/"
        "new\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\nEncoding=auto\nCheckBox3=0\nCheckBox4=0\n");
    // Exactly the three targets: rule2 was made at the end of the chain, and no temporary file
    // stays behind beside them.
    EXPECT_EQ(test::ListAll(dotfiles),
              (std::vector<std::string>{"rule1", "rule2", "settings.ini"}));
}

TEST(StateDirectory, IsTheFolderOfTheExecutable) {
    std::string directory = StateDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '/');
    // The running test program is expected to lie in the folder found, which proves more than the
    // form of the path.
    EXPECT_TRUE(test::Exists(directory + "quillswap_tests"));
}

TEST(RulesOf, PairsTheBoxes) {
    PersistedState state;
    // Each box is given its own number, so a pair taken from the wrong boxes shows in the failure.
    // Rule i takes texts[2i] and texts[2i + 1]: rule 6 gets indices 12 and 13, which are box13 and
    // box14.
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
