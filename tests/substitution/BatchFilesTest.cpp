// The file-system side of the batch run: which files a run takes, where
// their backups go, what a rewritten file keeps of the old one, and what
// happens when links are refused or another program changes a file.
#include "substitution/BatchFiles.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "platform/FileReplacement.h"
#include "platform/Files.h"
#include "substitution/RunBatch.h"

#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::Exists;
using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

// Clears the file layer's test hooks at the end of a test.
struct HooksReset {
    // The hooks outlive a test, and those set below capture its local variables by reference, so a
    // hook left behind would run on variables that are gone.
    ~HooksReset() { TestHooks() = FileTestHooks{}; }
};

// Names that hold no temporary file of the run.
bool NoTemporary(const std::string& folder) {
    // With a start position of 0, rfind can match only at the beginning of the name, which makes
    // this a prefix test.
    for (const auto& name : test::ListAll(folder))
        if (name.rfind(std::string(kTemporaryPrefix), 0) == 0)
            return false;
    return true;
}

class BatchBackups : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RecordingReporter reporter;
    // As a member it is destroyed with the fixture, so the hooks are cleared even when a failed
    // ASSERT or an exception leaves the test before its own reset.
    HooksReset reset;

    void Run(const std::string& mask, bool backup = true) {
        RunBatch(RunOptions{dir.path(), mask, backup, true}, Rules({{"old", "new"}}), reporter);
    }
};

TEST_F(BatchBackups, NoRunListsOrRewritesABackupWhateverTheMask) {
    struct Case {
        const char* mask;
        std::vector<std::string> listed; // by each run
    } cases[] = {
        {"*", {"a.txt", "b"}}, {"*.*", {"a.txt"}}, {"a*", {"a.txt"}}, {"*.bku", {}}, {"a.bku", {}},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        WriteBytes(folder / "a.txt", "old a");
        WriteBytes(folder / "b", "old b");
        // The rule "old|new" to "new!" changes the file in both runs: "old a" becomes "new! a",
        // then "new!! a". The backup must still hold "old a" afterwards, so the second run may not
        // overwrite it.
        for (int run = 0; run < 2; ++run) {
            std::vector<std::string> expected;
            for (const auto& name : c.listed)
                expected.push_back("file " + (folder / name));
            // The second run finds the backups of the first, its own alone.
            const std::size_t n = c.listed.size();
            // The third number counts files whose older backup was kept: none in the first run,
            // every listed file in the second.
            expected.push_back("summary " + SummaryText({n, n, run == 0 ? 0 : n}));
            test::RecordingReporter recorder;
            RunBatch(RunOptions{folder.path(), c.mask, true, true}, Rules({{"old|new", "new!"}}),
                     recorder);
            EXPECT_EQ(recorder.events, expected) << c.mask << ", run " << run + 1;
        }
        for (const auto& name : c.listed) {
            const std::string path = folder / name;
            EXPECT_EQ(ReadBytes(path), "new!! " + std::string(1, name[0])) << c.mask;
            EXPECT_EQ(ReadBytes(BackupPath(path)), "old " + std::string(1, name[0])) << c.mask;
        }
        // The two files plus one backup for each listed file. A backup of a backup, or a temporary
        // file left over, would raise the number.
        EXPECT_EQ(test::ListAll(folder.path()).size(), 2 + c.listed.size()) << c.mask;
    }
}

// A backup name puts .bku in place of the extension, so all three files would want index.bku. The
// first in the run's order gets it if it is free, and the others add .bku to their full name.
TEST_F(BatchBackups, FilesSharingABaseNameEachKeepTheirOldContent) {
    struct Case {
        const char* name;
        bool olderBackup; // index.bku is there before the run
        std::vector<std::pair<std::string, std::string>> backups;
    } cases[] = {
        {"no older backup",
         false,
         {{"index.bku", "old html"}, {"index.md.bku", "old md"}, {"index.txt.bku", "old txt"}}},
        // Any of the three may have made it: the first takes its full name too.
        {"an older index.bku",
         true,
         {{"index.bku", "older"},
          {"index.html.bku", "old html"},
          {"index.md.bku", "old md"},
          {"index.txt.bku", "old txt"}}},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        WriteBytes(folder / "index.html", "old html");
        WriteBytes(folder / "index.md", "old md");
        WriteBytes(folder / "index.txt", "old txt");
        if (c.olderBackup)
            WriteBytes(folder / "index.bku", "older");
        test::RecordingReporter recorder;
        RunBatch(RunOptions{folder.path(), "index.*", true, true}, Rules({{"old", "new"}}),
                 recorder);
        EXPECT_EQ(recorder.count, 3u) << c.name;
        for (const auto& [backup, content] : c.backups)
            EXPECT_EQ(ReadBytes(folder / backup), content) << c.name << ": " << backup;
        EXPECT_EQ(ReadBytes(folder / "index.md"), "new md") << c.name;
        // With the contents checked above, the count rules out further files: 3 + 3 = 6 without
        // the older backup, 3 + 4 = 7 with it.
        EXPECT_EQ(test::ListAll(folder.path()).size(), 3 + c.backups.size()) << c.name;
    }
}

