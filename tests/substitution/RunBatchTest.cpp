/*
 * Checks folder runs of regex rules against real files, along with the helpers that build the
 * folder prefix, the backup name and the summary text. A test fills a temporary folder, calls
 * RunBatch and then compares the bytes on disk and what the reporter was told. The fixture's
 * reporter is shared by the runs of one test: its events pile up until cleared, while its count is
 * that of the latest run. Failing runs are also expected to report a summary before the error
 * reaches the caller, so many tests check both the exception and the last event.
 */
#include "substitution/RunBatch.h"

#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"
#include "platform/Errors.h"
#include "regex/BRegExp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::Exists;
using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

class RunBatchTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RecordingReporter reporter;

    // Backups are off unless asked for, so a test that lists the folder afterwards sees just its
    // own files. Rules match with regard to letter case until a test sets caseSensitive to false.
    RunOptions Options(const std::string& mask = "*.txt", bool backup = false) {
        return RunOptions{dir.path(), mask, backup, true};
    }
    void Run(const RunOptions& options, const RuleSet& rules) {
        RunBatch(options, rules, reporter);
    }
};

// The empty folder text gives "/", the same as the root itself. A slash already at the end is kept
// and not doubled, so a file name can be appended directly.
TEST(FolderPrefix, AppendsOneSlash) {
    EXPECT_EQ(FolderPrefix(""), "/");
    EXPECT_EQ(FolderPrefix("/"), "/");
    EXPECT_EQ(FolderPrefix("/tmp"), "/tmp/");
    EXPECT_EQ(FolderPrefix("/tmp/"), "/tmp/");
    EXPECT_EQ(FolderPrefix("relative/dir"), "relative/dir/");
}

