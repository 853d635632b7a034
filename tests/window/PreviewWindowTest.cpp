// プレビュー in the main window, offscreen, on a small folder: the dialog it
// opens, its 実行 and 閉じる, its failures and its progress.
#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"
#include "platform/ErrorText.h"
#include "state/State.h"
#include "undo/Undo.h"
#include "window/DiffView.h"
#include "window/PreviewDialog.h"
#include "window/RecordingDialogs.h"
#include "window/RunawayWindow.h"
#include "window/SmallFolderWindow.h"
#include "window/Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// "今日は晴れ、明日も晴れでしょう。" in Shift_JIS, long enough to be told apart.
const std::string kShiftJis = "\x8d\xa1\x93\xfa\x82\xcd\x90\xb0\x82\xea\x81\x41\x96\xbe\x93\xfa"
                              "\x82\xe0\x90\xb0\x82\xea\x82\xc5\x82\xb5\x82\xe5\x82\xa4\x81\x42\n";

class PreviewWindowTest : public test::SmallFolderWindowTest {
protected:
    // a.txt and sub/c.txt change, b.txt does not, the Shift_JIS file changes
    // in its own encoding, and d.txt is binary.
    static void MakeFolder(const std::string& folder) { test::MakeSmallFolder(folder, kShiftJis); }

    // Clicks プレビュー and runs `inDialog` in the preview dialog once it
    // shows; the dialog is closed after it unless it closed it. Answers
    // whether the dialog showed.
    static bool Preview(TForm1& form, const std::function<void(PreviewDialog&)>& inDialog) {
        return test::WhileShown<PreviewDialog>(
            form, QStringLiteral("PreviewDialog"),
            [&] { QTest::mouseClick(form.Button3, Qt::LeftButton); }, inDialog);
    }
};

TEST_F(PreviewWindowTest, TheButtonStandsBesideRun) {
    auto form = OpenWindow(work_.path());
    auto* button = form->findChild<QPushButton*>(QStringLiteral("Button3"));
    ASSERT_EQ(button, form->Button3);
    EXPECT_EQ(button->text(), "プレビュー(&P)");
    EXPECT_EQ(button->parentWidget(), form->Panel1);
    EXPECT_EQ(button->geometry(), QRect(104, 128 + 16 + 26, 96, 25));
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
                  "d.txt: バイナリファイル (NUL を含む)");
        EXPECT_EQ(dialog.CountsLine()->text().toStdString(),
                  "変わるファイル 3 個、変わらずに書き直すファイル 1 個、処理しないファイル 1 個"
                  "（バイナリファイル (NUL を含む) 1 個）\n選択したファイル 3 個");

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

