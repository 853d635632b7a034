// The window's undo button, on Qt's offscreen platform, with its boxes
// replaced by a recorder.
#include "Unit1.h"

#include "TestSupport.h"
#include "platform/RecordingDialogs.h"

#include <QPushButton>
#include <QTest>
#include <regex>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// The state folder holds what the window starts from and the work folder the files it changes.
// They are kept apart, so log1.txt and log2.txt, which also match *.txt, are not among the two
// files the run counts.
class UndoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir((state.path() + "/log").c_str(), 0755);
        // The run searches for the text in log1.txt and puts in that of log2.txt, which turns "old
        // a" into "new a".
        WriteBytes(state / "log/log1.txt", "old");
        WriteBytes(state / "log/log2.txt", "new");
        WriteBytes(state / "IniFile.ini",
                   "[INI]\nEdit1=" + work.path() + "\nEdti2=*.txt\nCheckBox1=1\n");
        WriteBytes(work / "a.txt", "old a");
        WriteBytes(work / "b.txt", "old b");
    }
    // Each call builds a new window on the same state folder and recorder, so a second call stands
    // for a restart. The window gets a plain pointer to the recorder, which has to outlive it.
    std::unique_ptr<TForm1> OpenWindow() {
        return std::make_unique<TForm1>(state.path() + "/", &dialogs);
    }

    test::TempDir state;
    test::TempDir work;
    test::RecordingDialogs dialogs;
};

TEST_F(UndoWindowTest, ButtonBesideThePreviewButtonAfterItInTheTabOrder) {
    auto form = OpenWindow();
    QPushButton* button = form->findChild<QPushButton*>(QStringLiteral("Button4"));
    ASSERT_EQ(button, form->Button4);
    EXPECT_EQ(button->parentWidget(), form->Panel1);
    EXPECT_EQ(button->geometry(), QRect(184, 128, 75, 25));
    EXPECT_EQ(button->text(), "元に戻す");
    // The focus chain also holds widgets that Tab passes over, so the walk skips these to find
    // where Tab really lands.
    QWidget* next = form->Button3->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, button);
}

TEST_F(UndoWindowTest, EnabledWithARecordAsksThenUndoesAndReports) {
    {
        auto form = OpenWindow();
        EXPECT_FALSE(form->Button4->isEnabled()) << "no run to undo yet";
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        EXPECT_EQ(dialogs.events,
                  std::vector<std::string>{"summary Quillswap: 2個のファイルを置換しました"});
        EXPECT_TRUE(form->Button4->isEnabled());
    }
    ASSERT_EQ(ReadBytes(work / "a.txt"), "new a");
    // The file no longer holds what the run wrote, so the undo has to leave it alone.
    WriteBytes(work / "b.txt", "edited");

    // Also after a restart.
    auto form = OpenWindow();
    ASSERT_TRUE(form->Button4->isEnabled());
    // The time of the run varies, so a pattern checks it. The count is that of the run, 2,
    // although only a.txt can still be restored.
    const std::regex question("confirm Quillswap: [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2} "
                              "の実行で置換した 2 個のファイルを元に戻しますか？");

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
    ASSERT_EQ(dialogs.events.size(), 3u);
    EXPECT_TRUE(std::regex_match(dialogs.events[0], question)) << dialogs.events[0];
    EXPECT_EQ(dialogs.events[1], "summary Quillswap: 1個のファイルを元に戻しました");
    EXPECT_EQ(dialogs.events[2], "warning Quillswap: 次のファイルは元に戻しませんでした:\n" +
                                     work / "b.txt" + ": 実行の後で変更されています");
    EXPECT_EQ(ReadBytes(work / "a.txt"), "old a");
    EXPECT_FALSE(test::Exists(work / "a.bku"));
    EXPECT_EQ(ReadBytes(work / "b.txt"), "edited");
    // The record goes even though b.txt was not restored, so a second undo is not offered for it.
    EXPECT_FALSE(form->Button4->isEnabled()) << "the record is gone";
}

} // namespace
} // namespace quillswap
