// Rule-set files in the main window: the menu at the end of the tab bar and
// files dropped on the window, on Qt's offscreen platform with the boxes and
// dialogs replaced by a recorder.
#include "window/Unit1.h"

#include "TestSupport.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "window/RecordingDialogs.h"
#include "window/RuleChecks.h"
#include "window/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <cerrno>
#include <gtest/gtest.h>
#include <set>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::RecordingDialogs;
using test::WriteBytes;

// Whether `text` holds `part`.
::testing::AssertionResult Holds(const std::string& text, const std::string& part) {
    // An empty `part` is found in any text, so a check with one passes whatever `text` holds.
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << text << "' does not hold '" << part << "'";
}

// Two rules and every setting.
const std::string kTwoRules = R"(mask = "*.md"
encoding = "Shift_JIS"
backup = false
recursive = true
case = false

[[rule]]
pattern = '''(\d{4})/(\d\d)'''
replacement = '''$1年
$2月'''

[[rule]]
pattern = 'colou?r'
replacement = 'color'
)";

// Holds the window under test and the steps its tests share. Boxes are numbered from 1 and go in
// pairs: tab k has its pattern in box 2k-1 and its replacement in box 2k, so the tab at index 1
// uses boxes 3 and 4. The recorder dialogs_ and the folders state_ and work_ come from the base
// class, which is built before form_ and destroyed after it, so the window can use them for its
// whole life.
class WindowRuleSetTest : public test::WindowFixture {
protected:
    WindowRuleSetTest() { form_ = OpenWindow(); }

    // Box n's text.
    std::string Text(int n) const { return form_->Memo(n)->toPlainText().toStdString(); }
    // Box n lands at index n - 1. Comparing two of these lists shows a change in any box, not just
    // in the ones a test thinks of.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (int n = 1; n <= kRuleTextCount; ++n)
            texts.push_back(Text(n));
        return texts;
    }
    // A rule-set file of `text` in the work folder.
    QString File(const std::string& name, const std::string& text) const {
        WriteBytes(work_ / name, text);
        return QString::fromStdString(work_ / name);
    }
    // Loads `path` through the menu and its file dialog.
    void LoadThroughMenu(const QString& path) {
        // The answer has to be queued first: trigger() runs the load before it returns, and the
        // recorder then answers the file dialog from this list. Further questions, such as the one
        // before rules are replaced, take their answers from confirmAnswers.
        dialogs_.fileAnswers.push_back(path);
        form_->LoadRulesAction->trigger();
    }
    // Fills every box with its number.
    void FillBoxes() {
        // A different text in each box makes a box that was emptied, overwritten or swapped with
        // another show up in a comparison.
        for (int n = 1; n <= kRuleTextCount; ++n)
            form_->Memo(n)->setPlainText(QString::number(n));
    }

    // Held by pointer so that a test can put a second window in its place, as after a close and a
    // new start. Actions and boxes fetched from the old window must not be used after that.
    std::unique_ptr<TForm1> form_;
};

TEST_F(WindowRuleSetTest, TheTabBarEndsInAButtonWithTheMenu) {
    EXPECT_EQ(form_->PageControl1->cornerWidget(Qt::TopRightCorner), form_->RuleSetButton);
    // An ASSERT, since the lines below go through this pointer.
    ASSERT_NE(form_->RuleSetButton->menu(), nullptr);
    std::vector<QString> items;
    for (QAction* action : form_->RuleSetButton->menu()->actions())
        if (!action->isSeparator())
            items.push_back(action->text());
    EXPECT_EQ(items,
              (std::vector<QString>{"ルールを読み込む(&L)…", "ルールを書き出す(&E)…",
                                    "すべてのルールを消す(&D)", "検索(&F)…", "ルールを試す(&T)",
                                    "このタブ: 置換(&S)", "このタブ: 文字の置き換え (t&r)",
                                    "このタブ: 文字どおり (正規表現を使わない)(&P)",
                                    "このタブ: 単語単位(&W)", "このタブ: 大文字小文字を保つ(&K)"}));
    // Each entry has an access key of its own.
    std::set<QKeySequence> keys;
    // mnemonic() turns the letter after & into its shortcut, so "検索(&F)…" gives Alt+F, and a text
    // without one gives an empty sequence. Two entries with the same letter would fall together in
    // the set and leave it smaller than the list.
    for (const QString& item : items) {
        EXPECT_FALSE(QKeySequence::mnemonic(item).isEmpty()) << item.toStdString();
        keys.insert(QKeySequence::mnemonic(item));
    }
    EXPECT_EQ(keys.size(), items.size());
}