// A backup name that an earlier run may have given another file of the same
// base name (report.txt's report.bku, found by a run over *.csv) is never
// taken for an older backup of this one: the file's backup goes to its full
// name, and where that may be another's too, the run stops at the file, as
// for a protected file whose backup cannot be made.
TEST_F(BatchBackups, ABackupNameOfAnEarlierRunIsNotTakenForTheFilesOwn) {
    using Files = std::map<std::string, std::string>;
    // The deciding point is whether another file in the folder could own the name. With report.txt
    // there, report.bku may be its backup; with report.csv alone, report.bku counts as its own
    // older backup and is kept. In the same way report.csv.orig casts doubt on report.csv.bku, and
    // with both names in doubt the run stops.
    struct Case {
        const char* name;
        Files before;     // besides a.csv, report.csv and z.csv, "old …"
        Files after;      // the backups and other files afterwards, besides the three
        std::string kept; // the older backup that report.csv kept, if any
        bool stops;       // at report.csv
    } cases[] = {
        {"another file of the base name",
         {{"report.txt", "txt"}, {"report.bku", "txt's"}},
         {{"report.txt", "txt"}, {"report.bku", "txt's"}, {"report.csv.bku", "old report"}},
         "",
         false},
        {"none: an older backup of its own",
         {{"report.bku", "older"}},
         {{"report.bku", "older"}},
         "report.bku",
         false},
        {"a folder in its place",
         {{"report.bku/x", "x"}},
         {{"report.bku/x", "x"}, {"report.csv.bku", "old report"}},
         "",
         false},
        {"another file, and an older backup under the full name",
         {{"report.txt", "txt"}, {"report.bku", "txt's"}, {"report.csv.bku", "older"}},
         {{"report.txt", "txt"}, {"report.bku", "txt's"}, {"report.csv.bku", "older"}},
         "report.csv.bku",
         false},
        {"the full name may be another's too",
         {{"report.txt", "txt"},
          {"report.bku", "txt's"},
          {"report.csv.orig", "orig"},
          {"report.csv.bku", "orig's"}},
         {{"report.txt", "txt"},
          {"report.bku", "txt's"},
          {"report.csv.orig", "orig"},
          {"report.csv.bku", "orig's"}},
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        for (const auto& [name, bytes] : c.before) {
            // A name such as "report.bku/x" needs its folder made first. That folder then occupies
            // the backup name without being a backup.
            const auto slash = name.find('/');
            if (slash != std::string::npos)
                ::mkdir((folder / name.substr(0, slash)).c_str(), 0755);
            WriteBytes(folder / name, bytes);
        }
        // a.csv and z.csv come before and after report.csv in the run, so a stop there shows as
        // a.csv replaced and z.csv untouched.
        for (const char* name : {"a.csv", "report.csv", "z.csv"})
            WriteBytes(folder / name, std::string("old ") + name[0]);
        // Replaces the "old r" that the loop has just written.
        WriteBytes(folder / "report.csv", "old report");
        // Collects each older backup reported as kept, as file and backup path, so that the test
        // can tell which file it was reported for and under which of the two names.
        struct Reporter : test::RecordingReporter {
            std::vector<std::string> kept;
            void OnOlderBackupKept(const std::string& path, const std::string& backup) override {
                kept.push_back(path + " " + backup);
            }
        } recorder;
        const RunOptions options{folder.path(), "*.csv", true, true};
        if (!c.stops) {
            RunBatch(options, Rules({{"old", "new"}}), recorder);
            EXPECT_EQ(recorder.events.back(),
                      "summary " + SummaryText({3, 3, c.kept.empty() ? 0u : 1u}));
            EXPECT_EQ(ReadBytes(folder / "report.csv"), "new report");
            EXPECT_EQ(ReadBytes(folder / "z.csv"), "new z");
        } else {
            EXPECT_THROW_MSG(RunBatch(options, Rules({{"old", "new"}}), recorder), EFCreateError,
                             "ファイル " + (folder / "report.csv") +
                                 " を作成できません: バックアップ名 " + (folder / "report.bku") +
                                 " と " + (folder / "report.csv.bku") +
                                 " はどちらも他のファイルのものかもしれません");
            // The summary still comes when the run stops, and counts only a.csv, which was
            // finished before.
            EXPECT_EQ(recorder.events.back(), "summary " + SummaryText({1, 1}));
            EXPECT_EQ(ReadBytes(folder / "report.csv"), "old report");
            EXPECT_EQ(ReadBytes(folder / "z.csv"), "old z");
        }
        EXPECT_EQ(recorder.kept, c.kept.empty()
                                     ? std::vector<std::string>{}
                                     : std::vector<std::string>{(folder / "report.csv") + " " +
                                                                (folder / c.kept)});
        EXPECT_EQ(ReadBytes(folder / "a.bku"), "old a");
        // Adds what the table leaves out because it follows from c.stops alone: z.csv gets a new
        // text and a backup only if the run goes past report.csv.
        Files after = c.after;
        after["a.bku"] = "old a";
        after["a.csv"] = "new a";
        after["report.csv"] = c.stops ? "old report" : "new report";
        after["z.csv"] = c.stops ? "old z" : "new z";
        if (!c.stops)
            after["z.bku"] = "old z";
        // The whole tree is compared as a map from relative path to content, so an unexpected
        // extra file fails the test as well as a missing or altered one. The substr drops the
        // folder and the slash after it.
        Files found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            if (entry.is_regular_file())
                found[entry.path().string().substr(folder.path().size() + 1)] =
                    ReadBytes(entry.path().string());
        EXPECT_EQ(found, after);
    }
}

// a.md and a.txt share a.bku, which goes to a.md as the first, so a.txt takes a.txt.bku. That
// leaves a.md.bku, the full name of a.md, free for a.md.txt. A name without an extension simply
// gets .bku, so b takes b.bku and b.x has to use b.x.bku.
TEST(BackupPaths, TheFirstOfAShareKeepsTheDesignedName) {
    EXPECT_EQ(BackupPaths("/d/", {"a.md", "a.md.txt", "a.txt", "b", "b.x"}),
              (std::vector<std::string>{"/d/a.bku", "/d/a.md.bku", "/d/a.txt.bku", "/d/b.bku",
                                        "/d/b.x.bku"}));
}

// A read-only file is replaced only if this run can make its backup. An older file at the backup
// name, which is kept and accepted for a writable file, is not enough here.
TEST_F(BatchBackups, ProtectedFileIsRefusedWhenItsBackupCannotBeMade) {
    struct Case {
        const char* name;
        // The long name has 252 + 2 = 254 bytes and fits the usual limit of 255, but its backup
        // name would need 252 + 4 = 256.
        std::string file;
        std::string taken; // made before the run, when not empty
        std::string why;
    } cases[] = {
        {"backup name taken", "b.txt", "b.bku", "同じ名前のものが既にあります"},
        {"backup name too long", std::string(252, 'n') + ".t", "", "名前が長すぎます"},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        // Sorts before both protected names, so the run has already replaced one file and made
        // a.bku when it is refused.
        WriteBytes(folder / "a.txt", "old a");
        WriteBytes(folder / c.file, "old protected");
        ::chmod((folder / c.file).c_str(), 0444);
        if (!c.taken.empty())
            WriteBytes(folder / c.taken, "older");
        // Taken after the older backup is written, so that file is part of both counts and only
        // a.bku may be added.
        const auto before = test::ListAll(folder.path());
        test::RecordingReporter recorder;
        const std::string path = folder / c.file;
        EXPECT_THROW_MSG(
            RunBatch(RunOptions{folder.path(), "*", true, true}, Rules({{"old", "new"}}), recorder),
            EFCreateError,
            "ファイル " + path +
                " は書き込み禁止のため、バックアップなしでは置換しません (バックアップ " +
                BackupPath(path) + ": " + c.why + ")");
        EXPECT_EQ(ReadBytes(path), "old protected") << c.name;
        if (!c.taken.empty()) {
            EXPECT_EQ(ReadBytes(folder / c.taken), "older") << c.name;
        }
        auto after = test::ListAll(folder.path());
        EXPECT_EQ(after.size(), before.size() + 1) << c.name; // a.bku
        EXPECT_TRUE(NoTemporary(folder.path())) << c.name;
    }
}

// Files of one folder and what a refused hard link must not change: the
// file holds its old bytes up to the rename, the backup its old bytes after.
TEST_F(BatchBackups, RefusedHardLinksGiveACopiedBackupAndNeverMoveTheFile) {
    struct Case {
        const char* name;
        bool refuseAll; // else only the link of the file itself (protected_hardlinks)
        bool olderBackup;
    } cases[] = {
        {"link of another owner's file refused", false, false},
        {"file system without hard links", true, false},
        {"no hard links, backup name taken", true, true},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        const std::string path = folder / "a.txt";
        WriteBytes(path, "old a");
        ::chmod(path.c_str(), 0640);
        if (c.olderBackup)
            WriteBytes(folder / "a.bku", "older");
        // Shows that the hook really refused a link; otherwise the test could pass without taking
        // the path it is about.
        int refused = 0;
        // Stands in for link() and fails as the system would, with -1 and errno set. Unless
        // refuseAll is set, only links made from a.txt itself fail, and links from any other name
        // still reach the real call.
        TestHooks().link = [&](const char* from, const char* to) {
            if (c.refuseAll || std::string(from) == path) {
                ++refused;
                errno = EPERM;
                return -1;
            }
            return ::link(from, to);
        };
        std::vector<std::string> seen;
        // Runs just before the new content takes the file's name. At that moment the file must
        // still be readable under its own name and the backup already complete, so that an
        // interruption at this point loses nothing.
        TestHooks().beforeRename = [&](const std::string& renamed) {
            seen.push_back(ReadBytes(renamed));
            seen.push_back(ReadBytes(folder / "a.bku"));
        };
        test::RecordingReporter recorder;
        RunBatch(RunOptions{folder.path(), "*.txt", true, true}, Rules({{"old", "new"}}), recorder);
        // The hooks refer to variables of this pass of the loop and must be gone before the next
        // one.
        TestHooks() = FileTestHooks{};

        const std::string backup = c.olderBackup ? "older" : "old a";
        EXPECT_GT(refused, 0) << c.name;
        // Exactly two entries also means that the hook ran once, for a single rename.
        EXPECT_EQ(seen, (std::vector<std::string>{"old a", backup})) << c.name;
        EXPECT_EQ(ReadBytes(path), "new a") << c.name;
        EXPECT_EQ(ReadBytes(folder / "a.bku"), backup) << c.name;
        // The exact list leaves no room for a temporary file, even after a refused link.
        EXPECT_EQ(test::ListAll(folder.path()), (std::vector<std::string>{"a.bku", "a.txt"}))
            << c.name;
        struct stat info {};
        ASSERT_EQ(::stat((folder / "a.bku").c_str(), &info), 0);
        // A copied backup must take over the file's mode, 0640, which a hard link would have
        // shared anyway. An older backup keeps its own mode and is not checked.
        if (!c.olderBackup) {
            EXPECT_EQ(info.st_mode & 07777, 0640u) << c.name;
        }
    }
}

TEST_F(BatchBackups, FileChangedByAnotherProgramIsLeftAsItBecame) {
    struct Case {
        const char* name;
        // Called from the beforeRename hook, the last moment at which another program's change can
        // still be noticed.
        std::function<void(const std::string&)> change;
        std::string expected; // the file afterwards
    } cases[] = {
        {"line appended",
         [](const std::string& path) {
             // Only appends, so the file stays the same one and grows from 6 to 15 bytes.
             int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
             (void)!::write(fd, "appended\n", 9);
             ::close(fd);
         },
         "old b\nappended\n"},
        {"same size, new time",
         [](const std::string& path) {
             // "odd b\n" has 6 bytes like "old b\n", so the size gives nothing away. The
             // modification time is set to a fixed past value because two quick writes might
             // otherwise carry the same time; UTIME_OMIT leaves the access time alone.
             WriteBytes(path, "odd b\n");
             const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123}};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         "odd b\n"},
        {"replaced by another file",
         [](const std::string& path) {
             // The rename puts a different file under the same path, as editors do that save
             // through a second file.
             WriteBytes(path + ".new", "other b\n");
             ::rename((path + ".new").c_str(), path.c_str());
         },
         "other b\n"},
    };
    for (bool backup : {true, false}) {
        for (const auto& c : cases) {
            test::TempDir folder;
            for (const char* name : {"a.txt", "b.txt", "c.txt"})
                WriteBytes(folder / name, std::string("old ") + name[0] + "\n");
            const std::string victim = folder / "b.txt";
            // Changes b.txt alone, so a.txt goes through normally and c.txt shows whether the run
            // went on after the error.
            TestHooks().beforeRename = [&](const std::string& path) {
                if (path == victim)
                    c.change(path);
            };
            test::RecordingReporter recorder;
            EXPECT_THROW_MSG(RunBatch(RunOptions{folder.path(), "*.txt", backup, true},
                                      Rules({{"old", "new"}}), recorder),
                             EFileChangedError, "ファイル " + victim + " は処理中に変更されました");
            TestHooks() = FileTestHooks{};
            // Only a.txt was finished.
            EXPECT_EQ(recorder.count, 1u) << c.name;
            EXPECT_EQ(ReadBytes(victim), c.expected) << c.name;
            EXPECT_EQ(ReadBytes(folder / "c.txt"), "old c\n") << c.name;
            // Holds with backups switched on as well: a file that is not replaced must not leave a
            // backup behind, which a later run would take for an older one.
            EXPECT_FALSE(Exists(folder / "b.bku")) << c.name;
            EXPECT_TRUE(NoTemporary(folder.path())) << c.name;
        }
    }
}

