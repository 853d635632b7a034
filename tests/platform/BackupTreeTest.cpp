// The folders of a backup tree: made on demand below a top made when
// missing, never through a link or into a folder of another user.
#include "platform/BackupTree.h"

#include "TestSupport.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

// Asks a BackupTree for folders by paths relative to its top and checks both the answer and what
// is then on disk. The flag says whether missing folders may be made: without it a missing folder
// gives an empty handle, while something that must not be entered throws with either value.
TEST(BackupTreeTest, FoldersAreMadeOnlyWhenAskedAndKeepTheirPaths) {
    test::TempDir dir;
    BackupTree tree(dir / "backups/old");
    EXPECT_EQ(tree.PathOf("sub/a.txt"), dir / "backups/old/sub/a.txt");
    EXPECT_FALSE(tree.Folder("sub/", false));
    // Neither building the tree nor looking up a path may leave anything behind, not even the
    // parent of the top.
    EXPECT_FALSE(test::Exists(dir / "backups"));

    const FolderHandle deep = tree.Folder("sub/deeper/", true);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->path, dir / "backups/old/sub/deeper/");
    EXPECT_EQ(tree.Folder("sub/deeper/", false), deep);
    EXPECT_TRUE(tree.Folder("sub/", false));
    EXPECT_FALSE(tree.Folder("other/", false));
    EXPECT_FALSE(test::Exists(dir / "backups/old/other"));
    // The empty path names the top itself.
    EXPECT_EQ(tree.Folder("", false)->path, dir / "backups/old/");
}

TEST(BackupTreeTest, LinksAndOtherThingsOnTheWayAreNeverEntered) {
    test::TempDir dir;
    test::TempDir elsewhere;
    ASSERT_EQ(::mkdir((dir / "backups").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (dir / "backups/link").c_str()), 0);
    test::WriteBytes(dir / "backups/file", "");
    // Each pass takes a new tree, so nothing remembered from the first can affect the second.
    for (const bool make : {false, true}) {
        BackupTree tree(dir / "backups");
        EXPECT_THROW(tree.Folder("link/", make), EFolderError) << make;
        EXPECT_THROW(tree.Folder("link/sub/", make), EFolderError) << make;
        EXPECT_THROW(tree.Folder("file/", make), EFolderError) << make;
        EXPECT_THROW(tree.Folder("../", make), EFolderError) << make;
    }
    // Had "link/sub/" been made through the link, "sub" would show up here.
    EXPECT_EQ(test::ListAll(elsewhere.path()), std::vector<std::string>{});
    // The top is held to the same rule as the folders below it.
    EXPECT_THROW(BackupTree(dir / "backups/file").Folder("", true), EFolderError);
}

TEST(BackupTreeTest, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    test::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "planted").c_str(), 0777), 0);
    ASSERT_EQ(::chown((dir / "planted").c_str(), 65534, 65534), 0);
    // The top belongs to the user running the test, so the refusal can only come from "planted".
    BackupTree tree(dir.path());
    EXPECT_THROW(tree.Folder("planted/", true), EInOutError);
    EXPECT_FALSE(test::Exists(dir / "planted/sub"));
}

} // namespace
} // namespace quillswap
