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

// Each case gives a path below `top` and the folder that `expected` says was listed there. The
// exception type tells a refusal from a path that leads nowhere: EFolderReplacedError is Replaced,
// EInOutError is Unreachable.
TEST(ReopenFolder, ReachesOnlyTheFolderListedWithoutFollowingLinks) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "top/a/b");
    // A `b` stands here too, so that "link/b" leads to a folder that exists and only the link can
    // be the reason to refuse it.
    std::filesystem::create_directories(dir / "elsewhere/b");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "top/link").c_str()), 0);
    ASSERT_EQ(::symlink("a", (dir / "top/inner").c_str()), 0);
    const FolderHandle top = OpenNamedFolder(dir / "top");
    const FolderHandle b = OpenNamedFolder(dir / "top/a/b");
    const FolderHandle other = OpenNamedFolder(dir / "elsewhere/b");
    enum Answer { Reached, Replaced, Unreachable };
    struct Case {
        std::string relative;
        // Its device and inode are what the call is told to find. In the refused cases with a link
        // or "..", this is the very folder that plainly following the path would reach, so
        // comparing identities alone would let them pass.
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
    // Both ways of reaching a folder must give the same answers, so the whole table runs once for
    // each.
    for (bool walk : {false, true}) {
        TestHooks().walkFolders = walk;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.relative + (walk ? " (walk)" : " (openat2)"));
            Answer answer = Reached;
            try {
                const FolderHandle reached =
                    ReopenFolder(*top, c.relative, c.expected->device, c.expected->inode, "shown");
                EXPECT_EQ(reached->inode, c.expected->inode);
                // The handle's path is the top's path with the relative one appended as it was
                // given, ending in exactly one slash: "a/b" and "a/b/" both end in "a/b/", while
                // "a/./b" keeps its dot. An empty path adds nothing.
                EXPECT_EQ(reached->path,
                          c.relative.empty()
                              ? top->path
                              : top->path + c.relative + (c.relative.ends_with('/') ? "" : "/"));
            } catch (const EFolderReplacedError& error) {
                answer = Replaced;
                // The message names the folder by the last argument, not by the path that was
                // walked.
                EXPECT_EQ(std::string(error.what()), "フォルダ shown は処理中に置き換えられました");
            } catch (const EInOutError&) {
                answer = Unreachable;
            }
            EXPECT_EQ(answer, c.answer);
        }
    }
    // The hooks outlast this test, so a walk left switched on would also reach the tests run after
    // it.
    TestHooks() = FileTestHooks{};
}

TEST(ReopenFolder, AbsolutePathsAreReachedFromTheRoot) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    const FolderHandle a = OpenNamedFolder(dir / "a");
    ASSERT_TRUE(a->path.starts_with('/'));
    const FolderIdentity identity{a->device, a->inode, FileSystemIdOf(a->fd.get())};
    // The untouched folder is accepted first, so that the refusal below can only come from the
    // link.
    EXPECT_EQ(ReopenAbsoluteFolder(a->path, identity)->inode, a->inode);
    ASSERT_EQ(::rename((dir / "a").c_str(), (dir / "b").c_str()), 0);
    // The rename keeps the inode, so the old path still leads to the same folder, now through a
    // link. Its identity would match; the link alone makes it refused.
    ASSERT_EQ(::symlink("b", (dir / "a").c_str()), 0);
    EXPECT_THROW(ReopenAbsoluteFolder(a->path, identity), EFolderReplacedError);
}

// A remount may give the file system another device number; its id and the
// inode stay.
TEST(ReopenFolder, AFolderIsKnownByItsFileSystemsIdAcrossDeviceNumbers) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "other");
    const FolderHandle a = OpenNamedFolder(dir / "a");
    const std::uint64_t id = FileSystemIdOf(a->fd.get());
    // An id of 0 stands for none, and then only the device number could decide, which this test
    // falsifies on purpose.
    if (id == 0)
        GTEST_SKIP() << "the file system of " << dir.path() << " gives no statfs id";
    // A device number one off from the real one leaves only the id and the inode to know the
    // folder by.
    const FolderIdentity remounted{a->device + 1, a->inode, id};
    EXPECT_EQ(ReopenAbsoluteFolder(a->path, remounted)->device, a->device)
        << "the device number it has now";
    // Another folder in its place is refused, whatever the ids say.
    ASSERT_EQ(::rename((dir / "a").c_str(), (dir / "old").c_str()), 0);
    // The first folder lives on as "old", so its inode number cannot have been given to the one
    // that takes its place.
    ASSERT_EQ(::rename((dir / "other").c_str(), (dir / "a").c_str()), 0);
    EXPECT_THROW(ReopenAbsoluteFolder(a->path, remounted), EFolderReplacedError);
    EXPECT_THROW(ReopenAbsoluteFolder(a->path, FolderIdentity{a->device, a->inode, id}),
                 EFolderReplacedError);
}

TEST(IsSameFolder, TheInodeAndTheFileSystemByItsIdOrElseItsDevice) {
    const struct Case {
        const char* name;
        // The values are device, inode and file system id, in that order. The inode must always
        // agree; the ids decide when both are there, and the device only when one of them is 0. So
        // {5, 7, 99} and {6, 7, 99} are the same folder, but {5, 7, 0} and {6, 7, 99} are not.
        FolderIdentity recorded, now;
        bool same;
    } cases[] = {
        {"the same in all", {5, 7, 99}, {5, 7, 99}, true},
        {"another device number, the same id (a remount)", {5, 7, 99}, {6, 7, 99}, true},
        {"another inode", {5, 7, 99}, {5, 8, 99}, false},
        {"another file system of the same device number", {5, 7, 99}, {5, 7, 98}, false},
        {"no id recorded: the device decides", {5, 7, 0}, {5, 7, 99}, true},
        {"no id recorded, another device", {5, 7, 0}, {6, 7, 99}, false},
        {"no id now, another device", {5, 7, 99}, {6, 7, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSameFolder(c.recorded, c.now), c.same) << c.name;
}

} // namespace
} // namespace quillswap