// 実行 in the dialog rewrites the ticked files, and no other, through the
// run of a list of files: the summary counts them, and the undo record
// covers them alone. A file left unticked, and one that would be rewritten
// unchanged, keep their bytes and get no backup.
TEST_F(PreviewWindowTest, RunInTheDialogRewritesTheTickedFilesOnly) {
    const struct {
        const char* name;
        std::vector<int> untick; // rows of the list
        std::string summary;
        std::vector<std::string> rewritten, untouched;
        std::vector<std::string> folders; // of the undo record, below the work folder
    } cases[] = {
        {"all ticked",
         {},
         "3個のファイルを置換しました（うち変更あり 3 個）",
         {"a.txt", "sjis.txt", "sub/c.txt"},
         {"b.txt", "d.txt", "e.md"},
         {"", "sub/"}},
        {"one unticked",
         {1},
         "2個のファイルを置換しました（うち変更あり 2 個）",
         {"a.txt", "sub/c.txt"},
         {"sjis.txt", "b.txt", "d.txt", "e.md"},
         {"", "sub/"}},
        {"only the one below",
         {0, 1},
         "1個のファイルを置換しました（うち変更あり 1 個）",
         {"sub/c.txt"},
         {"a.txt", "sjis.txt", "b.txt", "d.txt", "e.md"},
         {"sub/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir state, work;
        MakeFolder(work.path());
        std::map<std::string, std::string> before;
        for (const std::string& name : c.untouched)
            before[name] = ReadBytes(work / name);
        test::RecordingDialogs dialogs;
        TForm1 form(state.path() + "/", &dialogs);
        test::ShowOnSmallFolder(form, work.path());

        EXPECT_TRUE(Preview(form, [&](PreviewDialog& dialog) {
            for (int row : c.untick)
                dialog.FileList()->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
            dialog.RunButton()->click();
        }));
        EXPECT_EQ(dialogs.events, std::vector<std::string>{"summary Quillswap: " + c.summary});
        for (const std::string& name : c.rewritten) {
            EXPECT_NE(ReadBytes(work / name), "") << name;
            const std::string backup = name.substr(0, name.rfind('.')) + ".bku";
            EXPECT_TRUE(test::Exists(work / backup)) << backup;
        }
        for (const std::string& name : c.untouched) {
            EXPECT_EQ(ReadBytes(work / name), before[name]) << name;
            EXPECT_FALSE(test::Exists(work / (name.substr(0, name.rfind('.')) + ".bku"))) << name;
        }
        EXPECT_EQ(ReadBytes(work / "a.txt") == "色\nsame\n色 色\n",
                  std::find(c.rewritten.begin(), c.rewritten.end(), "a.txt") != c.rewritten.end());
        const std::optional<UndoRecordInfo> record =
            FindUndoRecord(UndoFolderOf(state.path() + "/"));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->files, c.rewritten.size());
        std::vector<std::string> folders;
        for (const std::string& folder : c.folders)
            folders.push_back(work.path() + "/" + folder);
        EXPECT_EQ(record->folders, folders);
        form.close();
    }
}

// The list shows each file's reading; the encoding chosen there for a file
// is the one 実行 reads and writes it in, also for a file the preview left
// alone.
TEST_F(PreviewWindowTest, RunInTheDialogReadsEachFileInTheEncodingChosenThere) {
    MakeFolder(work_.path());
    const std::unique_ptr<TForm1> form = OpenWindow(work_.path());
    EXPECT_TRUE(Preview(*form, [&](PreviewDialog& dialog) {
        QTreeWidget* files = dialog.FileList();
        QComboBox* choice = dialog.EncodingChoice();
        auto choose = [&](QTreeWidgetItem* item, const char* encoding) {
            files->setCurrentItem(item);
            const int index = choice->findData(QString::fromUtf8(encoding));
            choice->setCurrentIndex(index);
            emit choice->activated(index);
        };
        ASSERT_EQ(files->topLevelItemCount(), 4);
        EXPECT_EQ(files->topLevelItem(0)->text(2).toStdString(), "UTF-8・LF");
        EXPECT_EQ(files->topLevelItem(1)->text(2).toStdString(), "Shift_JIS・LF");
        choose(files->topLevelItem(0), "Shift_JIS");
        EXPECT_EQ(files->topLevelItem(0)->text(2).toStdString(), "Shift_JIS・LF");
        QTreeWidgetItem* binary = files->topLevelItem(3)->child(0);
        choose(binary, "bytes");
        EXPECT_EQ(binary->text(0).toStdString(), "d.txt");
        EXPECT_EQ(binary->text(2).toStdString(), "バイト列");
        dialog.RunButton()->click();
    }));
    EXPECT_EQ(dialogs_.events, std::vector<std::string>{"summary Quillswap: "
                                                        "4個のファイルを置換しました（うち変更あり "
                                                        "4 個）"});
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), test::Encoded("色\nsame\n色 色\n", "SHIFT_JIS"));
    EXPECT_EQ(ReadBytes(work_ / "d.txt"), std::string("\x00\x01\x02 色", 7));
    EXPECT_EQ(ReadBytes(work_ / "sub/c.txt"), "色");
    form->close();
}

