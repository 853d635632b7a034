// The real boxes and folder dialog, looked at from inside their own event
// loop and then closed, and the standard handler that shows failures.
#include "window/Dialogs.h"
#include "platform/Errors.h"
#include "window/QtTranslations.h"
#include "window/StandardHandler.h"

#include "TestSupport.h"
#include "window/RecordingDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <QTranslator>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <unistd.h>

namespace quillswap {
namespace {

// Opens a modal window with `open` and hands it to `inspect` once its event
// loop runs; then closes it, whatever it turned out to be.
template <class Window>
void WhileOpen(const std::function<void()>& open, const std::function<void(Window&)>& inspect) {
    // Tells a box that never opened from one that opened and failed the checks in `inspect`.
    bool seen = false;
    // The call is queued before `open` runs because `open` blocks in the window's own event loop.
    // That loop then delivers the call, at a time when the window is the active modal one.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            QWidget* modal = QApplication::activeModalWidget();
            seen = modal != nullptr;
            if (auto* window = qobject_cast<Window*>(modal))
                inspect(*window);
            else
                ADD_FAILURE() << "the modal window is not of the expected kind";
            // Without this, `open` would never return and the test would hang, so even a window of
            // the wrong kind is closed. Rejecting is also what gives the callers their "cancelled"
            // answers: false from Confirm, nothing from ChooseFolder.
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        },
        Qt::QueuedConnection);
    open();
    EXPECT_TRUE(seen) << "no modal window opened";
}

// A box's text without the word joiners that keep its phrases whole.
QString Plain(QString text) {
    return text.remove(QChar(0x2060));
}

TEST(QtDialogs, ErrorBoxHasTheErrorIconAndOneOkButton) {
    QtDialogs dialogs;
    WhileOpen<QMessageBox>([&] { dialogs.ShowError("Quillswap", "ファイルが見つかりません."); },
                           [](QMessageBox& box) {
                               EXPECT_EQ(box.windowTitle(), "Quillswap");
                               EXPECT_EQ(Plain(box.text()), "ファイルが見つかりません.");
                               EXPECT_EQ(box.icon(), QMessageBox::Critical);
                               EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
                           });
}

TEST(QtDialogs, SummaryBoxIsCentredOnTheScreenWithoutIcon) {
    QtDialogs dialogs;
    WhileOpen<QMessageBox>([&] { dialogs.ShowSummary("Quillswap", "3個のファイルを置換しました"); },
                           [](QMessageBox& box) {
                               EXPECT_EQ(box.windowTitle(), "Quillswap");
                               EXPECT_EQ(Plain(box.text()), "3個のファイルを置換しました");
                               EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
                               EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
                               const QPoint offset = box.frameGeometry().center() -
                                                     box.screen()->availableGeometry().center();
                               EXPECT_LE(offset.manhattanLength(), 2);
                           });
}

TEST(QtDialogs, FolderDialogOffersFoldersOnlyAndCancelGivesNothing) {
    QtDialogs dialogs;
    QWidget parent;
    // Starts with a value, so that an empty answer at the end can only have come from
    // ChooseFolder.
    std::optional<QString> answer = QString("not asked");
    WhileOpen<QFileDialog>(
        [&] {
            answer = dialogs.ChooseFolder(&parent, "フォルダを選択してください", QDir::homePath());
        },
        [](QFileDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "フォルダを選択してください");
            EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
            // With nothing picked, the dialog may report either no selection or the folder it
            // stands in. On an empty list value(0) gives an empty string, where an index would be
            // out of range.
            EXPECT_TRUE(dialog.selectedFiles().value(0).isEmpty() ||
                        dialog.selectedFiles().value(0) == dialog.directory().absolutePath());
        });
    EXPECT_EQ(answer, std::nullopt);
}

TEST(QtDialogs, WarningBoxHasTheWarningIconAndOneOkButton) {
    QtDialogs dialogs;
    WhileOpen<QMessageBox>(
        [&] { dialogs.ShowWarning("Quillswap", "次のファイルは処理しませんでした:"); },
        [](QMessageBox& box) {
            EXPECT_EQ(box.windowTitle(), "Quillswap");
            EXPECT_EQ(Plain(box.text()), "次のファイルは処理しませんでした:");
            EXPECT_EQ(box.icon(), QMessageBox::Warning);
            EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
        });
}

