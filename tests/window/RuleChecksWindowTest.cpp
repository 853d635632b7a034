// The live checks of the rules in the window and the rule tester, driven
// through their controls on Qt's offscreen platform.
#include "TestSupport.h"
#include "window/RecordingDialogs.h"
#include "window/RuleChecks.h"
#include "window/RuleTester.h"
#include "window/Unit1.h"
#include "window/WindowFixture.h"
#include "window/WindowGeometry.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <filesystem>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Waits for work that the window does after a pause or on a thread; only
// a hang ends it.
constexpr int kPatience = 60000;

// A rule k from 1 to kRuleCount has its tab at index k - 1, its pattern in Memo(2k - 1) and its
// replacement in Memo(2k), so rule 4 is tab 3 with boxes 7 and 8. The helpers below take k and do
// the shift themselves.
class RuleChecksWindowTest : public test::WindowFixture {
protected:
    static bool Red(const TForm1& form, int k) {
        return form.PageControl1->tabBar()->tabTextColor(k - 1) == QColor(Qt::red);
    }

    // The one marked span of the box, as the character positions it covers.
    static std::pair<int, int> MarkedSpan(const QPlainTextEdit* box) {
        // The end is exclusive, so {3, 4} is one character. No mark, or several, gives {-1, -1},
        // which matches no expected span and so fails the comparison.
        const auto marks = box->extraSelections();
        if (marks.size() != 1)
            return {-1, -1};
        return {marks[0].cursor.selectionStart(), marks[0].cursor.selectionEnd()};
    }

    RuleTester* OpenTester(TForm1& form) {
        form.TestRulesAction->trigger();
        EXPECT_TRUE(form.ruleTester);
        return form.ruleTester;
    }

    // Lets events run while it polls, so that a result from another thread can reach the boxes.
    // The tests call RefreshNow first, so that there is a refresh to wait for.
    static void WaitForResult(RuleTester* tester) {
        QTRY_VERIFY_WITH_TIMEOUT(!tester->Busy(), kPatience);
    }
};

// A transliteration is checked as a run reads it, its mistake marked in
// its list; back to a substitution, the same text is a good pattern.
TEST_F(RuleChecksWindowTest, ATransliterationsMistakeIsMarkedInItsList) {
    const auto form = OpenWindow();
    form->PageControl1->setCurrentIndex(3);
    form->TransliterateAction->trigger();
    QTest::keyClicks(form->Memo(8), "x");
    QTest::keyClicks(form->Memo(7), "ab z-a");
    QTRY_VERIFY_WITH_TIMEOUT(Red(*form, 4), kPatience);
    const QString message =
        "ルール 4: 検索文字リストの誤り: 範囲 \"z-a\" は終わりが始まりより前です";
    EXPECT_EQ(form->PageControl1->tabToolTip(3), message);
    EXPECT_EQ(form->RuleMessage->text(), message);
    // Characters count from 0, so in "ab z-a" the range starts at 3; the mark covers its first
    // character, the z.
    EXPECT_EQ(MarkedSpan(form->Memo(7)), std::make_pair(3, 4));
    EXPECT_TRUE(form->Memo(8)->extraSelections().isEmpty());
    // Outside brackets a hyphen stands for itself in a regular expression, so the error goes
    // without an edit to the text.
    form->SubstituteAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Red(*form, 4), kPatience);
}

