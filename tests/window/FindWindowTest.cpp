// 検索 in the main window, offscreen, on a small folder: the list it opens,
// what a line opens, and the editor's command.
#include "TestSupport.h"
#include "window/EditorLaunch.h"
#include "window/FindDialog.h"
#include "window/SmallFolderWindow.h"
#include "window/Unit1.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace quillswap {
namespace {

using test::TempDir;
using test::WriteBytes;

// "今日は晴れ、明日も晴れでしょう。" in Shift_JIS, with CR LF.
const std::string kShiftJis = "first\r\n\x8d\xa1\x93\xfa\x82\xcd\x90\xb0\x82\xea\x81\x41\x96\xbe"
                              "\x93\xfa\x82\xe0\x90\xb0\x82\xea\x82\xc5\x82\xb5\x82\xe5\x82\xa4"
                              "\x81\x42\r\n";

class FindWindowTest : public test::SmallFolderWindowTest {
protected:
    static void MakeFolder(const std::string& folder) { test::MakeSmallFolder(folder, kShiftJis); }

    // The window, its lines opening where the test records them.
    std::unique_ptr<TForm1> OpenWindow(const std::string& folder) {
        auto form = SmallFolderWindowTest::OpenWindow(folder);
        form->openAtLine = [this](const std::string& path, std::size_t line) {
            opened_.emplace_back(path, line);
        };
        return form;
    }

    // Starts 検索 and runs `inDialog` in its dialog once it shows; the
    // dialog is closed after it. Answers whether the dialog showed.
    static bool Find(TForm1& form, const std::function<void(FindDialog&)>& inDialog) {
        return test::WhileShown<FindDialog>(
            form, QStringLiteral("FindDialog"), [&] { form.FindAction->trigger(); }, inDialog);
    }

