// The lock that keeps a state folder to one window.
#include "window/StateFolderLock.h"

#include "TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quillswap {
namespace {

using Result = StateFolderLock::Result;
using test::TempDir;

std::string Folder(const TempDir& dir) {
    return dir.path() + "/";
}

TEST(StateFolderLock, OneHolderAtATimeAndFreeAgainOnceReleased) {
    TempDir state;
    auto first = std::make_unique<StateFolderLock>(Folder(state));
    ASSERT_EQ(first->TryLock(), Result::Taken);
    EXPECT_TRUE(test::Exists(state / ".quillswap.lock"));

    StateFolderLock second(Folder(state));
    EXPECT_EQ(second.TryLock(), Result::HeldByAnother);

    // Another folder is not affected.
    TempDir other;
    StateFolderLock elsewhere(Folder(other));
    EXPECT_EQ(elsewhere.TryLock(), Result::Taken);

    first.reset();
    EXPECT_FALSE(test::Exists(state / ".quillswap.lock"));
    StateFolderLock third(Folder(state));
    EXPECT_EQ(third.TryLock(), Result::Taken);
}

// A window that was killed leaves its lock file behind; the next start takes
// the folder over, however young the file is.
TEST(StateFolderLock, ALockLeftByAProgramThatIsGoneIsTakenOver) {
    TempDir state;
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Ends without releasing, as a killed program would.
        auto* lock = new StateFolderLock(Folder(state));
        ::_exit(lock->TryLock() == Result::Taken ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(test::Exists(state / ".quillswap.lock"));

    StateFolderLock next(Folder(state));
    EXPECT_EQ(next.TryLock(), Result::Taken);
}

TEST(StateFolderLock, AFolderThatCannotBeWrittenIsNotTakenForHeld) {
    TempDir state;
    test::UnwritableFolder sealed(state / "sealed");
    if (!sealed.Seal())
        GTEST_SKIP() << "cannot make a folder unwritable here";
    StateFolderLock lock(state / "sealed/");
    EXPECT_EQ(lock.TryLock(), Result::Unavailable);
}

} // namespace
} // namespace quillswap