// Messages on patterns count positions from 1 and spans count from 0: position 5 in "ab\n[c" is
// span {4, 5}, the c, with the line break counted as one character. For the replacement "<$2>" the
// message says 1 and the span is {1, 2}, the $. The trailing backslash has no position in its
// message but is still marked.
TEST_F(RuleChecksWindowTest, ARuleInErrorTurnsItsTabRedAndMarksTheMistake) {
    struct Case {
        const char* name;
        int k;
        QString pattern;
        QString replacement;
        bool inPattern; // the mark is in the pattern box, else the replacement's
        std::pair<int, int> span;
        QString message;
    } cases[] = {
        {"an open group",
         1,
         "(",
         "",
         true,
         {0, 1},
         "ルール 1: パターンの誤り (先頭から 1 文字の位置): ( に対応する ) がありません"},
        {"on a later line",
         3,
         "ab\n[c",
         "x",
         true,
         {4, 5},
         "ルール 3: パターンの誤り (先頭から 5 文字の位置): [ に対応する ] がありません"},
        {"a trailing backslash",
         2,
         "a",
         "x\\",
         false,
         {1, 2},
         "ルール 2: 置換文字列の末尾の \\ は \\\\ と書いてください"},
        {"a group that the pattern lacks",
         7,
         "(a)",
         "<$2>",
         false,
         {1, 2},
         "ルール 7: 置換文字列の誤り (先頭から 1 文字の位置): "
         "パターンにないグループを参照しています"},
    };
    for (const Case& c : cases) {
        const auto form = OpenWindow();
        form->PageControl1->setCurrentIndex(c.k - 1);
        QTest::keyClicks(form->Memo(2 * c.k), c.replacement);
        if (c.pattern.contains('\n'))
            form->Memo(2 * c.k - 1)->setPlainText(c.pattern);
        else
            QTest::keyClicks(form->Memo(2 * c.k - 1), c.pattern);
        // The check follows an edit after a pause, so the test polls for the red tab. The checks
        // below do not poll: tooltip, message and marks have to be in place once the colour is.
        QTRY_VERIFY_WITH_TIMEOUT(Red(*form, c.k), kPatience);
        EXPECT_EQ(form->PageControl1->tabToolTip(c.k - 1), c.message) << c.name;
        EXPECT_EQ(form->PageControl1->tabText(c.k - 1), QString::number(c.k)) << c.name;
        EXPECT_FALSE(form->RuleMessage->isHidden()) << c.name;
        EXPECT_EQ(form->RuleMessage->text(), c.message) << c.name;
        QPlainTextEdit* marked = form->Memo(c.inPattern ? 2 * c.k - 1 : 2 * c.k);
        QPlainTextEdit* other = form->Memo(c.inPattern ? 2 * c.k : 2 * c.k - 1);
        EXPECT_EQ(MarkedSpan(marked), c.span) << c.name;
        // An ASSERT, since the next check indexes the list and must not run on an empty one.
        ASSERT_EQ(marked->extraSelections().size(), 1) << c.name;
        EXPECT_EQ(marked->extraSelections()[0].format.underlineStyle(),
                  QTextCharFormat::WaveUnderline)
            << c.name;
        EXPECT_TRUE(other->extraSelections().isEmpty()) << c.name;
        for (int k = 1; k <= kRuleCount; ++k) {
            if (k != c.k) {
                EXPECT_FALSE(Red(*form, k)) << c.name << " tab " << k;
            }
        }

        // Mended, the rule loses its marks.
        form->Memo(2 * c.k - 1)->setPlainText("(a)(b)");
        // The pair suits all four cases, since $1 refers to a group that (a)(b) has.
        form->Memo(2 * c.k)->setPlainText("$1");
        QTRY_VERIFY_WITH_TIMEOUT(!Red(*form, c.k), kPatience);
        EXPECT_TRUE(form->RuleMessage->isHidden()) << c.name;
        EXPECT_EQ(form->PageControl1->tabToolTip(c.k - 1), "") << c.name;
        EXPECT_TRUE(marked->extraSelections().isEmpty()) << c.name;
    }
}

// Rules saved with a mistake show it as soon as the window opens.
TEST_F(RuleChecksWindowTest, ChecksTheRulesAtOpening) {
    // The file has to be there before the window opens and reads its saved rules. log5.txt fills
    // box 5, the pattern of rule 3, and {2,1} asks for at least 2 but at most 1.
    std::filesystem::create_directories(state_.path() + "/log");
    WriteBytes(state_.path() + "/log/log5.txt", "a{2,1}");
    const auto form = OpenWindow();
    // No polling here: the check has to be complete when OpenWindow returns, not after the pause
    // that follows an edit.
    EXPECT_TRUE(Red(*form, 3));
    EXPECT_EQ(
        form->RuleMessage->text().toStdString(),
        "ルール 3: パターンの誤り (先頭から 5 文字の位置): {n,m} の n が m より大きくなっています");
    for (int k : {1, 2, 4, 5, 6, 7})
        EXPECT_FALSE(Red(*form, k)) << k;
}

