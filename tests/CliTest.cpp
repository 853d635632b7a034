// Runs the built quillswap-cli on temporary folders.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

struct Result {
    int status;
    std::string out, err;
};

class CliTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string state = dir / "state";
    std::string data = dir / "data";

    void SetUp() override {
        ::mkdir(state.c_str(), 0755);
        ::mkdir((state + "/log").c_str(), 0755);
        ::mkdir(data.c_str(), 0755);
    }

    void Rule(int k, const std::string& pattern, const std::string& replacement) {
        WriteBytes(state + "/log/log" + std::to_string(2 * k - 1) + ".txt", pattern);
        WriteBytes(state + "/log/log" + std::to_string(2 * k) + ".txt", replacement);
    }

    Result Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUILLSWAP_CLI);
        int status =
            test::Wait(test::Spawn(arguments, {.output = dir / "out", .errors = dir / "err"}))
                .status;
        return Result{status, ReadBytes(dir / "out"), ReadBytes(dir / "err")};
    }
};

TEST_F(CliTest, RunsTheSavedRulesOnTheSavedFolder) {
    Rule(1, "colou?r", "[$&]");
    Rule(2, "東京", "Tokyo");
    WriteBytes(state + "/IniFile.ini",
               "[INI]\nEdit1=" + data + "\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\n");
    WriteBytes(data + "/a.txt", "Color colour 東京");
    WriteBytes(data + "/b.md", "colour");

    Result result = Run({"--state", state});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "1個のファイルを置換しました\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "Color [colour] Tokyo");
    EXPECT_EQ(ReadBytes(data + "/a.bku"), "Color colour 東京");
    EXPECT_EQ(ReadBytes(data + "/b.md"), "colour");
}

TEST_F(CliTest, OverridesTakePrecedenceOverTheSavedSettings) {
    Rule(1, "a", "b");
    WriteBytes(state + "/IniFile.ini",
               "[INI]\nEdit1=/nonexistent\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\n");
    WriteBytes(data + "/x.md", "aA");

    Result result =
        Run({"--state", state, "--folder", data, "--mask", "*.md", "--no-backup", "--ignore-case"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "1個のファイルを置換しました\n");
    EXPECT_EQ(ReadBytes(data + "/x.md"), "bb");
    EXPECT_EQ(test::ListAll(data), std::vector<std::string>{"x.md"});

    result = Run({"--state=" + state, "--folder=" + data, "--mask=*.md", "--backup", "--case"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test::ListAll(data), (std::vector<std::string>{"x.bku", "x.md"}));
}

TEST_F(CliTest, NeverWritesTheState) {
    Rule(1, "a", "b");
    Run({"--state", state, "--folder", data});
    EXPECT_EQ(test::ListAll(state), std::vector<std::string>{"log"});
    EXPECT_EQ(test::ListAll(state + "/log"), (std::vector<std::string>{"log1.txt", "log2.txt"}));
}

TEST_F(CliTest, FailurePrintsTheSummaryThenTheError) {
    WriteBytes(data + "/a.txt", "a");
    WriteBytes(data + "/b.txt", "b");
    ::chmod((data + "/b.txt").c_str(), 0444);
    Rule(1, ".", "X");

    Result result = Run({"--state", state, "--folder", data, "--no-backup"});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "1個のファイルを置換しました\n");
    EXPECT_EQ(result.err, "quillswap-cli: ファイル " + data +
                              "/b.txt を作成できません: 書き込み禁止のファイルはバックアップなし"
                              "では置換しません\n");

    Rule(1, "(", "X");
    result = Run({"--state", state, "--folder", data});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "0個のファイルを置換しました\n");
    EXPECT_EQ(
        result.err,
        "quillswap-cli: ルール 1: error in the pattern at offset 1: missing closing parenthesis\n");
}

TEST_F(CliTest, MissingFolderIsAFailure) {
    Rule(1, "a", "b");
    Result result = Run({"--state", state, "--folder", "/nonexistent"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "0個のファイルを置換しました\n");
    EXPECT_EQ(result.err, "quillswap-cli: フォルダ /nonexistent が見つかりません\n");
}

TEST_F(CliTest, IncompleteStateStopsBeforeAnyFileIsTouched) {
    Rule(1, "a", "b");
    ASSERT_EQ(::symlink("log3.txt", (state + "/log/log3.txt").c_str()), 0);
    WriteBytes(data + "/a.txt", "a");

    Result result = Run({"--state", state, "--folder", data});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quillswap-cli: ファイル " + state + "/log/log3.txt は開けません\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "a");
}

TEST_F(CliTest, UsageErrorsAndHelp) {
    for (const char* arguments : {"--bogus", "--folder", "--backup=1", "stray"}) {
        Result result = Run({arguments});
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
        EXPECT_NE(result.err.find("Usage: quillswap-cli"), std::string::npos) << arguments;
    }
    Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quillswap-cli", 0), 0u);
}

} // namespace
} // namespace quillswap
