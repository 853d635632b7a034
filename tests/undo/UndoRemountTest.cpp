// An undo after the file system of the folders was unmounted and mounted
// again: btrfs gives it another device number at each mount, by which a
// record would no longer know its folders.
#include "undo/Undo.h"

#include "TestSupport.h"
#include "undo/UndoJournal.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

dev_t DeviceOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// A btrfs image mounted through a loop device, for as long as it lives.
class BtrfsImage {
public:
    explicit BtrfsImage(const test::TempDir& dir)
        : image_(dir / "btrfs.img"), mountPoint_(dir / "mnt"), scratch_(dir / "scratch") {
        ::mkdir(mountPoint_.c_str(), 0755);
        ::mkdir(scratch_.c_str(), 0755);
        const test::Output made = test::RunCapturing(
            {"/bin/sh", "-c", "truncate -s 200M \"$0\" && mkfs.btrfs -q \"$0\"", image_}, scratch_);
        if (made.status != 0) {
            why_ = "cannot make a btrfs image (mkfs.btrfs from btrfs-progs): " + made.err;
            return;
        }
        Mount();
    }
    ~BtrfsImage() {
        if (mounted_)
            ::umount(mountPoint_.c_str());
    }
    BtrfsImage(const BtrfsImage&) = delete;
    BtrfsImage& operator=(const BtrfsImage&) = delete;

    // Why it is not mounted, or empty.
    const std::string& why() const { return why_; }
    const std::string& path() const { return mountPoint_; }

    // Unmounts it, and mounts it again once a tmpfs holds the device number
    // `device` it had, so that it gets another one, as after a reboot.
    void Remount(const test::TempDir& dir, dev_t device) {
        ASSERT_EQ(::umount(mountPoint_.c_str()), 0);
        mounted_ = false;
        // Other tests mount file systems meanwhile: tmpfs mounts are taken
        // until one has that number.
        std::vector<std::unique_ptr<test::TmpfsMount>> placeholders;
        for (int i = 0; i < 64; ++i) {
            const std::string folder = dir / ("placeholder" + std::to_string(i));
            placeholders.push_back(std::make_unique<test::TmpfsMount>(folder, "size=1m"));
            if (!placeholders.back()->mounted() || DeviceOf(folder) == device)
                break;
        }
        Mount();
        ASSERT_TRUE(why_.empty()) << why_;
    }

private:
    void Mount() {
        const test::Output mounted = test::RunCapturing(
            {"mount", "-t", "btrfs", "-o", "loop", image_, mountPoint_}, scratch_);
        mounted_ = mounted.status == 0;
        why_ = mounted_ ? "" : "cannot mount a loop device here: " + mounted.err;
    }

    std::string image_, mountPoint_, scratch_, why_;
    bool mounted_ = false;
};

TEST(UndoRemountTest, TheRecordKnowsItsFoldersAfterARemount) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a btrfs image";
    const struct {
        const char* name;
        bool stateOnTheImage; // the old bytes linked, else copied
    } cases[] = {{"the state folder beside the files", true},
                 {"the state folder on another file system", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        BtrfsImage image(dir);
        if (!image.why().empty())
            GTEST_SKIP() << image.why();
        const std::string data = image.path() + "/data";
        const std::string state = c.stateOnTheImage ? image.path() + "/state" : dir / "state";
        ::mkdir(data.c_str(), 0755);
        ::mkdir(state.c_str(), 0755);
        WriteBytes(data + "/a.txt", "old a");
        WriteBytes(data + "/b.txt", "old b");
        RunOptions options{data, "*.txt", false, true};
        options.undoFolder = UndoFolderOf(state + "/");
        test::RecordingReporter reporter;
        RunBatch(options, test::Rules({{"old", "new"}}), reporter);
        ASSERT_EQ(ReadBytes(data + "/a.txt"), "new a");

        const dev_t before = DeviceOf(data);
        image.Remount(dir, before);
        if (HasFatalFailure())
            return;
        ASSERT_NE(DeviceOf(data), before) << "the remount kept the device number";

        const UndoOutcome outcome = UndoLastRun(options.undoFolder);
        EXPECT_EQ(outcome.restored, 2u);
        EXPECT_TRUE(outcome.leftAlone.empty())
            << outcome.leftAlone.front().first << ": " << outcome.leftAlone.front().second;
        EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
        EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
    }
}

} // namespace
} // namespace quillswap
