// Cuts the power under quillswap-cli at every moment of a run and of an
// undo, on a file system that then loses all file data not yet synced
// (powercut-fs), and checks what the disk holds afterwards: every file its
// old or its new bytes in full, and, after an undo, its old bytes again.
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::Exists;
using test::ReadBytes;
using test::WriteBytes;

// A powercut-fs mounted over `backing`, unmounted by the destructor at the
// latest, whatever the test did meanwhile.
class PowerCutMount {
public:
    PowerCutMount(const std::string& backing, const std::string& point, const std::string& scratch)
        : point_(point), errors_(scratch + "/powercut-fs.err") {
        const std::string output = scratch + "/powercut-fs.out";
        ::unlink(output.c_str());
        if (::mkfifo(output.c_str(), 0600) != 0)
            return;
        pid_ = test::Spawn({POWERCUT_FS, backing, point}, {.output = output, .errors = errors_});
        // Opened once the file system opened it for writing, which it
        // does first: it says "mounted" there, or ends.
        output_ = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
        mounted_ = output_ >= 0 && ReadLine() == "mounted";
    }
    ~PowerCutMount() { Unmount(); }
    PowerCutMount(const PowerCutMount&) = delete;
    PowerCutMount& operator=(const PowerCutMount&) = delete;

    bool mounted() const { return mounted_; }
    std::string errors() const { return Exists(errors_) ? ReadBytes(errors_) : ""; }

    // The power goes once `ops` more operations that change the disk are
    // done; at once for 0.
    bool CutAfter(long ops) const { return Switch("after " + std::to_string(ops)); }
    // And comes back, as after a restart.
    bool PowerOn() const { return Switch("on"); }
    // All data written so far is on the disk.
    bool Synced() const { return Switch("synced"); }
    // The operations that changed the disk since the mount, or -1.
    long Ops() const {
        char count[32] = {};
        return ::getxattr(point_.c_str(), kSwitch, count, sizeof count - 1) > 0
                   ? std::strtol(count, nullptr, 10)
                   : -1;
    }

    // Unmounts it and waits for the file system to end; false when it
    // failed.
    bool Unmount() {
        if (pid_ <= 0)
            return ended_;
        if (mounted_ && !Detach())
            ::kill(pid_, SIGTERM); // it unmounts itself then
        mounted_ = false;
        while (output_ >= 0 && !ReadLine().empty()) {
        }
        if (output_ >= 0)
            ::close(output_);
        output_ = -1;
        ended_ = test::Wait(pid_).status == 0;
        pid_ = -1;
        return ended_;
    }

private:
    static constexpr char kSwitch[] = "user.powercut";

