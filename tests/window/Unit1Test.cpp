// The main window, driven through its controls on Qt's offscreen platform,
// with its state in a temporary folder and its boxes and folder dialog
// replaced by a recorder.
#include "window/Unit1.h"

#include "TestSupport.h"
#include "platform/ErrorText.h"
#include "window/RecordingDialogs.h"
#include "window/RunawayWindow.h"
#include "window/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::RecordingDialogs;
using test::TempDir;
using test::WriteBytes;

class WindowTest : public test::WindowFixture {
protected:
    // Replaces the control's text by typing `text` key by key, each key
    // carrying its character, Japanese ones included.
    static void Type(QWidget* control, const QString& text) {
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->clear();
        if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
            memo->clear();
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
};

// The control of that name and kind; a missing one ends the test.
template <class Control> Control* Find(const QWidget& form, const char* name) {
    auto* control = form.findChild<Control*>(QString::fromLatin1(name));
    if (!control)
        throw std::runtime_error(std::string("no control ") + name);
    return control;
}

TEST_F(WindowTest, HasTheDesignedControls) {
    auto form = OpenWindow();
    form->show();
    EXPECT_EQ(form->windowTitle(), "Quillswap");
    EXPECT_EQ(form->size(), QSize(353, 466));

    auto* pages = Find<QTabWidget>(*form, "PageControl1");
    ASSERT_EQ(pages->count(), 7);
    EXPECT_EQ(pages->currentIndex(), 0);
    for (int k = 1; k <= 7; ++k) {
        auto* page = Find<QWidget>(*form, ("TabSheet" + std::to_string(k)).c_str());
        EXPECT_EQ(pages->widget(k - 1), page);
        EXPECT_EQ(pages->tabText(k - 1), QString::number(k));
        for (int n = 2 * k - 1; n <= 2 * k; ++n) {
            auto* memo = Find<QPlainTextEdit>(*form, ("Memo" + std::to_string(n)).c_str());
            EXPECT_EQ(memo, form->Memo(n));
            EXPECT_EQ(memo->parentWidget(), page) << n;
            EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth) << n;
            EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << n;
            EXPECT_TRUE(memo->tabChangesFocus()) << n;
            EXPECT_EQ(memo->font().pixelSize(), 16) << n;
            // The designed face stands in for Japanese after the faces that
            // draw a backslash as a backslash (see WindowFontTest).
            EXPECT_EQ(memo->font().families().value(0), "DejaVu Sans") << n;
            EXPECT_EQ(memo->font().families().back(), "ＭＳ Ｐゴシック") << n;
        }
    }
    EXPECT_EQ(form->font().pixelSize(), 12);
    EXPECT_EQ(form->font().families().value(0), "DejaVu Sans");
    EXPECT_EQ(form->font().families().back(), "ＭＳ Ｐゴシック");

    auto* panel = Find<QWidget>(*form, "Panel1");
    // Two rows higher than designed, for CheckBox4 under the designed check
    // boxes and the 書き出し row under it; the row of buttons moves down by
    // them. Under it, the row of the folded 詳細 area.
    auto* details = Find<QWidget>(*form, "Details");
    const int below = details->height();
    EXPECT_GT(below, 0);
    EXPECT_LE(below, 32);
    EXPECT_EQ(details->geometry(), QRect(0, 466 - below, 353, below));
    EXPECT_EQ(panel->geometry(), QRect(0, 466 - below - 201, 353, 201));
    EXPECT_EQ(pages->geometry(), QRect(0, 0, 353, 466 - below - 201));

    // Position, size and caption. Labels size themselves to their text; check
    // boxes may grow wider to fit theirs in the stand-in font.
    enum class Sizing { Designed, ToText, Wider };
    struct Placed {
        const char* name;
        QRect bounds;
        QString text;
        Sizing sizing;
    };
    const Placed placed[] = {
        {"Label3", {32, 5, 66, 12}, "フォルダパス", Sizing::ToText},
        {"Edit1", {32, 21, 273, 20}, {}, Sizing::Designed},
        {"Button1", {304, 21, 25, 20}, "...", Sizing::Designed},
        {"Label4", {30, 45, 174, 12}, "ファイルマスク（正規表現じゃない）", Sizing::ToText},
        {"Edit2", {32, 61, 121, 20}, {}, Sizing::Designed},
        {"CheckBox1", {32, 80, 225, 17}, "バックアップ（.bku）を作成(&K)", Sizing::Wider},
        {"CheckBox2", {32, 96, 145, 17}, "大文字小文字を区別する(&C)", Sizing::Wider},
        {"Button2", {24, 128 + 16 + 26, 75, 25}, "実行(&R)", Sizing::Designed},
    };
    for (const Placed& d : placed) {
        auto* control = Find<QWidget>(*form, d.name);
        EXPECT_EQ(control->parentWidget(), panel) << d.name;
        EXPECT_EQ(control->pos(), d.bounds.topLeft()) << d.name;
        switch (d.sizing) {
        case Sizing::Designed:
            EXPECT_EQ(control->size(), d.bounds.size()) << d.name;
            break;
        case Sizing::ToText:
            EXPECT_EQ(control->size(), control->sizeHint()) << d.name;
            break;
        case Sizing::Wider:
            EXPECT_EQ(control->height(), d.bounds.height()) << d.name;
            EXPECT_EQ(control->width(), std::max(d.bounds.width(), control->sizeHint().width()))
                << d.name;
            break;
        }
        QString text;
        if (auto* label = qobject_cast<QLabel*>(control))
            text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            text = button->text();
        if (!d.text.isEmpty()) {
            EXPECT_EQ(text, d.text) << d.name;
        }
    }
}

