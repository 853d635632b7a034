// Runs the built quillswap-cli on temporary folders.
#include "CliFixture.h"
#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

using Result = test::Output;

// Starts the built program as a child process and checks its exit status, its two output streams
// and the files it leaves behind. A test first fills the state folder with rules and settings and
// the data folder with files, then starts the program through the fixture, or through test::Spawn
// where it needs redirected output, a file-size limit or its own environment. Status 0 means the
// run went through, even if no file matched, 1 that it failed, and 2 that the command line was
// wrong. The summary is expected on stdout and errors and notices on stderr, so the two are
// compared apart.
class CliTest : public test::CliFixture {
protected:
    Result Run(std::vector<std::string> arguments) { return Cli(std::move(arguments)); }
};

TEST_F(CliTest, RunsTheSavedRulesOnTheSavedFolder) {
    Rule(1, "colou?r", "[$&]");
    Rule(2, "東京", "Tokyo");
    // Edti2 is the key that holds the mask. With *.txt here, b.md must stay as it is although its
    // text matches the first rule.
    WriteBytes(state + "/IniFile.ini",
               "[INI]\nEdit1=" + data + "\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\n");
    WriteBytes(data + "/a.txt", "Color colour 東京");
    WriteBytes(data + "/b.md", "colour");

    Result result = Run({"--state", state});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "1個のファイルを置換しました（うち変更あり 1 個）" + Place(data) + "\n");
    EXPECT_EQ(result.err, "");
    // CheckBox2=1 makes matching case-sensitive, so Color stays. In the replacement, $& stands for
    // the matched text, which turns colour into [colour].
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "Color [colour] Tokyo");
    EXPECT_EQ(ReadBytes(data + "/a.bku"), "Color colour 東京");
    EXPECT_EQ(ReadBytes(data + "/b.md"), "colour");
}