// Switches the locale of the whole process for one scope. The destructor goes back to "C", the
// locale a program starts in, even when the ASSERT below leaves the test.
struct InLocale {
    explicit InLocale(const char* name) { ok = std::setlocale(LC_ALL, name) != nullptr; }
    ~InLocale() { std::setlocale(LC_ALL, "C"); }
    // False if the system lacks the locale; setlocale then changes nothing, and the test would
    // compare the wrong setting.
    bool ok;
};

TEST(BatchListing, SameNamesInEveryLocale) {
    test::TempDir dir;
    // Besides valid UTF-8, the names hold bytes that are not: a lone \xff, the pair \xff\xfe, and
    // \xe6\x97, a three-byte character cut short.
    for (const char* name : {"日.txt", "ab.txt", "\xff.txt", "\xff\xfe.txt", "x\xe6\x97.txt"})
        WriteBytes(dir / name, "x");
    // The order is by byte value: x, then 日 with its first byte \xe6, then \xff, and "\xff.txt"
    // comes before "\xff\xfe.txt" because the dot is smaller than \xfe. A question mark takes one
    // whole UTF-8 character or one stray byte, so 日 needs one and the cut \xe6\x97 needs two.
    struct Case {
        std::string mask;
        std::vector<std::string> names;
    } cases[] = {
        {"*", {"ab.txt", "x\xe6\x97.txt", "日.txt", "\xff.txt", "\xff\xfe.txt"}},
        {"?.txt", {"日.txt", "\xff.txt"}},
        {"??.txt", {"ab.txt", "\xff\xfe.txt"}},
        {"\xff*", {"\xff.txt", "\xff\xfe.txt"}},
        {"x??.txt", {"x\xe6\x97.txt"}},
        {"[日]*", {"日.txt"}},
    };
    for (const char* locale : {"C", "C.UTF-8"}) {
        InLocale in(locale);
        ASSERT_TRUE(in.ok) << locale;
        for (const auto& c : cases)
            EXPECT_EQ(ListRunFiles(dir.path() + "/", FileMask(c.mask)), c.names)
                << locale << ", mask " << c.mask;
    }
}

