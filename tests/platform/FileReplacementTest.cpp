// A backup kept in a folder of the backups' own rather than beside the file:
// a hard link where one reaches, else a copy completed in that folder.
#include "platform/FileReplacement.h"

#include "TestSupport.h"
#include "platform/Folders.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

TEST(BackupFolderTest, BackupGoesToItsOwnFolderByLinkOrByCopy) {
    const struct {
        const char* what;
        bool linksRefused; // as across file systems (EXDEV)
        bool older;        // the backup's name is taken already
        BackupOutcome outcome;
    } cases[] = {
        {"linked", false, false, BackupOutcome::Made},
        {"copied", true, false, BackupOutcome::Made},
        {"name taken", false, true, BackupOutcome::NameTaken},
        {"name taken, copied", true, true, BackupOutcome::NameTaken},
    };
    for (const auto& c : cases) {
        test::TempDir files;
        test::TempDir backups;
        WriteBytes(files / "a.txt", "old");
        ASSERT_EQ(::chmod((files / "a.txt").c_str(), 0640), 0);
        struct stat read {};
        ASSERT_EQ(::stat((files / "a.txt").c_str(), &read), 0);
        if (c.older)
            WriteBytes(backups / "a.txt", "older");
        int refused = 0;
        TestHooks().link = [&](const char* from, const char* to) {
            if (c.linksRefused) {
                ++refused;
                errno = EXDEV;
                return -1;
            }
            return ::link(from, to);
        };
        const FileAt file(OpenNamedFolder(files.path()), "a.txt", files / "a.txt");
        const BackupRequest backup{backups / "a.txt", false, OpenNamedFolder(backups.path())};
        const BackupOutcome outcome = PendingReplacement(file, "new").Commit(&backup);
        TestHooks() = FileTestHooks{};

        EXPECT_EQ(outcome, c.outcome) << c.what;
        EXPECT_EQ(refused > 0, c.linksRefused) << c.what;
        EXPECT_EQ(ReadBytes(files / "a.txt"), "new") << c.what;
        EXPECT_EQ(ReadBytes(backups / "a.txt"), c.older ? "older" : "old") << c.what;
        // No temporary is left in either folder, and none beside the file.
        EXPECT_EQ(test::ListAll(files.path()), std::vector<std::string>{"a.txt"}) << c.what;
        EXPECT_EQ(test::ListAll(backups.path()), std::vector<std::string>{"a.txt"}) << c.what;
        struct stat kept {};
        ASSERT_EQ(::stat((backups / "a.txt").c_str(), &kept), 0);
        if (!c.older) {
            EXPECT_EQ(kept.st_mode & 07777, 0640u) << c.what;
            // A link holds the very inode read; a copy is one of its own.
            EXPECT_EQ(kept.st_ino == read.st_ino, !c.linksRefused) << c.what;
        }
    }
}

// Where no link reaches, the copy is completed in the backup folder itself:
// a hidden name beside the file could never be renamed there.
TEST(BackupFolderTest, BackupOnAnotherFileSystemIsCopiedThere) {
    std::string pattern = "/dev/shm/quillswap-test-XXXXXX";
    test::TempDir files;
    struct stat shm {
    }, tmp{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(files.path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || !::mkdtemp(pattern.data()))
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string backups = pattern;
    WriteBytes(files / "a.txt", "old");
    const FileAt file(OpenNamedFolder(files.path()), "a.txt", files / "a.txt");
    const BackupRequest backup{backups + "/a.txt", false, OpenNamedFolder(backups)};
    const BackupOutcome outcome = PendingReplacement(file, "new").Commit(&backup);
    const std::vector<std::string> kept = test::ListAll(backups);
    const std::string bytes = test::Exists(backups + "/a.txt") ? ReadBytes(backups + "/a.txt") : "";
    std::filesystem::remove_all(backups);

    EXPECT_EQ(outcome, BackupOutcome::Made);
    EXPECT_EQ(bytes, "old");
    EXPECT_EQ(kept, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadBytes(files / "a.txt"), "new");
    EXPECT_EQ(test::ListAll(files.path()), std::vector<std::string>{"a.txt"});
}

} // namespace
} // namespace quillswap