TEST_F(CliTest, OverridesTakePrecedenceOverTheSavedSettings) {
    Rule(1, "a", "b");
    // Each saved value works against the run below: the folder does not exist, the mask does not
    // take x.md, backups are on and case counts. The run can only give the expected result if the
    // command line wins on all four.
    WriteBytes(state + "/IniFile.ini",
               "[INI]\nEdit1=/nonexistent\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\n");
    WriteBytes(data + "/x.md", "aA");

    Result result =
        Run({"--state", state, "--folder", data, "--mask", "*.md", "--no-backup", "--ignore-case"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "1個のファイルを置換しました（うち変更あり 1 個）" + Place(data, "*.md") + "\n");
    // Both letters change only because --ignore-case lets the pattern a match A as well.
    EXPECT_EQ(ReadBytes(data + "/x.md"), "bb");
    // No x.bku in the listing shows that --no-backup won over CheckBox1=1.
    EXPECT_EQ(test::ListAll(data), std::vector<std::string>{"x.md"});

    // The first run left bb, in which the rule finds nothing, so the text is put back before the
    // options are tried in their --name=value form.
    WriteBytes(data + "/x.md", "aA");
    result = Run({"--state=" + state, "--folder=" + data, "--mask=*.md", "--backup", "--case"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test::ListAll(data), (std::vector<std::string>{"x.bku", "x.md"}));
}

// The rules and settings are never written; a run that rewrites files keeps
// its undo record there, unless told not to.
TEST_F(CliTest, NeverWritesTheRulesOrSettings) {
    Rule(1, "a", "b");
    WriteBytes(data + "/a.txt", "a");
    // The run with --no-undo has to come first: once the other run has made the undo folder, the
    // listing could no longer show that this one made none.
    Run({"--state", state, "--folder", data, "--no-undo"});
    EXPECT_EQ(test::ListAll(state), std::vector<std::string>{"log"});
    EXPECT_EQ(test::ListAll(state + "/log"), (std::vector<std::string>{"log1.txt", "log2.txt"}));
    // a.txt already holds b by now, so this run changes no text, yet it still leaves an undo
    // record.
    Run({"--state", state, "--folder", data});
    EXPECT_EQ(test::ListAll(state), (std::vector<std::string>{"log", "undo"}));
    EXPECT_EQ(test::ListAll(state + "/log"), (std::vector<std::string>{"log1.txt", "log2.txt"}));
}

TEST_F(CliTest, FailurePrintsTheSummaryThenTheError) {
    WriteBytes(data + "/a.txt", "a");
    // The run takes a.txt first and then stops at the read-only b.txt. That is why the summary
    // counts one file although the status is 1.
    WriteBytes(data + "/b.txt", "b");
    ::chmod((data + "/b.txt").c_str(), 0444);
    Rule(1, ".", "X");

    Result result = Run({"--state", state, "--folder", data, "--no-backup"});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "1個のファイルを置換しました（うち変更あり 1 個）" + Place(data) + "\n");
    EXPECT_EQ(result.err, "quillswap-cli: ファイル " + data +
                              "/b.txt は書き込み禁止のため、バックアップなしでは置換しません\n");

    // An unclosed group does not compile, so the run fails before it rewrites a file and the count
    // is 0.
    Rule(1, "(", "X");
    result = Run({"--state", state, "--folder", data});
    EXPECT_EQ(result.status, 1);
    // The added sentence says that the undo record is still the previous run's, which here is the
    // run above. MissingFolderIsAFailure has no run before it and expects the summary without that
    // sentence.
    EXPECT_EQ(result.out, "0個のファイルを置換しました（うち変更あり 0 個）"
                          "（書き換えたファイルはありません。元に戻す記録は前回の実行のままです）" +
                              Place(data) + "\n");
    EXPECT_EQ(result.err,
              "quillswap-cli: ルール 1: パターンの誤り (先頭から 1 文字の位置): ( に対応する ) "
              "がありません\n");
}

TEST_F(CliTest, MissingFolderIsAFailure) {
    Rule(1, "a", "b");
    Result result = Run({"--state", state, "--folder", "/nonexistent"});
    // A folder that does not exist is a failed run, status 1, and not a usage error, status 2,
    // because the command line itself is well formed.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "0個のファイルを置換しました（うち変更あり 0 個）" + Place("/nonexistent") + "\n");
    EXPECT_EQ(result.err, "quillswap-cli: フォルダ /nonexistent が見つかりません\n");
}

// Without an active rule neither a run nor a dry run looks at a file.
TEST_F(CliTest, NoActiveRuleIsAFailureBeforeAnyFileIsTouched) {
    // A rule with an empty pattern does not count as active, even though it has a replacement.
    Rule(1, "", "b");
    WriteBytes(data + "/a.txt", "a");
    // The snapshot takes in dates as well as contents, so it would also show a file rewritten with
    // the same bytes.
    const std::string before = test::Snapshot(data);
    // The dry run words its summary as something still to be done and does not add the folder and
    // mask that a real run's summary ends with.
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{}, "0個のファイルを置換しました（うち変更あり 0 個）" + Place(data) + "\n"},
        {{"--dry-run"}, "0個のファイルを置換します（うち変更あり 0 個）\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--state", state, "--folder", data};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Result result = Run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "quillswap-cli: 有効なルールがありません\n");
        EXPECT_EQ(test::Snapshot(data), before);
    }
}

// A mask that takes no file is said on stderr after the summary, and is no failure.
TEST_F(CliTest, AMaskThatTakesNoFileIsNoticedWithoutFailing) {
    Rule(1, "a", "b");
    WriteBytes(data + "/a.txt", "a");
    // Unlike the errors, this notice has no program name in front, and it is the same for a run
    // and a dry run.
    const std::string notice = "マスク *.md に合うファイルはフォルダ " + data + " にありません\n";
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{}, "0個のファイルを置換しました（うち変更あり 0 個）" + Place(data, "*.md") + "\n"},
        {{"--dry-run"}, "0個のファイルを置換します（うち変更あり 0 個）\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--state", state, "--folder", data, "--mask", "*.md"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Result result = Run(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, notice);
    }
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "a");
}