// However many the items, the box keeps its size and its list scrolls.
TEST(QtDialogs, WarningListShowsEveryItemInAListThatScrolls) {
    QtDialogs dialogs;
    QStringList items;
    for (int i = 1; i <= 300; ++i)
        items << QStringLiteral("/texts/f%1.dat: バイナリファイル").arg(i);
    WhileOpen<QDialog>(
        [&] { dialogs.ShowWarningList("Quillswap", "次のファイルは処理しませんでした:", items); },
        [&](QDialog& box) {
            box.show();
            EXPECT_EQ(box.windowTitle(), "Quillswap");
            const auto labels = box.findChildren<QLabel*>();
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
                return Plain(label->text()) == "次のファイルは処理しませんでした:";
            }));
            auto* list = box.findChild<QPlainTextEdit*>();
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(list->isReadOnly());
            EXPECT_EQ(list->toPlainText(), items.join('\n'));
            EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
            EXPECT_LT(box.height(), box.screen()->availableGeometry().height());
            auto* buttons = box.findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok);
        });
}

TEST(QtDialogs, ConfirmationAsksWithYesAndNoAndClosingIsNo) {
    QtDialogs dialogs;
    bool answer = true;
    WhileOpen<QMessageBox>([&] { answer = dialogs.Confirm("Quillswap", "元に戻しますか？"); },
                           [](QMessageBox& box) {
                               EXPECT_EQ(box.windowTitle(), "Quillswap");
                               EXPECT_EQ(Plain(box.text()), "元に戻しますか？");
                               EXPECT_EQ(box.icon(), QMessageBox::Question);
                               EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
                               EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
                           });
    EXPECT_FALSE(answer);
}

// Laid out at any width, a box's Japanese text breaks between phrases,
// never inside a word (実｜行, 残｜した).
TEST(QtDialogs, JapaneseTextBreaksBetweenPhrases) {
    const QString text = QStringLiteral("元のファイルを残したまま置換を実行しますか？バックアップを"
                                        "作成しないと変更は元に戻せません。");
    const QStringList words = {"実行", "残した", "ファイル", "置換", "バックアップ", "作成"};
    QtDialogs dialogs;
    WhileOpen<QMessageBox>(
        [&] { dialogs.Confirm("Quillswap", text); },
        [&](QMessageBox& box) {
            EXPECT_EQ(Plain(box.text()), text);
            for (int width = 40; width <= 400; width += 6) {
                QTextLayout layout(box.text(), box.font());
                layout.beginLayout();
                std::vector<int> ends;
                for (QTextLine line = layout.createLine(); line.isValid();
                     line = layout.createLine()) {
                    line.setLineWidth(width);
                    ends.push_back(line.textStart() + line.textLength());
                }
                layout.endLayout();
                for (int end : ends) {
                    const QString before = Plain(box.text().left(end));
                    for (const QString& word : words) {
                        for (qsizetype at = text.indexOf(word); at >= 0;
                             at = text.indexOf(word, at + 1))
                            EXPECT_FALSE(before.size() > at && before.size() < at + word.size())
                                << "width " << width << ": " << before.toStdString();
                    }
                }
            }
        });
}

// With Qt's Japanese texts installed, as the program does at start, the
// folder dialog opens on the folder asked for and its buttons speak Japanese.
TEST(QtDialogs, FolderDialogOpensAtTheStartFolderInJapanese) {
    // Installing a translator does not hand over its ownership, so this pointer has to keep it
    // alive while the dialog is open.
    const std::unique_ptr<QTranslator> japanese = LoadQtJapanese();
    ASSERT_NE(japanese, nullptr) << "qtbase_ja.qm is not installed";
    ASSERT_TRUE(QCoreApplication::installTranslator(japanese.get()));
    test::TempDir folder;
    // A name outside ASCII also checks that the path survives the conversions between std::string
    // and QString.
    std::filesystem::create_directory(folder / "メモ");
    QtDialogs dialogs;
    QWidget parent;
    QStringList buttons;
    QString shown;
    WhileOpen<QFileDialog>(
        [&] {
            dialogs.ChooseFolder(&parent, "フォルダを選択してください",
                                 QString::fromStdString(folder / "メモ"));
        },
        [&](QFileDialog& dialog) {
            // The dialog is gone once WhileOpen returns, so its folder and button texts are copied
            // out here and checked later.
            shown = dialog.directory().absolutePath();
            for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
                buttons << button->text();
        });
    // The translator acts on the whole application. It is taken out before the checks, so that
    // later tests get Qt's own texts again.
    QCoreApplication::removeTranslator(japanese.get());
    EXPECT_EQ(shown.toStdString(), folder / "メモ");
    EXPECT_TRUE(buttons.contains("キャンセル")) << buttons.join(", ").toStdString();
    EXPECT_FALSE(buttons.contains("Cancel")) << buttons.join(", ").toStdString();
    EXPECT_FALSE(buttons.contains("&Choose")) << buttons.join(", ").toStdString();
}

