// quillswap-cli over a state folder whose undo record someone else planted
// or changed: neither the undo nor the next run touches what it names.
#include "CliFixture.h"
#include "TestSupport.h"
#include "undo/UndoJournal.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Who plants: a user that the tests, as root, can give files to.
constexpr uid_t kOtherUser = 1234;

// One state folder, the folder a run works on, and a folder that nothing
// the tool does may touch.
struct Scene {
    std::string state, undo, data, victim;
};

// Gives `path` (a link itself, not what it names) to the other user.
void GiveAway(const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
}

// A record folder `folder` whose journal has the undo write "pwned", mode
// 0666, over the victim's secret.txt, which still holds what the journal
// says the run wrote.
void PlantRecord(const Scene& scene, const std::string& folder, mode_t mode = 0700) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    WriteBytes(folder + "/copy-0", "pwned");
    struct stat copy {};
    ::stat((folder + "/copy-0").c_str(), &copy);
    struct stat victim {};
    ::stat(scene.victim.c_str(), &victim);
    char* real = ::realpath(scene.victim.c_str(), nullptr);
    const JournalFolder where{std::string(real) + "/", victim.st_dev, victim.st_ino};
    std::free(real);
    UndoEntry entry;
    entry.folder = 0;
    entry.name = "secret.txt";
    entry.written = FingerprintOf("secret");
    entry.old.mode = 0666;
    entry.old.size = 5;
    entry.old.modified = copy.st_mtim;
    entry.place = OldBytesPlace::Copy;
    entry.kept = "copy-0";
    WriteBytes(folder + "/journal",
               JournalHeader(1) + JournalFolderLine(0, where) + JournalEntry(entry));
    ::chmod((folder + "/journal").c_str(), 0600);
}

void PointCurrent(const Scene& scene, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), (scene.undo + "current").c_str()), 0);
}