// Every glyph of the Japanese captions comes from a font that has it: none is
// drawn as the missing-glyph box.
TEST_F(WindowTest, JapaneseTextHasGlyphs) {
    auto form = OpenWindow();
    const char* captioned[] = {"Label3",    "Label4",  "CheckBox1", "CheckBox2", "CheckBox3",
                               "CheckBox4", "Button2", "Button3",   "Button4"};
    std::vector<std::pair<QString, QFont>> texts;
    for (const char* name : captioned) {
        auto* control = Find<QWidget>(*form, name);
        QString text = qobject_cast<QLabel*>(control)
                           ? qobject_cast<QLabel*>(control)->text()
                           : qobject_cast<QAbstractButton*>(control)->text();
        texts.emplace_back(text, control->font());
    }
    texts.emplace_back("置換フォルダ", form->Memo1->font());
    for (const auto& [text, font] : texts) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (quint32 glyph : run.glyphIndexes()) {
                EXPECT_NE(glyph, 0u)
                    << text.toStdString() << " in " << run.rawFont().familyName().toStdString();
                ++glyphs;
            }
        EXPECT_EQ(glyphs, text.size()) << text.toStdString();
    }
}

// In reading order: each page's pattern box, then its replacement box, then
// the panel's controls row by row.
TEST_F(WindowTest, TabOrder) {
    auto form = OpenWindow();
    const std::regex tabStop(
        "Memo[0-9]+|Edit[12]|Button[1-4]|CheckBox[1-4]|ComboBox1|Output(Encoding|LineBreak)Box");
    std::vector<std::string> order;
    for (QWidget* w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain()) {
        const std::string name = w->objectName().toStdString();
        if (std::regex_match(name, tabStop) && (w->focusPolicy() & Qt::TabFocus))
            order.push_back(name);
    }
    std::vector<std::string> expected;
    for (int k = 1; k <= 14; ++k)
        expected.push_back("Memo" + std::to_string(k));
    expected.insert(expected.end(), {"Edit1", "Button1", "Edit2", "CheckBox3", "CheckBox1",
                                     "CheckBox2", "ComboBox1", "CheckBox4", "OutputEncodingBox",
                                     "OutputLineBreakBox", "Button2", "Button3", "Button4"});
    EXPECT_EQ(order, expected);
}

// The folder is the user's home, not the root, where 実行 with the first
// rules typed would rewrite the system's files.
TEST_F(WindowTest, FirstStartShowsTheDefaults) {
    const std::string home = work_ / "home";
    const char* before = std::getenv("HOME");
    const std::optional<std::string> old =
        before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("HOME", home.c_str(), 1);
    auto form = OpenWindow();
    if (old)
        ::setenv("HOME", old->c_str(), 1);
    else
        ::unsetenv("HOME");
    for (int n = 1; n <= 14; ++n)
        EXPECT_EQ(form->Memo(n)->toPlainText(), "") << n;
    EXPECT_EQ(form->Edit1->text(), QString::fromStdString(home));
    EXPECT_EQ(form->Edit2->text(), "*.txt");
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_FALSE(form->CheckBox3->isChecked());
    EXPECT_TRUE(dialogs_.events.empty());
}

