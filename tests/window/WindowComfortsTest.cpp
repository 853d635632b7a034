// The window's comforts: the folder field's completion and its list of the
// folders run, folders and files dropped on the window, the size and place
// kept between starts, access keys, the keys that switch tabs, and the names
// a screen reader says.
#include "TestSupport.h"
#include "window/FolderField.h"
#include "window/RecordingDialogs.h"
#include "window/Unit1.h"
#include "window/WindowFixture.h"
#include "window/WindowGeometry.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <functional>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class WindowComfortsTest : public test::WindowFixture {
protected:
    PersistedState Saved() const {
        PersistedState state;
        LoadState(StateFolder(), state);
        return state;
    }
    // Shown and active, so that window-wide keys reach it.
    static void Activate(TForm1& form) {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
};

QStringList Strings(std::initializer_list<std::string> folders) {
    QStringList list;
    for (const std::string& folder : folders)
        list.push_back(QString::fromStdString(folder));
    return list;
}

// Each run puts its folder first in the list, once; a failed run does not;
// the list keeps the ten newest and comes back at the next start.
TEST_F(WindowComfortsTest, TheFoldersRunAreOfferedNewestFirstAndKept) {
    std::vector<std::string> folders;
    for (int i = 0; i < 12; ++i) {
        folders.push_back(work_ / ("f" + std::to_string(i)));
        std::filesystem::create_directory(folders.back());
        WriteBytes(folders.back() + "/a.txt", "old");
    }
    {
        auto form = OpenWindow();
        form->Memo1->setPlainText("old");
        form->Memo2->setPlainText("new");
        const auto runIn = [&](const std::string& folder) {
            form->Edit1->setText(QString::fromStdString(folder));
            QTest::mouseClick(form->Button2, Qt::LeftButton);
        };
        runIn(folders[0]);
        runIn(folders[1]);
        EXPECT_EQ(form->Folders().History(), Strings({folders[1], folders[0]}));
        EXPECT_EQ(ReadBytes(folders[1] + "/a.txt"), "new");
        runIn(folders[0]);
        EXPECT_EQ(form->Folders().History(), Strings({folders[0], folders[1]}));
        runIn(work_ / "missing");
        EXPECT_EQ(form->Folders().History(), Strings({folders[0], folders[1]}))
            << "a run that fails is not remembered";
        for (int i = 2; i < 12; ++i)
            runIn(folders[static_cast<std::size_t>(i)]);
        const QStringList expected =
            Strings({folders[11], folders[10], folders[9], folders[8], folders[7], folders[6],
                     folders[5], folders[4], folders[3], folders[2]});
        EXPECT_EQ(form->Folders().History(), expected);
        // The list drops down with every folder, whatever the field holds.
        form->Folders().ShowHistory();
        QAbstractItemModel* offered = form->Folders().HistoryCompleter()->completionModel();
        ASSERT_EQ(offered->rowCount(), 10);
        EXPECT_EQ(offered->index(0, 0).data().toString(), expected[0]);
        form->show();
        EXPECT_TRUE(form->close());
    }
    auto again = OpenWindow();
    EXPECT_EQ(again->Folders().History(),
              Strings({folders[11], folders[10], folders[9], folders[8], folders[7], folders[6],
                       folders[5], folders[4], folders[3], folders[2]}));
    EXPECT_EQ(Saved().recentFolders.front(), folders[11]);
}