void MakeUndo(const Scene& scene, mode_t mode = 0700) {
    ASSERT_EQ(::mkdir(scene.undo.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(scene.undo.c_str(), mode), 0);
}

class CliHostileRecordTest : public test::CliFixture {
protected:
    Scene Fresh(const std::string& name) {
        const std::string base = dir / name;
        Scene scene{base + "/state", base + "/state/undo/", base + "/data", base + "/victim"};
        for (const std::string& folder : {base, scene.state, scene.state + "/log", scene.data,
                                          scene.victim, scene.victim + "/sub"})
            ::mkdir(folder.c_str(), 0755);
        WriteBytes(scene.state + "/log/log1.txt", "old");
        WriteBytes(scene.state + "/log/log2.txt", "new");
        WriteBytes(scene.data + "/a.txt", "old a");
        WriteBytes(scene.victim + "/secret.txt", "secret");
        ::chmod((scene.victim + "/secret.txt").c_str(), 0600);
        WriteBytes(scene.victim + "/sub/notes.txt", "notes");
        // The other user owns the state folder, as the one it was made for.
        GiveAway(scene.state);
        return scene;
    }
    test::Output Cli(const Scene& scene, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--state", scene.state});
        return CliFixture::Cli(std::move(arguments));
    }
};

TEST_F(CliHostileRecordTest, APlantedOrChangedRecordIsNeitherUndoneNorRemoved) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    constexpr char kNothing[] = "元に戻せる実行の記録がありません";
    struct Case {
        const char* name;
        std::function<void(const Scene&)> plant;
        // The path and the reason in the message, or kNothing.
        std::string refused;
        bool recorded; // the run keeps its own record
    } cases[] = {
        {"a record planted by another user",
         [](const Scene& s) {
             MakeUndo(s);
             PlantRecord(s, s.undo + ".record-x");
             PointCurrent(s, ".record-x");
             for (const char* name :
                  {"", ".record-x", ".record-x/journal", ".record-x/copy-0", "current"})
                 GiveAway(s.undo + name);
         },
         "undo/ は他のユーザーのものです", false},
        {"a journal of another user in a record of ours",
         [](const Scene& s) {
             MakeUndo(s);
             PlantRecord(s, s.undo + ".record-x");
             PointCurrent(s, ".record-x");
             GiveAway(s.undo + ".record-x/journal");
         },
         "undo/.record-x/journal は他のユーザーのものです", true},
        {"undo is a link to the victim",
         [](const Scene& s) {
             ASSERT_EQ(::symlink(s.victim.c_str(), (s.state + "/undo").c_str()), 0);
             GiveAway(s.state + "/undo");
         },
         "undo/ はシンボリックリンクです", false},
        {"a record folder of another user's undo folder links to the victim",
         [](const Scene& s) {
             MakeUndo(s);
             ASSERT_EQ(::symlink(s.victim.c_str(), (s.undo + ".record-x").c_str()), 0);
             GiveAway(s.undo + ".record-x");
             GiveAway(s.undo);
         },
         "undo/ は他のユーザーのものです", false},
        {"a stale record folder links to the victim",
         [](const Scene& s) {
             MakeUndo(s);
             ASSERT_EQ(::symlink(s.victim.c_str(), (s.undo + ".record-x").c_str()), 0);
         },
         kNothing, true},
        {"current names a link to the victim",
         [](const Scene& s) {
             MakeUndo(s);
             ASSERT_EQ(::symlink(s.victim.c_str(), (s.undo + ".record-y").c_str()), 0);
             PointCurrent(s, ".record-y");
         },
         "undo/.record-y はシンボリックリンクです", true},
        {"current names a folder outside",
         [](const Scene& s) {
             MakeUndo(s);
             PlantRecord(s, s.victim + "/.record-z");
             PointCurrent(s, s.victim + "/.record-z");
         },
         "undo/current は記録のフォルダを指していません", true},
        {"a record folder writable by the group",
         [](const Scene& s) {
             MakeUndo(s);
             PlantRecord(s, s.undo + ".record-x", 0770);
             PointCurrent(s, ".record-x");
         },
         "undo/.record-x は他のユーザーも書き込めます", true},
        {"an undo folder writable by others",
         [](const Scene& s) {
             MakeUndo(s, 0777);
             PlantRecord(s, s.undo + ".record-x");
             PointCurrent(s, ".record-x");
         },
         "undo/ は他のユーザーも書き込めます", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene = Fresh("case" + std::to_string(n++));
        c.plant(scene);
        const std::string victim = test::Snapshot(scene.victim);
        const std::string planted = test::Snapshot(scene.state);
        const std::string message =
            c.refused == kNothing ? kNothing : "元に戻す記録 " + scene.state + "/" + c.refused;

        test::Output undo = Cli(scene, {"--undo"});
        EXPECT_EQ(undo.status, c.refused == kNothing ? 2 : 1);
        EXPECT_EQ(undo.err, "quillswap-cli: " + message + "\n");
        EXPECT_EQ(undo.out, "");

        const test::Output run = Cli(scene, {"--folder", scene.data, "--mask", "*.txt"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(
            run.out,
            c.recorded
                ? "1個のファイルを置換しました（うち変更あり 1 個）" + Place(scene.data) + "\n"
                : "1個のファイルを置換しました（うち変更あり 1 個）（元に戻せません: " + message +
                      "）" + Place(scene.data) + "\n");
        EXPECT_EQ(ReadBytes(scene.data + "/a.txt"), "new a");
        if (!c.recorded) {
            EXPECT_EQ(test::Snapshot(scene.state), planted) << "nothing written or removed there";
        }

        // Once the run's own record has replaced the planted one, it undoes
        // the run; the planted one stays refused.
        undo = Cli(scene, {"--undo"});
        EXPECT_EQ(undo.status, c.recorded ? 0 : 1) << undo.err;
        EXPECT_EQ(ReadBytes(scene.data + "/a.txt"), c.recorded ? "old a" : "new a");

        EXPECT_EQ(test::Snapshot(scene.victim), victim) << "the victim folder was touched";
    }
}

} // namespace
} // namespace quillswap