// The menu's switches of the tab shown: marks on the tab, the run's rule,
// kept at the close and in a rule-set file, greyed out on a transliteration.
TEST_F(WindowRuleSetTest, ATabsSwitchesComeFromTheMenuAndShowOnTheTab) {
    // Finds an entry by its name up to the "(&" of its access key, so a name that is only the
    // start of a longer one does not match. It looks in the menu of whichever window form_ holds
    // at the time of the call.
    const auto action = [&](const QString& text) -> QAction* {
        for (QAction* item : form_->RuleSetButton->menu()->actions())
            if (item->text().startsWith(QStringLiteral("このタブ: ") + text + "(&"))
                return item;
        return nullptr;
    };
    QAction* fixed = action(QStringLiteral("文字どおり (正規表現を使わない)"));
    QAction* word = action(QStringLiteral("単語単位"));
    QAction* keep = action(QStringLiteral("大文字小文字を保つ"));
    // The lookup gives null for an entry that is not there, and each of the three is used below.
    ASSERT_TRUE(fixed && word && keep);
    form_->PageControl1->setCurrentIndex(1);
    form_->Memo(3)->setPlainText("a.b");
    // Word is switched on before fixed, yet the label reads 字 and then 語: the marks have an order
    // of their own, whatever the order of the clicks.
    word->trigger();
    fixed->trigger();
    EXPECT_EQ(form_->PageControl1->tabText(1), "2 字語");
    EXPECT_TRUE(Holds(form_->PageControl1->tabToolTip(1).toStdString(), "単語単位"));
    // The check of the rules keeps the tip, but for the message of a mistake.
    form_->ruleChecks->CheckNow();
    EXPECT_TRUE(Holds(form_->PageControl1->tabToolTip(1).toStdString(), "単語単位"));
    // Triggering again switches fixed off. With it on, "a(b" would be plain text; as a regular
    // expression its group is never closed, which is the mistake the next check has to find.
    fixed->trigger();
    form_->Memo(3)->setPlainText("a(b");
    form_->ruleChecks->CheckNow();
    EXPECT_FALSE(Holds(form_->PageControl1->tabToolTip(1).toStdString(), "単語単位"));
    form_->Memo(3)->setPlainText("a.b");
    // With the pattern mended and fixed on again, the next check has to put the list of switches
    // back where the message was.
    fixed->trigger();
    form_->ruleChecks->CheckNow();
    EXPECT_EQ(form_->PageControl1->tabToolTip(1),
              "ルール 2: 文字どおり (正規表現を使わない)、単語単位");
    // The switches follow the tab shown: fixed was on for the second tab and reads as off as soon
    // as the first one is in front. What is triggered now belongs to the first tab alone.
    form_->PageControl1->setCurrentIndex(0);
    EXPECT_FALSE(fixed->isChecked());
    keep->trigger();
    EXPECT_EQ(form_->PageControl1->tabText(0), "1 Aa");
    form_->PageControl1->setCurrentIndex(1);
    EXPECT_TRUE(fixed->isChecked() && word->isChecked() && !keep->isChecked());
    // rules counts from 0, as the tab indexes do: rules[1] is the tab labelled 2.
    const TForm1::RunRequest run = form_->ControlsRun();
    EXPECT_TRUE(run.rules[1].fixed && run.rules[1].word && !run.rules[1].keepCase);
    EXPECT_TRUE(run.rules[0].keepCase && !run.rules[0].fixed);

    // FormDestroy has to run by hand. The assignment below builds the new window before it
    // destroys the old one, so without this call the new window would read the state before the
    // old one had saved its rules there.
    form_->FormDestroy();
    form_ = std::make_unique<TForm1>(state_.path() + "/", &dialogs_);
    EXPECT_EQ(form_->PageControl1->tabText(1), "2 字語");
    // Choices counts tabs from 1, unlike tabText and rules. Choices(1) is therefore the tab
    // labelled "1 Aa", and the one true value is its kept letter case.
    EXPECT_EQ(form_->Choices(1), (TabChoices{false, false, true}));
    form_->ExportRuleSet(QString::fromStdString(work_ / "out.toml"));
    EXPECT_TRUE(Holds(ReadBytes(work_ / "out.toml"),
                      "pattern = 'a.b'\nreplacement = ''\nfixed = true\nword = true\n"));

    // A transliteration has none; they are back when the tab is a substitution.
    fixed = action(QStringLiteral("文字どおり (正規表現を使わない)"));
    // Looked up anew because the earlier pointer belonged to the window replaced above.
    ASSERT_TRUE(fixed);
    form_->PageControl1->setCurrentIndex(1);
    form_->TransliterateAction->trigger();
    // Sends the signal of an opening menu without opening it; a real popup is not needed to see
    // which entries are greyed out.
    emit form_->RuleSetButton->menu()->aboutToShow();
    EXPECT_FALSE(fixed->isEnabled());
    EXPECT_EQ(form_->PageControl1->tabText(1), "2 tr");
    // The switch is held back from the run but not forgotten: once the tab is a substitution
    // again, its label shows both marks as before.
    EXPECT_FALSE(form_->ControlsRun().rules[1].fixed);
    form_->SubstituteAction->trigger();
    EXPECT_EQ(form_->PageControl1->tabText(1), "2 字語");

    dialogs_.confirmAnswers = {true};
    // Clearing takes the switches along with the texts, so the labels go back to the bare number.
    form_->ClearRulesClick();
    EXPECT_EQ(form_->PageControl1->tabText(1), "2");
    EXPECT_EQ(form_->Choices(1), TabChoices{});
}

