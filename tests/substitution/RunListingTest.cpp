// Which files a run covers: masks of several patterns and exclusions, the
// folders below the folder, and a list of files given one by one.
#include "TestSupport.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "substitution/BatchFiles.h"
#include "substitution/FileList.h"
#include "substitution/FileMask.h"
#include "substitution/RunBatch.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::Exists;
using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

using Names = std::vector<std::string>;

// top/ a.txt b.md c.log draft1.txt a.bku .hidden.txt filelink.txt -> a.txt
//      sub/ x.txt y.md loop -> ..  sub/deep/ z.txt
//      sub-x/ v.txt   sub2/ w.txt   .git/ g.txt   link -> sub
class Tree : public ::testing::Test {
protected:
    // Declared before top, which is initialised from its path; members are initialised in the
    // order they are declared.
    test::TempDir dir;
    std::string top = dir.path() + "/";

    // Builds the tree drawn above anew for each test, so a test may rewrite, add or lock files
    // without disturbing the next one.
    void SetUp() override {
        // mkdir makes one level at a time, so sub has to come before sub/deep.
        for (const char* folder : {"sub", "sub/deep", "sub-x", "sub2", ".git"})
            ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0) << folder;
        // Each file holds "old " and its own relative path. After a run with the rule old to new,
        // the text shows both whether the file was rewritten and which file the bytes came from.
        for (const char* file :
             {"a.txt", "b.md", "c.log", "draft1.txt", "a.bku", ".hidden.txt", "sub/x.txt",
              "sub/y.md", "sub/deep/z.txt", "sub-x/v.txt", "sub2/w.txt", ".git/g.txt"})
            WriteBytes(dir / file, std::string("old ") + file);
        // A relative target is resolved from the folder the link stands in, so sub/loop leads back
        // to top, and a walk that followed it would reach sub again without end.
        ASSERT_EQ(::symlink("a.txt", (dir / "filelink.txt").c_str()), 0);
        ASSERT_EQ(::symlink("sub", (dir / "link").c_str()), 0);
        ASSERT_EQ(::symlink("..", (dir / "sub/loop").c_str()), 0);
    }
};