// Each file that kept an older backup of its own rather than get a new one
// is named on stderr, and counted in the summary.
TEST_F(CliTest, FilesThatKeptAnOlderBackupAreNamed) {
    Rule(1, "old", "new");
    for (const char* name : {"a.txt", "b.txt", "report.txt", "report.csv"})
        WriteBytes(data + "/" + name, "old");
    // a.bku is the backup of a.txt alone, so it is kept and reported. report.bku could belong to
    // report.txt or to report.csv, since a backup's name replaces the extension.
    WriteBytes(data + "/a.bku", "older a");
    WriteBytes(data + "/report.bku", "report.csv's");

    Result result = Run({"--state", state, "--folder", data, "--mask", "*.txt", "--backup"});

    EXPECT_EQ(result.status, 0) << result.err;
    // The mask takes a.txt, b.txt and report.txt, hence three files. Only a.txt goes without a new
    // backup: b.txt gets b.bku, and report.txt gets one under a longer name.
    EXPECT_EQ(result.out, "3個のファイルを置換しました（うち変更あり 3 個）"
                          "（以前のバックアップを残したファイル 1 個）" +
                              Place(data) + "\n");
    EXPECT_EQ(result.err, data + "/a.txt: older backup kept: " + data + "/a.bku\n");
    EXPECT_EQ(ReadBytes(data + "/a.bku"), "older a");
    EXPECT_EQ(ReadBytes(data + "/b.bku"), "old");
    EXPECT_EQ(ReadBytes(data + "/report.bku"), "report.csv's");
    // With report.bku possibly belonging to report.csv, the backup keeps the full file name and
    // adds .bku, so neither file loses its old text.
    EXPECT_EQ(ReadBytes(data + "/report.txt.bku"), "old");
}

TEST_F(CliTest, IncompleteStateStopsBeforeAnyFileIsTouched) {
    Rule(1, "a", "b");
    // A link that points to itself exists but cannot be opened, not even by root, whom file
    // permissions would not stop. A rule file that is merely absent is no error: the other tests
    // run without log3.txt.
    ASSERT_EQ(::symlink("log3.txt", (state + "/log/log3.txt").c_str()), 0);
    WriteBytes(data + "/a.txt", "a");

    Result result = Run({"--state", state, "--folder", data});

    EXPECT_EQ(result.status, 1);
    // The state is loaded before the run begins, so there is no summary to print, unlike failures
    // that happen during a run.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quillswap-cli: ファイル " + state + "/log/log3.txt は開けません\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "a");
}

TEST_F(CliTest, UsageErrorsAndHelp) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "unknown argument '--bogus'"},
        {{"--folder"}, "option --folder needs a value"},
        {{"--backup=1"}, "option --backup takes no value"},
        {{"-x"}, "unknown argument '-x'"},
        {{"-e"}, "option -e needs a value"},
        {{"--keep-mtime=yes"}, "option --keep-mtime takes no value"},
        {{"--no-sync=1"}, "option --no-sync takes no value"},
    };
    for (const auto& c : cases) {
        // No --state is given, so the bad argument has to end the program before it turns to the
        // default state folder.
        Result result = Run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(result.err, UsageError(c.message));
    }
    Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The rest of the help text may change freely.
    EXPECT_EQ(help.out.rfind("Usage: quillswap-cli", 0), 0u);
}