TEST_F(WindowTest, LoadsTheStateAtCreationAndSavesItAtClose) {
    PersistedState saved;
    for (int n = 1; n <= 14; ++n)
        saved.texts[static_cast<std::size_t>(n - 1)] = "ルール " + std::to_string(n) + "\nline 2";
    saved.folder = "/srv/テキスト";
    saved.mask = "*.md";
    saved.backup = false;
    saved.caseSensitive = false;
    saved.recursive = true;
    SaveState(StateFolder(), saved);

    auto form = OpenWindow();
    for (int n = 1; n <= 14; ++n)
        EXPECT_EQ(form->Memo(n)->toPlainText().toStdString(),
                  saved.texts[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(form->Edit1->text(), "/srv/テキスト");
    EXPECT_EQ(form->Edit2->text(), "*.md");
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_FALSE(form->CheckBox2->isChecked());
    EXPECT_TRUE(form->CheckBox3->isChecked());

    // What the boxes hold goes to the files byte for byte: line breaks as LF,
    // a trailing break kept, no-break spaces left alone.
    const std::string texts[] = {"",
                                 "one line",
                                 "two\nlines",
                                 "ends in a break\n",
                                 "\n\n",
                                 "全角\u00a0nbsp",
                                 "(a|b)+",
                                 "$1 \\n",
                                 "x",
                                 "y",
                                 "",
                                 "z",
                                 "last but one",
                                 "last"};
    for (int n = 1; n <= 14; ++n)
        form->Memo(n)->setPlainText(QString::fromStdString(texts[n - 1]));
    form->Edit1->setText("/home/利用者");
    form->Edit2->setText("*.csv");
    form->CheckBox1->setChecked(true);
    form->CheckBox2->setChecked(true);
    form->CheckBox3->setChecked(false);
    form->show();
    EXPECT_TRUE(form->close());

    PersistedState loaded;
    LoadState(StateFolder(), loaded);
    for (int n = 1; n <= 14; ++n)
        EXPECT_EQ(loaded.texts[static_cast<std::size_t>(n - 1)], texts[n - 1]) << n;
    EXPECT_EQ(loaded.folder, "/home/利用者");
    EXPECT_EQ(loaded.mask, "*.csv");
    EXPECT_TRUE(loaded.backup);
    EXPECT_TRUE(loaded.caseSensitive);
    EXPECT_FALSE(loaded.recursive);
    EXPECT_TRUE(dialogs_.events.empty());
}

TEST_F(WindowTest, ALineBreakTypedWithShiftIsSavedAsLF) {
    auto form = OpenWindow();
    QTest::keyClicks(form->Memo1, "a");
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(form->Memo1, "b");
    QTest::keyClick(form->Memo1, Qt::Key_Return);
    QTest::keyClicks(form->Memo1, "c");
    form->close();
    EXPECT_EQ(ReadBytes(RuleFilePath(StateFolder(), 1)), "a\nb\nc");
}

// Only the document's line breaks become LF. A U+2028 or U+2029 inside a rule
// is a character of the rule, and goes to the file and to the run as it is;
// so do bytes that are not UTF-8, in a box the user has not touched.
TEST_F(WindowTest, OnlyLineBreaksBecomeLF) {
    const std::string texts[] = {
        "a\u2028b",
        "a\u2029b",
        "\u2028",
        "\u2029\n",
        "x\ny\u2028z\u2029",
        "ideographic\u3000space",
        "zero\u200bwidth\ufeff",
        "tab\tnbsp\u00a0",
    };
    PersistedState saved;
    for (std::size_t i = 0; i < std::size(texts); ++i)
        saved.texts[i] = texts[i];
    SaveState(StateFolder(), saved);

    auto form = OpenWindow();
    form->show();
    EXPECT_TRUE(form->close());
    PersistedState loaded;
    LoadState(StateFolder(), loaded);
    for (std::size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(loaded.texts[i], texts[i]) << i;

    // Typed into the box: the separators stay in their line.
    auto edited = OpenWindow();
    edited->show();
    edited->Memo1->setPlainText(QString::fromUtf8("line 1\nline\u20282"));
    Type(edited->Memo2, QString::fromUtf8("p\u2028q"));
    EXPECT_TRUE(edited->close());
    LoadState(StateFolder(), loaded);
    EXPECT_EQ(loaded.texts[0], "line 1\nline\u20282");
    EXPECT_EQ(loaded.texts[1], "p\u2028q");
}

TEST_F(WindowTest, ARuleWithALineSeparatorMatchesItInTheRun) {
    WriteBytes(work_ / "a.txt", "one\u2028two\nthree");
    auto form = OpenWindow();
    form->show();
    form->Edit1->setText(QString::fromStdString(work_.path()));
    form->Memo1->setPlainText(QString::fromUtf8("\u2028"));
    form->Memo2->setPlainText("|");
    form->Button2->click();
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), "one|two\nthree");
}

// Shift+Enter starts a new line of the document, not a U+2028 inside the line.
TEST_F(WindowTest, ShiftEnterMakesARealLineBreak) {
    auto form = OpenWindow();
    form->show();
    QTest::keyClicks(form->Memo1, "ab");
    QTest::keyClick(form->Memo1, Qt::Key_Left);
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(form->Memo1, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(form->Memo1->document()->blockCount(), 3);
    EXPECT_FALSE(form->Memo1->document()->toRawText().contains(QChar::LineSeparator));
    EXPECT_EQ(form->Memo1->textCursor().blockNumber(), 2);
    // One undo takes back one line break, as after Enter.
    form->Memo1->undo();
    EXPECT_EQ(form->Memo1->document()->blockCount(), 2);
}

// A rule file that cannot be read is shown at creation, the window opens with
// everything else loaded, and the file is left alone at close.
TEST_F(WindowTest, AnUnreadableRuleFileIsShownAtCreationAndKept) {
    std::filesystem::create_directories(state_ / "log");
    WriteBytes(RuleFilePath(StateFolder(), 1), "kept");
    const std::string looping = RuleFilePath(StateFolder(), 3);
    std::filesystem::create_symlink(looping, looping);

    auto form = OpenWindow();
    EXPECT_EQ(dialogs_.events,
              std::vector<std::string>{"error Quillswap: ファイル " + looping + " は開けません."});
    EXPECT_EQ(form->Memo1->toPlainText(), "kept");
    EXPECT_EQ(form->Edit2->text(), "*.txt");

    form->show();
    form->Memo1->setPlainText("changed");
    dialogs_.events.clear();
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(dialogs_.events.empty());
    EXPECT_EQ(ReadBytes(RuleFilePath(StateFolder(), 1)), "changed");
    EXPECT_TRUE(std::filesystem::is_symlink(looping));
}

// Rule files that cannot be written are shown at close, in one box, and the
// window closes all the same, with the settings saved.
TEST_F(WindowTest, UnwritableRuleFilesAreShownAtCloseAndTheWindowCloses) {
    test::UnwritableFolder log(state_ / "log");
    if (!log.Seal())
        GTEST_SKIP() << "cannot make a folder unwritable here";

    auto form = OpenWindow();
    EXPECT_TRUE(dialogs_.events.empty());
    form->show();
    form->Edit2->setText("*.md");
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());

    std::string lines;
    for (int n = 1; n <= 14; ++n)
        lines += (n > 1 ? "\n" : "") +
                 ("ファイル " + RuleFilePath(StateFolder(), n) + " を作成できません");
    EXPECT_EQ(dialogs_.events, std::vector<std::string>{"error Quillswap: " + lines + "."});
    PersistedState saved;
    LoadState(StateFolder(), saved);
    EXPECT_EQ(saved.mask, "*.md");
}

// The drop-down offers the encodings in this order; each is saved under its
// value and shown again at the next start. A value it does not offer shows
// as 自動.
TEST_F(WindowTest, EncodingIsSavedAndLoaded) {
    const struct {
        const char* shown;
        const char* value;
    } choices[] = {
        {"自動", "auto"},
        {"UTF-8", "UTF-8"},
        {"Shift_JIS", "Shift_JIS"},
        {"EUC-JP", "EUC-JP"},
        {"ISO-2022-JP", "ISO-2022-JP"},
        {"UTF-16LE", "UTF-16LE"},
        {"UTF-16BE", "UTF-16BE"},
        {"バイト列", "bytes"},
    };
    {
        auto form = OpenWindow();
        auto* combo = Find<QComboBox>(*form, "ComboBox1");
        ASSERT_EQ(combo->count(), static_cast<int>(std::size(choices)));
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_EQ(combo->itemText(i).toStdString(), choices[i].shown);
        EXPECT_EQ(combo->currentText(), "自動");
        EXPECT_FALSE(combo->isEditable());
    }
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.shown);
        {
            auto form = OpenWindow();
            form->show();
            form->ComboBox1->setCurrentText(QString::fromUtf8(choice.shown));
            EXPECT_TRUE(form->close());
        }
        PersistedState saved;
        LoadState(StateFolder(), saved);
        EXPECT_EQ(saved.encoding, choice.value);
        EXPECT_NE(ReadBytes(SettingsFilePath(StateFolder()))
                      .find(std::string("Encoding=") + choice.value),
                  std::string::npos);
        // Shown again from the file alone.
        auto again = OpenWindow();
        EXPECT_EQ(again->ComboBox1->currentText().toStdString(), choice.shown);
    }
    for (const char* unknown : {"", "AUTO", "no-such-charset", "UTF-8//TRANSLIT"}) {
        PersistedState state;
        state.encoding = unknown;
        SaveState(StateFolder(), state);
        auto form = OpenWindow();
        EXPECT_EQ(form->ComboBox1->currentText(), "自動") << unknown;
    }
    // Another name iconv knows is offered as it is, and kept by the next save.
    for (const char* other : {"KOI8-R", "cp932"}) {
        PersistedState state;
        state.encoding = other;
        SaveState(StateFolder(), state);
        auto form = OpenWindow();
        EXPECT_EQ(form->ComboBox1->currentText().toStdString(), other);
        EXPECT_TRUE(form->close());
        PersistedState loaded;
        LoadState(StateFolder(), loaded);
        EXPECT_EQ(loaded.encoding, other);
    }
    EXPECT_TRUE(dialogs_.events.empty());
}

