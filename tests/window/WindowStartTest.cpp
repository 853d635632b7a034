// The program's start: one window per state folder, and the warning when the
// state folder cannot be written.
#include "window/WindowStart.h"

#include "TestSupport.h"
#include "window/RecordingDialogs.h"
#include "window/WindowFixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::RecordingDialogs;
using test::WriteBytes;

class WindowStartTest : public test::WindowFixture {};

TEST_F(WindowStartTest, TheFirstStartOpensTheWindowOnTheState) {
    PersistedState saved;
    saved.texts[0] = "pattern";
    saved.mask = "*.md";
    SaveState(StateFolder(), saved);

    WindowStart start(StateFolder(), dialogs_);
    ASSERT_NE(start.window(), nullptr);
    EXPECT_FALSE(start.window()->isVisible());
    EXPECT_EQ(start.window()->Memo1->toPlainText(), "pattern");
    EXPECT_EQ(start.window()->Edit2->text(), "*.md");
    EXPECT_TRUE(dialogs_.events.empty());
}

// A second window on the same folder would save over the rules of the first
// at close: it does not open, and reads and writes nothing of the state.
TEST_F(WindowStartTest, ASecondStartOnTheSameFolderSaysSoAndTouchesNothing) {
    auto first = std::make_unique<WindowStart>(StateFolder(), dialogs_);
    ASSERT_NE(first->window(), nullptr);
    first->window()->show();
    first->window()->Edit2->setText("*.first");

    // Reading the state would show this rule file in the error box; writing
    // it would replace the settings file.
    const std::string looping = RuleFilePath(StateFolder(), 3);
    std::filesystem::create_directories(state_ / "log");
    std::filesystem::create_symlink(looping, looping);
    WriteBytes(SettingsFilePath(StateFolder()), "[INI]\nEdti2=*.saved\n");
    dialogs_.events.clear();

    {
        WindowStart second(StateFolder(), dialogs_);
        EXPECT_EQ(second.window(), nullptr);
        EXPECT_EQ(dialogs_.events,
                  std::vector<std::string>{
                      "warning Quillswap: Quillswap はすでに開いています（状態フォルダ " +
                      StateFolder() + "）。"});
    }
    EXPECT_EQ(ReadBytes(SettingsFilePath(StateFolder())), "[INI]\nEdti2=*.saved\n");
    EXPECT_TRUE(std::filesystem::is_symlink(looping));

    // The first window keeps the folder until it is gone.
    dialogs_.events.clear();
    EXPECT_EQ(WindowStart(StateFolder(), dialogs_).window(), nullptr);
    EXPECT_EQ(dialogs_.events.size(), 1u);
    std::filesystem::remove(looping);
    EXPECT_TRUE(first->window()->close());
    first.reset();
    PersistedState saved;
    LoadState(StateFolder(), saved);
    EXPECT_EQ(saved.mask, "*.first");

    dialogs_.events.clear();
    WindowStart next(StateFolder(), dialogs_);
    EXPECT_NE(next.window(), nullptr);
    EXPECT_EQ(next.window()->Edit2->text(), "*.first");
    EXPECT_TRUE(dialogs_.events.empty());
}

// Told once, at the start, naming the folder; the window still opens with
// what could be loaded.
TEST_F(WindowStartTest, AStateFolderThatCannotBeWrittenIsToldAtTheStart) {
    const std::string folder = state_ / "sealed/";
    test::UnwritableFolder sealed(state_ / "sealed");
    PersistedState saved;
    saved.mask = "*.md";
    SaveState(folder, saved);
    if (!sealed.Seal())
        GTEST_SKIP() << "cannot make a folder unwritable here";

    WindowStart start(folder, dialogs_);
    ASSERT_NE(start.window(), nullptr);
    EXPECT_EQ(start.window()->Edit2->text(), "*.md");
    EXPECT_EQ(dialogs_.events,
              std::vector<std::string>{"warning Quillswap: 状態フォルダ " + folder +
                                       " に書き込めません。ルールと設定は保存されません。"});
}

// A state folder that does not exist yet (the per-user one at its first use)
// is made, and held like any other.
TEST_F(WindowStartTest, AStateFolderStillToBeMadeIsMadeAndHeld) {
    const std::string folder = state_ / "config/quillswap/";
    WindowStart start(folder, dialogs_);
    ASSERT_NE(start.window(), nullptr);
    EXPECT_TRUE(dialogs_.events.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(WindowStart(folder, dialogs_).window(), nullptr);
    EXPECT_EQ(dialogs_.events.size(), 1u);
}

} // namespace
} // namespace quillswap
