// Runs on folders and rules chosen to break the batch run: odd names, odd
// kinds of entry, files that change under the run, a full disk, huge and
// runaway rules. Each must end in a correct result or a clear error, with
// no file cut or lost.
#include "substitution/RunBatch.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "regex/BRegExp.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

// Names that are not hidden and not backups, plus backups: what the next
// run's mask "*" would see.
std::vector<std::string> Visible(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& name : test::ListAll(folder))
        if (name[0] != '.')
            names.push_back(name);
    return names;
}

TEST(HostileFolders, OddFileNamesAreRewrittenAndBackedUp) {
    test::TempDir dir;
    // The long name is 251 + 4 = 255 bytes, the usual limit on Linux. Its backup still fits, since
    // ".bku" takes the place of ".txt". The names "*.txt" and "?" would match other files if they
    // were treated as patterns anywhere on the way.
    const std::vector<std::string> names = {
        "with space.txt",
        "new\nline.txt",
        "-leading-dash.txt",
        "--.txt",
        "invalid\xff\xfe.txt",
        std::string(251, 'n') + ".txt",
        "*.txt",
        "?",
    };
    // Each file's text is its own, so that no two are mixed up.
    const auto text = [&](const char* word, std::size_t i) {
        return std::string(word) + " " + std::to_string(i);
    };
    for (std::size_t i = 0; i < names.size(); ++i)
        WriteBytes(dir / names[i], text("old", i));
    test::RecordingReporter reporter;
    // The mask is "*" because "?" has no extension.
    RunBatch(RunOptions{dir.path(), "*", true, true}, Rules({{"old", "new"}}), reporter);
    EXPECT_EQ(reporter.count, names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadBytes(dir / names[i]), text("new", i)) << names[i];
        EXPECT_EQ(ReadBytes(BackupPath(dir / names[i])), text("old", i)) << names[i];
    }
}

TEST(HostileFolders, LongestNameWithoutRoomForItsBackupIsStillRewritten) {
    test::TempDir dir;
    // Already at the limit and without an extension to replace, so the backup's name would need
    // 255 + 4 = 259 bytes. The rewrite goes ahead although a backup was asked for.
    const std::string name(255, 'n');
    WriteBytes(dir / name, "old");
    test::RecordingReporter reporter;
    RunBatch(RunOptions{dir.path(), "*", true, true}, Rules({{"old", "new"}}), reporter);
    EXPECT_EQ(reporter.count, 1u);
    EXPECT_EQ(ReadBytes(dir / name), "new");
    EXPECT_EQ(test::ListAll(dir.path()),
              std::vector<std::string>{name}); // no room for "<name>.bku"
}

// Changes a file just before the run reaches it.
struct SabotagingReporter : test::RecordingReporter {
    std::string victim;
    std::function<void()> sabotage;
    // Relies on OnFile being called before the file is opened. The path is compared whole, so
    // victim must be spelled as the run spells it.
    bool OnFile(std::size_t done, std::size_t total, const std::string& path) override {
        if (path == victim)
            sabotage();
        return RecordingReporter::OnFile(done, total, path);
    }
};

