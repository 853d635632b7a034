// Folders reached again without following links, by openat2 and by the
// walk that stands in for it on older kernels.
#include "platform/Folders.h"

#include "TestSupport.h"
#include "platform/Errors.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

// Each case names a path below `top` and the folder it is expected to be, by device and inode.
// Both ways of walking must give the same answers.
TEST(ReopenFolder, ReachesOnlyTheFolderListedWithoutFollowingLinks) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "top/a/b");
    std::filesystem::create_directories(dir / "elsewhere/b");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "top/link").c_str()), 0);
    ASSERT_EQ(::symlink("a", (dir / "top/inner").c_str()), 0);
    const FolderHandle top = OpenNamedFolder(dir / "top");
    const FolderHandle b = OpenNamedFolder(dir / "top/a/b");
    // The folder that top/link/b leads to. Its own identity is passed for that case, so device and
    // inode would match and only the link itself can be the reason to refuse.
    const FolderHandle other = OpenNamedFolder(dir / "elsewhere/b");
    // Replaced stands for EFolderReplacedError, Unreachable for another read error, such as a name
    // that does not exist.
    enum Answer { Reached, Replaced, Unreachable };
    struct Case {
        std::string relative;
        const OpenFolder* expected;
        Answer answer;
    } cases[] = {
        {"a/b", b.get(), Reached},
        {"a/b/", b.get(), Reached},
        {"", top.get(), Reached},
        {"a/./b", b.get(), Reached},
        {"link/b", other.get(), Replaced}, // a link on the way
        {"inner/b", b.get(), Replaced},    // even one that stays inside
        {"a/../a/b", b.get(), Replaced},   // no step out, even back in
        {"../top/a/b", b.get(), Replaced}, // nor out of the top
        {"a", b.get(), Replaced},          // another folder than the one listed
        {"a/missing", b.get(), Unreachable},
    };
    for (bool walk : {false, true}) {
        TestHooks().walkFolders = walk;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.relative + (walk ? " (walk)" : " (openat2)"));
            Answer answer = Reached;
            try {
                const FolderHandle reached =
                    ReopenFolder(*top, c.relative, c.expected->device, c.expected->inode, "shown");
                EXPECT_EQ(reached->inode, c.expected->inode);
                // The path is built from the text given and ends in one slash: "a/b" and "a/b/"
                // give the same, and an empty path gives that of the top.
                EXPECT_EQ(reached->path,
                          c.relative.empty()
                              ? top->path
                              : top->path + c.relative + (c.relative.ends_with('/') ? "" : "/"));
            } catch (const EFolderReplacedError& error) {
                answer = Replaced;
                EXPECT_EQ(std::string(error.what()), "フォルダ shown は処理中に置き換えられました");
            } catch (const EInOutError&) {
                answer = Unreachable;
            }
            EXPECT_EQ(answer, c.answer);
        }
    }
    // The hooks are global; a walkFolders left on would change later tests.
    TestHooks() = FileTestHooks{};
}

TEST(ReopenFolder, AbsolutePathsAreReachedFromTheRoot) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    const FolderHandle a = OpenNamedFolder(dir / "a");
    ASSERT_TRUE(a->path.starts_with('/'));
    EXPECT_EQ(ReopenAbsoluteFolder(a->path, a->device, a->inode)->inode, a->inode);
    // The renamed folder keeps its inode, and the new link "a" leads straight to it. Reopening
    // must fail all the same, because the way there now goes through a link.
    ASSERT_EQ(::rename((dir / "a").c_str(), (dir / "b").c_str()), 0);
    ASSERT_EQ(::symlink("b", (dir / "a").c_str()), 0);
    EXPECT_THROW(ReopenAbsoluteFolder(a->path, a->device, a->inode), EFolderReplacedError);
}

} // namespace
} // namespace quillswap
