// プレビュー in the main window, offscreen, on a small folder: the dialog it
// opens, its 実行 and 閉じる, its failures and its progress.
#include "DiffView.h"
#include "PreviewDialog.h"
#include "RunawayWindow.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "platform/ErrorText.h"
#include "platform/RecordingDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// "今日は晴れ、明日も晴れでしょう。" in Shift_JIS, long enough to be told apart.
const std::string kShiftJis = "\x8d\xa1\x93\xfa\x82\xcd\x90\xb0\x82\xea\x81\x41\x96\xbe\x93\xfa"
                              "\x82\xe0\x90\xb0\x82\xea\x82\xc5\x82\xb5\x82\xe5\x82\xa4\x81\x42\n";

class PreviewWindowTest : public ::testing::Test {
protected:
    // a.txt and sub/c.txt change, b.txt does not, the Shift_JIS file changes
    // in its own encoding, and d.txt is binary.
    static void MakeFolder(const std::string& folder) {
        WriteBytes(folder + "/a.txt", "Colour\nsame\ncolour colour\n");
        WriteBytes(folder + "/b.txt", "nothing here\n");
        WriteBytes(folder + "/d.txt", std::string("\x00\x01\x02 colour", 10));
        WriteBytes(folder + "/sjis.txt", kShiftJis);
        ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
        WriteBytes(folder + "/sub/c.txt", "colour");
        WriteBytes(folder + "/e.md", "colour");
    }

    std::unique_ptr<TForm1> OpenWindow(const std::string& folder) {
        auto form = std::make_unique<TForm1>(state_.path() + "/", &dialogs_);
        // The progress dialog never shows, so nothing runs the event loop
        // before the preview dialog's own.
        form->SetRunClock([] { return std::chrono::steady_clock::time_point{}; });
        form->show();
        form->Edit1->setText(QString::fromStdString(folder));
        form->Edit2->setText("*.txt");
        form->CheckBox2->setChecked(false);
        form->CheckBox3->setChecked(true);
        form->Memo1->setPlainText("colou?r");
        form->Memo2->setPlainText("色");
        form->Memo3->setPlainText("晴れ");
        form->Memo4->setPlainText("雨");
        return form;
    }

    // Clicks プレビュー and runs `inDialog` in the preview dialog once it
    // shows; the dialog is closed after it unless it closed it. Answers
    // whether the dialog showed.
    static bool Preview(TForm1& form, const std::function<void(PreviewDialog&)>& inDialog) {
        bool shown = false;
        QMetaObject::invokeMethod(
            &form,
            [&] {
                auto* dialog = dynamic_cast<PreviewDialog*>(
                    form.findChild<QDialog*>(QStringLiteral("PreviewDialog")));
                if (!dialog)
                    return;
                shown = true;
                EXPECT_TRUE(dialog->isVisible());
                EXPECT_TRUE(dialog->isModal());
                inDialog(*dialog);
                if (dialog->isVisible())
                    dialog->reject();
            },
            Qt::QueuedConnection);
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        // Takes the check out of the queue when no dialog ran it.
        QCoreApplication::processEvents();
        return shown;
    }

    TempDir state_;
    TempDir work_;
    test::RecordingDialogs dialogs_;
};

TEST_F(PreviewWindowTest, TheButtonStandsBesideRun) {
    auto form = OpenWindow(work_.path());
    auto* button = form->findChild<QPushButton*>(QStringLiteral("Button3"));
    ASSERT_EQ(button, form->Button3);
    EXPECT_EQ(button->text(), "プレビュー(&P)");
    EXPECT_EQ(button->parentWidget(), form->Panel1);
    EXPECT_EQ(button->geometry(), QRect(104, 128, 96, 25));
}