    bool Switch(const std::string& value) const {
        return ::setxattr(point_.c_str(), kSwitch, value.data(), value.size(), 0) == 0;
    }
    bool Detach() const {
        if (::geteuid() == 0)
            return ::umount2(point_.c_str(), 0) == 0 || ::umount2(point_.c_str(), MNT_DETACH) == 0;
        for (const char* lazy : {"-u", "-uz"})
            if (test::Wait(test::Spawn({"fusermount3", lazy, point_})).status == 0)
                return true;
        return false;
    }
    std::string ReadLine() const {
        std::string line;
        char c;
        while (::read(output_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    std::string point_, errors_;
    pid_t pid_ = -1;
    int output_ = -1;
    bool mounted_ = false;
    bool ended_ = false;
};

struct File {
    std::string name, old;
    bool inMask = true;
};

std::string Replaced(const std::string& text) {
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("foo", from)) != std::string::npos; from = at + 3)
        result.append(text, from, at - from).append("bar");
    return result.append(text, from);
}

std::string LargeText() {
    std::string text;
    for (int line = 0; line < 6000; ++line)
        text += "line " + std::to_string(line) + (line % 7 == 0 ? " foo\n" : " text\n");
    return text;
}

const std::vector<File> kFiles = {
    {"plain.txt", "foo, and foo again\n"},
    {"crlf.txt", "first foo\r\nsecond line\r\nfoo third\r\n"},
    {"japanese.txt", "日本語の foo を置き換える。\n二行目も「foo」。\n"},
    {"large.txt", LargeText()}, // written in several pieces
    {"unchanged.txt", "nothing to replace here\n"},
    {"upper.txt", "FOO stays: letter case matters\n"},
    {"notes.md", "foo outside the mask\n", false},
};

std::string NewBytes(const File& file) {
    return file.inMask ? Replaced(file.old) : file.old;
}

std::string BackupOf(const File& file) {
    return file.name.substr(0, file.name.rfind('.')) + ".bku";
}

// What a file holds, as a reader of the failures wants it named.
std::string Describe(const File& file, const std::string& bytes) {
    if (bytes == file.old)
        return "old";
    if (bytes == NewBytes(file))
        return "new";
    if (bytes.empty())
        return "empty";
    return std::to_string(bytes.size()) + " bytes, neither old nor new";
}

struct Case {
    const char* name;
    bool undo;   // the power goes in the undo of a run rather than in the run
    bool backup; // the run keeps backups
};

void PrintTo(const Case& instance, std::ostream* out) {
    *out << instance.name;
}

class PowerCutTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse to mount powercut-fs with";
        for (const std::string& folder : {backing, point})
            ::mkdir(folder.c_str(), 0755);
        PowerCutMount probe(backing, point, dir.path());
        if (!probe.mounted())
            GTEST_SKIP() << "powercut-fs cannot mount here: " << probe.errors();
    }

    test::Output Cli(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {QUILLSWAP_CLI, "--state", point + "/state"});
        return test::RunCapturing(arguments, dir.path());
    }
    test::Output Run() const {
        return Cli({"--folder", point + "/data", "--mask", "*.txt", "-e", "s/foo/bar/g",
                    GetParam().backup ? "--backup" : "--no-backup"});
    }
    test::Output Undo() const { return Cli({"--undo"}); }

    // When the power goes in a round: after that many operations of its run
    // or undo, and at its end at the latest; or never.
    static constexpr long kAtTheEnd = -1;
    static constexpr long kNever = -2;

    // A round on fresh files: for a cut in an undo, the run it undoes, whole
    // and on the disk;
    // then the run or the undo with the power going at `cut`, and back on.
    // The count of the run's or the undo's operations; `check` sees the disk
    // before the power comes back. What went wrong is added to `found`.
    long Round(long cut, const std::function<void()>& check, std::string& found) {
        std::filesystem::remove_all(backing + "/data");
        std::filesystem::remove_all(backing + "/state");
        ::mkdir((backing + "/data").c_str(), 0755);
        ::mkdir((backing + "/state").c_str(), 0755);
        for (const File& file : kFiles)
            WriteBytes(backing + "/data/" + file.name, file.old);
        mount_.emplace(backing, point, dir.path());
        if (!mount_->mounted()) {
            found += " cannot mount: " + mount_->errors();
            return -1;
        }
        if (GetParam().undo) {
            const test::Output run = Run();
            if (run.status != 0)
                found += " the run before the undo failed: " + run.err;
            if (!mount_->Synced())
                found += " cannot write the run back";
        }
        const long before = mount_->Ops();
        if (cut >= 0 && !mount_->CutAfter(cut))
            found += " cannot set the cut";
        output = GetParam().undo ? Undo() : Run();
        const long ops = mount_->Ops() - before;
        if (cut != kNever && !mount_->CutAfter(0))
            found += " cannot cut the power";
        check();
        if (cut != kNever && !mount_->PowerOn())
            found += " cannot bring the power back";
        return ops;
    }
    // Unmounts the round's file system: what it did is all in the backing
    // folder then.
    void EndRound(std::string& found) {
        if (!mount_->Unmount())
            found += " powercut-fs failed: " + mount_->errors();
        mount_.reset();
    }

    enum class Want { OldOrNew, Old, New };
    // Each file as `want`s, every backup old; each file not so is named in
    // `found`.
    void CheckFiles(Want want, std::string& found) const {
        for (const File& file : kFiles) {
            const std::string now = ReadBytes(backing + "/data/" + file.name);
            const bool old = now == file.old, replaced = now == NewBytes(file);
            if (want == Want::Old ? !old : want == Want::New ? !replaced : !old && !replaced)
                found += " " + file.name + ": " + Describe(file, now) + ";";
            const std::string backup = backing + "/data/" + BackupOf(file);
            if (Exists(backup) && ReadBytes(backup) != file.old)
                found += " " + BackupOf(file) + ": " + Describe(file, ReadBytes(backup)) + ";";
        }
    }
    // Whether the files that the rules change are some as the run or the
    // undo found them and some not: a cut that came in the middle.
    bool Halfway() const {
        bool someAsFound = false, someNot = false;
        for (const File& file : kFiles)
            if (NewBytes(file) != file.old) {
                const std::string found = GetParam().undo ? NewBytes(file) : file.old;
                const bool asFound = ReadBytes(backing + "/data/" + file.name) == found;
                someAsFound = someAsFound || asFound;
                someNot = someNot || !asFound;
            }
        return someAsFound && someNot;
    }
    // The result without a cut: the new files after a run, the old after an
    // undo.
    Want Done() const { return GetParam().undo ? Want::Old : Want::New; }
    // A file that the rules leave as it is gets no backup at all.
    void CheckBackups(bool present, std::string& found) const {
        for (const File& file : kFiles) {
            const bool expected = present && NewBytes(file) != file.old;
            if (Exists(backing + "/data/" + BackupOf(file)) != expected)
                found += " " + BackupOf(file) + (expected ? " missing;" : " left;");
        }
    }

    // With the power back, an undo brings every file's old bytes back.
    void UndoAndCheckOld(bool backupsGone, std::string& found) const {
        const test::Output undo = Undo();
        if (undo.status != 0 && undo.status != 2)
            found += " the undo after it failed (" + std::to_string(undo.status) + "): " + undo.err;
        std::string left;
        CheckFiles(Want::Old, left);
        if (backupsGone)
            CheckBackups(false, left);
        if (!left.empty())
            found += " after the undo:" + left;
    }

    test::TempDir dir;
    const std::string backing = dir / "disk";
    const std::string point = dir / "mnt";
    std::optional<PowerCutMount> mount_;
    test::Output output; // of the round's run or undo
};