// The two lists of 書き出し are saved as OutputEncoding and OutputLineBreak
// and shown again; with either set, a run with no rule converts the files.
TEST_F(WindowTest, OutputFormIsSavedLoadedAndRunsWithoutARule) {
    {
        auto form = OpenWindow();
        EXPECT_EQ(form->OutputEncodingBox->currentText(), "元のまま");
        EXPECT_EQ(form->OutputLineBreakBox->currentText(), "元のまま");
        QStringList shown;
        for (int i = 0; i < form->OutputEncodingBox->count(); ++i)
            shown << form->OutputEncodingBox->itemText(i);
        EXPECT_EQ(shown, (QStringList{"元のまま", "UTF-8", "UTF-8 (BOM)", "Shift_JIS (CP932)",
                                      "EUC-JP", "UTF-16LE (BOM)"}));
        EXPECT_EQ(Find<QLabel>(*form, "Label6")->buddy(), form->OutputEncodingBox);
        form->show();
        form->OutputEncodingBox->setCurrentText("UTF-8");
        form->OutputLineBreakBox->setCurrentText("LF");
        EXPECT_TRUE(form->close());
    }
    const std::string saved = ReadBytes(SettingsFilePath(StateFolder()));
    EXPECT_NE(saved.find("OutputEncoding=UTF-8\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("OutputLineBreak=LF\n"), std::string::npos) << saved;

    WriteBytes(work_ / "a.txt", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\r\n");
    auto form = OpenWindow();
    EXPECT_EQ(form->OutputEncodingBox->currentText(), "UTF-8");
    EXPECT_EQ(form->OutputLineBreakBox->currentText(), "LF");
    form->show();
    form->Edit1->setText(QString::fromStdString(work_.path()));
    form->Edit2->setText("*.txt");
    form->ComboBox1->setCurrentText("Shift_JIS");
    form->Button2->click();
    EXPECT_EQ(dialogs_.events,
              (std::vector<std::string>{
                  "summary Quillswap: 1個のファイルを置換しました（うち変更あり 1 個）"}));
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), "日本語のテキ\n");
}

// The controls added to the panel fit in it beside the designed ones: inside
// the panel, clear of every designed control at its designed size and of
// every control at its actual size, and wide enough for their texts.
TEST_F(WindowTest, AddedControlsFitThePanel) {
    auto form = OpenWindow();
    form->show();
    auto* panel = Find<QWidget>(*form, "Panel1");
    auto* label = Find<QLabel>(*form, "Label5");
    auto* combo = Find<QComboBox>(*form, "ComboBox1");
    auto* recursive = Find<QCheckBox>(*form, "CheckBox3");
    auto* keepModified = Find<QCheckBox>(*form, "CheckBox4");
    EXPECT_EQ(label->text(), "文字コード");
    EXPECT_EQ(recursive->text(), "サブフォルダも対象(&S)");
    EXPECT_EQ(keepModified->text(), "更新日時を保つ(&T)");
    EXPECT_EQ(keepModified->accessibleName(), "更新日時を保つ");
    // In the column of the designed check boxes, right under them.
    EXPECT_EQ(keepModified->x(), form->CheckBox2->x());
    EXPECT_EQ(keepModified->y(), form->CheckBox2->geometry().bottom() + 1);
    EXPECT_EQ(label->buddy(), combo);
    const QRect designed[] = {{32, 5, 66, 12},   {32, 21, 273, 20},          {304, 21, 25, 20},
                              {30, 45, 174, 12}, {32, 61, 121, 20},          {32, 80, 225, 17},
                              {32, 96, 145, 17}, {24, 128 + 16 + 26, 75, 25}};
    const QList<QWidget*> controls = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* added :
         {static_cast<QWidget*>(label), static_cast<QWidget*>(combo),
          static_cast<QWidget*>(recursive), static_cast<QWidget*>(keepModified),
          Find<QWidget>(*form, "Button3"), Find<QWidget>(*form, "Button4"),
          Find<QWidget>(*form, "Label6"), Find<QWidget>(*form, "OutputEncodingBox"),
          Find<QWidget>(*form, "OutputLineBreakBox")}) {
        const std::string name = added->objectName().toStdString();
        EXPECT_EQ(added->parentWidget(), panel);
        EXPECT_TRUE(QRect(QPoint(0, 0), panel->size()).contains(added->geometry())) << name;
        // A button's caption, access key included, fits it.
        if (qobject_cast<QPushButton*>(added))
            EXPECT_LT(
                added->fontMetrics().horizontalAdvance(qobject_cast<QPushButton*>(added)->text()),
                added->width() - 8)
                << name;
        else
            EXPECT_GE(added->width(), added->sizeHint().width()) << name;
        EXPECT_GE(added->height(), added->minimumSizeHint().height()) << name;
        for (const QRect& other : designed)
            EXPECT_FALSE(added->geometry().intersects(other)) << name;
        for (QWidget* other : controls)
            if (other != added) {
                EXPECT_FALSE(added->geometry().intersects(other->geometry()))
                    << name << " and " << other->objectName().toStdString();
            }
    }
}

