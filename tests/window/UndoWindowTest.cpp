// The window's undo button, on Qt's offscreen platform, with its boxes
// replaced by a recorder.
#include "window/Unit1.h"

#include "TestSupport.h"
#include "platform/ErrorText.h"
#include "undo/RunLock.h"
#include "undo/Undo.h"
#include "window/RecordingDialogs.h"
#include "window/UndoPrompt.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <regex>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Gives each test a state folder and a work folder of its own, set up so that a click on 実行 needs
// no control filled in. The saved rule turns "old" into "new", so a first run rewrites a.txt to
// "new a" and b.txt to "new b". Windows are locals of the test bodies, so the recorder they point
// to outlives them.
class UndoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir((state.path() + "/log").c_str(), 0755);
        // log1.txt is rule 1's pattern and log2.txt its replacement. The log folder has to exist
        // before they are written.
        WriteBytes(state / "log/log1.txt", "old");
        WriteBytes(state / "log/log2.txt", "new");
        // The folder and the backup box come from here, so a run also leaves .bku files beside the
        // texts.
        WriteBytes(state / "IniFile.ini",
                   "[INI]\nEdit1=" + work.path() + "\nEdti2=*.txt\nCheckBox1=1\n");
        WriteBytes(work / "a.txt", "old a");
        WriteBytes(work / "b.txt", "old b");
    }
    // Each call builds a new window from what is on disk, so a second call stands for a restart of
    // the program.
    std::unique_ptr<TForm1> OpenWindow() {
        return std::make_unique<TForm1>(state.path() + "/", &dialogs);
    }
    // Built from the same path, slash included, that OpenWindow passes, so the tests look into the
    // folder the window itself records in.
    std::string UndoFolder() const { return UndoFolderOf(state.path() + "/"); }
    // The recorder's entry for an error box: kind, title, then the message in the form
    // ErrorBoxText gives it.
    static std::string Error(const std::string& message) {
        return "error Quillswap: " + ErrorBoxText(message);
    }

    test::TempDir state;
    // Kept apart from the state folder, whose own rule files also end in .txt.
    test::TempDir work;
    // Logs the boxes in the order they appear; a test sets confirmAnswers before the click that
    // asks.
    test::RecordingDialogs dialogs;
};

TEST_F(UndoWindowTest, ButtonBesideThePreviewButtonAfterItInTheTabOrder) {
    auto form = OpenWindow();
    QPushButton* button = form->findChild<QPushButton*>(QStringLiteral("Button4"));
    ASSERT_EQ(button, form->Button4);
    EXPECT_EQ(button->parentWidget(), form->Panel1);
    // The button row is at 170: 128 as designed, plus 16 and 26 for the two rows added above it.
    EXPECT_EQ(button->geometry(), QRect(205, 128 + 16 + 26, 96, 25));
    EXPECT_EQ(button->text(), "元に戻す(&U)");
    // The focus chain also holds widgets that Tab passes over, so these are skipped before
    // comparing.
    QWidget* next = form->Button3->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, button);
}

TEST_F(UndoWindowTest, EnabledWithARecordAsksThenUndoesAndReports) {
    {
        // This window is gone at the end of the block, so the one opened later can know of the run
        // only from the record on disk.
        auto form = OpenWindow();
        EXPECT_FALSE(form->Button4->isEnabled()) << "no run to undo yet";
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        EXPECT_EQ(dialogs.events,
                  std::vector<std::string>{
                      "summary Quillswap: 2個のファイルを置換しました（うち変更あり 2 個）"});
        EXPECT_TRUE(form->Button4->isEnabled());
    }
    ASSERT_EQ(ReadBytes(work / "a.txt"), "new a");
    // Changed after the run, so undoing must leave this file alone and say so.
    WriteBytes(work / "b.txt", "edited");

    // Also after a restart.
    auto form = OpenWindow();
    ASSERT_TRUE(form->Button4->isEnabled());
    // The question names the run's time and its folder, which the window
    // may no longer show.
    form->Edit1->setText("/elsewhere");
    // The time is matched by its shape only, as it depends on when the test runs. The count is 2
    // because the record still lists the edited b.txt.
    const std::regex question("confirm Quillswap: [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2} "
                              "のフォルダ " +
                              work.path() + " での実行で置換した 2 個のファイルを元に戻しますか？");

    // No: nothing changes.
    dialogs.events.clear();
    dialogs.confirmAnswers = {false};
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    ASSERT_EQ(dialogs.events.size(), 1u);
    EXPECT_TRUE(std::regex_match(dialogs.events[0], question)) << dialogs.events[0];
    EXPECT_EQ(ReadBytes(work / "a.txt"), "new a");
    EXPECT_TRUE(form->Button4->isEnabled());

    dialogs.events.clear();
    dialogs.confirmAnswers = {true};
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    // The question, the count of files restored, then the warning about those left alone.
    ASSERT_EQ(dialogs.events.size(), 3u);
    EXPECT_TRUE(std::regex_match(dialogs.events[0], question)) << dialogs.events[0];
    EXPECT_EQ(dialogs.events[1], "summary Quillswap: 1個のファイルを元に戻しました");
    EXPECT_EQ(dialogs.events[2], "warning Quillswap: 次のファイルは元に戻しませんでした:\n" +
                                     work / "b.txt" + ": 実行の後で変更されています");
    EXPECT_EQ(ReadBytes(work / "a.txt"), "old a");
    // The undo also removes the backup that the run made.
    EXPECT_FALSE(test::Exists(work / "a.bku"));
    EXPECT_EQ(ReadBytes(work / "b.txt"), "edited");
    // The record goes even though b.txt was not restored, so a second click cannot retry it.
    EXPECT_FALSE(form->Button4->isEnabled()) << "the record is gone";
}