// The modification time of a rewritten file is kept when --keep-mtime, the
// saved CheckBox4 or a rule-set file's keep_mtime says so, the later over the
// earlier; --no-sync and NoSync change nothing in what is written.
TEST_F(CliTest, KeepMtimeKeepsTheModificationTimeOfAChangedFile) {
    // This file holds the same rule as the saved one, so the expected text is the same whichever
    // of the two a case uses.
    WriteBytes(dir / "keep.toml",
               "keep_mtime = true\n[[rule]]\npattern = 'old'\nreplacement = 'new'\n");
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> arguments;
        bool kept;
    } cases[] = {
        {"by default", "", {}, false},
        {"--keep-mtime", "", {"--keep-mtime"}, true},
        {"saved", "CheckBox4=1\n", {}, true},
        {"saved, --no-keep-mtime", "CheckBox4=1\n", {"--no-keep-mtime"}, false},
        {"a rule-set file", "", {"-f", dir / "keep.toml"}, true},
        {"a rule-set file, --no-keep-mtime",
         "",
         {"-f", dir / "keep.toml", "--no-keep-mtime"},
         false},
        {"--no-sync --keep-mtime", "", {"--no-sync", "--keep-mtime"}, true},
        {"NoSync, --sync", "NoSync=1\n", {"--sync"}, false},
        {"NoSync", "NoSync=1\nCheckBox4=1\n", {}, true},
    };
    // The odd nanoseconds would expose a time restored only to the second.
    const timespec past{978'307'200, 123'456'789}; // 2001-01-01
    for (const auto& c : cases) {
        Rule(1, "old", "new");
        // The case's lines are appended to the settings, so each of them has to end in a newline.
        Settings("Edit1=" + data + "\nCheckBox1=0\n" + c.settings);
        // The previous case left new text here with its own time. The time is set after the write,
        // because writing sets it to now.
        WriteBytes(data + "/a.txt", "old text");
        const timespec times[2] = {past, past};
        ASSERT_EQ(::utimensat(AT_FDCWD, (data + "/a.txt").c_str(), times, 0), 0);

        std::vector<std::string> arguments = {"--state", state, "--no-undo", "--folder", data};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Result result = Run(arguments);

        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        // Without this check, a file that was never rewritten would pass as one whose time was
        // kept.
        EXPECT_EQ(ReadBytes(data + "/a.txt"), "new text") << c.name;
        struct stat info {};
        ASSERT_EQ(::stat((data + "/a.txt").c_str(), &info), 0);
        const bool kept =
            info.st_mtim.tv_sec == past.tv_sec && info.st_mtim.tv_nsec == past.tv_nsec;
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

// A rule-set file that cannot be written whole (past a file-size limit, as on
// a full disk) fails naming the file, and the rules it held are still there,
// through a link too; no temporary file is left.
TEST_F(CliTest, AnExportThatCannotBeWrittenKeepsTheOldRules) {
    // The 8192-byte pattern cannot fit under the 1024-byte limit set below, so the export is bound
    // to fail partway.
    Rule(1, std::string(8192, 'p'), "long rule");
    const std::string old = "[[rule]]\npattern = 'kept'\nreplacement = 'whole'\n";
    // A folder of its own lets the listing at the end show any temporary file left beside the
    // target.
    ASSERT_EQ(::mkdir((dir / "exports").c_str(), 0755), 0);
    const std::string target = dir / "exports/rules.toml";
    for (const std::string& given : {target, dir / "exports/linked.toml"}) {
        WriteBytes(target, old);
        if (given != target) {
            // The link's text is relative and is resolved from the folder that holds the link, so
            // it leads to the target.
            ASSERT_EQ(::symlink("rules.toml", given.c_str()), 0);
        }
        const int status =
            test::Wait(
                test::Spawn({QUILLSWAP_CLI, "--state", state, "--export-rules", given},
                            {.output = dir / "out", .errors = dir / "err", .fileSizeLimit = 1024}))
                .status;
        const std::string err = ReadBytes(dir / "err");
        // The message names the real file even when the link was given.
        const std::string head = "quillswap-cli: ファイル " + target + " に書き込めません: ";
        EXPECT_EQ(status, 1) << given << ": " << err;
        EXPECT_EQ(err.substr(0, head.size()), head) << given << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(ReadBytes(dir / "out"), "") << given;
        EXPECT_EQ(ReadBytes(target), old) << given;
    }
    EXPECT_EQ(test::ListAll(dir / "exports"),
              (std::vector<std::string>{"linked.toml", "rules.toml"}));
}

TEST_F(CliTest, OutputThatCannotBeWrittenFails) {
    Rule(1, "a", "b");
    WriteBytes(data + "/a.txt", "a");
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"--state", state, "--folder", data}, {"--help"}}) {
        // The loop variable is a copy, so adding the program in front does not touch the list
        // being walked.
        arguments.insert(arguments.begin(), QUILLSWAP_CLI);
        const int status =
            test::Wait(test::Spawn(arguments, {.output = "/dev/full", .errors = dir / "err"}))
                .status;
        EXPECT_EQ(status, 1) << arguments[1];
        EXPECT_EQ(ReadBytes(dir / "err"), "quillswap-cli: cannot write to standard output\n");
    }
    // The files were rewritten before the summary failed to print, so status 1 does not mean that
    // nothing was changed.
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "b");
}