// The dialog's size as the user leaves it is kept in IniFile.ini, with the
// other settings, and the next preview opens at it, also after a restart.
TEST_F(PreviewWindowTest, TheDialogKeepsItsSize) {
    MakeFolder(work_.path());
    // Smaller than the screen, which a saved size is shrunk to.
    const QSize chosen(703, 502);
    {
        auto form = OpenWindow(work_.path());
        QSize opened;
        EXPECT_TRUE(Preview(*form, [&](PreviewDialog& dialog) {
            opened = dialog.size();
            dialog.resize(chosen);
        }));
        EXPECT_NE(opened, chosen);
        const std::string settings = ReadBytes(state_ / "IniFile.ini");
        EXPECT_NE(settings.find("\nPreviewWidth=703\n"), std::string::npos) << settings;
        EXPECT_NE(settings.find("\nPreviewHeight=502\n"), std::string::npos) << settings;
        EXPECT_NE(settings.find("\nEdti2=*.txt\n"), std::string::npos) << settings;
        EXPECT_TRUE(Preview(*form, [&](PreviewDialog& dialog) { opened = dialog.size(); }));
        EXPECT_EQ(opened, chosen);
        form->close();
    }
    auto form = OpenWindow(work_.path());
    QSize opened;
    EXPECT_TRUE(Preview(*form, [&](PreviewDialog& dialog) { opened = dialog.size(); }));
    EXPECT_EQ(opened, chosen);
    EXPECT_TRUE(dialogs_.events.empty());
}

// The rules and settings are saved at each run and preview as at close, so
// that a crash keeps them and quillswap-cli sees them while the window is open.
TEST_F(PreviewWindowTest, RunAndPreviewSaveTheState) {
    const struct {
        const char* name;
        std::function<void(TForm1&)> click;
    } cases[] = {
        {"実行", [](TForm1& form) { form.Button2->click(); }},
        {"プレビュー", [](TForm1& form) { Preview(form, [](PreviewDialog&) {}); }},
        {"a preview that finds nothing",
         [](TForm1& form) {
             form.Edit2->setText("*.none");
             Preview(form, [](PreviewDialog&) {});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir state, work;
        MakeFolder(work.path());
        test::RecordingDialogs dialogs;
        TForm1 form(state.path() + "/", &dialogs);
        form.SetRunClock([] { return std::chrono::steady_clock::time_point{}; });
        form.show();
        form.Edit1->setText(QString::fromStdString(work.path()));
        form.Memo1->setPlainText("colou?r");
        form.Memo2->setPlainText("色");
        form.Memo13->setPlainText("never");
        form.CheckBox3->setChecked(true);
        c.click(form);
        // Read while the window is still open.
        PersistedState saved;
        LoadState(state.path() + "/", saved);
        EXPECT_EQ(saved.texts[0], "colou?r");
        EXPECT_EQ(saved.texts[1], "色");
        EXPECT_EQ(saved.texts[12], "never");
        EXPECT_EQ(saved.folder, work.path());
        EXPECT_EQ(saved.mask, form.Edit2->text().toStdString());
        EXPECT_TRUE(saved.recursive);
        form.close();
    }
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

// With 書き出し set and no rule, the preview lists what the conversion
// alone changes, with both readings, a note of it beside the counts, and the
// diff in characters; its 実行 converts the files, and 元に戻す gives each its
// old bytes back.
TEST_F(PreviewWindowTest, AConversionAloneIsPreviewedRunAndUndone) {
    const std::string crLf = test::Encoded("一行目\r\n二行目\r\n", "CP932");
    const std::string lf = test::Encoded("ｶﾀｶﾅ\n", "CP932");
    WriteBytes(work_ / "a.txt", crLf);
    WriteBytes(work_ / "b.txt", lf);
    WriteBytes(work_ / "c.txt", "ascii\n");
    auto form = OpenWindow(work_.path());
    for (QPlainTextEdit* box : {form->Memo1, form->Memo2, form->Memo3, form->Memo4})
        box->clear();
    form->CheckBox1->setChecked(true);
    form->ComboBox1->setCurrentIndex(form->ComboBox1->findData(QStringLiteral("Shift_JIS")));
    form->OutputEncodingBox->setCurrentText("UTF-8");
    form->OutputLineBreakBox->setCurrentText("LF");

    EXPECT_TRUE(Preview(*form, [&](PreviewDialog& dialog) {
        QTreeWidget* files = dialog.FileList();
        std::vector<std::string> rows;
        for (int i = 0; i < files->topLevelItemCount(); ++i)
            rows.push_back(files->topLevelItem(i)->text(0).toStdString() + " " +
                           files->topLevelItem(i)->text(1).toStdString() + " " +
                           files->topLevelItem(i)->text(2).toStdString());
        EXPECT_EQ(rows, (std::vector<std::string>{"a.txt 0 Shift_JIS・CR LF → UTF-8・LF",
                                                  "b.txt 0 Shift_JIS・LF → UTF-8・LF"}));
        EXPECT_EQ(dialog.CountsLine()->text().toStdString(),
                  "変わるファイル 2 個、変わらずに書き直すファイル 1 個、処理しないファイル 0 個"
                  "（書き出し: UTF-8・LF）\n"
                  "選択したファイル 2 個");
        // The line breaks changed: each line's CR shows where it went.
        EXPECT_EQ(dialog.Diff()->toPlainText().toStdString(),
                  "@@ -1,2 +1,2 @@\n一行目␍\n二行目␍\n一行目\n二行目");
        // The characters are the same: the conversion is all there is to see.
        files->setCurrentItem(files->topLevelItem(1));
        EXPECT_EQ(dialog.Diff()->toPlainText().toStdString(),
                  "文字は変わりません。書き出しで Shift_JIS・LF → UTF-8・LF になります");
        dialog.RunButton()->click();
    }));
    EXPECT_EQ(dialogs_.events, std::vector<std::string>{"summary Quillswap: "
                                                        "2個のファイルを置換しました（うち変更あり "
                                                        "2 個）"});
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), "一行目\n二行目\n");
    EXPECT_EQ(ReadBytes(work_ / "b.txt"), "ｶﾀｶﾅ\n");
    EXPECT_EQ(ReadBytes(work_ / "a.bku"), crLf);
    EXPECT_FALSE(test::Exists(work_ / "c.bku"));

    dialogs_.events.clear();
    dialogs_.confirmAnswers = {true};
    form->Button4->click();
    ASSERT_EQ(dialogs_.events.size(), 2u);
    EXPECT_EQ(dialogs_.events[1], "summary Quillswap: 2個のファイルを元に戻しました");
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), crLf);
    EXPECT_EQ(ReadBytes(work_ / "b.txt"), lf);
    EXPECT_EQ(ReadBytes(work_ / "c.txt"), "ascii\n");
    form->close();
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

    EXPECT_TRUE(shownText.startsWith("0 / 5 個のファイル（0 bytes / 88 bytes）\n"))
        << shownText.toStdString();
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

    EXPECT_EQ(shownText, "0 / 2 個のファイル（0 bytes / 16.0 kB）\na.txt");
    EXPECT_EQ(form->findChild<QProgressDialog*>(), nullptr);
    EXPECT_TRUE(dialogs_.events.empty());
    EXPECT_EQ(test::Snapshot(work_.path()), before);
}