// The dialog lists what would change, with names below the folder and
// counts; the selected file's diff shows in its decoded text; 閉じる leaves
// every file as it was, dates included, and shows no box.
TEST_F(PreviewWindowTest, ShowsWhatWouldChangeAndCloseWritesNothing) {
    MakeFolder(work_.path());
    const auto before = test::Snapshot(work_.path());
    auto form = OpenWindow(work_.path());

    const bool shown = Preview(*form, [&](PreviewDialog& dialog) {
        QTreeWidget* files = dialog.FileList();
        std::vector<std::string> rows;
        for (int i = 0; i < files->topLevelItemCount(); ++i)
            rows.push_back(files->topLevelItem(i)->text(0).toStdString() + " " +
                           files->topLevelItem(i)->text(1).toStdString());
        EXPECT_EQ(rows, (std::vector<std::string>{"a.txt 3", "sjis.txt 2", "sub/c.txt 1",
                                                  "処理しないファイル（1 個） "}));
        ASSERT_EQ(files->topLevelItem(3)->childCount(), 1);
        EXPECT_EQ(files->topLevelItem(3)->child(0)->text(0).toStdString(),
                  "d.txt: バイナリファイル");
        EXPECT_EQ(dialog.CountsLine()->text().toStdString(),
                  "変わるファイル 3 個、変わらずに書き直すファイル 1 個、処理しないファイル 1 個"
                  "（バイナリファイル 1 個）");

        using Kind = DiffView::Line::Kind;
        std::vector<Kind> kinds;
        for (const DiffView::Line& line : dialog.Diff()->Lines())
            kinds.push_back(line.kind);
        EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Hunk, Kind::Removed, Kind::Added, Kind::Context,
                                            Kind::Removed, Kind::Added}));
        EXPECT_EQ(dialog.Diff()->font(), form->Memo1->font());

        files->setCurrentItem(files->topLevelItem(1));
        EXPECT_EQ(dialog.Diff()->toPlainText().toStdString(),
                  "@@ -1 +1 @@\n今日は晴れ、明日も晴れでしょう。\n今日は雨、明日も雨でしょう。");
        dialog.CloseButton()->click();
    });

    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialogs_.events.empty());
    EXPECT_EQ(test::Snapshot(work_.path()), before);
}

// 実行 in the dialog does what the main 実行 does on the same folder: the
// same boxes and the same files, backups included.
TEST_F(PreviewWindowTest, RunInTheDialogIsTheMainRun) {
    TempDir other;
    MakeFolder(work_.path());
    MakeFolder(other.path());

    auto form = OpenWindow(other.path());
    form->Button2->click();
    const std::vector<std::string> runEvents = dialogs_.events;
    ASSERT_FALSE(runEvents.empty());
    EXPECT_EQ(runEvents.front(),
              "summary Quillswap: 4個のファイルを置換しました（うち変更あり 3 個）");
    dialogs_.events.clear();

    form->Edit1->setText(QString::fromStdString(work_.path()));
    EXPECT_TRUE(Preview(*form, [](PreviewDialog& dialog) { dialog.RunButton()->click(); }));
    EXPECT_EQ(form->findChild<QDialog*>(QStringLiteral("PreviewDialog")), nullptr);

    std::string warning = runEvents.back();
    for (std::size_t at; (at = warning.find(other.path())) != std::string::npos;)
        warning.replace(at, other.path().size(), work_.path());
    EXPECT_EQ(dialogs_.events, (std::vector<std::string>{runEvents.front(), warning}));
    auto contents = [](const std::string& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[entry.path().string().substr(folder.size())] =
                    ReadBytes(entry.path().string());
        return files;
    };
    EXPECT_EQ(contents(work_.path()), contents(other.path()));
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), "色\nsame\n色 色\n");
    EXPECT_EQ(ReadBytes(work_ / "a.bku"), "Colour\nsame\ncolour colour\n");
}

// Files the run would stop at are listed, each with the run's message, and
// the preview goes on past them; the run stops at the first.
TEST_F(PreviewWindowTest, FilesTheRunWouldStopAtAreListed) {
    MakeFolder(work_.path());
    WriteBytes(work_ / "b.txt", "colour\n");
    ::chmod((work_ / "b.txt").c_str(), 0444);
    WriteBytes(work_ / "sjis2.txt", kShiftJis);
    const auto before = test::Snapshot(work_.path());
    auto form = OpenWindow(work_.path());
    form->CheckBox1->setChecked(false);
    form->Memo5->setPlainText("明日");
    form->Memo6->setPlainText("😺");

    std::vector<std::string> failures;
    const bool shown = Preview(*form, [&](PreviewDialog& dialog) {
        QTreeWidget* files = dialog.FileList();
        QTreeWidgetItem* section = files->topLevelItem(files->topLevelItemCount() - 2);
        EXPECT_EQ(section->text(0).toStdString(), "失敗するファイル（3 個）");
        for (int i = 0; i < section->childCount(); ++i)
            failures.push_back(section->child(i)->text(0).toStdString());
        EXPECT_NE(dialog.CountsLine()->text().toStdString().find("、失敗するファイル 3 個"),
                  std::string::npos);
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialogs_.events.empty());
    EXPECT_EQ(test::Snapshot(work_.path()), before);
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0], "b.txt: ファイル " + (work_ / "b.txt") +
                               " は書き込み禁止のため、バックアップなしでは置換しません");
    EXPECT_EQ(failures[1].rfind("sjis.txt: ファイル " + (work_ / "sjis.txt"), 0), 0u);
    EXPECT_EQ(failures[2].rfind("sjis2.txt: ファイル " + (work_ / "sjis2.txt"), 0), 0u);

    form->Button2->click();
    ASSERT_EQ(dialogs_.events.size(), 2u);
    EXPECT_EQ(dialogs_.events[0],
              "summary Quillswap: 1個のファイルを置換しました（うち変更あり 1 個）");
    EXPECT_EQ(dialogs_.events[1], "error Quillswap: " + ErrorBoxText(failures[0].substr(7)));
}