// The operations to cut after: each of them while there are few, else a
// spread of them from the first to the last.
std::vector<long> CutPoints(long ops) {
    constexpr long kMost = 150;
    std::vector<long> points;
    for (long i = 0; i <= std::min(ops, kMost); ++i)
        points.push_back(ops <= kMost ? i : i * ops / kMost);
    return points;
}

TEST_P(PowerCutTest, EveryFileIsOldOrNewAndTheUndoRestoresIt) {
    std::string found;
    const long ops = Round(
        kNever, [&] { CheckFiles(Done(), found); }, found);
    EndRound(found);
    ASSERT_EQ(output.status, 0) << output.err;
    ASSERT_EQ(found, "") << "without a power cut";
    ASSERT_GT(ops, 0);

    std::vector<std::string> failures;
    int halfway = 0;
    const std::vector<long> points = CutPoints(ops);
    for (const long at : points) {
        found.clear();
        Round(
            at,
            [&] {
                CheckFiles(Want::OldOrNew, found);
                halfway += Halfway();
            },
            found);
        UndoAndCheckOld(GetParam().undo, found);
        EndRound(found);
        if (!found.empty())
            failures.push_back("cut after operation " + std::to_string(at) + " of " +
                               std::to_string(ops) + ":" + found);
    }
    std::string shown;
    for (std::size_t i = 0; i < failures.size() && i < 20; ++i)
        shown += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << points.size()
                                  << " power cuts lost data, such as:\n"
                                  << shown;
    EXPECT_GT(halfway, 0) << "no power cut came in the middle";
}

// The power goes after the run or the undo said it was done, before anything
// synced the disk for it.
TEST_P(PowerCutTest, WhatWasReportedDoneSurvivesACut) {
    std::string found;
    Round(
        kAtTheEnd,
        [&] {
            CheckFiles(Done(), found);
            if (GetParam().backup)
                CheckBackups(!GetParam().undo, found);
        },
        found);
    ASSERT_EQ(output.status, 0) << output.err;
    EXPECT_EQ(found, "") << "after a power cut that followed the "
                         << (GetParam().undo ? "undo" : "run");
    if (!GetParam().undo) {
        found.clear();
        UndoAndCheckOld(true, found);
        EXPECT_EQ(found, "") << "after the undo of a run that a power cut followed";
    }
    found.clear();
    EndRound(found);
    EXPECT_EQ(found, "");
}

INSTANTIATE_TEST_SUITE_P(, PowerCutTest,
                         ::testing::Values(Case{"Run", false, true},
                                           Case{"RunWithoutBackups", false, false},
                                           Case{"Undo", true, true},
                                           Case{"UndoWithoutBackups", true, false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
} // namespace quillswap
