// quillswap-cli's --encoding and its report of skipped files.
#include "CliFixture.h"
#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class CliEncodingTest : public test::CliFixture {
protected:
    // The explicit length keeps the bytes after the NUL.
    const std::string binary = std::string("A\0B\n", 4);
    const std::string sjis = test::Encoded(test::kJapaneseLines, "CP932");

    void SetUp() override {
        Rule(1, "B", "b");
        // With "bytes" saved, a run without --encoding changes the B in bin.txt, so a test can
        // tell whether the option took effect.
        Settings("Edit1=" + data + "\nCheckBox1=0\nEncoding=bytes\n");
        WriteBytes(data + "/bin.txt", binary);
    }

    using Result = test::Output;
    Result Run(std::vector<std::string> arguments) { return CliWithState(std::move(arguments)); }
};

TEST_F(CliEncodingTest, SkippedFilesGoToStandardErrorAndTheRunSucceeds) {
    Result result = Run({"--encoding", "auto"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "0個のファイルを置換しました（うち変更あり 0 個）" + Place(data) + "\n");
    EXPECT_EQ(result.err, data + "/bin.txt: skipped: バイナリファイル (NUL を含む)\n");
    EXPECT_EQ(ReadBytes(data + "/bin.txt"), binary);
}

TEST_F(CliEncodingTest, OptionOverridesTheSavedSetting) {
    // Read as bytes, the NUL is no obstacle and the B after it is replaced.
    Result saved = Run({});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.err, "");
    EXPECT_EQ(ReadBytes(data + "/bin.txt"), std::string("A\0b\n", 4));

    // Among the second bytes of Shift_JIS is 0x42, 'B'.
    WriteBytes(data + "/sjis.txt", sjis + "B\n");

    // Both files are processed, but bin.txt lost its B in the first run, so only sjis.txt changes.
    // Its final B becomes b while the 0x42 inside a two-byte character stays.
    Result named = Run({"--encoding=Shift_JIS"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "2個のファイルを置換しました（うち変更あり 1 個）" + Place(data) + "\n");
    EXPECT_EQ(ReadBytes(data + "/sjis.txt"), sjis + "b\n");
}

TEST_F(CliEncodingTest, UnderANamedEncodingAUtf8FileIsSkipped) {
    WriteBytes(data + "/utf8.txt", "ABC 東京都\n");

    Result result = Run({"--encoding", "Shift_JIS"});

    EXPECT_EQ(result.status, 0);
    // The one file counted is bin.txt; a skipped file is left out of the total. The B in utf8.txt
    // would have become b had it been processed.
    EXPECT_EQ(result.out, "1個のファイルを置換しました（うち変更あり 1 個）" + Place(data) + "\n");
    EXPECT_EQ(result.err, data + "/utf8.txt: skipped: UTF-8 のファイルです\n");
    EXPECT_EQ(ReadBytes(data + "/utf8.txt"), "ABC 東京都\n");
}

TEST_F(CliEncodingTest, UnknownEncodingIsAUsageError) {
    // "CP932//IGNORE" carries an iconv suffix that drops unconvertible characters, so it must be
    // refused although CP932 itself is a known charset.
    for (const char* name : {"Klingon", "CP932//IGNORE", ""}) {
        Result result = Run({"--encoding", name});
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_EQ(result.out, "") << name;
        EXPECT_NE(result.err.find("unknown encoding"), std::string::npos) << name;
        EXPECT_NE(result.err.find("--help"), std::string::npos) << name;
    }
    // The B is still there, so no refused run fell back to the saved setting.
    EXPECT_EQ(ReadBytes(data + "/bin.txt"), binary);
}

} // namespace
} // namespace quillswap