// Only a dot in the last path component starts an extension: /d.x/README keeps its folder name and
// gains .bku. With several dots the last one counts, so a.b.txt becomes a.b.bku, and a trailing
// dot is an empty extension that gets replaced.
TEST(BackupPath, ReplacesTheExtensionOfTheFileName) {
    struct Case {
        std::string path, backup;
    } cases[] = {
        {"/d/notes.txt", "/d/notes.bku"},
        {"/d/a.b.txt", "/d/a.b.bku"},
        {"/d/README", "/d/README.bku"},
        {"/d.x/README", "/d.x/README.bku"},
        {"/d/a.", "/d/a.bku"},
        {"notes.htm", "notes.bku"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupPath(c.path), c.backup) << c.path;
}

// The four counts are, in order, files replaced, files changed, older backups kept and files left
// by a cancel. Counts omitted from the braces are zero, and a zero in the last two drops its
// clause from the text.
TEST(SummaryText, CountsThenWhatWasKeptAndLeft) {
    const struct {
        RunCounts counts;
        std::string text;
    } cases[] = {
        {{3, 3}, "3個のファイルを置換しました（うち変更あり 3 個）"},
        {{5, 2}, "5個のファイルを置換しました（うち変更あり 2 個）"},
        {{0, 0, 0, 12},
         "0個のファイルを置換しました（うち変更あり 0 個）（キャンセル: 残り 12 個）"},
        {{4, 1, 2},
         "4個のファイルを置換しました（うち変更あり 1 個）（以前のバックアップを残したファイル 2 "
         "個）"},
        {{4, 4, 1, 3},
         "4個のファイルを置換しました（うち変更あり 4 個）（以前のバックアップを残したファイル 1 "
         "個）（キャンセル: 残り 3 個）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryText(c.counts), c.text);
}

// Each entry except the hidden file and c.md has a name that fits *.txt, so the others are told
// apart by file type alone. The expected order is by byte value, which puts UPPER.TXT before
// a.txt.
TEST_F(RunBatchTest, RewritesMatchingRegularFilesOnlyInNameOrder) {
    test::TempDir outside;
    WriteBytes(outside / "target.txt", "a outside");
    WriteBytes(dir / "b.txt", "a b");
    WriteBytes(dir / "a.txt", "a a");
    WriteBytes(dir / "c.md", "a md");
    WriteBytes(dir / ".hidden.txt", "a hidden");
    WriteBytes(dir / "UPPER.TXT", "a upper");
    ASSERT_EQ(::mkdir((dir / "sub.txt").c_str(), 0755), 0);
    WriteBytes(dir / "sub.txt/inner.txt", "a inner");
    // Following this link would rewrite a file outside the folder; the target's bytes are checked
    // at the end to show that it was not followed.
    ASSERT_EQ(::symlink((outside / "target.txt").c_str(), (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling.txt").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a run that opened it
    // before looking at its type could hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0644), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = dir / "sock.txt";
    // sun_path is a small fixed array. The strict comparison leaves room for a terminating zero,
    // which copy() does not write; it comes from the zero-initialized address.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    Run(Options(), Rules({{"a", "X"}}));
    ::close(sock);

    // Letter case does not matter for ASCII letters: *.txt takes UPPER.TXT.
    EXPECT_EQ(reporter.events, (std::vector<std::string>{
                                   "file " + (dir / "UPPER.TXT"), "file " + (dir / "a.txt"),
                                   "file " + (dir / "b.txt"),
                                   "summary 3個のファイルを置換しました（うち変更あり 3 個）"}));
    EXPECT_EQ(ReadBytes(dir / "a.txt"), "X X");
    EXPECT_EQ(ReadBytes(dir / "b.txt"), "X b");
    EXPECT_EQ(ReadBytes(dir / "c.md"), "a md");
    EXPECT_EQ(ReadBytes(dir / ".hidden.txt"), "a hidden");
    EXPECT_EQ(ReadBytes(dir / "UPPER.TXT"), "X upper");
    EXPECT_EQ(ReadBytes(dir / "sub.txt/inner.txt"), "a inner");
    EXPECT_EQ(ReadBytes(outside / "target.txt"), "a outside");
    EXPECT_EQ(
        test::ListAll(dir.path()),
        (std::vector<std::string>{".hidden.txt", "UPPER.TXT", "a.txt", "b.txt", "c.md",
                                  "dangling.txt", "fifo.txt", "link.txt", "sock.txt", "sub.txt"}));
}

TEST_F(RunBatchTest, MaskIsAWildcardPattern) {
    for (const char* name : {"a1.txt", "a22.txt", "b1.txt", "a1.txt.bak"})
        WriteBytes(dir / name, "x");
    struct Case {
        std::string mask;
        std::size_t count;
    } cases[] = {{"a?.txt", 1},    {"a*.txt", 2}, {"*", 4}, {"*.TXT", 3},
                 {"[ab]1.txt", 2}, {"../*", 0},   {"", 0},  {"a1.txt", 1}};
    for (const auto& c : cases) {
        Run(Options(c.mask), Rules({{"y", "z"}}));
        EXPECT_EQ(reporter.count, c.count) << c.mask;
    }
}

// Every file is rewritten and counted, but the summary also says how many
// of them now hold other bytes.
TEST_F(RunBatchTest, TheSummaryCountsTheFilesWhoseBytesChanged) {
    // Seven files fit the mask but six are counted, so one is passed over without an error. The
    // two changed ones are changed.txt, which becomes "cow", and longer.txt, which goes from "cat
    // cat" through "cow cow" to "cows". The rule that turns "same" into "same" matches but leaves
    // equal bytes, so it adds nothing to the second number.
    WriteBytes(dir / "changed.txt", "cat");
    WriteBytes(dir / "longer.txt", "cat cat");
    WriteBytes(dir / "no-match.txt", "dog");
    WriteBytes(dir / "same-text.txt", "same");
    WriteBytes(dir / "empty.txt", "");
    WriteBytes(dir / "sjis.txt", test::Encoded(test::kJapaneseLines, "SHIFT_JIS"));
    // The explicit length keeps the NUL as a fourth byte; without it the string would end at "cat"
    // and the file would be ordinary text that the first rule changes.
    WriteBytes(dir / "binary.txt", std::string("cat\0", 4));
    Run(Options(), Rules({{"cat", "cow"}, {"cow cow", "cows"}, {"same", "same"}}));
    EXPECT_EQ(reporter.events.back(), "summary 6個のファイルを置換しました（うち変更あり 2 個）");
}

// Without an active rule a run would only rewrite its files as they are: it
// stops before it looks at the folder.
TEST_F(RunBatchTest, NoActiveRuleTouchesNoFile) {
    // A rule counts as active by its pattern alone, so {"", "x"} is inactive despite its
    // replacement. The missing folder must give the same error as the existing one, which shows
    // that the rules are checked first.
    WriteBytes(dir / "a.txt", "a");
    const std::string before = test::Snapshot(dir.path());
    for (const std::string& folder : {dir.path(), dir / "missing"}) {
        reporter.events.clear();
        RunOptions options = Options("*.txt", true);
        options.folder = folder;
        EXPECT_THROW_MSG(Run(options, Rules({{"", "x"}, {"", ""}})), ENoActiveRule,
                         "有効なルールがありません");
        EXPECT_EQ(reporter.events, std::vector<std::string>{
                                       "summary 0個のファイルを置換しました（うち変更あり 0 個）"});
    }
    EXPECT_EQ(test::Snapshot(dir.path()), before);
}

// A mask that takes no file is no failure, but the run says so after its
// summary, naming the mask and the folder.
TEST_F(RunBatchTest, AMaskThatTakesNoFileIsNoticed) {
    struct Noticing : test::RecordingReporter {
        void OnNotice(const std::string& text) override { events.push_back("notice " + text); }
    };
    WriteBytes(dir / "a.txt", "a");
    // This file fits the mask *.bku, yet the second case still expects the notice: the run does
    // not take it.
    WriteBytes(dir / "b.bku", "a");
    const struct {
        std::string mask;
        bool recursive;
        std::string notice; // empty for none
    } cases[] = {
        {"*.md", false, "マスク *.md に合うファイルはフォルダ " + dir.path() + " にありません"},
        {"*.bku", true,
         "マスク *.bku に合うファイルはフォルダ " + dir.path() + " とその下にありません"},
        {"*.txt", false, ""},
    };
    for (const auto& c : cases) {
        Noticing noticing;
        RunOptions options = Options(c.mask);
        options.recursive = c.recursive;
        RunBatch(options, Rules({{"a", "b"}}), noticing);
        // Takes the last two events when a notice is due and otherwise the last one. An unwanted
        // notice would then stand where the summary is expected and fail the comparison.
        std::vector<std::string> tail(noticing.events.end() - (c.notice.empty() ? 1 : 2),
                                      noticing.events.end());
        if (c.notice.empty())
            EXPECT_EQ(tail, std::vector<std::string>{"summary " + SummaryText({1, 1})});
        else
            EXPECT_EQ(tail, (std::vector<std::string>{"summary " + SummaryText({}),
                                                      "notice " + c.notice}));
    }
    // A list of files is no mask.
    Noticing listed;
    RunOptions options = Options();
    // Naming the file outright does not get it rewritten either: the summary stays at zero, but no
    // notice follows.
    options.files = std::vector<std::string>{dir / "b.bku"};
    RunBatch(options, Rules({{"a", "b"}}), listed);
    EXPECT_EQ(listed.events, std::vector<std::string>{"summary " + SummaryText({})});
}

TEST_F(RunBatchTest, WritesExactlyTheSubstitutedBytes) {
    // The literal is split because a hex escape would swallow the "c" after \x1a as another digit.
    // Length 11 is the ten bytes spelled out plus the literal's own terminating NUL, so the file
    // ends in a zero byte; the expected 10 below counts the same way.
    const std::string binary("a\0b\x1a"
                             "c\r\nd\xff\n",
                             11);
    WriteBytes(dir / "bin.txt", binary);
    WriteBytes(dir / "empty.txt", "");
    WriteBytes(dir / "same.txt", "nothing to change\r\n");

    RunOptions options = Options();
    options.encoding = "bytes";
    Run(options, Rules({{"b", "B"}, {"\\r\\n", "|"}}));
    // The second run finds neither "b" nor a CR LF pair, so the bytes must stay as they are, while
    // all three files are counted again.
    Run(options, Rules({{"b", "B"}, {"\\r\\n", "|"}}));

    EXPECT_EQ(reporter.count, 3u);
    EXPECT_EQ(ReadBytes(dir / "bin.txt"), std::string("a\0B\x1a"
                                                      "c|d\xff\n",
                                                      10));
    EXPECT_EQ(ReadBytes(dir / "empty.txt"), "");
    EXPECT_EQ(ReadBytes(dir / "same.txt"), "nothing to change|");
}

TEST_F(RunBatchTest, AppliesActiveRulesInOrderAndSkipsEmptyPatterns) {
    WriteBytes(dir / "f.txt", "a A");
    // Rules feed one another: "a" becomes "b" and then "c" in the same run. Slot 1 holds a
    // replacement that ends up unexamined because its pattern is empty, and the untouched slot 2
    // shows that a gap does not end the list.
    RuleSet rules;
    rules[0] = {"a", "b"};
    rules[1] = {"", "\\ never compiled ("};
    rules[3] = {"b", "c"};
    Run(Options(), rules);
    EXPECT_EQ(ReadBytes(dir / "f.txt"), "c A");

    RunOptions ignoreCase = Options();
    // The file now holds "c A", so only a match that ignores case can turn the "A" into "z".
    ignoreCase.caseSensitive = false;
    Run(ignoreCase, Rules({{"a", "z"}}));
    EXPECT_EQ(ReadBytes(dir / "f.txt"), "c z");
}

TEST_F(RunBatchTest, EveryMatchedFileIsRewrittenAndBackedUp) {
    WriteBytes(dir / "notes.txt", "old notes");
    WriteBytes(dir / "README", "old readme");
    WriteBytes(dir / "a.b.txt", "old a.b");
    ::chmod((dir / "notes.txt").c_str(), 0640);

    // The mask * would also fit the backups made during the run, but the count stays at the three
    // files that were there at the start.
    Run(Options("*", true), Rules({{"old", "new"}}));

    EXPECT_EQ(reporter.count, 3u);
    EXPECT_EQ(ReadBytes(dir / "notes.txt"), "new notes");
    EXPECT_EQ(ReadBytes(dir / "notes.bku"), "old notes");
    EXPECT_EQ(ReadBytes(dir / "README.bku"), "old readme");
    EXPECT_EQ(ReadBytes(dir / "a.b.bku"), "old a.b");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "notes.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A link count of one shows that the rewritten file does not share its inode with the backup.
    EXPECT_EQ(info.st_nlink, 1u);
}

TEST_F(RunBatchTest, ATakenBackupNameIsLeftAlone) {
    WriteBytes(dir / "notes.txt", "one");
    WriteBytes(dir / "notes.htm", "two");
    WriteBytes(dir / "other.txt", "three");
    WriteBytes(dir / "other.bku", "oldest");

    // This run visits notes.htm first, and it takes notes.bku. For notes.txt that name is then in
    // use, so its backup goes to notes.txt.bku. The second run must not replace these: notes.bku
    // still holds "two", not the "tw0" left by the first run.
    Run(Options("*.*t*", true), Rules({{"o", "0"}}));
    Run(Options("*.*t*", true), Rules({{"t", "T"}}));

    EXPECT_EQ(ReadBytes(dir / "notes.htm"), "Tw0");
    EXPECT_EQ(ReadBytes(dir / "notes.txt"), "0ne");
    EXPECT_EQ(ReadBytes(dir / "notes.bku"), "two"); // the first one visited
    EXPECT_EQ(ReadBytes(dir / "notes.txt.bku"), "one");
    EXPECT_EQ(ReadBytes(dir / "other.txt"), "Three");
    EXPECT_EQ(ReadBytes(dir / "other.bku"), "oldest");
}

TEST_F(RunBatchTest, ReadOnlyFileStopsTheRunWithoutBackup) {
    WriteBytes(dir / "a.txt", "a");
    WriteBytes(dir / "b.txt", "b");
    WriteBytes(dir / "c.txt", "c");
    ::chmod((dir / "b.txt").c_str(), 0444);

    // Files are handled in name order, so a.txt is already rewritten when b.txt stops the run, and
    // it stays rewritten; c.txt is not reached.
    EXPECT_THROW_MSG(Run(Options(), Rules({{".", "X"}})), EFCreateError,
                     "ファイル " + (dir / "b.txt") +
                         " は書き込み禁止のため、バックアップなしでは置換しません");

    EXPECT_EQ(reporter.events.back(), "summary 1個のファイルを置換しました（うち変更あり 1 個）");
    EXPECT_EQ(ReadBytes(dir / "a.txt"), "X");
    EXPECT_EQ(ReadBytes(dir / "b.txt"), "b");
    EXPECT_EQ(ReadBytes(dir / "c.txt"), "c");
    EXPECT_EQ(test::ListAll(dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(RunBatchTest, ReadOnlyFileIsMovedToItsBackupWithBackup) {
    WriteBytes(dir / "b.txt", "b");
    ::chmod((dir / "b.txt").c_str(), 0444);

    // With a backup the old bytes survive as b.bku, so write protection no longer stops the run.
    Run(Options("*.txt", true), Rules({{".", "X"}}));

    EXPECT_EQ(reporter.count, 1u);
    EXPECT_EQ(ReadBytes(dir / "b.txt"), "X");
    EXPECT_EQ(ReadBytes(dir / "b.bku"), "b");
}

TEST_F(RunBatchTest, InvalidRuleChangesNothing) {
    WriteBytes(dir / "a.txt", "a");
    WriteBytes(dir / "empty.txt", "");
    // The first rule is valid and would change a.txt. That nothing changes, and that no file event
    // or .bku appears, shows that all rules are compiled before any file is touched.
    EXPECT_THROW_MSG(
        Run(Options("*.txt", true), Rules({{"a", "b"}, {"(", "x"}})), EBRegExpError,
        "ルール 2: パターンの誤り (先頭から 1 文字の位置): ( に対応する ) がありません");
    EXPECT_EQ(reporter.events, (std::vector<std::string>{
                                   "summary 0個のファイルを置換しました（うち変更あり 0 個）"}));
    EXPECT_EQ(test::ListAll(dir.path()), (std::vector<std::string>{"a.txt", "empty.txt"}));
    EXPECT_EQ(ReadBytes(dir / "a.txt"), "a");
}

TEST_F(RunBatchTest, MatchErrorNamesRuleAndFile) {
    WriteBytes(dir / "a.txt", "ok");
    // The nested quantifiers can split forty letters in 2^39 ways, and each fails at the "!". The
    // final "b" matters: PCRE2 can reject at once a text that lacks a character the pattern
    // requires, and the limit would not be met.
    WriteBytes(dir / "b.txt", std::string(40, 'a') + "!b");
    try {
        Run(Options(), Rules({{"(a+)+b", "x"}}));
        FAIL() << "no error";
    } catch (const EBRegExpError& error) {
        // rfind with position 0 tests for a prefix, so the rest of the message is left open.
        EXPECT_EQ(std::string(error.what())
                      .rfind("ルール 1 (" + (dir / "b.txt") + "): 照合の回数が上限を超えました", 0),
                  0u)
            << error.what();
    }
    EXPECT_EQ(reporter.count, 1u);
    EXPECT_EQ(ReadBytes(dir / "b.txt"), std::string(40, 'a') + "!b");
}

TEST_F(RunBatchTest, FolderTextEndingInSlashGetsNoSecondOne) {
    WriteBytes(dir / "a.txt", "a");
    RunOptions options = Options();
    options.folder += "/";
    Run(options, Rules({{"a", "b"}}));
    EXPECT_EQ(reporter.events.front(), "file " + (dir / "a.txt"));
}

TEST_F(RunBatchTest, CancelEndsTheRunNormally) {
    struct CancelAfterOne : test::RecordingReporter {
        // The call for the first file comes with done at 0 and lets it through; the next comes
        // with 1 and cancels before b.txt is written. Of three files, two are left.
        bool OnFile(std::size_t done, std::size_t, const std::string&) override { return done < 1; }
    } cancelling;
    WriteBytes(dir / "a.txt", "a");
    WriteBytes(dir / "b.txt", "a");
    WriteBytes(dir / "c.txt", "a");
    RunBatch(Options(), Rules({{"a", "b"}}), cancelling);
    EXPECT_EQ(cancelling.count, 1u);
    EXPECT_EQ(cancelling.events.back(),
              "summary 1個のファイルを置換しました（うち変更あり 1 個）（キャンセル: 残り 2 個）");
    EXPECT_EQ(ReadBytes(dir / "a.txt"), "b");
    EXPECT_EQ(ReadBytes(dir / "b.txt"), "a");
}

TEST_F(RunBatchTest, UnwritableFolderLeavesTheFileAndNoTemporary) {
    const std::string folder = dir / "locked";
    test::UnwritableFolder locked(folder);
    // The file has to be written before Seal(), since the folder accepts no new entries
    // afterwards.
    WriteBytes(folder + "/a.txt", "a");
    if (!locked.Seal())
        GTEST_SKIP() << "cannot make a folder unwritable here";

    // Root writes past permission bits: the folder is a read-only mount then.
    const std::string reason =
        ::geteuid() == 0 ? "読み取り専用のファイルシステムです" : "アクセスが拒否されました";
    // Both modes must fail alike, leaving neither a temporary file nor a .bku behind.
    for (bool backup : {false, true}) {
        RunOptions options = Options("*.txt", backup);
        options.folder = folder;
        EXPECT_THROW_MSG(Run(options, Rules({{"a", "b"}})), EFCreateError,
                         "ファイル " + folder + "/a.txt を作成できません: " + reason);
        EXPECT_EQ(reporter.events.back(),
                  "summary 0個のファイルを置換しました（うち変更あり 0 個）");
        EXPECT_EQ(ReadBytes(folder + "/a.txt"), "a");
        EXPECT_EQ(test::ListAll(folder), (std::vector<std::string>{"a.txt"}));
    }
}

// A reporter that asks for the sizes gets each listed file's, in listing
// order, before the first file; one that does not is spared the look.
TEST_F(RunBatchTest, TheSizesOfTheListedFilesComeBeforeTheFirstFile) {
    WriteBytes(dir / "b.txt", std::string(70000, 'b'));
    WriteBytes(dir / "a.txt", "aa");
    WriteBytes(dir / "c.txt", "");
    struct SizeReporter : test::RecordingReporter {
        bool wants = true;
        std::vector<std::vector<std::uint64_t>> sizes;
        // Starts at a value that no event count reaches, so the check for 0 cannot pass if OnSizes
        // is never called.
        std::size_t filesBefore = SIZE_MAX;
        bool WantsSizes() const override { return wants; }
        void OnSizes(const std::vector<std::uint64_t>& given) override {
            sizes.push_back(given);
            filesBefore = events.size();
        }
    };
    for (const bool wants : {true, false}) {
        SCOPED_TRACE(wants ? "wanted" : "not wanted");
        SizeReporter sizes;
        sizes.wants = wants;
        RunOptions options = Options();
        options.threads = 1;
        RunBatch(options, Rules({{"b", "B"}}), sizes);
        if (wants) {
            // The single inner list shows that OnSizes was called once. Its order is a.txt, b.txt,
            // c.txt, not the order in which the files were created, and the empty file keeps its
            // place with a 0.
            EXPECT_EQ(sizes.sizes, (std::vector<std::vector<std::uint64_t>>{{2, 70000, 0}}));
            EXPECT_EQ(sizes.filesBefore, 0u);
        } else {
            EXPECT_TRUE(sizes.sizes.empty());
        }
    }
}

} // namespace
} // namespace quillswap
