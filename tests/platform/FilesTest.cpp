// A rewritten file keeps what it had of its own: extended attributes, ACLs,
// owner, group and mode, as far as the user may give them.
#include "platform/Files.h"

#include "TestSupport.h"
#include "substitution/RunBatch.h"

#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

TEST(BatchAttributes, ExtendedAttributesAndAclsAreKept) {
    test::TempDir dir;
    const std::string path = dir / "a.txt";
    WriteBytes(path, "old");
    if (::setxattr(path.c_str(), "user.origin", "scanner", 7, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    const bool acl =
        test::Wait(test::Spawn({"setfacl", "-m", "u:4242:rw,g:4243:r", path})).status == 0;
    auto attribute = [&](const char* name) {
        std::string value(256, '\0');
        ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
        value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
        return value;
    };
    const std::string aclBefore = attribute("system.posix_acl_access");
    struct stat before {};
    ::stat(path.c_str(), &before);

    test::RecordingReporter reporter;
    RunBatch(RunOptions{dir.path(), "*.txt", false, true}, Rules({{"old", "new"}}), reporter);

    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_EQ(attribute("user.origin"), "scanner");
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (acl) {
        EXPECT_FALSE(aclBefore.empty());
        EXPECT_EQ(attribute("system.posix_acl_access"), aclBefore);
    }
}

TEST(BatchAttributes, FolderDefaultAclIsNotAddedToARewrittenFile) {
    test::TempDir dir;
    const std::string path = dir / "a.txt";
    WriteBytes(path, "old");
    ::chmod(path.c_str(), 0600);
    if (test::Wait(test::Spawn({"setfacl", "-d", "-m", "u:4242:rw", dir.path()})).status != 0)
        GTEST_SKIP() << "no ACLs here";
    test::RecordingReporter reporter;
    RunBatch(RunOptions{dir.path(), "*.txt", false, true}, Rules({{"old", "new"}}), reporter);
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_LT(::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0), 0);
    struct stat info {};
    ::stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Runs `body` in a child process as user and group `user`, also member of
// `group`; its exit status, or -1.
int RunAsUser(uid_t user, gid_t group, const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        const gid_t groups[] = {group};
        if (::setgroups(1, groups) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    return test::Wait(pid).status;
}

TEST(BatchAttributes, AnotherOwnersFileKeepsItsGroupAndLosesItsSetIdBits) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a second user";
    constexpr uid_t kNobody = 65534, kOwner = 4243;
    constexpr gid_t kShared = 4242;
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string path = dir / "tool.txt";
    WriteBytes(path, "old");
    ASSERT_EQ(::chown(path.c_str(), kOwner, kShared), 0);
    ASSERT_EQ(::chmod(path.c_str(), 06755), 0);

    // Not the owner and no write access: a protected file, backed up by a
    // copy since protected_hardlinks refuses its link.
    const int status = RunAsUser(kNobody, kShared, [&] {
        try {
            test::RecordingReporter reporter;
            RunBatch(RunOptions{dir.path(), "*.txt", true, true}, Rules({{"old", "new"}}),
                     reporter);
            return reporter.count == 1 ? 0 : 1;
        } catch (const std::exception&) {
            return 2;
        }
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_EQ(ReadBytes(dir / "tool.bku"), "old");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kShared);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((dir / "tool.bku").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// Sets the process's locale for one test and puts back "C".

} // namespace
} // namespace quillswap