// A pattern is what makes a rule active. Boxes 3 and 13 are the patterns of rules 2 and 7, so
// those tabs get an icon; box 12 is the replacement of rule 6, which is not enough by itself.
TEST_F(RuleChecksWindowTest, MarksTheActiveTabsAndShowsPlaceholders) {
    const auto form = OpenWindow();
    form->Memo3->setPlainText("a");
    form->Memo12->setPlainText("only a replacement");
    form->Memo13->setPlainText("x");
    form->ruleChecks->CheckNow();
    for (int k = 1; k <= kRuleCount; ++k) {
        EXPECT_EQ(!form->PageControl1->tabIcon(k - 1).isNull(), k == 2 || k == 7) << k;
        EXPECT_EQ(form->PageControl1->tabText(k - 1), QString::number(k)) << k;
    }
    for (int n = 1; n <= 2 * kRuleCount; ++n)
        EXPECT_EQ(form->Memo(n)->placeholderText(), n % 2 == 1 ? QStringLiteral("検索する正規表現")
                                                               : QStringLiteral("置換後の文字列"))
            << n;
}

// The tester shows what 実行 then writes into a file of the sample: the
// same text, or for a file in another encoding, the text that it encodes.
TEST_F(RuleChecksWindowTest, TheTesterShowsWhatARunWrites) {
    // In the first case a becomes b, giving "bbbbb\nxb", and the second rule works on that output
    // and gives "<bbbbb>\nx<b>". Applied to the original text, it would find just the bb in the
    // middle.
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> rules;
        bool caseSensitive;
        QString encoding;
        std::string file;
        bool typed;            // typed into the tester, else loaded from the file
        std::string shownText; // when the file is not UTF-8: what the tester shows
    } cases[] = {
        {"typed, rules in order",
         {{"a", "b"}, {"b+", "<$&>"}},
         true,
         "auto",
         "aabba\nxa",
         true,
         ""},
        {"typed, letter case off", {{"abc", "日本"}}, false, "auto", "ABC abc", true, ""},
        {"loaded with CR LF",
         {{"$", "!"}, {"o\\n", "0"}},
         true,
         "auto",
         "one\r\ntwo\r\n",
         false,
         ""},
        {"loaded Shift_JIS",
         {{"東", "西"}},
         true,
         "Shift_JIS",
         "\x93\x8C\x8B\x9E\x82\xC5\x93\x8C",
         false,
         "西京で西"},
    };
    for (const Case& c : cases) {
        TempDir folder;
        const std::string path = folder.path() + "/sample.txt";
        WriteBytes(path, c.file);
        const auto form = OpenWindow();
        form->Edit1->setText(QString::fromStdString(folder.path()));
        form->Edit2->setText("*.txt");
        form->CheckBox2->setChecked(c.caseSensitive);
        form->ComboBox1->setCurrentIndex(form->ComboBox1->findData(c.encoding));
        for (std::size_t i = 0; i < c.rules.size(); ++i) {
            form->Memo(static_cast<int>(2 * i + 1))->setPlainText(c.rules[i].first);
            form->Memo(static_cast<int>(2 * i + 2))->setPlainText(c.rules[i].second);
        }
        RuleTester* tester = OpenTester(*form);
        if (c.typed) {
            const QStringList lines = QString::fromStdString(c.file).split('\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    QTest::keyClick(tester->Sample, Qt::Key_Return);
                QTest::keyClicks(tester->Sample, lines[i]);
            }
        } else {
            // findText gives -1 for a missing name, and entry 0 is not a file, so the sample has
            // to be at 1 or later.
            const int index = tester->SampleFile->findText("sample.txt");
            ASSERT_GT(index, 0) << c.name;
            // Qt emits activated for a user's choice and not for an index set from code, so the
            // signal is emitted by hand.
            tester->SampleFile->activated(index);
        }
        tester->RefreshNow();
        WaitForResult(tester);
        // Taken before the run, so that it is a forecast and cannot come from the rewritten file.
        const std::string shown = tester->ResultBytes();
        EXPECT_EQ(tester->Message->text(), "") << c.name;
        form->Button2Click();
        const std::string written = ReadBytes(path);
        // Guards the comparison below, which would also hold if neither the tester nor the run had
        // changed anything.
        EXPECT_NE(written, c.file) << c.name;
        // With an empty shownText the bytes must be identical, CR LF included. The Shift_JIS file
        // cannot be compared that way, as the tester's text is not in the file's encoding.
        EXPECT_EQ(shown, c.shownText.empty() ? written : c.shownText) << c.name;
        EXPECT_EQ(tester->Result->toPlainText(),
                  QString::fromStdString(shown).replace("\r\n", "\n"))
            << c.name;
        EXPECT_FALSE(tester->Result->extraSelections().isEmpty()) << c.name;
    }
}

