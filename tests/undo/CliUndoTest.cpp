// quillswap-cli --undo and --no-undo, on temporary folders.
#include "CliFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class CliUndoTest : public test::CliFixture {
protected:
    void SetUp() override {
        Rule(1, "old", "new");
        WriteBytes(data + "/a.txt", "old a");
        WriteBytes(data + "/b.txt", "old b");
    }
    test::Output Run(std::vector<std::string> arguments) {
        return CliWithState(std::move(arguments));
    }
    std::vector<std::string> RunArguments() const {
        return {"--folder", data, "--mask", "*.txt", "--backup"};
    }
};

TEST_F(CliUndoTest, UndoesTheLastRun) {
    ASSERT_EQ(Run(RunArguments()).status, 0);
    ASSERT_EQ(ReadBytes(data + "/a.txt"), "new a");

    test::Output result = Run({"--undo"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "2個のファイルを元に戻しました\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(test::ListAll(data), (std::vector<std::string>{"a.txt", "b.txt"}));

    // Nothing left to undo.
    result = Run({"--undo"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quillswap-cli: 元に戻せる実行の記録がありません\n");
}

TEST_F(CliUndoTest, AnUndoFromAnotherFolderFindsTheFilesAndBackupsOfARelativeRun) {
    const test::Output run = test::RunCapturing(
        {"/bin/sh", "-c",
         "cd \"$0\" && exec \"$1\" --state \"$2\" --folder . --mask '*.txt' --backup", data,
         QUILLSWAP_CLI, state},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(ReadBytes(data + "/a.txt"), "new a");
    ASSERT_TRUE(test::Exists(data + "/a.bku"));
    const test::Output result = Run({"--undo"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(test::ListAll(data), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(CliUndoTest, AFolderAwayForAMomentKeepsTheRecordForTheNextUndo) {
    ASSERT_EQ(Run(RunArguments()).status, 0);
    // As an unmounted drive or a share that is down: the folder is not there.
    ASSERT_EQ(::rename(data.c_str(), (data + ".away").c_str()), 0);
    test::Output result = Run({"--undo"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "0個のファイルを元に戻しました\n");
    EXPECT_NE(result.err.find(data + "/a.txt: left alone: "), std::string::npos) << result.err;
    ASSERT_EQ(::rename((data + ".away").c_str(), data.c_str()), 0);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new a");

    result = Run({"--undo"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
    EXPECT_EQ(test::ListAll(data), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(CliUndoTest, FilesLeftAloneAreListedAndTheStatusIsOne) {
    ASSERT_EQ(Run(RunArguments()).status, 0);
    WriteBytes(data + "/b.txt", "edited");

    const test::Output result = Run({"--undo"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "1個のファイルを元に戻しました\n");
    EXPECT_EQ(result.err, data + "/b.txt: left alone: 実行の後で変更されています\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "edited");
}

TEST_F(CliUndoTest, ARestoreThatFailsKeepsTheRecordForTheNextUndo) {
    // A folder that can be made read-only and writable again: its own tmpfs
    // for root, else its permission bits.
    const std::string folder = dir / "mounted";
    test::TmpfsMount mount(folder, "size=4m");
    auto seal = [&](bool sealed) {
        if (mount.mounted())
            return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | (sealed ? MS_RDONLY : 0),
                           "size=4m") == 0;
        return ::geteuid() != 0 && ::chmod(folder.c_str(), sealed ? 0555 : 0755) == 0;
    };
    if (!seal(false))
        GTEST_SKIP() << "cannot make a folder unwritable here";
    WriteBytes(folder + "/a.txt", "old a");
    ASSERT_EQ(Run({"--folder", folder, "--mask", "*.txt", "--backup"}).status, 0);
    ASSERT_TRUE(seal(true));
    test::Output result = Run({"--undo"});
    ASSERT_TRUE(seal(false));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "0個のファイルを元に戻しました\n");
    EXPECT_NE(result.err.find(folder + "/a.txt: left alone: ファイル "), std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(folder + "/a.txt"), "new a");

    result = Run({"--undo"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(folder + "/a.txt"), "old a");
    EXPECT_EQ(test::ListAll(folder), std::vector<std::string>{"a.txt"});
}

TEST_F(CliUndoTest, NoUndoKeepsNoRecord) {
    ASSERT_EQ(Run(RunArguments()).status, 0);
    WriteBytes(data + "/a.txt", "old a2");
    std::vector<std::string> arguments = RunArguments();
    arguments.push_back("--no-undo");
    ASSERT_EQ(Run(arguments).status, 0);
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new a2");
    // The state folder is not touched: the record of the run before stays,
    // and undoes only the files that still hold what that run wrote.
    const test::Output result = Run({"--undo"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, data + "/a.txt: left alone: 実行の後で変更されています\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new a2");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
}

TEST_F(CliUndoTest, UsageErrors) {
    const std::vector<std::string> cases[] = {
        {"--undo", "--folder", "x"},
        {"--undo", "--no-undo"},
        {"--undo", "--backup"},
        {"--undo=1"},
        {"--no-undo=1"},
    };
    for (const auto& arguments : cases) {
        const test::Output result = Run(arguments);
        EXPECT_EQ(result.status, 2) << arguments[0];
        EXPECT_NE(result.err.find("Try 'quillswap-cli --help'"), std::string::npos);
    }
    const test::Output missing =
        test::RunCapturing({QUILLSWAP_CLI, "--state", dir / "none", "--undo"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "quillswap-cli: 状態フォルダ " + dir / "none/" + " が見つかりません\n");
}

} // namespace
} // namespace quillswap