TEST_F(CliTest, StateThatIsNotAFolderStopsBeforeAnyFileIsTouched) {
    Rule(1, "a", "b");
    WriteBytes(data + "/a.txt", "a");
    WriteBytes(dir / "file", "");
    // A folder stands where a rule's text file belongs. Only the third case uses this state; the
    // first two fail on the state folder itself.
    ASSERT_EQ(::mkdir((state + "/log/log3.txt").c_str(), 0755), 0);
    struct Case {
        std::string stateArgument, error;
    } cases[] = {
        {dir / "missing", "状態フォルダ " + dir / "missing/" + " が見つかりません"},
        {dir / "file", dir / "file/" + " はフォルダではありません"},
        {state, "ファイル " + state + "/log/log3.txt は開けません"},
    };
    for (const auto& c : cases) {
        Result result = Run({"--state", c.stateArgument, "--folder", data});
        EXPECT_EQ(result.status, 1) << c.error;
        EXPECT_EQ(result.out, "") << c.error;
        EXPECT_EQ(result.err, "quillswap-cli: " + c.error + "\n");
        EXPECT_EQ(test::ListAll(data), std::vector<std::string>{"a.txt"}) << c.error;
        EXPECT_EQ(ReadBytes(data + "/a.txt"), "a") << c.error;
    }
}

TEST_F(CliTest, ByteOrderMarksAreNotPartOfTheState) {
    // The literals are split after the mark because a hex escape takes in all hex digits that
    // follow, and the c of colour is one.
    Rule(1,
         "\xEF\xBB\xBF"
         "colour",
         "\xEF\xBB\xBF"
         "color");
    // The length is passed because the text contains a NUL, at which a plain string constructor
    // would stop. The four bytes are a mark and the letter x.
    WriteBytes(state + "/log/log3.txt", std::string("\xFF\xFEx\0", 4)); // UTF-16
    WriteBytes(state + "/log/log4.txt", "\xB1"); // half-width katakana in Shift-JIS
    // The mark stands before the section header and the lines end in CR LF. A CR left on the mask
    // would keep it from matching a.md.
    WriteBytes(state + "/IniFile.ini",
               "\xEF\xBB\xBF[INI]\r\nEdit1=" + data + "\r\nEdti2=*.md\r\nCheckBox1=0\r\n");
    WriteBytes(data + "/a.md", "colour x");

    Result result = Run({"--state", state});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "1個のファイルを置換しました（うち変更あり 1 個）" + Place(data, "*.md") + "\n");
    // The first rule turns colour into color, and the second turns x into the katakana letter, now
    // written in the file's UTF-8.
    EXPECT_EQ(ReadBytes(data + "/a.md"), "color ｱ");
    EXPECT_EQ(test::ListAll(data), std::vector<std::string>{"a.md"});
}

