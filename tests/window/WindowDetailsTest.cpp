// The window's 詳細 area: folded away at first, its bounds and hidden-file
// box reach the run, and all of it comes back at the next start.
#include "window/Unit1.h"

#include "TestSupport.h"
#include "platform/ErrorText.h"
#include "window/RecordingDialogs.h"
#include "window/WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Drives real windows over one temporary state folder, so what one window leaves behind is what
// the next one opens with. The first test passes values through successive windows and compares
// both the widgets and the run that ControlsRun() builds from them. The second clicks the run
// button on files in the work folder, then checks the recorded dialogs and the bytes on disk.
class WindowDetailsTest : public test::WindowFixture {};

TEST_F(WindowDetailsTest, FoldedAtFirstAndKeptAsLeft) {
    {
        auto form = OpenWindow();
        form->show();
        EXPECT_FALSE(form->DetailsPanel->isVisible());
        // Untouched fields must yield a default FileFilter, so a fresh window narrows nothing.
        EXPECT_EQ(form->ControlsRun().options.filter, FileFilter{});
        QTest::mouseClick(form->DetailsButton, Qt::LeftButton);
        EXPECT_TRUE(form->DetailsPanel->isVisible());
        form->MinSizeEdit->setText("1K");
        form->OlderEdit->setText("2024-05-01T12:00");
        form->HiddenCheckBox->setChecked(true);
        form->BackupDirEdit->setText("/b/ak");
        EXPECT_EQ(form->ControlsRun().options.backupFolder, "/b/ak");
        const FileFilter filter = form->ControlsRun().options.filter;
        // The K suffix counts in 1024s: "1K" becomes 1024 bytes.
        EXPECT_EQ(filter.minSize, 1024u);
        EXPECT_EQ(filter.older, ParseDate("2024-05-01T12:00"));
        // Bounds whose fields stay empty remain unset rather than becoming zero.
        EXPECT_FALSE(filter.maxSize || filter.newer);
        EXPECT_TRUE(filter.hidden);
        EXPECT_TRUE(form->close());
    }
    {
        auto form = OpenWindow();
        form->show();
        EXPECT_TRUE(form->DetailsPanel->isVisible());
        EXPECT_EQ(form->MinSizeEdit->text(), "1K");
        EXPECT_EQ(form->OlderEdit->text(), "2024-05-01T12:00");
        EXPECT_TRUE(form->HiddenCheckBox->isChecked());
        EXPECT_EQ(form->BackupDirEdit->text(), "/b/ak");
        // Folded with a bound set, it opens again: nothing narrows a run unseen.
        QTest::mouseClick(form->DetailsButton, Qt::LeftButton);
        EXPECT_FALSE(form->DetailsPanel->isVisible());
        EXPECT_TRUE(form->close());
    }
    auto form = OpenWindow();
    form->show();
    EXPECT_TRUE(form->DetailsPanel->isVisible());
    // Every detail is emptied before folding, since a value left here would unfold the area at the
    // next start.
    form->MinSizeEdit->clear();
    form->OlderEdit->clear();
    form->HiddenCheckBox->setChecked(false);
    form->BackupDirEdit->clear();
    QTest::mouseClick(form->DetailsButton, Qt::LeftButton);
    EXPECT_TRUE(form->close());
    // This window is never shown, so isVisible() would be false either way; the button's checked
    // state tells whether the area is folded.
    EXPECT_FALSE(OpenWindow()->DetailsButton->isChecked());
    EXPECT_TRUE(dialogs_.events.empty());
}

TEST_F(WindowDetailsTest, RunTakesTheFilesWithinTheBounds) {
    WriteBytes(work_ / "small.txt", "old");
    // 3 + 2000 = 2003 bytes, above the 1024 of "1K", while small.txt has only 3. The hidden file
    // matches this size, so only the hidden box decides whether it is taken.
    WriteBytes(work_ / "big.txt", "old" + std::string(2000, ' '));
    WriteBytes(work_ / ".hidden.txt", "old" + std::string(2000, ' '));
    auto form = OpenWindow();
    form->show();
    form->Memo1->setPlainText("old");
    form->Memo2->setPlainText("new");
    form->Edit1->setText(QString::fromStdString(work_.path()));
    form->Edit2->setText("*.txt");
    form->CheckBox1->setChecked(false);

    // A size that cannot be read stops the run with an error box before any file is written.
    form->MinSizeEdit->setText("2x");
    form->Button2->click();
    EXPECT_EQ(dialogs_.events,
              std::vector<std::string>{
                  "error Quillswap: " +
                  ErrorBoxText("サイズ 2x が正しくありません（バイト数か、K・M・G を付けた数: "
                               "500K, 2M）")});
    EXPECT_EQ(ReadBytes(work_ / "big.txt").substr(0, 3), "old");

    // The recorder accumulates events, so the first run's error must go before the exact
    // comparison below.
    dialogs_.events.clear();
    form->MinSizeEdit->setText("1K");
    form->HiddenCheckBox->setChecked(true);
    form->Button2->click();
    // The count covers big.txt and .hidden.txt; small.txt is left out altogether, not counted as
    // unchanged.
    EXPECT_EQ(dialogs_.events, std::vector<std::string>{"summary Quillswap: 2個のファイルを置換し"
                                                        "ました（うち変更あり 2 個）"});
    // Its text matches the rule, so only the size bound keeps it as it was.
    EXPECT_EQ(ReadBytes(work_ / "small.txt"), "old");
    EXPECT_EQ(ReadBytes(work_ / "big.txt").substr(0, 3), "new");
    EXPECT_EQ(ReadBytes(work_ / ".hidden.txt").substr(0, 3), "new");
}

} // namespace
} // namespace quillswap
