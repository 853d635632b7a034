#include "state/ShellRules.h"

#include "TestSupport.h"
#include "platform/Errors.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class ExportRuleSetTest : public ::testing::Test {
protected:
    ExportRuleSetTest() {
        state.texts[0] = "colou?r";
        state.texts[1] = "color";
        state.keepModified = true;
    }

    std::string Exported() const { return RuleSetFileText(RuleSetFileOf(state)); }

    test::TempDir dir;
    PersistedState state;
};

// An existing file keeps its permission bits, a link stays a link and the
// file it points to is replaced, a new file is made under the umask.
TEST_F(ExportRuleSetTest, ReplacesTheFileKeepingWhatItWas) {
    ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0755), 0);
    WriteBytes(dir / "private.toml", "old");
    ASSERT_EQ(::chmod((dir / "private.toml").c_str(), 0600), 0);
    WriteBytes(dir / "elsewhere/kept.toml", "old");
    ASSERT_EQ(::chmod((dir / "elsewhere/kept.toml").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("elsewhere/kept.toml", (dir / "linked.toml").c_str()), 0);
    const mode_t mask = ::umask(022);
    struct Case {
        std::string path, file;
        mode_t mode;
        bool link;
    } cases[] = {
        {dir / "private.toml", dir / "private.toml", 0600, false},
        {dir / "linked.toml", dir / "elsewhere/kept.toml", 0640, true},
        {dir / "new.toml", dir / "new.toml", 0644, false},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ExportRuleSet(state, c.path, out);
        EXPECT_EQ(ReadBytes(c.file), Exported()) << c.path;
        EXPECT_EQ(ModeOf(c.file), c.mode) << c.path;
        EXPECT_EQ(IsLink(c.path), c.link) << c.path;
        EXPECT_EQ(out.str(), "") << c.path;
    }
    ::umask(mask);
    EXPECT_EQ(test::ListAll(dir.path()),
              (std::vector<std::string>{"elsewhere", "linked.toml", "new.toml", "private.toml"}));
    EXPECT_EQ(test::ListAll(dir / "elsewhere"), std::vector<std::string>{"kept.toml"});
}

// A write that fails half-way (past a file-size limit, as on a full disk)
// leaves the file that was there whole, and says which file.
TEST_F(ExportRuleSetTest, AFailingWriteLeavesTheOldFileWhole) {
    state.texts[0] = std::string(8192, 'p');
    const std::string old = "[[rule]]\npattern = 'kept'\n";
    for (const std::string name : {"rules.toml", "linked.toml"}) {
        WriteBytes(dir / "rules.toml", old);
        if (name == "linked.toml") {
            ASSERT_EQ(::symlink("rules.toml", (dir / name).c_str()), 0);
        }
        const std::string answer = test::WithFileSizeLimit(1024, [&] {
            std::ostringstream out;
            try {
                ExportRuleSet(state, dir / name, out);
            } catch (const Exception& error) {
                return std::string(error.what()) + "\n" + error.path();
            }
            return std::string("written");
        });
        const std::string head = "ファイル " + dir / "rules.toml" + " に書き込めません: ";
        EXPECT_EQ(answer.substr(0, head.size()), head) << name << ": " << answer;
        EXPECT_TRUE(answer.ends_with("\n" + dir / "rules.toml")) << name << ": " << answer;
        EXPECT_EQ(ReadBytes(dir / "rules.toml"), old) << name;
        EXPECT_EQ(IsLink(dir / name), name == "linked.toml");
    }
    EXPECT_EQ(test::ListAll(dir.path()), (std::vector<std::string>{"linked.toml", "rules.toml"}));
}

// A FIFO (a shell's >(...), say) is written to, and stays a FIFO: what reads
// it gets the rules.
TEST_F(ExportRuleSetTest, AFifoIsWrittenToAsItIs) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t reader = test::Spawn({"cat", fifo}, {.output = dir / "read"});
    std::ostringstream out;
    ExportRuleSet(state, fifo, out);
    struct stat info {};
    const bool stillFifo = ::lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    EXPECT_TRUE(stillFifo);
    // A reader whose FIFO was replaced would wait for a writer forever.
    if (!stillFifo)
        ::kill(reader, SIGKILL);
    EXPECT_EQ(test::Wait(reader).status, stillFifo ? 0 : -1);
    EXPECT_EQ(ReadBytes(dir / "read"), stillFifo ? Exported() : "");
}

// The modification times of a run's files are kept as the last rule-set file
// that says so says, over the saved setting.
TEST(GatherRules, KeepMtimeOfTheFilesOverTheSavedSetting) {
    test::TempDir dir;
    WriteBytes(dir / "keep.toml", "keep_mtime = true\n[[rule]]\npattern = 'a'\n");
    WriteBytes(dir / "touch.toml", "keep_mtime = false\n");
    WriteBytes(dir / "silent.toml", "[[rule]]\npattern = 'b'\n");
    const auto file = [&](const char* name) {
        return RuleSource{RuleSource::Kind::File, dir / name};
    };
    struct Case {
        std::vector<RuleSource> sources;
        bool saved, keepModified;
    } cases[] = {
        {{file("keep.toml")}, false, true},
        {{file("keep.toml"), file("touch.toml")}, false, false},
        {{file("touch.toml"), file("keep.toml")}, false, true},
        {{file("silent.toml")}, true, true},
        {{file("silent.toml")}, false, false},
        {{file("touch.toml"), {RuleSource::Kind::Expression, "s/a/b/"}}, true, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        RunOptions options;
        options.keepModified = cases[i].saved;
        std::istringstream in;
        GatherRules(cases[i].sources, options, in);
        EXPECT_EQ(options.keepModified, cases[i].keepModified) << "case " << i;
    }
}

// A rule-set file's bounds and hidden files narrow the run; those it does
// not give stay as the settings had them.
TEST(GatherRules, TheFilesARunTakesFromTheFiles) {
    test::TempDir dir;
    WriteBytes(dir / "narrow.toml", "min_size = '2K'\nhidden = true\n[[rule]]\npattern = 'a'\n");
    RunOptions options;
    options.filter.maxSize = 10;
    options.filter.older = 1000;
    std::istringstream in;
    GatherRules({{RuleSource::Kind::File, dir / "narrow.toml"}}, options, in);
    EXPECT_EQ(options.filter, (FileFilter{2048, 10, std::nullopt, 1000, true}));
}

} // namespace
} // namespace quillswap
