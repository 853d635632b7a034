// The window program's command line: one folder for this run, help and
// version without a display, anything else refused before a window opens.
#include "window/WindowArguments.h"

#include "TestSupport.h"
#include "window/RecordingDialogs.h"
#include "window/WindowFixture.h"
#include "window/WindowStart.h"

#include <QLineEdit>
#include <filesystem>
#include <unistd.h>

namespace quillswap {
namespace {

using Kind = WindowArguments::Kind;

TEST(WindowArguments, Parse) {
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        std::vector<std::string> arguments;
        Kind kind;
        std::string folder, message;
    } cases[] = {
        {{}, Kind::Start, "", ""},
        {{"/srv/文書"}, Kind::Start, "/srv/文書", ""},
        {{"/srv/data/"}, Kind::Start, "/srv/data", ""},
        {{"/"}, Kind::Start, "/", ""},
        {{"notes"}, Kind::Start, here + "/notes", ""},
        {{"./notes/../texts"}, Kind::Start, here + "/texts", ""},
        {{"--help"}, Kind::Help, "", ""},
        {{"-h"}, Kind::Help, "", ""},
        {{"/srv", "--version"}, Kind::Version, "", ""},
        {{"/a", "/b"}, Kind::Refused, "", "only one folder can be given"},
        {{"--frobnicate"}, Kind::Refused, "", "unknown option '--frobnicate'"},
        {{"/a", "-x"}, Kind::Refused, "", "unknown option '-x'"},
        {{""}, Kind::Refused, "", "the folder is empty"},
    };
    for (const auto& c : cases) {
        const WindowArguments parsed = ParseWindowArguments(c.arguments);
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(parsed.kind, c.kind) << name;
        EXPECT_EQ(parsed.folder, c.folder) << name;
        EXPECT_EQ(parsed.message, c.message) << name;
    }
}

// A file given, as a file manager's "Open with" gives one, stands for its
// folder and, as the mask, its name; a folder, or a path not there, is the
// folder alone.
TEST(WindowArguments, AFileGivesItsFolderAndName) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    test::WriteBytes(dir / "sub/memo.md", "");
    test::WriteBytes(dir / "sub/report[1].txt", "");
    test::WriteBytes(dir / "sub/!draft *.txt ", "");
    const struct {
        std::string argument, folder, mask;
    } cases[] = {
        {dir / "sub/memo.md", dir / "sub", "memo.md"},
        {dir / "sub/../sub/memo.md", dir / "sub", "memo.md"},
        // The name is the file's, never a wildcard.
        {dir / "sub/report[1].txt", dir / "sub", "report\\[1\\].txt"},
        {dir / "sub/!draft *.txt ", dir / "sub", "\\!draft \\*.txt\\ "},
        {dir / "sub", dir / "sub", ""},
        {dir / "sub/gone.md", dir / "sub/gone.md", ""},
    };
    for (const auto& c : cases) {
        const WindowArguments parsed = ParseWindowArguments({c.argument});
        EXPECT_EQ(parsed.kind, Kind::Start) << c.argument;
        EXPECT_EQ(parsed.folder, c.folder) << c.argument;
        EXPECT_EQ(parsed.mask, c.mask) << c.argument;
    }
}

class WindowFolderArgumentTest : public test::WindowFixture {};

// The folder given is shown for this run; the saved one stays until the
// window closes, which saves whatever the field then holds.
TEST_F(WindowFolderArgumentTest, TheFolderIsShownAndSavedOnlyAtClose) {
    PersistedState saved;
    saved.folder = "/saved";
    saved.mask = "*.md";
    SaveState(StateFolder(), saved);

    auto start = std::make_unique<WindowStart>(StateFolder(), dialogs_, "/given/文書");
    ASSERT_NE(start->window(), nullptr);
    EXPECT_EQ(start->window()->Edit1->text(), "/given/文書");
    EXPECT_EQ(start->window()->Edit2->text(), "*.md") << "the other settings load as saved";
    PersistedState meanwhile;
    LoadState(StateFolder(), meanwhile);
    EXPECT_EQ(meanwhile.folder, "/saved");

    start->window()->show();
    EXPECT_TRUE(start->window()->close());
    start.reset();
    PersistedState after;
    LoadState(StateFolder(), after);
    EXPECT_EQ(after.folder, "/given/文書");
}

TEST_F(WindowFolderArgumentTest, AMaskGivenIsShown) {
    PersistedState saved;
    saved.mask = "*.md";
    SaveState(StateFolder(), saved);
    WindowStart start(StateFolder(), dialogs_, "/given", "memo.txt");
    ASSERT_NE(start.window(), nullptr);
    EXPECT_EQ(start.window()->Edit1->text(), "/given");
    EXPECT_EQ(start.window()->Edit2->text(), "memo.txt");
}

TEST_F(WindowFolderArgumentTest, WithoutAFolderTheSavedOneIsShown) {
    PersistedState saved;
    saved.folder = "/saved";
    SaveState(StateFolder(), saved);
    WindowStart start(StateFolder(), dialogs_);
    ASSERT_NE(start.window(), nullptr);
    EXPECT_EQ(start.window()->Edit1->text(), "/saved");
}

struct Outcome {
    int status;
    std::string out, err;
};

Outcome RunProgram(const std::vector<std::string>& arguments) {
    test::TempDir dir;
    std::vector<std::string> command{QUILLSWAP_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const int status =
        test::Wait(test::Spawn(command, {.output = dir / "out", .errors = dir / "err"})).status;
    return {status, test::ReadBytes(dir / "out"), test::ReadBytes(dir / "err")};
}

// Help and version come before Qt looks for a platform, so they work where
// none can start (help2man runs them at build time).
TEST(WindowProgram, HelpAndVersionNeedNoDisplay) {
    Outcome help = RunProgram({"-platform", "no-such-platform", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("Usage: quillswap [OPTION]... [FOLDER]\n")) << help.out;
    Outcome version = RunProgram({"--version", "-platform", "no-such-platform"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string("quillswap ") + QUILLSWAP_VERSION + "\n");
}

// Refused after Qt has taken its own options, before any window or state
// folder is touched.
TEST(WindowProgram, OtherArgumentsAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"/a", "/b"}, "quillswap: only one folder can be given\n"},
        {{"-platform", "offscreen", "/a", "/b"}, "quillswap: only one folder can be given\n"},
        {{"--frobnicate"}, "quillswap: unknown option '--frobnicate'\n"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunProgram(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments[0];
        // Qt may say something of its own first.
        EXPECT_TRUE(outcome.err.ends_with(c.err + "Try 'quillswap --help' for more information.\n"))
            << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

} // namespace
} // namespace quillswap
