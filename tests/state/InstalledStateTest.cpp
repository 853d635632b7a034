// Where the installed program keeps its state: per user, also when its bin
// folder could be written, while a program elsewhere keeps it beside itself.
#include "TestSupport.h"
#include "state/State.h"
#include "state/StateFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace quillswap {
namespace {

namespace fs = std::filesystem;

// Lays out an install prefix and a home under one temporary folder, with two links to reach the
// same bin folder by other paths. Paths that end in a slash are compared as plain strings, so the
// slash is part of what the tests expect.
class InstalledStateTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string bin = dir / "prefix/bin/";
    std::string home = dir / "home";

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(home);
        // A prefix reached through a link, as /usr/local/bin may be, and a
        // program started through another.
        fs::create_directory_symlink(dir / "prefix", dir / "linked-prefix");
        // Links to the bin folder itself, whereas linked-prefix links one level higher:
        // linked-bin/ and linked-prefix/bin/ both resolve to prefix/bin.
        fs::create_directory_symlink(bin, dir / "linked-bin");
    }
};

TEST_F(InstalledStateTest, TheInstalledProgramKeepsItsStateInTheUserFolder) {
    // Without a writable bin folder the test would prove nothing, as the user folder would be
    // chosen for that reason alone.
    ASSERT_TRUE(CanWriteFolder(bin));
    struct Case {
        const char* name;
        std::string program, installBin;
        StateFolderEnvironment environment;
        std::string directory;
    } cases[] = {
        {"XDG_CONFIG_HOME set", bin, bin, {dir / "xdg", home}, dir / "xdg/quillswap/"},
        {"XDG_CONFIG_HOME unset", bin, bin, {std::nullopt, home}, home + "/.config/quillswap/"},
        {"XDG_CONFIG_HOME empty", bin, bin, {"", home}, home + "/.config/quillswap/"},
        {"bin folder without its slash",
         bin,
         dir / "prefix/bin",
         {std::nullopt, home},
         home + "/.config/quillswap/"},
        {"install prefix through a link",
         bin,
         dir / "linked-prefix/bin/",
         {std::nullopt, home},
         home + "/.config/quillswap/"},
        {"program started through a link",
         dir / "linked-bin/",
         bin,
         {std::nullopt, home},
         home + "/.config/quillswap/"},
    };
    // The cases share one home: the second makes .config/quillswap and the later ones find it
    // there. So the choice is tested both with the folder missing and with it present.
    for (const auto& c : cases) {
        const StateFolderChoice choice = ChooseStateFolder(c.program, c.environment, c.installBin);
        EXPECT_EQ(choice.directory, c.directory) << c.name;
        EXPECT_TRUE(choice.writable) << c.name;
        EXPECT_TRUE(fs::is_directory(c.directory)) << c.name;
    }
    // Also catches a probe file left behind by a check for write access.
    EXPECT_EQ(test::ListAll(bin), std::vector<std::string>{}) << "nothing beside the program";
}

TEST_F(InstalledStateTest, AProgramElsewhereKeepsItsStateBesideItself) {
    const std::string build = dir / "build/";
    fs::create_directories(build);
    // Three reasons not to count as installed: the program lies outside the install folder, that
    // folder does not exist, or none is given. In each the build folder can be written and is
    // chosen.
    struct Case {
        const char* name;
        std::string installBin;
    } cases[] = {
        {"another prefix's bin folder", bin},
        {"a bin folder not yet made", dir / "missing/bin/"},
        {"no install folder known", ""},
    };
    for (const auto& c : cases) {
        // With and without XDG_CONFIG_HOME, so a usable user folder on offer does not draw the
        // state away from the program.
        for (const auto& environment : {StateFolderEnvironment{dir / "xdg", home},
                                        StateFolderEnvironment{std::nullopt, home}}) {
            const StateFolderChoice choice = ChooseStateFolder(build, environment, c.installBin);
            EXPECT_EQ(choice.directory, build) << c.name;
            EXPECT_TRUE(choice.writable) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "xdg")) << "nothing is made when not needed";
    EXPECT_FALSE(fs::exists(home + "/.config"));
}

// The two paths are compared by the folder they resolve to. The second check has a different link
// on each side and a slash on one side only, yet both lead to prefix/bin.
TEST_F(InstalledStateTest, IsInstalledProgram) {
    EXPECT_TRUE(IsInstalledProgram(bin, bin));
    EXPECT_TRUE(IsInstalledProgram(dir / "linked-bin/", dir / "linked-prefix/bin"));
    EXPECT_FALSE(IsInstalledProgram(dir / "prefix/", bin));
    // Shortened as text, this path would become prefix/bin and match. On disk it cannot be
    // followed, because "missing" does not exist.
    EXPECT_FALSE(IsInstalledProgram(bin, dir / "prefix/bin/missing/.."))
        << "a path that does not resolve is no install folder";
    EXPECT_FALSE(IsInstalledProgram(bin, ""));
}

// Rules and settings from another installation, or from a portable copy,
// are the same files: copied into the user folder, they load as saved.
TEST_F(InstalledStateTest, AStateFolderCopiedInLoadsUnchanged) {
    const std::string portable = dir / "portable/";
    fs::create_directories(portable);
    // The values differ from the defaults, so a load that found nothing in the user folder would
    // fail the comparisons below.
    PersistedState saved;
    saved.texts[0] = "東京";
    saved.texts[1] = "Tokyo";
    saved.texts[13] = "line 1\nline 2";
    saved.folder = "/srv/文書";
    saved.mask = "*.md";
    saved.backup = false;
    saved.caseSensitive = false;
    saved.encoding = "Shift_JIS";
    SaveState(portable, saved);

    // The call also makes the folder, which the copy needs as its target.
    const std::string user = ChooseStateFolder(bin, {std::nullopt, home}, bin).directory;
    // Recursive because the rule texts lie in a log folder below the state folder, while the
    // settings file lies directly in it.
    fs::copy(portable, user, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    PersistedState loaded;
    LoadState(user, loaded);
    EXPECT_EQ(loaded.texts, saved.texts);
    EXPECT_EQ(loaded.folder, saved.folder);
    EXPECT_EQ(loaded.mask, saved.mask);
    EXPECT_EQ(loaded.backup, saved.backup);
    EXPECT_EQ(loaded.caseSensitive, saved.caseSensitive);
    EXPECT_EQ(loaded.encoding, saved.encoding);
}

} // namespace
} // namespace quillswap