// The folder text of the field, the working folder, and where the dialog
// opens: the folder itself or its nearest existing parent, else home.
TEST(FolderDialogStart, IsTheNearestExistingFolder) {
    test::TempDir work;
    std::filesystem::create_directories(work / "texts/2024");
    test::WriteBytes(work / "texts/a.txt", "");
    struct Case {
        const char* name;
        std::string field;
        std::string expected;
    };
    const std::string home = QDir::homePath().toStdString();
    // A missing path is climbed until a folder exists: from texts/gone/deeper through texts/gone
    // to texts. A file gives the folder it lies in, and a relative path counts from the working
    // folder, so missing/x ends at the work folder itself. The empty field is the exception: it
    // gives home, not the working folder.
    const Case cases[] = {
        {"existing folder", work / "texts", work / "texts"},
        {"existing folder with a trailing slash", work / "texts/", work / "texts"},
        {"child of a missing path", work / "texts/gone/deeper", work / "texts"},
        {"a file", work / "texts/a.txt", work / "texts"},
        {"root", "/", "/"},
        {"empty", "", home},
        {"relative, existing", "texts/2024", work / "texts/2024"},
        {"relative, missing", "missing/x", work.path()},
        {"relative with dots", "texts/../texts/./2024", work / "texts/2024"},
    };
    // The working folder belongs to the whole process, so it is put back at the end, before the
    // temporary folder goes away. The loop uses EXPECT, which lets a failing case still reach that
    // line.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    for (const Case& c : cases)
        EXPECT_EQ(FolderDialogStart(QString::fromStdString(c.field)).toStdString(), c.expected)
            << c.name;
    std::filesystem::current_path(before);
}

// Has no std::exception base, so a handler for that type does not catch it.
struct NotAnException {};

TEST(StandardHandler, ShowsWhatLeavesAHandlerInTheErrorBox) {
    struct Case {
        const char* name;
        std::function<void()> handler;
        std::vector<std::string> events;
    };
    // A full stop is added to a message that ends in a character, but not after a closing
    // parenthesis. The path of a file error follows on a line of its own if the message lacks it:
    // code 2 gets "/data/a.txt" appended, while the EFCreateError text already names the file and
    // gets the full stop alone.
    const Case cases[] = {
        {"nothing thrown", [] {}, {}},
        {"message ending in a character",
         [] { throw std::runtime_error("ファイルが見つかりません"); },
         {"error Quillswap: ファイルが見つかりません."}},
        {"message ending in a parenthesis",
         [] { throw std::runtime_error("I/O エラー (21)"); },
         {"error Quillswap: I/O エラー (21)"}},
        {"file error whose message does not name the file",
         [] { throw EInOutError(2, "/data/a.txt"); },
         {"error Quillswap: ファイルが見つかりません.\n/data/a.txt"}},
        {"file error whose message names the file",
         [] { throw EFCreateError("/data/a.txt"); },
         {"error Quillswap: ファイル /data/a.txt を作成できません."}},
        {"not a std::exception",
         [] { throw NotAnException{}; },
         {"error Quillswap: 不明な例外が発生しました."}},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps the events of one from showing up in the next.
        test::RecordingDialogs dialogs;
        // Nothing may escape from RunHandler, whatever the handler throws; an exception that got
        // through would end the test before the remaining cases.
        RunHandler(dialogs, c.handler);
        EXPECT_EQ(dialogs.events, c.events) << c.name;
    }
}

} // namespace
} // namespace quillswap