struct RunCase {
    const char* name;
    bool backup;
    bool caseSensitive;
    std::string newA, newB; // a.txt "colour colour\n", b.txt "Colour"
    int count;
    int changed;
};

TEST_F(WindowTest, RunRewritesTheFolderAndShowsTheSummary) {
    const RunCase cases[] = {
        {"backup, any case", true, false, "色 色\n", "色", 2, 2},
        {"no backup, case matters", false, true, "色 色\n", "Colour", 2, 1},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        WriteBytes(folder / "a.txt", "colour colour\n");
        WriteBytes(folder / "b.txt", "Colour");
        WriteBytes(folder / "c.md", "colour");
        dialogs_.events.clear();

        auto form = OpenWindow();
        form->show();
        Type(form->Memo1, "colou?r");
        Type(form->Memo2, "色");
        Type(form->Edit1, QString::fromStdString(folder.path()));
        Type(form->Edit2, "*.txt");
        form->CheckBox1->setChecked(c.backup);
        form->CheckBox2->setChecked(c.caseSensitive);
        QTest::mouseClick(form->Button2, Qt::LeftButton);

        EXPECT_EQ(dialogs_.events,
                  std::vector<std::string>{"summary Quillswap: " + std::to_string(c.count) +
                                           "個のファイルを置換しました（うち変更あり " +
                                           std::to_string(c.changed) + " 個）"});
        EXPECT_EQ(ReadBytes(folder / "a.txt"), c.newA);
        EXPECT_EQ(ReadBytes(folder / "b.txt"), c.newB);
        EXPECT_EQ(ReadBytes(folder / "c.md"), "colour");
        EXPECT_EQ(test::Exists(folder / "a.bku"), c.backup);
        if (c.backup) {
            EXPECT_EQ(ReadBytes(folder / "a.bku"), "colour colour\n");
        }
    }
}