// The menu's choice makes the tab shown a transliteration: its boxes hold
// the two lists, a row under them its flags, and a run takes it as tr///.
TEST_F(WindowRuleSetTest, ATabBecomesATransliterationFromTheMenu) {
    // The geometry checks below need a real layout, which a window gets only once it is shown and
    // its events have run. The size is fixed so that the outcome does not hang on a default.
    form_->resize(400, 500);
    form_->show();
    QCoreApplication::processEvents();
    // Box 6 as it is while its tab is still a substitution, to compare with its height once the
    // row of flags has taken some of the room.
    const QRect whole = form_->Memo(6)->geometry();
    form_->PageControl1->setCurrentIndex(2);
    EXPECT_TRUE(form_->SubstituteAction->isChecked());
    form_->TransliterateAction->trigger();
    form_->Memo(5)->setPlainText("０-９ａ");
    form_->Memo(6)->setPlainText("0-9");
    // The flag boxes are found by object name: TrFlag, the tab's number from 1, then the flag's
    // letter. A wrong name gives null, hence the ASSERT below.
    auto* squeeze = form_->findChild<QCheckBox*>("TrFlag3s");
    auto* remove = form_->findChild<QCheckBox*>("TrFlag3d");
    ASSERT_TRUE(squeeze && remove);
    EXPECT_TRUE(squeeze->isVisible());
    EXPECT_FALSE(form_->findChild<QCheckBox*>("TrFlag2s")->isVisibleTo(form_.get()));
    remove->setChecked(true);
    EXPECT_EQ(form_->PageControl1->tabText(2), "3 tr");
    // QRect::bottom() is the last row inside the rectangle, top + height - 1. A box with top 0 and
    // height 100 has bottom 99, so a row right under it starts at 100; the + 1 asks for neither a
    // gap nor an overlap.
    EXPECT_EQ(form_->Memo(6)->geometry().bottom() + 1,
              form_->findChild<QWidget*>("TrFlags3")->geometry().top());
    EXPECT_LT(form_->Memo(6)->geometry().bottom(), whole.bottom());

    const TForm1::RunRequest run = form_->ControlsRun();
    EXPECT_EQ(run.rules[2].kind, RuleKind::Transliteration);
    EXPECT_EQ(run.rules[2].pattern, "０-９ａ");
    EXPECT_EQ(run.rules[2].flags, "d");
    EXPECT_EQ(run.rules[1].kind, RuleKind::Substitution);

    // Each tab shows its own kind in the menu.
    form_->PageControl1->setCurrentIndex(0);
    EXPECT_TRUE(form_->SubstituteAction->isChecked());
    form_->PageControl1->setCurrentIndex(2);
    EXPECT_TRUE(form_->TransliterateAction->isChecked());

    // Kept at the close, with the flags, and back at the next start.
    form_->FormDestroy();
    // The old window has saved by now, so the new one reads the kind and the flags from the state
    // folder.
    form_ = std::make_unique<TForm1>(state_.path() + "/", &dialogs_);
    // Transliteration counts tabs from 1. It gives nullopt for a substitution and the letters of
    // the ticked flags for a transliteration.
    EXPECT_EQ(form_->Transliteration(3), std::optional<std::string>("d"));
    EXPECT_EQ(form_->Transliteration(1), std::nullopt);
    EXPECT_EQ(Text(5), "０-９ａ");

    // As a rule-set file, and back to a substitution.
    form_->ExportRuleSet(QString::fromStdString(work_ / "out.toml"));
    // The text is matched as one piece, so the order of the keys counts as well: kind before the
    // pattern, flags after the replacement.
    EXPECT_TRUE(Holds(ReadBytes(work_ / "out.toml"),
                      "[[rule]]\nkind = \"tr\"\npattern = '０-９ａ'\nreplacement = '0-9'\n"
                      "flags = 'd'\n"));
    form_->PageControl1->setCurrentIndex(2);
    form_->SubstituteAction->trigger();
    EXPECT_EQ(form_->Transliteration(3), std::nullopt);
    EXPECT_EQ(form_->PageControl1->tabText(2), "3");
    EXPECT_EQ(form_->ControlsRun().rules[2].kind, RuleKind::Substitution);
}