TEST_F(CliTest, DefaultStateIsWhereTheWindowKeepsIt) {
    // A program folder that cannot be written: the state is in the user's folder.
    const std::string program = dir / "program";
    test::TmpfsMount mount(program, "size=256m");
    // Root can write in spite of folder permissions, so for root only a read-only mount makes the
    // folder unwritable. Other users go on without the mount and rely on chmod.
    if (::geteuid() == 0 && !mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    WriteBytes(program + "/quillswap-cli", ReadBytes(QUILLSWAP_CLI));
    ASSERT_EQ(::chmod((program + "/quillswap-cli").c_str(), 0755), 0);
    // This has to follow the copy above, since nothing can be added to the folder afterwards.
    if (!(::geteuid() == 0 ? mount.MakeReadOnly() : ::chmod(program.c_str(), 0555) == 0))
        GTEST_SKIP() << "cannot make a folder unwritable here";

    const std::string user = dir / "config/quillswap";
    ASSERT_EQ(::mkdir((dir / "config").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(user.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((user + "/log").c_str(), 0700), 0);
    WriteBytes(user + "/log/log1.txt", "a");
    WriteBytes(user + "/log/log2.txt", "b");
    WriteBytes(user + "/IniFile.ini", "[INI]\nEdit1=" + data + "\nCheckBox1=0\n");
    WriteBytes(data + "/a.txt", "a");

    // Going through env sets XDG_CONFIG_HOME for the child alone. No --state is given, so the
    // program has to find the state by itself.
    const int status = test::Wait(test::Spawn({"/usr/bin/env", "XDG_CONFIG_HOME=" + dir / "config",
                                               program + "/quillswap-cli"},
                                              {.output = dir / "out", .errors = dir / "err"}))
                           .status;
    EXPECT_EQ(status, 0) << ReadBytes(dir / "err");
    EXPECT_EQ(ReadBytes(dir / "out"),
              "1個のファイルを置換しました（うち変更あり 1 個）" + Place(data) + "\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "b");
    // The folder needs its write permission back before its contents can be deleted.
    if (::geteuid() != 0)
        ::chmod(program.c_str(), 0755);
}

// -v says how each file was read, in the run's order, beside the lines the
// run and the dry run print anyway, which stay as they are.
TEST_F(CliTest, VerboseSaysHowEachFileWasRead) {
    Rule(1, "cat", "dog");
    Settings("Edit1=" + data + "\nEdti2=*.txt\nCheckBox1=0\nCheckBox2=1\n");
    // Every file reported is shown as every path is.
    WriteBytes(data + "/2\t.txt", "\xEF\xBB\xBF"
                                  "cat\r\nbird\n");
    // The explicit length keeps the NUL and the byte after it. The NUL is what makes the file
    // count as binary.
    WriteBytes(data + "/3.txt", std::string("cat\0\x01", 5));
    WriteBytes(data + "/4.txt", "bird");
    std::string sjis;
    for (char c : test::kJapaneseLines)
        sjis += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteBytes(data + "/1.txt", test::Encoded(sjis + "cat\r\n", "SHIFT_JIS"));
    // The tab in a file name is shown as an escape. 4.txt has no line break, so only its encoding
    // is named.
    const std::string readings =
        data + "/1.txt: Shift_JIS, CR LF\n" + data + "/2\\t.txt: UTF-8 (BOM), LF と CR LF\n" +
        data + "/3.txt: skipped: バイナリファイル (NUL を含む)\n" + data + "/4.txt: UTF-8\n";

    // The dry runs come before the real run, which replaces the cat they are meant to find.
    const Result quiet = CliWithState({"--dry-run", "--jobs", "1"});
    for (const char* verbose : {"-v", "--verbose"}) {
        const Result dry = CliWithState({"--dry-run", "--jobs", "1", verbose});
        EXPECT_EQ(dry.status, 0) << dry.err;
        EXPECT_EQ(dry.out, quiet.out);
        EXPECT_EQ(dry.err, readings);
    }

    const Result run = CliWithState({"-v", "--jobs", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The binary 3.txt is skipped, which leaves three files, and 4.txt has no match, so two of
    // them change.
    EXPECT_EQ(run.out, "3個のファイルを置換しました（うち変更あり 2 個）" + Place(data) + "\n");
    EXPECT_EQ(run.err, readings);
    EXPECT_EQ(ReadBytes(data + "/1.txt"), test::Encoded(sjis + "dog\r\n", "SHIFT_JIS"));

    const Result wrong = Run({"--verbose=1"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, UsageError("option --verbose takes no value"));
}

} // namespace
} // namespace quillswap