// A preview that cannot start shows the box a run shows for the same
// failure, and no dialog.
TEST_F(PreviewWindowTest, FailuresShowAsTheRunsDo) {
    struct Case {
        const char* name;
        std::string folder;
        QString rule5;
    };
    const Case cases[] = {
        {"a rule that does not compile", work_.path(), "(unclosed"},
        {"a missing folder", work_ / "gone", ""},
    };
    MakeFolder(work_.path());
    const auto before = test::Snapshot(work_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = OpenWindow(c.folder);
        form->Memo5->setPlainText(c.rule5);
        dialogs_.events.clear();
        form->Button2->click();
        ASSERT_FALSE(dialogs_.events.empty());
        const std::string runError = dialogs_.events.back();
        EXPECT_EQ(runError.rfind("error Quillswap: ", 0), 0u) << runError;

        dialogs_.events.clear();
        EXPECT_FALSE(Preview(*form, [](PreviewDialog&) {}));
        EXPECT_EQ(dialogs_.events, std::vector<std::string>{runError});
        EXPECT_EQ(test::Snapshot(work_.path()), before);
    }
}

// The preview shows the run's progress dialog; cancelling it opens no
// preview dialog and writes nothing.
TEST_F(PreviewWindowTest, CancellingTheProgressOpensNoDialog) {
    MakeFolder(work_.path());
    const auto before = test::Snapshot(work_.path());
    auto form = OpenWindow(work_.path());
    std::size_t readings = 0;
    form->SetRunClock([&] {
        return std::chrono::steady_clock::time_point{} +
               std::chrono::milliseconds(600 * readings++);
    });

    QString shownText;
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
            auto* progress = form->findChild<QProgressDialog*>();
            ASSERT_NE(progress, nullptr);
            EXPECT_TRUE(progress->isModal());
            shownText = progress->labelText();
            progress->cancel();
        },
        Qt::QueuedConnection);
    EXPECT_FALSE(Preview(*form, [](PreviewDialog&) {}));

    EXPECT_TRUE(shownText.startsWith("0 / 5 個のファイル\n")) << shownText.toStdString();
    EXPECT_EQ(form->findChild<QProgressDialog*>(), nullptr);
    EXPECT_TRUE(dialogs_.events.empty());
    EXPECT_EQ(test::Snapshot(work_.path()), before);
}

// A preview held up in one file's match shows its progress dialog all the
// same; cancelling it stops the match and opens no preview dialog.
TEST_F(PreviewWindowTest, CancellingDuringALongMatchOpensNoDialog) {
    WriteBytes(work_ / "a.txt", test::RunawayText());
    WriteBytes(work_ / "b.txt", "b");
    const auto before = test::Snapshot(work_.path());
    auto form = OpenWindow(work_.path());
    std::size_t readings = 0;
    test::EnterRunawayRule(*form, readings);

    QString shownText;
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
            auto* progress = form->findChild<QProgressDialog*>();
            ASSERT_NE(progress, nullptr);
            shownText = progress->labelText();
            progress->cancel();
        },
        Qt::QueuedConnection);
    EXPECT_FALSE(Preview(*form, [](PreviewDialog&) {}));

    EXPECT_EQ(shownText, "0 / 2 個のファイル\na.txt");
    EXPECT_EQ(form->findChild<QProgressDialog*>(), nullptr);
    EXPECT_TRUE(dialogs_.events.empty());
    EXPECT_EQ(test::Snapshot(work_.path()), before);
}

} // namespace
} // namespace quillswap