// Typing a path offers the folders that start with what was typed, and no
// files.
TEST_F(WindowComfortsTest, TypedPathsCompleteToFolders) {
    for (const char* folder : {"alpha", "alps", "beta"})
        std::filesystem::create_directory(work_ / folder);
    WriteBytes(work_ / "alfa.txt", "");
    auto form = OpenWindow();
    Activate(*form);
    form->Edit1->setFocus();
    form->Edit1->clear();
    QTest::keyClicks(form->Edit1, QString::fromStdString(work_ / "al"));
    QCompleter* completer = form->Edit1->completer();
    ASSERT_EQ(completer, form->Folders().PathCompleter());
    const auto offered = [&] {
        QStringList names;
        QAbstractItemModel* model = completer->completionModel();
        for (int row = 0; row < model->rowCount(); ++row)
            names.push_back(model->index(row, 0).data().toString());
        names.sort();
        return names;
    };
    const QString folder = QString::fromStdString(work_.path());
    EXPECT_EQ(offered(), (QStringList{folder + "/alpha", folder + "/alps"}));
    EXPECT_TRUE(completer->popup()->isVisible());
    QTest::keyClicks(form->Edit1, "ph");
    EXPECT_EQ(offered(), (QStringList{folder + "/alpha"}));
}

// A folder fills the folder field; a file fills it with its folder and the
// mask with its name, quoted so that it takes that file alone; on the
// window, a box or the fields alike. The rules
// stay as they were.
TEST_F(WindowComfortsTest, AFolderOrFileDroppedFillsTheFields) {
    std::filesystem::create_directories(work_ / "texts/sub");
    WriteBytes(work_ / "texts/memo.md", "");
    WriteBytes(work_ / "texts/report[1].txt", "");
    const QString texts = QString::fromStdString(work_ / "texts");
    struct Case {
        const char* name;
        std::string dropped;
        std::function<QWidget*(TForm1&)> target;
        QString folder, mask;
    } cases[] = {
        {"folder on the window", work_ / "texts", [](TForm1& f) { return &f; }, texts, "*.txt"},
        {"folder with a slash", work_ / "texts/sub/", [](TForm1& f) { return &f; }, texts + "/sub",
         "*.txt"},
        {"file on the window", work_ / "texts/memo.md", [](TForm1& f) { return &f; }, texts,
         "memo.md"},
        {"file named as a wildcard", work_ / "texts/report[1].txt", [](TForm1& f) { return &f; },
         texts, "report\\[1\\].txt"},
        {"file on a box", work_ / "texts/memo.md", [](TForm1& f) { return f.Memo(4)->viewport(); },
         texts, "memo.md"},
        {"folder on the mask", work_ / "texts", [](TForm1& f) { return f.Edit2; }, texts, "*.txt"},
        {"file on the folder field", work_ / "texts/memo.md", [](TForm1& f) { return f.Edit1; },
         texts, "memo.md"},
    };
    for (const Case& c : cases) {
        auto form = OpenWindow();
        form->Memo3->setPlainText("rule");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(c.dropped))});
        data.setText(QString::fromStdString(c.dropped));
        QWidget* target = c.target(*form);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted()) << c.name;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        EXPECT_EQ(form->Edit1->text(), c.folder) << c.name;
        EXPECT_EQ(form->Edit2->text(), c.mask) << c.name;
        EXPECT_EQ(form->Memo3->toPlainText(), "rule") << c.name;
        EXPECT_EQ(form->Memo4->toPlainText(), "") << c.name;
        EXPECT_TRUE(dialogs_.events.empty()) << c.name;
    }
}