// Every row swaps b.txt for something that cannot be rewritten, after the listing took it for an
// ordinary file. The FIFO also guards against a hang: opening one for reading normally waits for a
// writer, and there is none.
TEST(HostileFolders, FileChangedBetweenListingAndItsTurnStopsTheRun) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> sabotage;
        std::string message;
    } cases[] = {
        {"removed", [](const std::string& path) { ::unlink(path.c_str()); },
         "ファイルが見つかりません"},
        {"replaced by a link to itself",
         [](const std::string& path) {
             ::unlink(path.c_str());
             ::symlink("b.txt", path.c_str());
         },
         "シンボリックリンクは処理しません"},
        {"replaced by a FIFO",
         [](const std::string& path) {
             ::unlink(path.c_str());
             ::mkfifo(path.c_str(), 0644);
         },
         "通常のファイルではありません"},
        {"replaced by a folder",
         [](const std::string& path) {
             ::unlink(path.c_str());
             ::mkdir(path.c_str(), 0755);
         },
         "フォルダです"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            WriteBytes(dir / name, "old");
        SabotagingReporter reporter;
        reporter.victim = dir / "b.txt";
        // Captures the reporter by reference, which is sound because it outlives the RunBatch call
        // that invokes this.
        reporter.sabotage = [&] { c.sabotage(reporter.victim); };
        try {
            RunBatch(RunOptions{dir.path(), "*.txt", true, true}, Rules({{"old", "new"}}),
                     reporter);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EInOutError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
            // The path travels beside the message in EInOutError, not inside it.
            EXPECT_EQ(error.path(), dir / "b.txt") << c.name;
        }
        // The number of threads is left to the default, and still the result must look like files
        // taken in order: a.txt stays rewritten, b.txt fails, and c.txt is neither rewritten nor
        // backed up.
        EXPECT_EQ(reporter.count, 1u) << c.name;
        EXPECT_EQ(ReadBytes(dir / "a.txt"), "new") << c.name;
        EXPECT_EQ(ReadBytes(dir / "c.txt"), "old") << c.name;
        EXPECT_FALSE(test::Exists(dir / "c.bku")) << c.name;
    }
}

TEST(FullDisk, RunStopsAndLeavesTheFileAndTheRestUnchanged) {
    // The count is the number of files finished before the failure, and it also selects which file
    // the message must name.
    struct Case {
        const char* name;
        std::string options;
        std::string message; // %s: the path of b.txt
        std::size_t count;
    } cases[] = {
        {"no space for the new content", "size=1m",
         "ファイル %s に書き込めません: ディスクがいっぱいです", 1},
        {"no inode for the temporary file", "size=4m,nr_inodes=4",
         "ファイル %s を作成できません: ディスクがいっぱいです", 0},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string folder = dir / "disk";
        // Declared after dir and so destroyed before it, while the folder it was mounted on still
        // exists.
        test::TmpfsMount disk(folder, c.options);
        if (!disk.mounted())
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        // The three files take 800,000 of the 1,048,576 bytes in the first row. Doubling a.txt
        // needs 200,000 more beside the old file, which fits. Doubling b.txt then needs 1,200,000,
        // which does not, so the run stops there with one file done.
        const std::string a(100'000, 'x'), b(600'000, 'x'), cc(100'000, 'x');
        // nr_inodes counts the root folder too: no inode is left after a, b and c.
        WriteBytes(folder + "/a.txt", a);
        WriteBytes(folder + "/b.txt", b);
        WriteBytes(folder + "/c.txt", cc);
        test::RecordingReporter reporter;
        std::string message = c.message;
        if (auto at = message.find("%s"); at != std::string::npos)
            message.replace(at, 2, folder + "/" + (c.count == 0 ? "a.txt" : "b.txt"));
        // On one thread: with more, a later file's temporary could take the
        // space before an earlier one's and change which file fails first.
        RunOptions options{folder, "*.txt", false, true};
        options.threads = 1;
        try {
            RunBatch(options, Rules({{"x", "xx"}}), reporter);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception& error) {
            EXPECT_EQ(std::string(error.what()), message) << c.name;
        }
        EXPECT_EQ(reporter.count, c.count) << c.name;
        // The rule doubles each 'x', so a finished a.txt is exactly its old text twice.
        EXPECT_EQ(ReadBytes(folder + "/a.txt"), c.count == 1 ? a + a : a) << c.name;
        EXPECT_EQ(ReadBytes(folder + "/b.txt"), b) << c.name;
        EXPECT_EQ(ReadBytes(folder + "/c.txt"), cc) << c.name;
        // A temporary file left behind by the failed write would show up in this list.
        EXPECT_EQ(test::ListAll(folder), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}))
            << c.name;
    }
}