    std::vector<std::pair<std::string, std::size_t>> opened_;
};

TEST_F(FindWindowTest, StandsInTheTabBarsMenuAndOnCtrlF) {
    auto form = OpenWindow(work_.path());
    ASSERT_NE(form->FindAction, nullptr);
    EXPECT_EQ(form->FindAction->text(), "検索(&F)…");
    EXPECT_EQ(form->FindAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    // The window's own, so that the key works wherever the focus is.
    EXPECT_TRUE(form->actions().contains(form->FindAction));
    const QList<QAction*> menu = form->RuleSetButton->menu()->actions();
    const qsizetype at = menu.indexOf(form->FindAction);
    ASSERT_GE(at, 0);
    EXPECT_EQ(menu.value(at + 1), form->TestRulesAction);
}

// Each file with a match, with its count and how it was read, and under it
// each matching line with its number, decoded; no ticks; the files left
// alone in a section of their own; nothing written.
TEST_F(FindWindowTest, ListsEachMatchingLineDecodedAndWritesNothing) {
    MakeFolder(work_.path());
    const std::string before = test::Snapshot(work_.path());
    auto form = OpenWindow(work_.path());

    const bool shown = Find(*form, [&](FindDialog& dialog) {
        QTreeWidget* files = dialog.FileList();
        std::vector<std::string> rows;
        for (int i = 0; i < files->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = files->topLevelItem(i);
            std::string row = item->text(0).toStdString() + " | " + item->text(1).toStdString() +
                              " | " + item->text(2).toStdString();
            for (int j = 0; j < item->childCount(); ++j) {
                row += "\n  " + item->child(j)->text(0).toStdString();
                if (!item->child(j)->text(2).isEmpty())
                    row += " | " + item->child(j)->text(2).toStdString();
                EXPECT_FALSE(item->child(j)->data(0, Qt::CheckStateRole).isValid());
            }
            EXPECT_FALSE(item->data(0, Qt::CheckStateRole).isValid()) << row;
            rows.push_back(row);
        }
        EXPECT_EQ(rows, (std::vector<std::string>{
                            "a.txt | 3 | UTF-8・LF\n  1: Colour\n  3: colour colour",
                            "sjis.txt | 2 | Shift_JIS・CR LF\n"
                            "  2: 今日は晴れ、明日も晴れでしょう。",
                            "sub/c.txt | 1 | UTF-8\n  1: colour",
                            "処理しないファイル（1 個） |  | \n"
                            "  d.txt | バイナリファイル (NUL を含む)",
                        }));
        // The matches, marked where they stand in the text shown.
        auto matches = [&](int file, int line) {
            std::vector<std::pair<int, int>> spans;
            for (const QVariant& span :
                 files->topLevelItem(file)->child(line)->data(0, FindDialog::kMatchesRole).toList())
                spans.emplace_back(span.toPoint().x(), span.toPoint().y());
            return spans;
        };
        using Spans = std::vector<std::pair<int, int>>;
        EXPECT_EQ(matches(0, 1), (Spans{{3, 9}, {10, 16}}));
        EXPECT_EQ(matches(1, 0), (Spans{{6, 8}, {12, 14}}));
        EXPECT_TRUE(files->topLevelItem(0)->isExpanded());
        EXPECT_EQ(dialog.CountsLine()->text().toStdString(),
                  "3個のファイルで 6 件見つかりました、処理しないファイル 1 個");
        EXPECT_EQ(files->topLevelItem(0)->child(0)->font(0), form->Memo1->font());
    });

    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialogs_.events.empty());
    EXPECT_EQ(test::Snapshot(work_.path()), before);
}

// A character outside the BMP before a match takes two places of the text
// shown, a tab one; a line cut at its 10,000th byte keeps the marks of its
// start.
TEST_F(FindWindowTest, MarksTheMatchesWhereTheyStandInTheTextShown) {
    WriteBytes(work_ / "a.txt",
               "\xF0\xA0\xAE\xB7 colour\n\tcolour\n" + std::string(9998, 'x') + "colour\n");
    auto form = OpenWindow(work_.path());
    form->Memo3->clear();
    EXPECT_TRUE(Find(*form, [&](FindDialog& dialog) {
        QTreeWidgetItem* file = dialog.FileList()->topLevelItem(0);
        ASSERT_EQ(file->childCount(), 3);
        std::vector<std::vector<QPoint>> marks;
        for (int i = 0; i < 3; ++i) {
            marks.emplace_back();
            for (const QVariant& span : file->child(i)->data(0, FindDialog::kMatchesRole).toList())
                marks.back().push_back(span.toPoint());
        }
        EXPECT_EQ(marks, (std::vector<std::vector<QPoint>>{
                             {{6, 12}}, {{4, 10}}, {{3 + 9998, 3 + 10000}}}));
        EXPECT_EQ(file->child(1)->text(0), "2:  colour");
        EXPECT_TRUE(file->child(2)->text(0).endsWith("xxco …"));
    }));
}

// The list holds the first lines up to its limit; a file past it is still
// listed with its count, and opens at its start.
TEST_F(FindWindowTest, ListsLinesUpToItsLimitAndEveryFile) {
    std::string many;
    for (std::size_t i = 0; i < kListedLines + 5; ++i)
        many += "colour\n";
    WriteBytes(work_ / "a.txt", many);
    WriteBytes(work_ / "b.txt", "no\ncolour colour\n");
    auto form = OpenWindow(work_.path());
    form->Memo3->clear();
    EXPECT_TRUE(Find(*form, [&](FindDialog& dialog) {
        QTreeWidget* files = dialog.FileList();
        ASSERT_EQ(files->topLevelItemCount(), 2);
        EXPECT_EQ(files->topLevelItem(0)->childCount(), static_cast<int>(kListedLines));
        EXPECT_EQ(files->topLevelItem(1)->text(1), "2");
        EXPECT_EQ(files->topLevelItem(1)->childCount(), 0);
        EXPECT_EQ(
            dialog.CountsLine()->text().toStdString(),
            "2個のファイルで 10007 件見つかりました\n一覧は最初の 10000 行までです（ほかに 6 行）");
        files->setCurrentItem(files->topLevelItem(1));
        QTest::keyClick(files, Qt::Key_Return);
    }));
    EXPECT_EQ(opened_, (std::vector<std::pair<std::string, std::size_t>>{{work_ / "b.txt", 1}}));
}

// A double click, or Enter, on a line opens its file at that line; on a
// file, at its first match; on a file left alone, nothing.
TEST_F(FindWindowTest, ALineActivatedOpensItsFileAtThatLine) {
    MakeFolder(work_.path());
    auto form = OpenWindow(work_.path());

    const bool shown = Find(*form, [&](FindDialog& dialog) {
        QTreeWidget* files = dialog.FileList();
        auto doubleClick = [&](QTreeWidgetItem* item) {
            files->scrollToItem(item);
            const QPoint at = files->visualItemRect(item).center();
            // As the window system gives a double click: press, release,
            // then the double click and its release.
            const QPointF global = files->viewport()->mapToGlobal(QPointF(at));
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                      QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
                const Qt::MouseButtons held =
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
                QMouseEvent event(type, QPointF(at), global, Qt::LeftButton, held, {});
                QCoreApplication::sendEvent(files->viewport(), &event);
            }
        };
        doubleClick(files->topLevelItem(0)->child(1));
        doubleClick(files->topLevelItem(1)->child(0));
        files->setCurrentItem(files->topLevelItem(2));
        QTest::keyClick(files, Qt::Key_Return);
        doubleClick(files->topLevelItem(3)->child(0));
        // The dialog stays, for the next line.
        EXPECT_TRUE(dialog.isVisible());
    });