TEST(BatchListing, MissingFolderOrAFileIsReportedAfterTheSummary) {
    test::TempDir dir;
    WriteBytes(dir / "file", "x");
    // A closing slash is dropped from the message, and a path that leads through a regular file
    // counts as not found. Only an existing path that is no folder gets the other message.
    struct Case {
        std::string folder, message;
    } cases[] = {
        {dir / "none", "フォルダ " + (dir / "none") + " が見つかりません"},
        {dir / "none/", "フォルダ " + (dir / "none") + " が見つかりません"},
        {dir / "file/sub", "フォルダ " + (dir / "file/sub") + " が見つかりません"},
        {dir / "file", "フォルダ " + (dir / "file") + " はフォルダではありません"},
    };
    for (const auto& c : cases) {
        test::RecordingReporter reporter;
        EXPECT_THROW_MSG(
            RunBatch(RunOptions{c.folder, "*", true, true}, Rules({{"x", "y"}}), reporter),
            EFolderError, c.message);
        // The summary with zero files must be the only event, so the error does not keep it from
        // being reported.
        EXPECT_EQ(reporter.events, (std::vector<std::string>{
                                       "summary 0個のファイルを置換しました（うち変更あり 0 個）"}))
            << c.folder;
    }
    EXPECT_EQ(ReadBytes(dir / "file"), "x");

    // An empty folder text is the root folder, which exists.
    test::RecordingReporter reporter;
    // This run works on the real root folder, so the mask is one that should match no name there
    // and nothing gets rewritten.
    RunBatch(RunOptions{"", "quillswap-no-such-name-*", true, true}, Rules({{"x", "y"}}), reporter);
    EXPECT_EQ(reporter.count, 0u);
}

} // namespace
} // namespace quillswap