TEST(HostileRules, EachEndsInAClearErrorOrACorrectResult) {
    const std::string mib(1 << 20, 'r');
    // Each row fills either expected or errorPrefix, never both. In the backtracking rows the text
    // does end with the letter the pattern needs, but behind one that it cannot pass, so a quick
    // search for that letter does not settle the matter. The oversized result would be 300,000
    // matches of 1000 bytes, 300,000,000 in all.
    struct Case {
        const char* name;
        std::string pattern, replacement, text;
        std::string expected;    // when the rule works
        std::string errorPrefix; // when it is refused
    } cases[] = {
        {"catastrophic backtracking", "(a+)+b", "x", std::string(30, 'a') + "!b", "",
         "ルール 1 (%s): 照合の"},
        {"nested quantifiers", "(a|aa)*c", "x", std::string(5000, 'a') + "bc", "",
         "ルール 1 (%s): 照合の"},
        {"1 MiB pattern", std::string(1 << 20, 'a'), "x", "aaa", "",
         "ルール 1: パターンの誤り (先頭から "},
        {"1 MiB replacement", "x", mib, "axb", "a" + mib + "b", ""},
        {"result beyond the limit", ".", std::string(1000, 'm'), std::string(300'000, 'z'), "",
         "ルール 1 (%s): 置換の結果が上限の"},
        {"invalid UTF-8 in the pattern", "a\xff", "x", "a\xff", "",
         "ルール 1: パターンの誤り (先頭から 1 文字の位置)"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string path = dir / "f.txt";
        WriteBytes(path, c.text);
        test::RecordingReporter reporter;
        try {
            RunBatch(RunOptions{dir.path(), "*.txt", true, true},
                     Rules({{c.pattern, c.replacement}}), reporter);
            // Reached only when nothing was thrown, which is right only for a row without an error
            // prefix.
            EXPECT_EQ(c.errorPrefix, "") << c.name << ": no error";
            EXPECT_EQ(ReadBytes(path), c.expected) << c.name;
        } catch (const EBRegExpError& error) {
            std::string prefix = c.errorPrefix;
            // Errors found while matching name the file, so their prefix holds %s. Errors in the
            // pattern itself arise before any file matters and name only the rule.
            if (auto at = prefix.find("%s"); at != std::string::npos)
                prefix.replace(at, 2, path);
            // Needed because every message begins with an empty prefix: without this, a throw in
            // the row that should succeed would pass the next check.
            EXPECT_FALSE(prefix.empty()) << c.name << ": " << error.what();
            // Only the beginning is compared; what follows may depend on the regex library.
            EXPECT_EQ(std::string(error.what()).rfind(prefix, 0), 0u)
                << c.name << ": " << error.what();
            EXPECT_EQ(ReadBytes(path), c.text) << c.name;
            // Backups are on, so a backup made before the failure would be listed here.
            EXPECT_EQ(Visible(dir.path()), std::vector<std::string>{"f.txt"}) << c.name;
        }
    }
}

// Runs `program` with `arguments`; see test::Spawn.
test::ChildResult RunCli(const std::vector<std::string>& arguments,
                         const std::string& errors = "/dev/null",
                         uid_t user = static_cast<uid_t>(-1),
                         const std::string& program = QUILLSWAP_CLI) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Returns after the program has ended, so its files and its error output can be read at once.
    return test::Wait(test::Spawn(command, {.errors = errors}, user));
}

// Lays out one rule as the command-line program finds it: the pattern in log1.txt and the
// replacement in log2.txt, without a closing line break that would become part of them.
void WriteRuleState(const std::string& state, const std::string& pattern,
                    const std::string& replacement) {
    ::mkdir(state.c_str(), 0755);
    ::mkdir((state + "/log").c_str(), 0755);
    WriteBytes(state + "/log/log1.txt", pattern);
    WriteBytes(state + "/log/log2.txt", replacement);
}

TEST(HostileFolders, FileWithoutReadPermissionStopsTheRun) {
    test::TempDir dir;
    // Open to everyone, because creating a temporary file beside a.txt needs write permission on
    // the folder. The chmod follows mkdir since the umask can take bits away from the mode given
    // there.
    const std::string data = dir / "data";
    ::mkdir(data.c_str(), 0777);
    ::chmod(data.c_str(), 0777);
    ::chmod(dir.path().c_str(), 0755);
    WriteRuleState(dir / "state", "old", "new");
    WriteBytes(data + "/a.txt", "old");
    WriteBytes(data + "/b.txt", "old");
    ::chmod((data + "/a.txt").c_str(), 0666);
    ::chmod((data + "/b.txt").c_str(), 0222);
    // Root reads every file: run as nobody then, from a copy of the program
    // that nobody can reach.
    uid_t user = static_cast<uid_t>(-1);
    std::string program = QUILLSWAP_CLI;
    if (::geteuid() == 0) {
        // The number usually given to nobody on Linux.
        user = 65534;
        program = dir / "quillswap-cli";
        std::filesystem::copy_file(QUILLSWAP_CLI, program);
        ::chmod(program.c_str(), 0755);
    }
    test::ChildResult result = RunCli({"--state", dir / "state", "--folder", data, "--no-backup"},
                                      dir / "err", user, program);
    EXPECT_EQ(result.status, 1);
    // The whole error output is compared, so the program may print this one line and nothing else.
    EXPECT_EQ(ReadBytes(dir / "err"),
              "quillswap-cli: " + data + "/b.txt: ファイルへのアクセスが拒否されました\n");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "new");
    ::chmod((data + "/b.txt").c_str(), 0644);
    // Readable again only through the chmod just before; without it, a test not run as root could
    // not open the file.
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old");
}