// The box reaches the run (and the preview, which runs the same), as does
// NoSync of the settings file, which no control shows; at close the box is
// saved as CheckBox4 and NoSync is left as the file had it.
TEST_F(WindowTest, KeepMtimeBoxAndNoSyncReachTheRun) {
    struct Case {
        const char* name;
        std::string box, noSync; // lines of the settings file
        bool ticked, sync;
    } cases[] = {
        {"neither saved", "", "", false, true},
        {"ticked, NoSync", "CheckBox4=1\n", "NoSync=1\n", true, false},
        {"NoSync off", "", "NoSync=0\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(StateFolder() + "IniFile.ini", "[INI]\n" + c.box + c.noSync);
        auto form = OpenWindow();
        form->show();
        EXPECT_EQ(form->CheckBox4->isChecked(), c.ticked);
        EXPECT_EQ(form->ControlsRun().options.keepModified, c.ticked);
        EXPECT_EQ(form->ControlsRun().options.sync, c.sync);

        QTest::mouseClick(form->CheckBox4, Qt::LeftButton);
        EXPECT_EQ(form->ControlsRun().options.keepModified, !c.ticked);
        EXPECT_EQ(form->ControlsRun().options.sync, c.sync);
        EXPECT_TRUE(form->close());

        PersistedState loaded;
        LoadState(StateFolder(), loaded);
        EXPECT_EQ(loaded.keepModified, !c.ticked);
        EXPECT_EQ(loaded.sync, c.sync);
        const std::string saved = ReadBytes(StateFolder() + "IniFile.ini");
        EXPECT_NE(saved.find(std::string("\nCheckBox4=") + (c.ticked ? "0" : "1") + "\n"),
                  std::string::npos)
            << saved;
        if (c.noSync.empty()) {
            EXPECT_EQ(saved.find("NoSync"), std::string::npos) << saved;
        } else {
            EXPECT_NE(saved.find("\n" + c.noSync), std::string::npos) << saved;
        }
    }
    EXPECT_TRUE(dialogs_.events.empty());
}

TEST_F(WindowTest, SubfolderBoxTakesTheFoldersBelow) {
    const struct {
        bool ticked;
        std::string sub;
        int count;
    } cases[] = {{true, "new", 2}, {false, "old", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticked ? "ticked" : "not ticked");
        TempDir folder;
        WriteBytes(folder / "a.txt", "old");
        ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0755), 0);
        WriteBytes(folder / "sub/b.txt", "old");
        dialogs_.events.clear();

        auto form = OpenWindow();
        form->show();
        form->Memo1->setPlainText("old");
        form->Memo2->setPlainText("new");
        form->Edit1->setText(QString::fromStdString(folder.path()));
        form->Edit2->setText("*.txt");
        form->CheckBox3->setChecked(c.ticked);
        // Two clicks leave it as it was: the box takes clicks, nothing covers it.
        QTest::mouseClick(form->CheckBox3, Qt::LeftButton);
        QTest::mouseClick(form->CheckBox3, Qt::LeftButton);
        form->Button2->click();

        EXPECT_EQ(dialogs_.events,
                  std::vector<std::string>{"summary Quillswap: " + std::to_string(c.count) +
                                           "個のファイルを置換しました（うち変更あり " +
                                           std::to_string(c.count) + " 個）"});
        EXPECT_EQ(ReadBytes(folder / "a.txt"), "new");
        EXPECT_EQ(ReadBytes(folder / "sub/b.txt"), c.sub);
    }
}