TEST_F(WindowRuleSetTest, ATransliterationFromAFileTakesItsTab) {
    // The second rule of the file goes to the second tab, so its lists land in boxes 3 and 4. The
    // first rule names no kind and is a substitution.
    LoadThroughMenu(File("tr.toml", "[[rule]]\npattern = 'a'\n"
                                    "[[rule]]\nkind = 'tr'\npattern = 'a-z'\nreplacement = 'A-Z'\n"
                                    "flags = 'cs'\n"));
    EXPECT_EQ(form_->Transliteration(2), std::optional<std::string>("cs"));
    EXPECT_EQ(form_->Transliteration(1), std::nullopt);
    EXPECT_EQ(Text(3), "a-z");
    EXPECT_TRUE(form_->findChild<QCheckBox*>("TrFlag2c")->isChecked());
    EXPECT_FALSE(form_->findChild<QCheckBox*>("TrFlag2d")->isChecked());
    // The loaded rules have filled boxes, so clearing asks first and needs an answer.
    dialogs_.confirmAnswers.push_back(true);
    form_->ClearRulesAction->trigger();
    EXPECT_EQ(form_->Transliteration(2), std::nullopt);
}

TEST_F(WindowRuleSetTest, LoadFillsTheFirstTabsAndTheSettingsAndEmptiesTheRest) {
    LoadThroughMenu(File("dates.toml", kTwoRules));

    // The file dialog is the only event: with every box empty there is nothing to lose, and
    // loading does not ask.
    EXPECT_EQ(dialogs_.events,
              (std::vector<std::string>{"open ルールを読み込む ルールセット (*.toml)"}));
    EXPECT_EQ(Text(1), R"((\d{4})/(\d\d))");
    EXPECT_EQ(Text(2), "$1年\n$2月");
    EXPECT_EQ(Text(3), "colou?r");
    EXPECT_EQ(Text(4), "color");
    for (int n = 5; n <= kRuleTextCount; ++n)
        EXPECT_EQ(Text(n), "") << "box " << n;
    EXPECT_EQ(form_->Edit2->text(), "*.md");
    EXPECT_EQ(form_->ComboBox1->currentData().toString(), "Shift_JIS");
    // The boxes stand for backup, case and recursive in that order, not in the order of the file:
    // backup = false and case = false clear the first two, recursive = true ticks the third.
    EXPECT_FALSE(form_->CheckBox1->isChecked());
    EXPECT_FALSE(form_->CheckBox2->isChecked());
    EXPECT_TRUE(form_->CheckBox3->isChecked());
}