// A rule whose tab is marked red stops 実行 and プレビュー with its message,
// though the engine would take it: a group that the pattern lacks would
// otherwise be replaced by nothing.
TEST_F(PreviewWindowTest, ARuleMarkedInErrorDoesNotRun) {
    const struct {
        const char* name;
        std::function<bool(TForm1&)> click; // whether a dialog showed
    } cases[] = {
        {"実行",
         [](TForm1& form) {
             form.Button2->click();
             return false;
         }},
        {"プレビュー", [](TForm1& form) { return Preview(form, [](PreviewDialog&) {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        WriteBytes(work / "a.txt", "１と2\n");
        dialogs_.events.clear();
        auto form = OpenWindow(work.path());
        form->Memo1->setPlainText("(１)");
        form->Memo2->setPlainText("<$2>");
        form->Memo3->clear();
        // Clicked before the pause after typing is over.
        EXPECT_FALSE(c.click(*form));
        EXPECT_EQ(dialogs_.events,
                  std::vector<std::string>{
                      "error Quillswap: " +
                      ErrorBoxText("ルール 1: 置換文字列の誤り (先頭から 1 文字の位置): "
                                   "パターンにないグループを参照しています")});
        EXPECT_EQ(ReadBytes(work / "a.txt"), "１と2\n");
    }
}

} // namespace
} // namespace quillswap