TEST_F(WindowTest, AnInvalidRuleShowsTheSummaryThenTheErrorAndTheWindowGoesOn) {
    WriteBytes(work_ / "a.txt", "abc");
    auto form = OpenWindow();
    form->show();
    form->Edit1->setText(QString::fromStdString(work_.path()));
    form->Memo1->setPlainText("b");
    form->Memo2->setPlainText("B");
    form->Memo5->setPlainText("(unclosed");

    // The message the run fails with, as the core words it.
    std::string message;
    try {
        RuleSet rules;
        rules[0] = {"b", "B"};
        rules[2] = {"(unclosed", ""};
        test::RecordingReporter ignored;
        RunBatch(RunOptions{work_.path(), "*.txt", true, true}, rules, ignored);
        FAIL() << "the rule was taken";
    } catch (const Exception& error) {
        message = error.what();
    }
    ASSERT_EQ(message.rfind("ルール 3", 0), 0u) << message;

    form->Button2->click();
    EXPECT_EQ(dialogs_.events,
              (std::vector<std::string>{
                  "summary Quillswap: 0個のファイルを置換しました（うち変更あり 0 個）",
                  "error Quillswap: " + ErrorBoxText(message)}));
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), "abc");

    form->Memo5->clear();
    form->Button2->click();
    EXPECT_EQ(dialogs_.events.back(),
              "summary Quillswap: 1個のファイルを置換しました（うち変更あり 1 個）");
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), "aBc");
}

// Without an active rule, 実行 and プレビュー say so in the error box and
// touch nothing; a mask that takes no file is said after the summary, in a
// warning rather than an error.
TEST_F(WindowTest, NoActiveRuleIsAnErrorAndAMaskWithoutFilesIsNoticed) {
    WriteBytes(work_ / "a.txt", "abc");
    const std::string before = test::Snapshot(work_.path());
    auto form = OpenWindow();
    form->show();
    form->Edit1->setText(QString::fromStdString(work_.path()));
    form->Edit2->setText("*.txt");
    form->Memo2->setPlainText("B");

    form->Button2->click();
    EXPECT_EQ(dialogs_.events,
              (std::vector<std::string>{
                  "summary Quillswap: 0個のファイルを置換しました（うち変更あり 0 個）",
                  "error Quillswap: " + ErrorBoxText("有効なルールがありません")}));
    dialogs_.events.clear();
    form->Button3->click();
    EXPECT_EQ(
        dialogs_.events,
        (std::vector<std::string>{"error Quillswap: " + ErrorBoxText("有効なルールがありません")}));
    EXPECT_EQ(test::Snapshot(work_.path()), before);

    dialogs_.events.clear();
    form->Memo1->setPlainText("b");
    form->Edit2->setText("*.md");
    form->Button2->click();
    EXPECT_EQ(dialogs_.events,
              (std::vector<std::string>{
                  "summary Quillswap: 0個のファイルを置換しました（うち変更あり 0 個）",
                  "warning Quillswap: マスク *.md に合うファイルはフォルダ " + work_.path() +
                      " にありません"}));
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), "abc");
}

// The dialog opens where the field points, or the nearest folder above it
// that exists.
TEST_F(WindowTest, FolderButtonOpensTheDialogAtTheFieldsFolder) {
    std::filesystem::create_directories(work_ / "texts");
    const struct {
        std::string field;
        std::string start;
    } cases[] = {
        {work_ / "texts", work_ / "texts"},
        {work_ / "texts/gone", work_ / "texts"},
        {"", QDir::homePath().toStdString()},
    };
    auto form = OpenWindow();
    for (const auto& c : cases) {
        form->Edit1->setText(QString::fromStdString(c.field));
        dialogs_.folderAnswers = {std::nullopt};
        form->Button1->click();
        EXPECT_EQ(dialogs_.folderStart.toStdString(), c.start) << c.field;
    }
}

TEST_F(WindowTest, FolderButtonFillsTheFieldOnlyWhenAFolderIsChosen) {
    struct Case {
        const char* name;
        QString before;
        std::optional<QString> answer;
        QString after;
    };
    const Case cases[] = {
        {"cancelled", "/srv/texts", std::nullopt, "/srv/texts"},
        {"cancelled, empty field", "", std::nullopt, ""},
        {"chosen", "/srv/texts", "/home/利用者/メモ", "/home/利用者/メモ"},
        {"root chosen", "", "/", "/"},
    };
    auto form = OpenWindow();
    for (const Case& c : cases) {
        form->Edit1->setText(c.before);
        dialogs_.events.clear();
        dialogs_.folderAnswers = {c.answer};
        form->Button1->click();
        EXPECT_EQ(dialogs_.events, std::vector<std::string>{"folder フォルダを選択してください"})
            << c.name;
        EXPECT_EQ(dialogs_.folderParent, form.get()) << c.name;
        EXPECT_EQ(form->Edit1->text(), c.after) << c.name;
    }
}