// Each 元に戻す undoes the newest run left, and its question names that run.
TEST_F(UndoWindowTest, EachUndoNamesAndUndoesTheRunBeforeTheLastUndone) {
    auto form = OpenWindow();
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    WriteBytes(work / "c.txt", "old c");
    // Narrows the second run to one file, so the two runs differ in their counts: 2 files, then 1.
    form->Edit2->setText("c.txt");
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    ASSERT_EQ(ReadBytes(work / "c.txt"), "new c");
    // Newest run first: step one restores only c.txt and leaves a.txt at "new a"; step two
    // restores a.txt and b.txt.
    const struct {
        const char* files;
        std::string a, c;
        bool more; // a run left to undo
    } steps[] = {{"1", "new a", "old c", true}, {"2", "old a", "old c", false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.files);
        dialogs.events.clear();
        dialogs.confirmAnswers = {true};
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        ASSERT_EQ(dialogs.events.size(), 2u);
        EXPECT_NE(dialogs.events[0].find(std::string(" での実行で置換した ") + step.files +
                                         " 個のファイルを元に戻しますか？"),
                  std::string::npos)
            << dialogs.events[0];
        EXPECT_EQ(dialogs.events[1],
                  "summary Quillswap: " + std::string(step.files) + "個のファイルを元に戻しました");
        EXPECT_EQ(ReadBytes(work / "a.txt"), step.a);
        EXPECT_EQ(ReadBytes(work / "c.txt"), step.c);
        EXPECT_EQ(form->Button4->isEnabled(), step.more);
    }
}

// Another run (a quillswap-cli beside the window) replaces the record while
// the question is open: the answer undoes nothing, neither record.
TEST_F(UndoWindowTest, ARecordReplacedWhileTheQuestionIsOpenIsNotUndone) {
    auto form = OpenWindow();
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    ASSERT_EQ(ReadBytes(work / "a.txt"), "new a");
    WriteBytes(work / "c.md", "old c");
    // Runs while the question is up, after the window has read the record and before it gets the
    // answer.
    dialogs.onBox = [&] {
        dialogs.onBox = nullptr;
        RunOptions options{work.path(), "*.md", false, true};
        // The same undo folder as the window's, so this run's record becomes the newest there.
        options.undoFolder = UndoFolder();
        test::RecordingReporter reporter;
        RunBatch(options, test::Rules({{"old", "new"}}), reporter);
    };
    dialogs.events.clear();
    dialogs.confirmAnswers = {true};
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    ASSERT_EQ(dialogs.events.size(), 2u);
    // The question was worded from the first run's record, with its 2 files.
    EXPECT_NE(dialogs.events[0].find("2 個のファイルを元に戻しますか"), std::string::npos);
    EXPECT_EQ(dialogs.events[1],
              Error("元に戻す記録が別の実行で置き換えられました。何も元に戻していません"));
    EXPECT_EQ(ReadBytes(work / "a.txt"), "new a");
    EXPECT_EQ(ReadBytes(work / "c.md"), "new c");
    ASSERT_TRUE(FindUndoRecord(UndoFolder()));
    EXPECT_EQ(FindUndoRecord(UndoFolder())->files, 1u) << "the other run's record stays";
    EXPECT_TRUE(form->Button4->isEnabled());
}

