/*
 * Checks how INI-style text is read, changed and saved. Most cases build a Profile from a literal
 * string and look at it through GetString, GetInteger or Text, so they touch no file. The
 * SaveProfile test goes the whole way instead: bytes read from a file become a Profile, Set
 * changes it, and SaveProfile writes it back. The expected texts hold both the changed keys and
 * the lines that had to stay as they were.
 */
#include "platform/Profile.h"

#include "TestSupport.h"
#include "platform/ErrorText.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

TEST(Profile, ReadsValuesWithoutRegardToCase) {
    // The first Edit1 stands under [Other], so a lookup that ignored sections would return
    // "wrong". The blanks around the key and value and the quotes around "a b" must be gone from
    // the results.
    Profile profile(
        "; settings\n[Other]\nEdit1=wrong\n[ini]\n  edit1 = /data/texts  \nQuoted=\"a b\"\n"
        "CheckBox1=0x10\n");
    EXPECT_EQ(profile.GetString("INI", "Edit1", "/"), "/data/texts");
    EXPECT_EQ(profile.GetString("INI", "quoted", ""), "a b");
    EXPECT_EQ(profile.GetString("INI", "missing", "fallback"), "fallback");
    EXPECT_EQ(profile.GetString("Nowhere", "Edit1", "fallback"), "fallback");
    // A Profile without any text has no sections, so each lookup ends at the fallback.
    EXPECT_EQ(Profile().GetString("INI", "Edit1", "/"), "/");
}

TEST(Profile, ReadsIntegers) {
    struct Case {
        std::string value;
        // Empty when no integer can be read, which differs from a value of 0. The twenty nines are
        // such a case, as they do not fit in a long long.
        std::optional<long long> expected;
    } cases[] = {
        {"1", 1},
        {"0", 0},
        {"0x10", 16},
        {"0X0", 0},
        {"-1", -1},
        {" 7 ", 7},
        {"yes", {}},
        {"", {}},
        // Read by the leading digits, as GetPrivateProfileInt does.
        {"1.5", 1},
        {"0x", 0},
        {"12abc", 12},
        {"0xfg", 15},
        {"0 ; note", 0},
        {"-3;x", -3},
        {"0x1F # hex", 31},
        {"- 1", {}},
        {"; 1", {}},
        {"99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        // The value goes in raw, so blanks and trailing notes reach the parser as they would from
        // a file.
        Profile profile("[INI]\nKey=" + c.value + "\n");
        EXPECT_EQ(profile.GetInteger("INI", "Key"), c.expected) << "'" << c.value << "'";
    }
    EXPECT_EQ(Profile().GetInteger("INI", "Key"), std::nullopt);
}

TEST(Profile, WritingKeepsTheRestOfTheFile) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"new file", "", "[INI]\nEdit1=/x\nCheckBox1=1\n"},
        {"keys replaced in place, others kept",
         "; top\n[INI]\nCheckBox1=0\nedit1 = old\nExtra=keep\n[More]\nA=1\n",
         "; top\n[INI]\nCheckBox1=1\nEdit1=/x\nExtra=keep\n[More]\nA=1\n"},
        {"missing key added at the end of its section", "[ini]\nEdit1=old\n\n[More]\nA=1\n",
         "[ini]\nEdit1=/x\nCheckBox1=1\n\n[More]\nA=1\n"},
        {"section added after other sections", "[More]\nA=1",
         "[More]\nA=1\n[INI]\nEdit1=/x\nCheckBox1=1\n"},
        {"CR LF lines keep their break", "[INI]\r\nEdit1=old\r\nCheckBox1=0\r\n",
         "[INI]\r\nEdit1=/x\r\nCheckBox1=1\r\n"},
    };
    for (const auto& c : cases) {
        // Both keys are set in the same order each time, which is the order they take when they
        // are new. An existing key keeps its place but is rewritten as Set spells it: "edit1 =
        // old" becomes "Edit1=/x", while the header [ini] keeps its case.
        Profile profile(c.before);
        profile.Set("INI", "Edit1", "/x");
        profile.Set("INI", "CheckBox1", "1");
        EXPECT_EQ(profile.Text(), c.after) << c.name;
    }
}

TEST(Profile, RefusesAValueWithALineBreak) {
    // Covers a break in the middle, at the end and at the start. Written as it stands, the first
    // value would be read back as a second key, CheckBox1=0.
    for (const char* value : {"/x\nCheckBox1=0", "a\r", "\n[Other]"}) {
        Profile profile("[INI]\nEdit1=/old\n");
        EXPECT_THROW(profile.Set("INI", "Edit1", value), EProfileValueError) << value;
        // A refused Set must leave the text as it was, with the old value still in place.
        EXPECT_EQ(profile.Text(), "[INI]\nEdit1=/old\n") << value;
    }
    EXPECT_THROW_MSG(Profile().Set("INI", "Edit1", "/x\nCheckBox1=0"), EProfileValueError,
                     "設定 Edit1 の値 /x\\nCheckBox1=0 に改行が含まれているため保存できません");
}

TEST(SaveProfile, ReplacesTheFileAndReportsFailureWithItsReason) {
    test::TempDir dir;
    test::WriteBytes(dir / "a.ini", "[Keep]\nK=v\n");
    Profile profile(test::ReadBytes(dir / "a.ini"));
    profile.Set("INI", "Edit1", std::string(5000, 'x'));
    SaveProfile(dir / "a.ini", profile);
    EXPECT_EQ(test::ReadBytes(dir / "a.ini"),
              "[Keep]\nK=v\n[INI]\nEdit1=" + std::string(5000, 'x') + "\n");
    // Only a.ini may be left, so any helper file used while saving has to be gone by now.
    EXPECT_EQ(test::ListAll(dir.path()), std::vector<std::string>{"a.ini"});

    try {
        // The parent folders do not exist, so the write fails with ENOENT, and the message must
        // start with the path and contain the system's text for that error.
        SaveProfile(dir / "no/such/folder.ini", profile);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& error) {
        const std::string message = error.what();
        const std::string head = dir / "no/such/folder.ini" + " に書き込めません: ";
        EXPECT_EQ(message.substr(0, head.size()), head);
        EXPECT_NE(message.find(ErrnoText(ENOENT)), std::string::npos) << message;
    }
}

} // namespace
} // namespace quillswap