TEST_F(Tree, MasksOfSeveralPatternsAndExclusions) {
    struct Case {
        const char* mask;
        Names names;
    } cases[] = {
        {"*.txt", {"a.txt", "draft1.txt"}},
        {"*.txt;*.md", {"a.txt", "b.md", "draft1.txt"}},
        {" *.txt ; *.md ;!draft*", {"a.txt", "b.md"}},
        {"*.txt;! draft*", {"a.txt"}},
        {"!*.txt", {"b.md", "c.log"}},
        {"!*.txt;!*.md", {"c.log"}},
        {"*.md;;", {"b.md"}},
        {"", {}},
        {";", {}},
        {"a.txt;*.bku;!", {"a.txt"}},
        {"sub/*.txt", {}},
        {"*;!sub/*", {"a.txt", "b.md", "c.log", "draft1.txt"}},
        {"[ab].*", {"a.txt", "b.md"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListRunFiles(top, FileMask(c.mask)), c.names) << "mask '" << c.mask << "'";
}

TEST_F(Tree, MalformedMaskIsAnErrorBeforeAnyFileIsTouched) {
    for (const char* mask : {"[", "*.txt;[ab", "a][", "!x[", "*.txt; [*.md"}) {
        // The message quotes the whole mask, not just the broken piece: for "*.txt;[ab" the valid
        // first pattern appears in it too.
        EXPECT_THROW_MSG(FileMask{mask}, EMaskError,
                         std::string("ファイルマスク ") + mask + " が正しくありません");
        test::RecordingReporter reporter;
        RunOptions options{dir.path(), mask, true, true};
        options.recursive = true;
        EXPECT_THROW(RunBatch(options, Rules({{"old", "new"}}), reporter), EMaskError) << mask;
        // The summary is reported even though RunBatch throws. Being the sole event, with all
        // counts at zero, it shows that no file was reported before the mask was rejected.
        EXPECT_EQ(reporter.events, Names{"summary " + SummaryText({})}) << mask;
        EXPECT_EQ(ReadBytes(dir / "a.txt"), "old a.txt") << mask;
    }
    // The counterpart to the cases above: a closed bracket set and a bracket escaped by a
    // backslash are both accepted. The C++ literal doubles the backslash, so the mask itself reads
    // [a]*;\].
    EXPECT_NO_THROW(FileMask("[a]*;\\]"));
}

// Without the new options a run lists what it always did: the regular,
// non-hidden files directly in the folder, backups left out.
TEST_F(Tree, DefaultListsAsBefore) {
    const struct {
        const char* mask;
        Names names;
    } cases[] = {
        {"*", {"a.txt", "b.md", "c.log", "draft1.txt"}},
        {"*.*", {"a.txt", "b.md", "c.log", "draft1.txt"}},
        {"*.txt", {"a.txt", "draft1.txt"}},
        {"?.md", {"b.md"}},
        {"[ab]*", {"a.txt", "b.md"}},
        {"*.bku", {}},
        {".*", {}},
    };
    // Each mask is listed twice, without the third argument and with false, which pins the default
    // to no recursion. The last two masks match a.bku and .hidden.txt by name and still give
    // nothing: a pattern cannot bring back a backup or a hidden file.
    for (const auto& c : cases) {
        EXPECT_EQ(ListRunFiles(top, FileMask(c.mask)), c.names) << c.mask;
        EXPECT_EQ(ListRunFiles(top, FileMask(c.mask), false), c.names) << c.mask;
    }
}

// The folder order follows from comparing paths with their closing slash, byte by byte: after
// "sub" come "-" (0x2D), "/" (0x2F) and "2" (0x32). Comparing bare names would put sub first.
TEST_F(Tree, RecursionTakesEveryFolderBelowButHiddenOnesAndLinks) {
    struct Case {
        const char* mask;
        Names names;
    } cases[] = {
        // A folder's files first, then its subfolders as their paths sort:
        // "sub-x/" < "sub/" < "sub2/".
        {"*",
         {"a.txt", "b.md", "c.log", "draft1.txt", "sub-x/v.txt", "sub/x.txt", "sub/y.md",
          "sub/deep/z.txt", "sub2/w.txt"}},
        {"*.txt;!draft*", {"a.txt", "sub-x/v.txt", "sub/x.txt", "sub/deep/z.txt", "sub2/w.txt"}},
        {"*.md", {"b.md", "sub/y.md"}},
        {"g.txt;.hidden.txt", {}},
    };
    // The mask "g.txt;.hidden.txt" names two existing files exactly and still gets none, as one
    // lies in a hidden folder and the other is hidden itself. If link were followed, the files of
    // sub would turn up a second time under it.
    for (const auto& c : cases)
        EXPECT_EQ(ListRunFiles(top, FileMask(c.mask), true), c.names) << c.mask;
}

// An exclusion ending in "/" applies to folders and drops everything below them. It is compared
// with the folder's whole name, ignoring case, wherever the folder lies: "!DEEP/" removes
// sub/deep, and "!sub/" removes sub with sub/deep but leaves sub-x and sub2. Braces list
// alternatives.
TEST_F(Tree, FoldersLeftOutByTheMaskAtAnyDepth) {
    struct Case {
        const char* mask;
        bool recursive;
        Names names;
    } cases[] = {
        {"*.txt;!deep/;!sub2/", true, {"a.txt", "draft1.txt", "sub-x/v.txt", "sub/x.txt"}},
        {"*.txt;!DEEP/", true, {"a.txt", "draft1.txt", "sub-x/v.txt", "sub/x.txt", "sub2/w.txt"}},
        {"*.txt;!sub/", true, {"a.txt", "draft1.txt", "sub-x/v.txt", "sub2/w.txt"}},
        {"!{sub*,deep}/", true, {"a.txt", "b.md", "c.log", "draft1.txt"}},
        {"*.txt;!a.txt/",
         true, // a file of that name is still taken
         {"a.txt", "draft1.txt", "sub-x/v.txt", "sub/x.txt", "sub/deep/z.txt", "sub2/w.txt"}},
        {"*.txt;!sub/", false, {"a.txt", "draft1.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListRunFiles(top, FileMask(c.mask), c.recursive), c.names) << c.mask;
}

TEST_F(Tree, UnreadableFolderLeftOutByTheMaskDoesNotStopTheRun) {
    constexpr uid_t kNobody = 65534;
    // Giving files away and changing to another user both take root, so the test cannot be set up
    // without it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a second user";
    const std::string locked = dir / "sub/deep/node_modules";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    WriteBytes(locked + "/l.txt", "old");
    // The iterator does not enter linked folders by default, so sub/loop cannot trap it, and
    // lchown changes a link itself instead of its target.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    // The iterator yields what is below the folder but not the folder itself, which the second
    // user must own too in order to create and rename files in it.
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(locked.c_str(), 0);
    // By now the locked folder has mode 0, which shuts out even its owner, so the run can finish
    // only if it leaves that folder unopened. The count is passed back as the int result.
    const int rewritten = test::RunAs(kNobody, [&] {
        test::RecordingReporter reporter;
        RunOptions options{dir.path(), "*.txt;!draft*;!node_modules/", false, true};
        options.recursive = true;
        RunBatch(options, Rules({{"old", "new"}}), reporter);
        return static_cast<int>(reporter.count);
    });
    ::chmod(locked.c_str(), 0755);
    // The tree has six visible .txt files outside the locked folder; "!draft*" takes away
    // draft1.txt, which leaves five.
    EXPECT_EQ(rewritten, 5); // a.txt sub-x/v.txt sub/x.txt sub/deep/z.txt sub2/w.txt
    EXPECT_EQ(ReadBytes(dir / "sub/deep/z.txt"), "new sub/deep/z.txt");
    EXPECT_EQ(ReadBytes(locked + "/l.txt"), "old");
}

TEST_F(Tree, RecursiveRunKeepsEachBackupBesideItsFile) {
    // Together with a.md, this makes two files in sub that would both have a.bku as their backup
    // name.
    WriteBytes(dir / "sub/a.txt", "old sub a.txt");
    WriteBytes(dir / "sub/a.md", "old sub a.md");
    test::RecordingReporter reporter;
    RunOptions options{dir.path(), "a.*", true, true};
    options.recursive = true;
    RunBatch(options, Rules({{"old", "new"}}), reporter);
    // Events come in listing order: the top folder's file first, then those of sub, where a.md
    // sorts before a.txt. The mask "a.*" also fits a.bku, which is left out as a backup.
    EXPECT_EQ(reporter.events,
              (Names{"file " + top + "a.txt", "file " + top + "sub/a.md",
                     "file " + top + "sub/a.txt", "summary " + SummaryText({3, 3, 1})}));
    EXPECT_EQ(ReadBytes(dir / "sub/a.txt"), "new sub a.txt");
    // Files of different folders never share a backup name; in one folder
    // the first in byte order keeps the designed one.
    EXPECT_EQ(ReadBytes(dir / "a.bku"), "old a.bku"); // an older backup stays
    EXPECT_EQ(ReadBytes(dir / "sub/a.bku"), "old sub a.md");
    // The name a.bku went to a.md, so a.txt falls back to its full name with .bku added.
    EXPECT_EQ(ReadBytes(dir / "sub/a.txt.bku"), "old sub a.txt");
    EXPECT_EQ(ReadBytes(dir / ".git/g.txt"), "old .git/g.txt");
}

// Runs `body` as user `user` in a forked child when this is root (root
// reads every folder whatever its mode), else here; gives what it answered.
std::string AsUser(uid_t user, const std::function<std::string()>& body) {
    if (::geteuid() != 0)
        return body();
    // The child shares no memory with the parent after the fork, so its answer has to travel
    // through a pipe.
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    // The child ends with _exit, so the exit handlers and stream buffers it inherited from the
    // test program do not run or get flushed a second time.
    if (child == 0) {
        ::close(fds[0]);
        // Stays the answer when either change of identity fails; the caller looks for this exact
        // text and skips the test.
        std::string answer = "cannot change user";
        // The group has to change first: once setuid has given up root, setgid would no longer be
        // permitted.
        if (::setgid(user) == 0 && ::setuid(user) == 0)
            answer = body();
        (void)!::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[256];
    // Reads until the pipe is at its end, which comes only because the parent has closed its own
    // writing end. Reading before waitpid matters too: a child with more to write than the pipe
    // holds would block, and both would wait for ever.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

TEST_F(Tree, UnreadableSubfolderIsAnErrorNamingItBeforeAnyFileIsTouched) {
    constexpr uid_t kNobody = 65534;
    const std::string locked = dir / "sub/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    WriteBytes(locked + "/l.txt", "old");
    // With these files owned by the second user, finding them unchanged later shows that the run
    // stopped early, not that it lacked the right to write them.
    if (::geteuid() == 0) {
        // Everything the run would rewrite belongs to the second user.
        for (const std::string& path : {dir.path(), dir / "a.txt", dir / "sub", dir / "sub/x.txt"})
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(locked.c_str(), 0);
    // The reporter and any exception live in the child when this runs as root, so the path, the
    // message and the last event are joined into one string that can be compared outside.
    const std::string answer = AsUser(kNobody, [&] {
        test::RecordingReporter reporter;
        RunOptions options{dir.path(), "*.txt", false, true};
        options.recursive = true;
        try {
            RunBatch(options, Rules({{"old", "new"}}), reporter);
        } catch (const EInOutError& error) {
            return error.path() + ": " + error.what() + "; " + reporter.events.back();
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
        return std::string("no error");
    });
    ::chmod(locked.c_str(), 0755);
    if (answer == "cannot change user")
        GTEST_SKIP() << "cannot run as a second user here";
    // The path is that of the locked subfolder, without a closing slash, not that of the folder
    // the run was started on.
    EXPECT_EQ(answer,
              locked + ": ファイルへのアクセスが拒否されました; summary " + SummaryText({}));
    EXPECT_EQ(ReadBytes(dir / "a.txt"), "old a.txt");
    EXPECT_EQ(ReadBytes(dir / "sub/x.txt"), "old sub/x.txt");
}

TEST(FileList, SplitsLinesOrNulSeparatedPaths) {
    using namespace std::string_literals;
    struct Case {
        // A std::string, because the NUL cases need the "s" literals: a plain C string would end
        // at the first NUL, and "a\0b\0" would shrink to "a".
        std::string text;
        bool nul;
        Names paths;
    } cases[] = {
        {"a.txt\nb c.txt\n", false, {"a.txt", "b c.txt"}},
        {"a\n\n\nb", false, {"a", "b"}},
        {"a\r\nb\r\n", false, {"a\r", "b\r"}}, // only LF is the separator
        {"a\0b\0"s, true, {"a", "b"}},
        {"new\nline\0\0c"s, true, {"new\nline", "c"}},
        {"", false, {}},
        {"\n", false, {}},
    };
    // Empty pieces are dropped and a last piece needs no separator after it, so "a\n\n\nb" gives a
    // and b. In NUL mode a line feed is an ordinary character of the name.
    for (const auto& c : cases)
        EXPECT_EQ(SplitFileList(c.text, c.nul), c.paths) << c.text;
}

// A name read from a list with CR LF line breaks ends in CR; when the file
// without it is there, the message says why it was not found.
TEST(ListNamedFiles, ANameEndingInTheCrOfACrLfListSaysSo) {
    test::TempDir dir;
    WriteBytes(dir / "a.txt", "a");
    const struct {
        std::string path, message;
    } cases[] = {
        {dir / "a.txt\r", "ファイル " + (dir / "a.txt") +
                              "\\r が見つかりません（一覧の行が CR LF で終わっています。CR "
                              "も名前の一部です: LF の行にするか、--null で NUL "
                              "区切りにしてください）"},
        {dir / "b.txt\r", "ファイルが見つかりません"}, // the path comes with the error
    };
    // Neither path exists, but a.txt without the CR does and b.txt does not, so only the first
    // gets the long explanation.
    for (const auto& c : cases) {
        try {
            ListNamedFiles({c.path});
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const EInOutError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            // The longer message must not change the kind of error: callers can still recognise it
            // as a missing file.
            EXPECT_TRUE(error.IsNotFound());
        }
    }
}

class Listed : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string real; // dir's path with its folder's links resolved

    void SetUp() override {
        // Listed files come back with their links resolved, and the temporary folder may itself be
        // reached through one, so expected paths are built on real instead of dir.
        char* resolved = ::realpath(dir.path().c_str(), nullptr);
        ASSERT_NE(resolved, nullptr);
        real = resolved;
        // Given a null buffer, realpath allocates the result with malloc, and the caller has to
        // free it.
        std::free(resolved);
        for (const char* folder : {"a", "b"})
            ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
        for (const char* file : {"a/a.txt", "b/a.txt", "b/a.md", "b/.hidden", "b/old.bku"})
            WriteBytes(dir / file, std::string("old ") + file);
    }
};

TEST_F(Listed, EachFileOnceInListOrderHiddenOnesTooButNoBackups) {
    // Seven paths give four files: "./a/a.txt" and "b/../a/a.txt" are other spellings of a/a.txt,
    // which keeps the place of its first mention, and old.bku is dropped as a backup.
    EXPECT_EQ(ListedRunFiles({dir / "b/a.md", dir / "a/a.txt", dir / "b/.hidden", dir / "./a/a.txt",
                              dir / "b/../a/a.txt", dir / "b/old.bku", dir / "b/a.txt"}),
              (Names{real + "/b/a.md", real + "/a/a.txt", real + "/b/.hidden", real + "/b/a.txt"}));
}

TEST_F(Listed, PathThatIsNotARegularFileIsAnErrorBeforeAnyFileIsTouched) {
    ASSERT_EQ(::symlink("a.txt", (dir / "a/link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "a/fifo").c_str(), 0644), 0);
    struct Case {
        std::string path;
        // The errno value expected with the error; 2 is ENOENT.
        int code;
        std::string message;
    } cases[] = {
        {dir / "a/missing.txt", 2, "ファイルが見つかりません"},
        {dir / "a", EISDIR, "フォルダです"},
        {dir / "a/link.txt", ELOOP, "シンボリックリンクは処理しません"},
        {dir / "a/fifo", EINVAL, "通常のファイルではありません"},
        {dir / "a/a.txt/x", ENOTDIR, "途中にフォルダでないものがあります"},
    };
    for (const auto& c : cases) {
        test::RecordingReporter reporter;
        RunOptions options;
        // The good file comes first, so a run that checked each path only on reaching it would
        // already have rewritten b/a.txt.
        options.files = Names{dir / "b/a.txt", c.path};
        try {
            RunBatch(options, Rules({{"old", "new"}}), reporter);
            ADD_FAILURE() << c.path << " was taken";
        } catch (const EInOutError& error) {
            // The error carries the path as it was given, not a resolved form, so the user can
            // find it in the list.
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(error.code(), c.code) << c.path;
            EXPECT_EQ(std::string(error.what()), c.message) << c.path;
        }
        EXPECT_EQ(reporter.events, Names{"summary " + SummaryText({})}) << c.path;
        EXPECT_EQ(ReadBytes(dir / "b/a.txt"), "old b/a.txt") << c.path;
    }
}

TEST_F(Listed, RunOverAListKeepsEachBackupInTheFilesFolder) {
    test::RecordingReporter reporter;
    // A folder that does not exist and a mask that fits none of the files: had either been used,
    // the three files below could not have been rewritten.
    RunOptions options{"/nonexistent", "*.none", true, true};
    options.recursive = true; // the list takes the place of folder, mask and recursion
    // Four entries but three files, since a/a.txt is listed twice; "b/./a.md" is reported without
    // the dot.
    options.files = Names{dir / "b/a.txt", dir / "a/a.txt", dir / "b/./a.md", dir / "a/a.txt"};
    RunBatch(options, Rules({{"old", "new"}}), reporter);
    EXPECT_EQ(reporter.events,
              (Names{"file " + real + "/b/a.txt", "file " + real + "/a/a.txt",
                     "file " + real + "/b/a.md", "summary " + SummaryText({3, 3})}));
    for (const char* file : {"a/a.txt", "b/a.txt", "b/a.md"})
        EXPECT_EQ(ReadBytes(dir / file), std::string("new ") + file);
    // Shared in a folder as in a folder's run: a.md sorts first, whatever
    // the list's order.
    EXPECT_EQ(ReadBytes(dir / "a/a.bku"), "old a/a.txt");
    // b/a.txt comes first in the list, yet a.md receives the short name, so backup names do not
    // depend on how the list was ordered.
    EXPECT_EQ(ReadBytes(dir / "b/a.bku"), "old b/a.md");
    EXPECT_EQ(ReadBytes(dir / "b/a.txt.bku"), "old b/a.txt");
    // The four files from SetUp and the two new backups; one more would be a leftover of the run.
    EXPECT_EQ(test::ListAll(dir / "b").size(), 6u);
}

} // namespace
} // namespace quillswap