    EXPECT_TRUE(shown);
    EXPECT_EQ(opened_,
              (std::vector<std::pair<std::string, std::size_t>>{
                  {work_ / "a.txt", 3}, {work_ / "sjis.txt", 2}, {work_ / "sub/c.txt", 1}}));
}

// A find that cannot start shows the box a run shows, and no list; a find
// that finds nothing says so in the list's counts.
TEST_F(FindWindowTest, FailuresShowAsTheRunsDoAndNothingFoundIsSaid) {
    MakeFolder(work_.path());
    auto form = OpenWindow(work_.path());
    form->Memo5->setPlainText("(unclosed");
    form->Button2->click();
    ASSERT_FALSE(dialogs_.events.empty());
    const std::string runError = dialogs_.events.back();
    dialogs_.events.clear();
    EXPECT_FALSE(Find(*form, [](FindDialog&) {}));
    EXPECT_EQ(dialogs_.events, std::vector<std::string>{runError});

    form->Memo5->clear();
    form->Memo1->setPlainText("nowhere");
    form->Memo3->clear();
    dialogs_.events.clear();
    EXPECT_TRUE(Find(*form, [](FindDialog& dialog) {
        EXPECT_EQ(dialog.CountsLine()->text().toStdString(),
                  "0個のファイルで 0 件見つかりました、処理しないファイル 1 個");
    }));
    EXPECT_TRUE(dialogs_.events.empty());
}

// The program and arguments that open a file at a line: never a shell's
// command line, so that no name is read as one.
TEST(EditorCommandTest, PutsTheLineAndThePathAsArgumentsOfTheirOwn) {
    const QString path = QStringLiteral("/w/a b; rm -rf ~ $(x).txt");
    struct Case {
        const char* editor;
        std::optional<QStringList> command; // the program first
    };
    const Case cases[] = {
        {"gedit", QStringList{"gedit", "+12", path}},
        {"emacsclient -c", QStringList{"emacsclient", "-c", "+12", path}},
        {"\"/opt/my editor/geany\" -i", QStringList{"/opt/my editor/geany", "-i", "+12", path}},
        {"kate", QStringList{"kate", "--line", "12", path}},
        {"/usr/bin/code --wait", QStringList{"/usr/bin/code", "--wait", "--goto", path + ":12"}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"vim", std::nullopt},
        {"/usr/bin/nano -w", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        const std::optional<EditorCommand> command =
            EditorCommandFor(QString::fromUtf8(c.editor), path, 12);
        ASSERT_EQ(command.has_value(), c.command.has_value());
        if (command) {
            EXPECT_EQ(QStringList{command->program} + command->arguments, *c.command);
        }
    }
    // A name given relative to the folder the window started in, even one
    // that looks like an option, goes absolute.
    const std::optional<EditorCommand> relative =
        EditorCommandFor(QStringLiteral("gedit"), QStringLiteral("-n.txt"), 1);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->arguments.back(), QFileInfo(QStringLiteral("-n.txt")).absoluteFilePath());
}

// Through $VISUAL, a name full of a shell's characters reaches the editor
// as one argument, and nothing of it runs.
TEST(EditorCommandTest, OpensInTheEditorOfVisualWithoutAShell) {
    TempDir dir;
    const std::string editor = dir / "editor";
    const std::string said = dir / "said";
    WriteBytes(editor, "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done >'" + said +
                           ".part' && mv '" + said + ".part' '" + said + "'\n");
    ASSERT_EQ(::chmod(editor.c_str(), 0755), 0);
    const std::string name = dir / "a'; touch pwned; $(touch pwned2).txt";
    WriteBytes(name, "x\n");
    const char* visual = std::getenv("VISUAL");
    const std::optional<std::string> saved =
        visual ? std::optional<std::string>(visual) : std::nullopt;
    ::setenv("VISUAL", editor.c_str(), 1);
    OpenAtLine(QString::fromStdString(name), 7);
    if (saved)
        ::setenv("VISUAL", saved->c_str(), 1);
    else
        ::unsetenv("VISUAL");

    // The editor runs on its own; wait for what it wrote, however long.
    QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(QString::fromStdString(said)) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(test::ReadBytes(said), "+7\n" + name + "\n");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir / "pwned")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned2")));
}

} // namespace
} // namespace quillswap