// While a quillswap-cli holds the record, the window's run and undo are
// refused with a box, and do nothing.
TEST_F(UndoWindowTest, ARunOrUndoWhileAnotherHoldsTheRecordIsRefused) {
    auto form = OpenWindow();
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    // Gives a refused run something it would have rewritten, and makes a.txt differ from what the
    // first run wrote.
    WriteBytes(work / "a.txt", "old a again");
    // Taken before the lock and compared while it is held, so the lock must not show in the
    // snapshot either.
    const std::string before = test::Snapshot(work.path()) + test::Snapshot(state.path());
    std::optional<RunLock> lock = RunLock::Take(UndoFolder(), false, RunLock::Busy::Refuse);
    ASSERT_TRUE(lock);
    const std::string busy =
        Error("別の実行が " + UndoFolder() + " を使っています。終わってからやり直してください");

    dialogs.events.clear();
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_EQ(dialogs.events, std::vector<std::string>{busy});
    dialogs.events.clear();
    dialogs.confirmAnswers = {true};
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    // Undo asks first and meets the lock only after the yes, hence two boxes where the run shows
    // one.
    ASSERT_EQ(dialogs.events.size(), 2u);
    EXPECT_EQ(dialogs.events[1], busy);
    EXPECT_EQ(test::Snapshot(work.path()) + test::Snapshot(state.path()), before);

    lock.reset();
    dialogs.events.clear();
    dialogs.confirmAnswers = {true};
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    // Only b.txt counts: a.txt was changed after the run and is not restored.
    EXPECT_EQ(dialogs.events.at(1), "summary Quillswap: 1個のファイルを元に戻しました");
    EXPECT_EQ(ReadBytes(work / "b.txt"), "old b");
}

// A record that someone else could have changed keeps the button enabled, so
// that its click says why nothing is undone.
TEST_F(UndoWindowTest, AnUntrustedRecordIsShownAndNotUndone) {
    {
        auto form = OpenWindow();
        QTest::mouseClick(form->Button2, Qt::LeftButton);
    }
    ::chmod(UndoFolder().c_str(), 0777);
    // Taken after the mode change, so only what the window does could make a difference.
    const std::string before = test::Snapshot(work.path()) + test::Snapshot(state.path());
    auto form = OpenWindow();
    ASSERT_TRUE(form->Button4->isEnabled());
    dialogs.events.clear();
    // No answer is prepared, because the error comes in place of the question.
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_EQ(dialogs.events, std::vector<std::string>{Error("元に戻す記録 " + UndoFolder() +
                                                             " は他のユーザーも書き込めます")});
    EXPECT_EQ(test::Snapshot(work.path()) + test::Snapshot(state.path()), before);
}

// The question names the run's time and folder; a run in several folders,
// the first three and how many more.
TEST(UndoQuestionTest, NamesTheTimeAndTheFolders) {
    const std::time_t time = 1'700'000'000;
    // Formatted in local time, so the test holds in whatever time zone it runs.
    const std::string shownTime = QDateTime::fromSecsSinceEpoch(time)
                                      .toString(QStringLiteral("yyyy/MM/dd HH:mm"))
                                      .toStdString();
    const struct {
        const char* name;
        // Folders end in a slash, which the question drops except for the root. Of five folders
        // three are named and 5 - 3 = 2 are counted. A line break is shown as a backslash and n,
        // and %1 in a name must survive the filling in of the text.
        std::vector<std::string> folders;
        std::string where;
    } cases[] = {
        {"one folder", {"/home/u/texts/"}, "のフォルダ /home/u/texts での"},
        {"the root", {"/"}, "のフォルダ / での"},
        {"three folders", {"/a/", "/a/b/", "/c/"}, "のフォルダ /a、/a/b、/c での"},
        {"five folders",
         {"/a/", "/b/", "/c/", "/d/", "/e/"},
         "のフォルダ /a、/b、/c ほか 2 個 での"},
        {"a folder with a line break in its name", {"/a\nb/"}, "のフォルダ /a\\nb での"},
        {"a folder named like a placeholder", {"/%1/"}, "のフォルダ /%1 での"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 7 is the file count the question shows; "record" appears nowhere in the expected
        // text.
        const UndoRecordInfo record{7, time, "record", c.folders};
        EXPECT_EQ(UndoQuestion(record).toStdString(),
                  shownTime + " " + c.where + "実行で置換した 7 個のファイルを元に戻しますか？");
    }
}

} // namespace
} // namespace quillswap
