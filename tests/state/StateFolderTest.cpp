// Which folder keeps the state: the program's own where it can be written,
// else one made in the user's folder.
#include "state/StateFolder.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "state/State.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::WriteBytes;

// Follows links and masks off the file type, so the result compares directly with an octal mode. A
// path that cannot be examined gives 0, which fails the comparisons with 0700 and 0755.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class StateFolderTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Built from dir, so it has to be declared after it. The trailing slash matters: the tests
    // compare the chosen directory with this exact string.
    std::string program = dir / "program/";
    void SetUp() override { ASSERT_EQ(::mkdir(program.c_str(), 0755), 0); }
};

TEST_F(StateFolderTest, ProgramFolderThatCanBeWrittenIsUsed) {
    StateFolderChoice choice = ChooseStateFolder(program, {dir / "config", dir.path()});
    EXPECT_EQ(choice.directory, program);
    EXPECT_TRUE(choice.writable);
    EXPECT_FALSE(test::Exists(dir / "config")) << "nothing is made when not needed";
}

TEST_F(StateFolderTest, ElseTheUserFolderIsMadeAndUsed) {
    test::UnwritableFolder locked(dir / "program");
    // Without an unwritable program folder the choice would never reach the user's folder, and the
    // cases below would test nothing.
    if (!locked.Seal())
        GTEST_SKIP() << "cannot make a folder unwritable here";
    ASSERT_EQ(::mkdir((dir / "home").c_str(), 0755), 0);
    struct Case {
        const char* name;
        StateFolderEnvironment environment;
        // The topmost folder that has to be made for the case. Checking it beside the last one
        // shows that parents are made private too, as xdg is for xdg/deep/quillswap/.
        std::string directory, firstMade;
    } cases[] = {
        {"XDG_CONFIG_HOME",
         {dir / "xdg/deep", dir / "home"},
         dir / "xdg/deep/quillswap/",
         dir / "xdg"},
        {"XDG_CONFIG_HOME with a slash",
         {dir / "xdg2/", std::nullopt},
         dir / "xdg2/quillswap/",
         dir / "xdg2"},
        {"HOME when XDG_CONFIG_HOME is unset",
         {std::nullopt, dir / "home"},
         dir / "home/.config/quillswap/",
         dir / "home/.config"},
        {"HOME when XDG_CONFIG_HOME is empty",
         {"", dir / "home/"},
         dir / "home/.config/quillswap/",
         dir / "home/.config"},
        {"HOME when XDG_CONFIG_HOME is relative",
         {"config", dir / "home"},
         dir / "home/.config/quillswap/",
         dir / "home/.config"},
    };
    // Under this mask a plain mkdir with 0777 would give 0755, so the 0700 found below must come
    // from the mode asked for. The mask belongs to the whole process and is put back after the
    // loop.
    const mode_t mask = ::umask(022);
    // The three cases that fall back to HOME share one folder: the first makes it, the later two
    // find it there.
    for (const auto& c : cases) {
        StateFolderChoice choice = ChooseStateFolder(program, c.environment);
        EXPECT_EQ(choice.directory, c.directory) << c.name;
        EXPECT_TRUE(choice.writable) << c.name;
        EXPECT_EQ(ModeOf(c.directory), 0700u) << c.name;
        EXPECT_EQ(ModeOf(c.firstMade), 0700u) << c.name;
    }
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir / "home"), 0755u) << "folders that existed keep their mode";
}

TEST_F(StateFolderTest, NoFolderThatCanBeWritten) {
    test::UnwritableFolder lockedProgram(dir / "program");
    test::UnwritableFolder lockedHome(dir / "home");
    // Here the state folder exists already and is itself sealed, while under the other home
    // nothing can be made at all.
    const std::string existing = dir / "home2/.config/quillswap/";
    ASSERT_EQ(::mkdir((dir / "home2").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "home2/.config").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    test::UnwritableFolder lockedExisting(existing);
    if (!lockedProgram.Seal() || !lockedHome.Seal() || !lockedExisting.Seal())
        GTEST_SKIP() << "cannot make a folder unwritable here";

    StateFolderChoice choice = ChooseStateFolder(program, {std::nullopt, dir / "home"});
    EXPECT_FALSE(choice.writable);
    EXPECT_EQ(choice.directory, program) << "no user folder: the program's, to read from";

    // An existing user folder is preferred to the program's even though neither can be written.
    choice = ChooseStateFolder(program, {std::nullopt, dir / "home2"});
    EXPECT_FALSE(choice.writable);
    EXPECT_EQ(choice.directory, existing) << "it may hold what earlier starts saved";
}

// HOME when it is an absolute path, else the password database's entry.
TEST(HomeFolder, IsHomeElseThePasswordEntry) {
    // No entry, or one without a folder, leaves the expected value empty, so the cases hold on any
    // account.
    const passwd* entry = ::getpwuid(::getuid());
    const std::string recorded = entry && entry->pw_dir ? entry->pw_dir : "";
    const struct {
        std::optional<std::string> home;
        std::string folder;
    } cases[] = {
        {"/srv/users/ann", "/srv/users/ann"},
        {std::nullopt, recorded},
        {"", recorded},
        {"relative/home", recorded},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeFolder(c.home), c.folder) << c.home.value_or("(unset)");
}

TEST_F(StateFolderTest, RequireStateFolder) {
    WriteBytes(dir / "file", "");
    EXPECT_NO_THROW(RequireStateFolder(program));
    // A path below nothing and a path through a plain file fail differently, and each has its own
    // message. The slash after "file" asks for a folder, which a plain file cannot satisfy.
    EXPECT_THROW_MSG(RequireStateFolder(dir / "missing/"), EStateError,
                     "状態フォルダ " + dir / "missing/" + " が見つかりません");
    EXPECT_THROW_MSG(RequireStateFolder(dir / "file/"), EStateError,
                     dir / "file/" + " はフォルダではありません");
}

} // namespace
} // namespace quillswap