// A saved frame that does not fit the screen is moved, then shrunk, into
// it, never below the window's smallest size.
TEST(FitIntoTest, ASavedFrameIsMovedAndShrunkOntoTheScreen) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize smallest(300, 400);
    const struct {
        const char* name;
        QRect frame;
        QRect fitted;
    } cases[] = {
        {"on the screen", {100, 50, 500, 520}, {100, 50, 500, 520}},
        // Saved at 2 × scale and opened at 1 ×: 実行 and プレビュー were off it.
        {"taller than the screen", {160, 40, 1280, 1240}, {160, 0, 1280, 1000}},
        {"wider and taller", {-50, -50, 1700, 1100}, {0, 0, 1600, 1000}},
        {"over the right and bottom edges", {1500, 900, 400, 450}, {1200, 550, 400, 450}},
        {"over the left and top edges", {-100, -30, 400, 450}, {0, 0, 400, 450}},
        {"smaller than the smallest", {10, 20, 50, 40}, {10, 20, 300, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitInto(c.frame, smallest, screen), c.fitted) << c.name;
    // A screen smaller than the smallest size keeps the top left corner on it.
    EXPECT_EQ(FitInto({50, 60, 500, 520}, smallest, {0, 0, 200, 300}), QRect(0, 0, 300, 400));
}

// The size and place come back at the next start; a place off every screen
// is left for the window's own, and a size below the smallest grows to it.
// Either is then moved, and shrunk where it must, so that the window and its
// title bar fit the screen: a size saved at another scale or on a larger
// screen leaves no button off it.
TEST_F(WindowComfortsTest, TheSavedSizeAndPlaceComeBack) {
    QWidget probe;
    const QPoint defaultPlace = OpenWindow()->pos();
    const QSize smallest = OpenWindow()->minimumSize();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int title = 24; // kept free above the window before it is shown
    const int left = screen.left();
    const int top = screen.top();
    struct Case {
        const char* name;
        WindowBounds saved;
        QPoint place;
        QSize size;
    } cases[] = {
        {"on the screen", {left + 100, top + 50, 500, 520}, {left + 100, top + 50}, {500, 520}},
        {"far right and below", {5000, 4000, 400, 420}, defaultPlace, {400, 420}},
        {"far left and above", {-3000, -2000, 400, 450}, defaultPlace, {400, 450}},
        {"too small", {left + 10, top + 20, 50, 40}, {left + 10, top + 20}, smallest},
        {"taller than the screen",
         {left + 100, top + 50, 500, screen.height() + 240},
         {left + 100, top},
         {500, screen.height() - title}},
        {"wider than the screen",
         {left + 100, top + 50, screen.width() + 300, 450},
         {left, top + 50},
         {screen.width(), 450}},
        {"hanging over the right and bottom edges",
         {left + screen.width() - 100, top + screen.height() - 200, 400, 450},
         {left + screen.width() - 400, top + screen.height() - 450 - title},
         {400, 450}},
    };
    for (const Case& c : cases) {
        PersistedState state;
        state.windowBounds = c.saved;
        SaveState(StateFolder(), state);
        auto form = OpenWindow();
        EXPECT_EQ(form->pos(), c.place) << c.name;
        EXPECT_EQ(form->size(), c.size) << c.name;
        const QRect frame(form->pos(), form->size() + QSize(0, title));
        EXPECT_TRUE(screen.contains(frame)) << c.name;
    }

    auto form = OpenWindow();
    form->show();
    form->resize(640, 560);
    form->move(30, 40);
    QCoreApplication::processEvents();
    // The folder field takes the width, the folder button keeps to its end;
    // the mask field widens by what the window gained, the box right of it
    // moving along.
    EXPECT_EQ(form->Button1->geometry().right(), form->Panel1->width() - 25);
    EXPECT_EQ(form->Edit1->geometry().right(), form->Button1->x());
    EXPECT_EQ(form->Edit2->width(), 121 + 640 - 353);
    EXPECT_EQ(form->CheckBox3->x(), 168 + 640 - 353);
    EXPECT_GT(form->CheckBox3->x(), form->Edit2->geometry().right());
    const WindowBounds shown{form->x(), form->y(), 640, 560};
    EXPECT_TRUE(form->close());
    EXPECT_EQ(Saved().windowBounds, shown);
}

// Every button has an access key of its own, and Alt with it clicks it.
TEST_F(WindowComfortsTest, EveryButtonHasAnAccessKey) {
    auto form = OpenWindow();
    const struct {
        QAbstractButton* button;
        Qt::Key key;
    } keys[] = {
        {form->Button1, Qt::Key_B},       {form->Button2, Qt::Key_R},
        {form->Button3, Qt::Key_P},       {form->Button4, Qt::Key_U},
        {form->CheckBox1, Qt::Key_K},     {form->CheckBox2, Qt::Key_C},
        {form->CheckBox3, Qt::Key_S},     {form->CheckBox4, Qt::Key_T},
        {form->RuleSetButton, Qt::Key_M},
    };
    for (const auto& k : keys)
        EXPECT_EQ(k.button->shortcut(), QKeySequence(Qt::ALT | k.key))
            << k.button->objectName().toStdString();
    EXPECT_EQ(form->Panel1->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly).size() + 1,
              std::size(keys))
        << "a button without a key in the table";

    Activate(*form);
    form->Memo(5)->setFocus();
    // The key clicks the button as the mouse would, after showing it pressed.
    QTest::keyClick(form->Memo(5), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->CheckBox3->isChecked(); }));
    dialogs_.folderAnswers = {std::nullopt};
    QTest::keyClick(form->Memo(5), Qt::Key_B, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs_.events.empty(); }));
    EXPECT_EQ(dialogs_.events, std::vector<std::string>{"folder フォルダを選択してください"});
    EXPECT_EQ(form->Memo(5)->toPlainText(), "");

    // The encoding's box has a key that takes the focus to it.
    QTest::keyClick(form->Memo(5), Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ComboBox1->hasFocus(); }));
}

