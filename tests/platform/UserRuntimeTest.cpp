// The user's private place for sockets, and who is at a socket's other end.
#include "platform/UserRuntime.h"

#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::TempDir;
using test::WriteBytes;

TEST(UserRuntimeTest, OnlyAFolderOfTheUsersOwnIsPrivate) {
    TempDir place;
    const std::string folder = place / "own";
    std::filesystem::create_directory(folder);
    // Each refused mode opens a single permission bit to the group or to others, so any one of
    // them must be enough to refuse the folder.
    const struct {
        const char* name;
        mode_t mode;
        bool isPrivate;
    } cases[] = {
        {"the user's alone", 0700, true},
        {"the group may enter", 0710, false},
        {"anyone may read", 0704, false},
        {"anyone may write", 0702, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set by chmod, which the umask does not reduce as it would a mode given at creation.
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        EXPECT_EQ(IsPrivateFolder(folder), c.isPrivate);
    }
    ::chmod(folder.c_str(), 0700);
    // The folder is private again by now, so the link is refused for being a link and not for what
    // it leads to.
    std::filesystem::create_directory_symlink(folder, place / "link");
    EXPECT_FALSE(IsPrivateFolder(place / "link"));
    EXPECT_FALSE(IsPrivateFolder(place / "missing"));
    WriteBytes(place / "file", "");
    ::chmod((place / "file").c_str(), 0600);
    // Its mode gives nothing to others, so it is refused only because it is no folder.
    EXPECT_FALSE(IsPrivateFolder(place / "file"));
}

// A runtime folder open to others is passed over for one of the user's own
// in the temporary folder.
TEST(UserRuntimeTest, AnOpenRuntimeFolderIsPassedOver) {
    TempDir runtime;
    TempDir temporary;
    ::chmod(runtime.path().c_str(), 0755);
    // Copied into strings, since setenv may invalidate what getenv returned. An unset variable
    // becomes an empty string here.
    const std::string oldRuntime =
        std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const std::string oldTemporary = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    // The name carries the effective user id, as in "quillswap-1000", so that users who share a
    // temporary folder do not meet.
    const std::string own = temporary / ("quillswap-" + std::to_string(::geteuid()));
    EXPECT_EQ(PrivateRuntimeFolder(), own + "/");
    // The test never made this folder: the call above created it, already private.
    EXPECT_TRUE(IsPrivateFolder(own));
    ::chmod(runtime.path().c_str(), 0700);
    // The runtime folder comes first again once it is private, even though the other one now
    // exists.
    EXPECT_EQ(PrivateRuntimeFolder(), runtime.path() + "/");
    // One that another made open, or a link, is not taken.
    ::chmod(runtime.path().c_str(), 0755);
    ::chmod(own.c_str(), 0777);
    // With both places open to others there is no answer at all, rather than a folder that others
    // can enter.
    EXPECT_EQ(PrivateRuntimeFolder(), std::nullopt);
    // The expectations above do not end the test when they fail, so the environment is put back
    // for later tests either way.
    for (const auto& [name, old] :
         {std::pair{"XDG_RUNTIME_DIR", oldRuntime}, {"TMPDIR", oldTemporary}})
        old.empty() ? ::unsetenv(name) : ::setenv(name, old.c_str(), 1);
}

TEST(UserRuntimeTest, ThePeerOfASocketPairIsThisUser) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // This process made both ends, so the user at the other end is its own effective one.
    EXPECT_EQ(PeerUser(ends[0]), ::geteuid());
    ::close(ends[0]);
    ::close(ends[1]);
    // A descriptor that is no socket gives no user, which a caller can tell from every real id, 0
    // included.
    EXPECT_EQ(PeerUser(-1), std::nullopt);
}

} // namespace
} // namespace quillswap