// Each pattern box takes half the page height, rounded down; the replacement
// box the rest below it, on every page, whichever page is shown.
TEST_F(WindowTest, ResizeSplitsEveryPageInHalf) {
    auto form = OpenWindow();
    form->show();
    bool sawOdd = false;
    for (int shown : {0, 4}) {
        form->PageControl1->setCurrentIndex(shown);
        for (int height : {466, 467, 600, 601}) {
            form->resize(400, height);
            QCoreApplication::processEvents();
            const int page = form->TabSheet1->height();
            ASSERT_GT(page, 100) << height;
            sawOdd = sawOdd || page % 2 == 1;
            const int width = form->TabSheet1->width();
            for (int k = 1; k <= 7; ++k) {
                SCOPED_TRACE("page " + std::to_string(k) + ", window height " +
                             std::to_string(height));
                EXPECT_EQ(form->TabSheet(k)->size(), form->TabSheet1->size());
                EXPECT_EQ(form->Memo(2 * k - 1)->geometry(), QRect(0, 0, width, page / 2));
                EXPECT_EQ(form->Memo(2 * k)->geometry(),
                          QRect(0, page / 2, width, page - page / 2));
            }
        }
    }
    EXPECT_TRUE(sawOdd);
}

// A long run brings up the progress dialog; its Cancel ends the run after the
// file in hand, and the summary counts the files rewritten so far.
TEST_F(WindowTest, CancellingTheProgressDialogEndsTheRun) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteBytes(work_ / name, "x");
    auto form = OpenWindow();
    form->show();
    form->Edit1->setText(QString::fromStdString(work_.path()));
    form->Memo1->setPlainText("x");
    form->Memo2->setPlainText("y");

    // The run starts at 0 ms, reaches the first file at 100 ms and the second
    // at 600 ms, past the half second after which the dialog shows.
    const auto start = std::chrono::steady_clock::time_point{};
    std::vector<int> elapsed = {0, 100, 600, 700, 800};
    std::size_t calls = 0;
    form->SetRunClock([&] {
        const int ms = elapsed.at(std::min(calls++, elapsed.size() - 1));
        return start + std::chrono::milliseconds(ms);
    });

    // Runs from the event loop that the dialog keeps going.
    QString shownText;
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
            auto* dialog = form->findChild<QProgressDialog*>();
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->isModal());
            shownText = dialog->labelText();
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        },
        Qt::QueuedConnection);

    dialogs_.onBox = [&] { EXPECT_EQ(form->findChild<QProgressDialog*>(), nullptr); };
    form->Button2->click();

    EXPECT_EQ(shownText, "1 / 3 個のファイル（1 bytes / 3 bytes）\nb.txt");
    EXPECT_EQ(dialogs_.events, std::vector<std::string>{
                                   "summary Quillswap: 1個のファイルを置換しました（うち変更あり 1 "
                                   "個）（キャンセル: 残り 2 個）"});
    EXPECT_EQ(ReadBytes(work_ / "a.txt"), "y");
    EXPECT_EQ(ReadBytes(work_ / "b.txt"), "x");
    EXPECT_EQ(ReadBytes(work_ / "c.txt"), "x");
}

// A run held up in one file's match still brings up the progress dialog;
// its Cancel, or Escape, stops the match and ends the run as cancelled.
TEST_F(WindowTest, CancellingDuringALongMatchEndsTheRun) {
    struct Case {
        const char* name;
        std::function<void(QProgressDialog&)> cancel;
    };
    const Case cases[] = {
        {"cancel button",
         [](QProgressDialog& dialog) {
             QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
         }},
        {"Escape",
         [](QProgressDialog& dialog) {
             dialog.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
             QTest::keyClick(&dialog, Qt::Key_Escape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        WriteBytes(folder / "a.txt", test::RunawayText());
        WriteBytes(folder / "b.txt", "b");
        dialogs_.events.clear();
        auto form = OpenWindow();
        form->show();
        form->Edit1->setText(QString::fromStdString(folder.path()));
        std::size_t readings = 0;
        test::EnterRunawayRule(*form, readings);

        QString shownText;
        QMetaObject::invokeMethod(
            form.get(),
            [&] {
                auto* dialog = form->findChild<QProgressDialog*>();
                ASSERT_NE(dialog, nullptr);
                shownText = dialog->labelText();
                c.cancel(*dialog);
            },
            Qt::QueuedConnection);
        form->Button2->click();

        EXPECT_EQ(shownText, "0 / 2 個のファイル（0 bytes / 16.0 kB）\na.txt");
        EXPECT_EQ(
            dialogs_.events,
            std::vector<std::string>{"summary Quillswap: 0個のファイルを置換しました（うち変更あり "
                                     "0 個）（キャンセル: 残り 2 個）"});
        EXPECT_EQ(ReadBytes(folder / "a.txt"), test::RunawayText());
        EXPECT_EQ(ReadBytes(folder / "b.txt"), "b");
        EXPECT_EQ(test::ListAll(folder.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

} // namespace
} // namespace quillswap