// Ctrl+Tab and Ctrl+Shift+Tab go round the tabs, Alt and a digit picks one,
// from a box as from a field; a box does not take them as characters.
TEST_F(WindowComfortsTest, KeysSwitchTabs) {
    auto form = OpenWindow();
    Activate(*form);
    struct Case {
        int from;
        bool inBox;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int to;
    } cases[] = {
        {0, true, Qt::Key_Tab, Qt::ControlModifier, 1},
        {6, false, Qt::Key_Tab, Qt::ControlModifier, 0},
        {0, true, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 6},
        {3, false, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {0, true, Qt::Key_3, Qt::AltModifier, 2},
        {2, false, Qt::Key_7, Qt::AltModifier, 6},
        {6, true, Qt::Key_1, Qt::AltModifier, 0},
    };
    for (const Case& c : cases) {
        form->PageControl1->setCurrentIndex(c.from);
        QWidget* focus = c.inBox ? static_cast<QWidget*>(form->Memo(2 * c.from + 1)) : form->Edit1;
        focus->setFocus();
        QTest::keyClick(focus, c.key, c.modifiers);
        EXPECT_EQ(form->PageControl1->currentIndex(), c.to) << c.from << " " << c.key;
    }
    for (int n = 1; n <= kRuleTextCount; ++n)
        EXPECT_EQ(form->Memo(n)->toPlainText(), "") << n;
    EXPECT_EQ(form->Edit1->text(), QString::fromStdString(FirstFolder()));
}

// A screen reader says what each control is.
TEST_F(WindowComfortsTest, EveryControlHasAnAccessibleName) {
    auto form = OpenWindow();
    const struct {
        QWidget* control;
        const char* name;
    } names[] = {
        {form->Edit1, "フォルダパス"},
        {form->Button1, "フォルダを選択"},
        {form->Edit2, "ファイルマスク"},
        {form->CheckBox1, "バックアップ（.bku）を作成"},
        {form->ComboBox1, "文字コード"},
        {form->Button2, "実行"},
        {form->Button3, "プレビュー"},
        {form->Button4, "元に戻す"},
        {form->Memo1, "ルール 1 の検索する正規表現"},
        {form->Memo14, "ルール 7 の置換後の文字列"},
        {form->RuleSetButton, "ルールセットファイル"},
    };
    for (const auto& n : names)
        EXPECT_EQ(n.control->accessibleName(), QString::fromUtf8(n.name))
            << n.control->objectName().toStdString();
    for (QWidget* control : form->findChildren<QWidget*>()) {
        const bool takesInput =
            qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
            qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QComboBox*>(control) ||
            qobject_cast<QTabWidget*>(control);
        // Controls that take the focus; the field's arrow is said through
        // its action's text.
        if (takesInput && control->focusPolicy() != Qt::NoFocus &&
            control->parentWidget() != form->ComboBox1) {
            EXPECT_FALSE(control->accessibleName().isEmpty())
                << control->objectName().toStdString() << " " << control->metaObject()->className();
        }
    }
}

} // namespace
} // namespace quillswap