// Settings the file leaves out stay; letter case matters unless the file
// says otherwise, as for quillswap-cli -f.
TEST_F(WindowRuleSetTest, SettingsTheFileLeavesOutStayButCaseMatters) {
    form_->Edit2->setText("*.txt");
    form_->CheckBox1->setChecked(true);
    // Set against what the load should leave, so that the tick found afterwards can only come from
    // the load.
    form_->CheckBox2->setChecked(false);
    form_->OutputEncodingBox->setCurrentText("EUC-JP");
    LoadThroughMenu(
        File("one.toml", "line_breaks = 'LF'\n[[rule]]\npattern = 'a'\nflags = 'gi'\n"));

    // The flag i moves into the pattern as (?i), while g leaves no trace in the box.
    EXPECT_EQ(Text(1), "(?i)a");
    EXPECT_EQ(form_->Edit2->text(), "*.txt");
    EXPECT_TRUE(form_->CheckBox1->isChecked());
    EXPECT_TRUE(form_->CheckBox2->isChecked());
    EXPECT_EQ(form_->OutputEncodingBox->currentText(), "EUC-JP");
    EXPECT_EQ(form_->OutputLineBreakBox->currentText(), "LF");
}

TEST_F(WindowRuleSetTest, AsksBeforeReplacingRulesNamingTheFile) {
    // One filled box is enough to be asked, even on a tab the two rules of the file do not reach.
    form_->Memo(9)->setPlainText("kept");
    const QString path = File("dates.toml", kTwoRules);

    dialogs_.confirmAnswers = {false};
    LoadThroughMenu(path);
    ASSERT_EQ(dialogs_.events.size(), 2u);
    EXPECT_TRUE(Holds(dialogs_.events[1], "confirm Quillswap: "));
    EXPECT_TRUE(Holds(dialogs_.events[1], path.toStdString()));
    // A refusal leaves everything as it was: the kept rule, the empty first box and the mask,
    // although the file had been read by then.
    EXPECT_EQ(Text(9), "kept");
    EXPECT_EQ(Text(1), "");
    EXPECT_EQ(form_->Edit2->text(), "*.txt");

    dialogs_.confirmAnswers = {true};
    LoadThroughMenu(path);
    // After a yes the load replaces the whole set, so box 9 is emptied though the file has nothing
    // for it.
    EXPECT_EQ(Text(9), "");
    EXPECT_EQ(Text(3), "colou?r");
    EXPECT_EQ(form_->Edit2->text(), "*.md");
}

// A file the window cannot take shows why in the error box, asks nothing and
// changes nothing.
TEST_F(WindowRuleSetTest, AFileThatCannotBeLoadedIsAnErrorAndChangesNothing) {
    std::string eightRules;
    // The 14 boxes make seven tabs, so eight rules are one too many.
    for (int k = 1; k <= 8; ++k)
        eightRules += "[[rule]]\npattern = 'p" + std::to_string(k) + "'\n";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> said;
    } cases[] = {
        {"eight.toml", eightRules, {"eight.toml には 8 個のルールがあります"}},
        {"bad.toml", "mask = \"*.md\"\n[[rule]\n", {"bad.toml:2:"}},
        {"key.toml", "[[rule]]\npattern = 'a'\nfolder = '/'\n", {"key.toml:3:"}},
        {"first.toml",
         "[[rule]]\npattern = 'a'\n[[rule]]\npattern = 'b'\nflags = 'i'\n",
         {"first.toml のルール 2 ", "g"}},
        {"verb.toml", "[[rule]]\npattern = '(*UCP)\\w'\nflags = 'gx'\n", {"verb.toml のルール 1 "}},
    };
    // With the boxes filled, a file that could be loaded would bring up the question first.
    // Exactly two events, the file dialog and the error, therefore show that the file is judged
    // before anything is asked.
    FillBoxes();
    const std::vector<std::string> before = Texts();
    for (const auto& c : cases) {
        dialogs_.events.clear();
        LoadThroughMenu(File(c.name, c.text));
        ASSERT_EQ(dialogs_.events.size(), 2u) << c.name;
        EXPECT_TRUE(Holds(dialogs_.events[1], "error Quillswap: ")) << c.name;
        for (const std::string& part : c.said)
            EXPECT_TRUE(Holds(dialogs_.events[1], part)) << c.name;
        EXPECT_EQ(Texts(), before) << c.name;
        EXPECT_EQ(form_->Edit2->text(), "*.txt") << c.name;
    }
    dialogs_.events.clear();
    LoadThroughMenu(QString::fromStdString(work_ / "missing.toml"));
    ASSERT_EQ(dialogs_.events.size(), 2u);
    EXPECT_TRUE(Holds(dialogs_.events[1], "missing.toml: "));
    EXPECT_EQ(Texts(), before);
}