// Each rule's matches in the sample carry its number; the result follows
// the rules as they change.
TEST_F(RuleChecksWindowTest, TheTesterMarksMatchesAndFollowsTheRules) {
    const auto form = OpenWindow();
    form->Memo1->setPlainText("b+");
    form->Memo2->setPlainText("X");
    form->Memo5->setPlainText("c|b");
    RuleTester* tester = OpenTester(*form);
    tester->Sample->setPlainText("abbcb");
    tester->RefreshNow();
    WaitForResult(tester);
    // Rule 1 turns "abbcb" into "aXcX"; rule 3, whose replacement is empty, then deletes the c.
    EXPECT_EQ(tester->Result->toPlainText(), "aXX");
    struct Case {
        int position;
        QString tip;
    } cases[] = {{0, ""}, {1, "ルール 1, ルール 3"}, {3, "ルール 3"}, {4, "ルール 1, ルール 3"}};
    // The tips refer to the sample as typed, not to the text between rules: rule 3 is named at
    // position 1, although rule 1 has already replaced that b when rule 3 runs.
    for (const Case& c : cases)
        EXPECT_EQ(tester->MatchToolTip(c.position), c.tip) << c.position;
    // Rule 1 matches bb and b, rule 3 matches b, b, c and b: six marks, with overlapping ones
    // counted separately.
    EXPECT_EQ(tester->Sample->extraSelections().size(), 6);

    // Typed into the window with no RefreshNow, so the tester has to notice the change by itself.
    // The c now becomes a hyphen.
    QTest::keyClicks(form->Memo6, "-");
    QTRY_COMPARE_WITH_TIMEOUT(tester->Result->toPlainText(), QString("aX-X"), kPatience);
}

// In the runaway rule the two nested + can divide a row of a's in a vast number of ways, and the b
// at the end defeats $ in each, so the matching has to be given up. Either way the message names
// the rule and the result stays empty.
TEST_F(RuleChecksWindowTest, TheTesterSaysWhatStopsTheRun) {
    struct Case {
        const char* name;
        QString pattern;
        std::string sample;
        std::string messageStart;
    } cases[] = {
        {"a pattern in error", "a(", "abc",
         "ルール 1: パターンの誤り (先頭から 2 文字の位置): ( に対応する ) がありません"},
        {"a runaway rule", "(a+)+$", std::string(5000, 'a') + "b", "ルール 1: 照合"},
    };
    for (const Case& c : cases) {
        const auto form = OpenWindow();
        form->Memo1->setPlainText(c.pattern);
        RuleTester* tester = OpenTester(*form);
        tester->Sample->setPlainText(QString::fromStdString(c.sample));
        tester->RefreshNow();
        // The work is off the window's thread: the window goes on meanwhile.
        WaitForResult(tester);
        EXPECT_EQ(tester->Message->text().toStdString().substr(0, c.messageStart.size()),
                  c.messageStart)
            << c.name;
        EXPECT_FALSE(tester->Message->isHidden()) << c.name;
        EXPECT_EQ(tester->Result->toPlainText(), "") << c.name;
    }
}

// The tester opens beside the window, where it leaves the rules in view.
TEST_F(RuleChecksWindowTest, TheTesterOpensBesideTheWindow) {
    const auto form = OpenWindow();
    // In the screen's corner there is no room on the left, so the tester has to go to the right.
    form->move(0, 0);
    form->show();
    RuleTester* tester = OpenTester(*form);
    EXPECT_FALSE(tester->frameGeometry().intersects(form->frameGeometry()));
    EXPECT_GT(tester->x(), form->x());
    EXPECT_TRUE(form->screen()->availableGeometry().contains(tester->frameGeometry()));
}