TEST(HugeFile, TwoGibibytesAreRewrittenExactly) {
    test::TempDir dir;
    const std::string data = dir / "data";
    ::mkdir(data.c_str(), 0755);
    WriteRuleState(dir / "state", "needle", "NEEDLE!");
    // 2^31 + 3 = 2,147,483,651, just past the largest signed 32-bit number, so a size or offset
    // held in an int would overflow.
    const std::size_t size = (std::size_t{2} << 30) + 3;
    {
        // "needle" at the start and the very end, filler between.
        std::string chunk(std::size_t{1} << 24, 'h');
        // Breaks the filler into lines of at most 100 characters. It consists of 'h' and line
        // breaks only, so it adds no match.
        for (std::size_t i = 100; i < chunk.size(); i += 100)
            chunk[i] = '\n';
        int fd = ::open((data + "/big.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::size_t written = 0;
        ASSERT_EQ(::write(fd, "needle", 6), 6);
        written += 6;
        while (written < size - 6) {
            // Six bytes are held back for the closing "needle", so the last piece is cut short and
            // the file ends at exactly the intended size.
            std::size_t n = std::min(chunk.size(), size - 6 - written);
            ASSERT_EQ(::write(fd, chunk.data(), n), static_cast<ssize_t>(n));
            written += n;
        }
        ASSERT_EQ(::write(fd, "needle", 6), 6);
        ::close(fd);
    }
    test::ChildResult result = RunCli({"--state", dir / "state", "--folder", data, "--no-backup"});
    ASSERT_EQ(result.status, 0);

    struct stat info {};
    ASSERT_EQ(::stat((data + "/big.txt").c_str(), &info), 0);
    // "NEEDLE!" is one byte longer than "needle", and there are two matches.
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), size + 2);
    int fd = ::open((data + "/big.txt").c_str(), O_RDONLY);
    char head[7], tail[7];
    ASSERT_EQ(::pread(fd, head, 7, 0), 7);
    // Seven bytes back from the new end, so a shifted or cut tail would not spell the replacement.
    ASSERT_EQ(::pread(fd, tail, 7, info.st_size - 7), 7);
    ::close(fd);
    EXPECT_EQ(std::string(head, 7), "NEEDLE!");
    EXPECT_EQ(std::string(tail, 7), "NEEDLE!");
#ifndef QUILLSWAP_SANITIZED
    // The file is held at most twice, and the budget is three times its size.
    EXPECT_LE(result.peakBytes, 3LL * static_cast<long long>(size));
#endif
}

} // namespace
} // namespace quillswap