TEST_F(WindowRuleSetTest, ACancelledDialogChangesNothing) {
    FillBoxes();
    // nullopt is the recorder's answer for a dialog that was cancelled.
    dialogs_.fileAnswers.push_back(std::nullopt);
    form_->LoadRulesAction->trigger();
    dialogs_.fileAnswers.push_back(std::nullopt);
    form_->ExportRulesAction->trigger();
    EXPECT_EQ(Text(1), "1");
    // No question follows although the boxes are filled, since loading asks only once a file has
    // been chosen.
    EXPECT_EQ(dialogs_.events,
              (std::vector<std::string>{"open ルールを読み込む ルールセット (*.toml)",
                                        "save ルールを書き出す ルールセット (*.toml)"}));
}

// What the window writes loads back as it was: rules and settings, every
// text byte for byte.
TEST_F(WindowRuleSetTest, ExportWritesAFileThatLoadsBackEqual) {
    // Texts that are hard to quote in TOML: ''' cannot stand in a literal string of several lines,
    // nor ' in one of a single line; line breaks at the end and a leading tab must survive as
    // well. The empty texts complete the 14 boxes, so the list compares directly with Texts().
    const std::vector<std::string> texts = {
        "(?i)a'''b", "two\nlines\n", "\ttab", "it's", "東京都", "", "", "", "", "", "", "", "", ""};
    for (int n = 1; n <= kRuleTextCount; ++n)
        form_->Memo(n)->setPlainText(
            QString::fromStdString(texts[static_cast<std::size_t>(n - 1)]));
    form_->Edit2->setText("*.md;*.txt");
    form_->CheckBox1->setChecked(false);
    form_->CheckBox2->setChecked(false);
    form_->CheckBox3->setChecked(true);
    form_->CheckBox4->setChecked(true);
    // Picked by the data of the entry rather than its label. An encoding that is not in the list
    // would give -1 and leave nothing selected.
    form_->ComboBox1->setCurrentIndex(form_->ComboBox1->findData("EUC-JP"));
    form_->OutputEncodingBox->setCurrentText("UTF-8 (BOM)");
    form_->OutputLineBreakBox->setCurrentText("CR LF");

    // A name without an extension gets .toml.
    dialogs_.fileAnswers.push_back(QString::fromStdString(work_ / "mine"));
    form_->ExportRulesAction->trigger();
    ASSERT_EQ(dialogs_.events,
              (std::vector<std::string>{"save ルールを書き出す ルールセット (*.toml)"}));
    const std::string written = ReadBytes(work_ / "mine.toml");
    EXPECT_TRUE(Holds(written, "東京都"));

    // The second window opens while the first is still there and has not gone through FormDestroy,
    // so the rules it shows after the load come from mine.toml. After the swap the helpers work on
    // it, and the first window lives on in `other` until the test ends.
    auto other = std::make_unique<TForm1>(state_.path() + "/", &dialogs_);
    form_.swap(other);
    dialogs_.events.clear();
    LoadThroughMenu(QString::fromStdString(work_ / "mine.toml"));
    EXPECT_EQ(Texts(), texts);
    EXPECT_EQ(form_->Edit2->text(), "*.md;*.txt");
    EXPECT_FALSE(form_->CheckBox1->isChecked());
    EXPECT_FALSE(form_->CheckBox2->isChecked());
    EXPECT_TRUE(form_->CheckBox3->isChecked());
    EXPECT_TRUE(form_->CheckBox4->isChecked());
    EXPECT_EQ(form_->ComboBox1->currentData().toString(), "EUC-JP");
    EXPECT_EQ(form_->OutputEncodingBox->currentText(), "UTF-8 (BOM)");
    EXPECT_EQ(form_->OutputLineBreakBox->currentText(), "CR LF");
}