// Rectangles are x, y, width, height, and the gap is 8: a window ending at 500 puts the tester at
// 508. Starting at 1108 leaves 492, and the width shrinks to that. On the left, 900 - 8 - 520
// gives 372. With 292 on the right and 192 on the left, both under the 360 passed in, the tester
// lies over the window against the right edge, at 1600 - 520 = 1080.
TEST(BesideFrameTest, RightOfTheWindowElseLeftElseAgainstTheRoomierEdge) {
    const QRect screen(0, 0, 1600, 1000);
    struct Case {
        const char* name;
        QRect window;
        QSize size;
        QRect frame;
    } cases[] = {
        {"room on the right", {100, 50, 400, 500}, {520, 560}, {508, 50, 520, 560}},
        {"narrowed to the room on the right",
         {100, 50, 1000, 500},
         {520, 560},
         {1108, 50, 492, 560}},
        {"room on the left only", {900, 50, 600, 500}, {520, 560}, {372, 50, 520, 560}},
        {"no room on either side", {200, 50, 1100, 500}, {520, 560}, {1080, 50, 520, 560}},
        {"kept on the screen below", {100, 700, 400, 500}, {520, 560}, {508, 440, 520, 560}},
        {"taller than the screen", {100, 0, 400, 500}, {520, 1400}, {508, 0, 520, 1000}},
    };
    // Vertically the frame starts level with the window and moves up if it must: 700 + 560 passes
    // 1000, so it starts at 440. A height of 1400 is cut to the screen's 1000.
    for (const Case& c : cases)
        EXPECT_EQ(BesideFrame(c.window, c.size, 360, screen), c.frame) << c.name;
}

// The tester offers the files that 実行 would take, never a backup, the
// first of them only with a count of the rest; the file loaded is named
// above the sample.
TEST_F(RuleChecksWindowTest, TheTesterOffersTheRunsFilesAndNamesTheOneLoaded) {
    // The expected order is by name, not by creation. a.bku fits the mask set below and is still
    // left out, while c.md does not fit it.
    WriteBytes(work_ / "b.txt", "bee");
    WriteBytes(work_ / "a.txt", "ay  ");
    WriteBytes(work_ / "a.bku", "old");
    WriteBytes(work_ / "c.md", "see");
    const auto form = OpenWindow();
    form->Edit1->setText(QString::fromStdString(work_.path()));
    form->Edit2->setText("*.txt;*.bku");
    RuleTester* tester = OpenTester(*form);
    QStringList offered;
    for (int i = 1; i < tester->SampleFile->count(); ++i)
        offered << tester->SampleFile->itemText(i);
    EXPECT_EQ(offered, (QStringList{"a.txt", "b.txt"}));

    EXPECT_TRUE(tester->SampleName->isHidden());
    tester->LoadSample("a.txt");
    EXPECT_FALSE(tester->SampleName->isHidden());
    EXPECT_EQ(tester->SampleName->text(), "ファイル: a.txt");
    QTest::keyClicks(tester->Sample, "x");
    EXPECT_EQ(tester->SampleName->text(), "ファイル: a.txt（書き換えあり）");
    tester->close();

    // Three files more than are listed. Numbers from 1000 on are equally long, so order by name is
    // order by number and many1000.log comes first.
    for (int n = 0; n < RuleTester::kFilesListed + 3; ++n)
        WriteBytes(work_ / ("many" + std::to_string(1000 + n) + ".log"), "x");
    form->Edit2->setText("*.log");
    tester = OpenTester(*form);
    // Entry 0, the listed files, and a last line that counts the rest and cannot be chosen.
    ASSERT_EQ(tester->SampleFile->count(), 1 + RuleTester::kFilesListed + 1);
    EXPECT_EQ(tester->SampleFile->itemText(1), "many1000.log");
    const int last = tester->SampleFile->count() - 1;
    EXPECT_EQ(tester->SampleFile->itemText(last), "ほか 3 個のファイル");
    auto* model = qobject_cast<QStandardItemModel*>(tester->SampleFile->model());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->item(last)->isEnabled());
}

// Spaces, tabs and line breaks can be shown in both boxes, so that a rule on
// trailing blanks can be checked by eye.
TEST_F(RuleChecksWindowTest, TheTesterCanShowBlanks) {
    const auto form = OpenWindow();
    RuleTester* tester = OpenTester(*form);
    // testFlags is true only when both flags are set, so a box that shows spaces but not line
    // breaks does not count.
    const auto shown = [](const QPlainTextEdit* box) {
        return box->document()->defaultTextOption().flags().testFlags(
            QTextOption::ShowTabsAndSpaces | QTextOption::ShowLineAndParagraphSeparators);
    };
    EXPECT_FALSE(shown(tester->Sample));
    tester->ShowBlanks->click();
    EXPECT_TRUE(shown(tester->Sample));
    EXPECT_TRUE(shown(tester->Result));
    tester->ShowBlanks->click();
    EXPECT_FALSE(shown(tester->Result));
}

} // namespace
} // namespace quillswap