// An export that cannot be written whole (a full disk) says so, naming the
// file, and the rules the file held are still there, whole.
TEST_F(WindowRuleSetTest, AnExportThatCannotBeWrittenKeepsTheOldFile) {
    FillBoxes();
    const std::string path = work_ / "rules.toml";
    const std::string old = "[[rule]]\npattern = 'kept'\n";
    WriteBytes(path, old);
    // Makes the write fail as on a full disk, without needing one.
    TestHooks().afterTemporary = [](const std::string& file) { throw EWriteError(file, ENOSPC); };
    dialogs_.fileAnswers.push_back(QString::fromStdString(path));
    form_->ExportRulesAction->trigger();
    // The hook is shared by the whole program; left in place, it would make writes of later tests
    // fail too.
    TestHooks().afterTemporary = nullptr;
    EXPECT_EQ(dialogs_.events,
              (std::vector<std::string>{"save ルールを書き出す ルールセット (*.toml)",
                                        std::string("error Quillswap: ") +
                                            EWriteError(path, ENOSPC).what() + "."}));
    EXPECT_EQ(ReadBytes(path), old);
    // Nothing but the old file is left in the folder, so the temporary file of the failed export
    // has been removed.
    EXPECT_EQ(test::ListAll(work_.path()), std::vector<std::string>{"rules.toml"});
}

TEST_F(WindowRuleSetTest, ClearEmptiesEveryBoxAfterAsking) {
    FillBoxes();
    form_->Edit2->setText("*.md");
    // Answers are used in order: the first click is refused, the second accepted.
    dialogs_.confirmAnswers = {false, true};
    form_->ClearRulesAction->trigger();
    EXPECT_EQ(Text(14), "14");
    form_->ClearRulesAction->trigger();
    EXPECT_EQ(Texts(), std::vector<std::string>(kRuleTextCount));
    // The mask is a setting, not a rule, and clearing leaves it alone.
    EXPECT_EQ(form_->Edit2->text(), "*.md");
    ASSERT_EQ(dialogs_.events.size(), 2u);
    EXPECT_EQ(dialogs_.events[0], "confirm Quillswap: すべてのルールを消しますか？");
}

// A drop of one local .toml file, on the window or on a box, loads it; any
// other file fills the folder and the mask and leaves the rules; a file that
// is not there is not taken.
TEST_F(WindowRuleSetTest, ARuleSetFileDroppedOnTheWindowLoads) {
    const QString path = File("dates.toml", kTwoRules);
    // Sends the two events directly to a widget and returns whether the drag was accepted on
    // entering. The drop is sent even after a refusal, so a file that was turned away must change
    // nothing here either. The events only point to `data`, which has to outlive both calls.
    const auto drop = [](QWidget* target, const QString& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        // The path goes along as text too, which a text box would normally insert. A drop on a box
        // must load the file instead.
        data.setText(file);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        return enter.isAccepted();
    };

    EXPECT_TRUE(drop(form_.get(), path));
    EXPECT_EQ(Text(3), "colou?r");
    EXPECT_EQ(form_->Edit2->text(), "*.md");
    // Neither a file dialog nor a question: the path is known from the drop and the boxes were
    // empty.
    EXPECT_TRUE(dialogs_.events.empty());

    form_->Memo(3)->clear();
    dialogs_.confirmAnswers = {true};
    // The viewport is the widget inside a text box that receives its drops. Only box 3 was
    // cleared, so the other rules still call for the question.
    EXPECT_TRUE(drop(form_->Memo(3)->viewport(), path));
    EXPECT_EQ(Text(3), "colou?r");
    EXPECT_EQ(dialogs_.events.size(), 1u);

    const QString text = File("notes.txt", "colour");
    EXPECT_TRUE(drop(form_.get(), text));
    // The file itself holds "colour"; its text must not end up in a box.
    EXPECT_EQ(Text(3), "colou?r");
    EXPECT_EQ(form_->Edit2->text(), "notes.txt");
    EXPECT_FALSE(drop(form_.get(), text + ".gone"));
    EXPECT_EQ(Text(3), "colou?r");
}

} // namespace
} // namespace quillswap
