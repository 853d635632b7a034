// The preview dialog on its own, with the texts of its files given by the
// test, and the collecting of a preview's files.
#include "window/PreviewDialog.h"

#include "TestSupport.h"
#include "encoding/EncodingFixtures.h"
#include "encoding/EncodingSetting.h"
#include "platform/Errors.h"
#include "preview/Preview.h"
#include "window/DiffView.h"
#include "window/RecordingDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace quillswap {
namespace {

using Kind = DiffView::Line::Kind;

PreviewEntry Entry(std::string name, RuleCounts counts, bool changed = true,
                   std::string skipped = {}, std::string failure = {}) {
    PreviewEntry entry;
    entry.path = "/texts/" + name;
    entry.name = std::move(name);
    entry.counts = counts;
    entry.changed = changed;
    entry.skipped = std::move(skipped);
    entry.failure = std::move(failure);
    return entry;
}

std::vector<std::string> NamesOf(const std::vector<PreviewEntry>& entries) {
    std::vector<std::string> names;
    for (const PreviewEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

PreviewTexts Texts(std::string before, std::string after) {
    PreviewTexts texts;
    texts.before = texts.beforeText = std::move(before);
    texts.after = texts.afterText = std::move(after);
    return texts;
}

std::vector<Kind> KindsOf(const DiffView& view) {
    std::vector<Kind> kinds;
    for (const DiffView::Line& line : view.Lines())
        kinds.push_back(line.kind);
    return kinds;
}

// The background of the character at `offset` of block `block`.
QColor CharacterShade(const DiffView& view, int block, int offset) {
    const QTextBlock b = view.document()->findBlockByNumber(block);
    for (const QTextLayout::FormatRange& range : b.textFormats())
        if (offset >= range.start && offset < range.start + range.length)
            return range.format.background().color();
    return {};
}

// Lets the worker thread finish the character marks and the view put them in.
void WaitForMarks(const DiffView& view) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.MarksPending(); }, 60'000));
}

QColor LineShade(const DiffView& view, int block) {
    return view.document()->findBlockByNumber(block).blockFormat().background().color();
}

// Which characters of block `block` are marked as changed, as a string of
// 'x' (marked) and '.'.
std::string Marked(const DiffView& view, int block, const QColor& shade) {
    const QTextBlock b = view.document()->findBlockByNumber(block);
    std::string marks;
    for (int i = 0; i < b.length() - 1; ++i)
        marks += CharacterShade(view, block, i) == shade ? 'x' : '.';
    return marks;
}

TEST(PreviewCounts, TheLineCountsEachKindOfFileAndEachReason) {
    struct Case {
        const char* name;
        PreviewListing listing;
        std::string text;
    };
    PreviewListing none;
    PreviewListing some;
    some.changed = {Entry("a.txt", {2}), Entry("b.txt", {1})};
    some.unchanged = 4;
    some.skipped = 3;
    some.skipReasons = {{"バイナリファイル", 2}, {"文字コードを判別できません", 1}};
    PreviewListing failing;
    failing.unchanged = 1;
    failing.failed = {Entry("a.txt", {}, false, {}, "x"), Entry("b.txt", {}, false, {}, "y")};
    const Case cases[] = {
        {"nothing", none,
         "変わるファイル 0 個、変わらずに書き直すファイル 0 個、処理しないファイル 0 個"},
        {"some of each", some,
         "変わるファイル 2 個、変わらずに書き直すファイル 4 個、処理しないファイル 3 個"
         "（バイナリファイル 2 個、文字コードを判別できません 1 個）"},
        {"some failing", failing,
         "変わるファイル 0 個、変わらずに書き直すファイル 1 個、処理しないファイル 0 個"
         "、失敗するファイル 2 個"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewCountsText(c.listing).toStdString(), c.text) << c.name;
}

// Only the files that would change are kept; the others are counted, those
// left alone by reason, in the order the reasons first came.
TEST(PreviewProgressTest, KeepsTheChangedFilesAndCountsTheReasons) {
    QWidget window;
    PreviewProgress progress(&window, [] { return std::chrono::steady_clock::time_point{}; });
    const PreviewEntry entries[] = {
        Entry("a.txt", {1, 2}),
        Entry("b.txt", {}, false),
        Entry("c.bin", {}, false, "バイナリファイル"),
        Entry("d.txt", {0, 0, 5}),
        Entry("e.txt", {}, false, "文字コードを判別できません"),
        Entry("f.bin", {}, false, "バイナリファイル"),
        Entry("g.txt", {3}, false),
        Entry("h.txt", {}, false, {}, "ファイル /texts/h.txt を作成できません"),
    };
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        EXPECT_TRUE(progress.OnFile(i, std::size(entries), entries[i].path));
        progress.OnEntry(entries[i]);
    }
    PreviewSummary summary;
    summary.changed = 2;
    summary.unchanged = 2;
    summary.skipped = 3;
    const PreviewListing listing = progress.Finish(summary);
    std::vector<std::string> names;
    for (const PreviewEntry& entry : listing.changed)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "d.txt"}));
    EXPECT_EQ(listing.changed[1].counts[2], 5u);
    EXPECT_EQ(listing.unchanged, 2u);
    EXPECT_EQ(listing.skipped, 3u);
    EXPECT_EQ(listing.skipReasons,
              (std::vector<std::pair<std::string, std::size_t>>{
                  {"バイナリファイル", 2}, {"文字コードを判別できません", 1}}));
    // Those left alone and those that would fail are kept by name, with the reason.
    EXPECT_EQ(NamesOf(listing.skippedFiles), (std::vector<std::string>{"c.bin", "e.txt", "f.bin"}));
    EXPECT_EQ(listing.skippedFiles[1].skipped, "文字コードを判別できません");
    EXPECT_EQ(NamesOf(listing.failed), std::vector<std::string>{"h.txt"});
    EXPECT_EQ(listing.failed[0].failure, "ファイル /texts/h.txt を作成できません");
}

// A long preview shows the run's progress dialog, which closes at its end
// and whose Cancel stops the preview.
TEST(PreviewProgressTest, ShowsTheRunsProgressDialog) {
    QWidget window;
    int reading = 0;
    PreviewProgress progress(&window, [&] {
        return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(600 * reading++);
    });
    EXPECT_TRUE(progress.OnFile(0, 2, "/texts/a.txt"));
    ASSERT_NE(progress.dialog(), nullptr);
    EXPECT_TRUE(progress.dialog()->isVisible());
    EXPECT_EQ(progress.dialog()->labelText(), "0 / 2 個のファイル\na.txt");
    progress.dialog()->cancel();
    EXPECT_FALSE(progress.OnFile(1, 2, "/texts/b.txt"));
    progress.Finish({});
    EXPECT_EQ(progress.dialog(), nullptr);
}

struct PreviewDialogTest : ::testing::Test {
    test::RecordingDialogs dialogs;
    std::vector<std::string> asked; // the paths whose texts the dialog asked for
    std::map<std::string, PreviewTexts> texts;
    // What a file gives read in another encoding, by path and encoding; a
    // file read in one it is not here for is not read.
    std::map<std::pair<std::string, std::string>, PreviewTexts> textsIn;
    QFont font{QStringLiteral("Noto Sans CJK JP"), 14};

    PreviewTexts ReadIn(const std::string& path, const std::string& encoding) {
        const auto given = textsIn.find({path, encoding});
        if (given == textsIn.end())
            throw ESkippedFile(encoding + " として読めません (バイト 12)", path);
        return given->second;
    }

    PreviewListing Listing() {
        PreviewListing listing;
        listing.changed = {Entry("a.txt", {2, 0, 1}), Entry("sub/日本語.txt", {0, 4})};
        listing.unchanged = 1;
        listing.skipped = 1;
        listing.skipReasons = {{"バイナリファイル", 1}};
        texts["/texts/a.txt"] = Texts("one\ntwo\nthree\n", "one\n2\nthree\n");
        texts["/texts/sub/日本語.txt"] = Texts("今日は晴れ\n", "今日は雨\n");
        return listing;
    }

    std::unique_ptr<PreviewDialog> Open(PreviewListing listing) {
        return std::make_unique<PreviewDialog>(
            std::move(listing),
            [this](const std::string& path, const std::string& encoding) {
                asked.push_back(path);
                if (encoding != "auto")
                    return ReadIn(path, encoding);
                if (!texts.count(path))
                    throw EInOutError(2, path);
                return texts.at(path);
            },
            "auto", font, dialogs);
    }
};

TEST_F(PreviewDialogTest, ListsTheChangedFilesWithTheirCounts) {
    auto dialog = Open(Listing());
    EXPECT_EQ(dialog->windowTitle(), "プレビュー - Quillswap");
    EXPECT_EQ(dialog->CountsLine()->text().toStdString(),
              "変わるファイル 2 個、変わらずに書き直すファイル 1 個、処理しないファイル 1 個"
              "（バイナリファイル 1 個）\n選択したファイル 2 個");
    QTreeWidget* files = dialog->FileList();
    ASSERT_EQ(files->topLevelItemCount(), 2);
    const struct {
        const char* name;
        const char* total;
        const char* perRule;
    } rows[] = {
        {"a.txt", "3", "ルール 1: 2 個\nルール 3: 1 個"},
        {"sub/日本語.txt", "4", "ルール 2: 4 個"},
    };
    for (int i = 0; i < 2; ++i) {
        const QTreeWidgetItem* item = files->topLevelItem(i);
        EXPECT_EQ(item->text(0).toStdString(), rows[i].name);
        EXPECT_EQ(item->text(1).toStdString(), rows[i].total);
        EXPECT_EQ(item->toolTip(1).toStdString(), rows[i].perRule);
        EXPECT_EQ(item->toolTip(0).toStdString(),
                  std::string("/texts/") + rows[i].name + "\n" + rows[i].perRule);
    }
    EXPECT_EQ(dialog->RunButton()->text(), "実行(&R)");
    EXPECT_EQ(dialog->CloseButton()->text(), "閉じる(&C)");
    EXPECT_TRUE(dialog->CloseButton()->isDefault());
    EXPECT_FALSE(dialog->RunButton()->isDefault());
    EXPECT_TRUE(dialogs.events.empty());
}

// The first file's diff shows at once; each selection asks for the texts
// again, since the dialog keeps none.
TEST_F(PreviewDialogTest, SelectingAFileShowsItsDiff) {
    auto dialog = Open(Listing());
    DiffView* diff = dialog->Diff();
    EXPECT_EQ(asked, std::vector<std::string>{"/texts/a.txt"});
    EXPECT_EQ(KindsOf(*diff), (std::vector<Kind>{Kind::Hunk, Kind::Context, Kind::Removed,
                                                 Kind::Added, Kind::Context}));
    EXPECT_EQ(diff->toPlainText().toStdString(), "@@ -1,3 +1,3 @@\none\ntwo\n2\nthree");

    dialog->FileList()->setCurrentItem(dialog->FileList()->topLevelItem(1));
    EXPECT_EQ(KindsOf(*diff), (std::vector<Kind>{Kind::Hunk, Kind::Removed, Kind::Added}));
    EXPECT_EQ(diff->toPlainText().toStdString(), "@@ -1 +1 @@\n今日は晴れ\n今日は雨");

    texts["/texts/a.txt"] = Texts("x\n", "y\n");
    dialog->FileList()->setCurrentItem(dialog->FileList()->topLevelItem(0));
    EXPECT_EQ(diff->toPlainText().toStdString(), "@@ -1 +1 @@\nx\ny");
    EXPECT_EQ(asked,
              (std::vector<std::string>{"/texts/a.txt", "/texts/sub/日本語.txt", "/texts/a.txt"}));
    EXPECT_TRUE(dialogs.events.empty());
}

// Removed lines on light red, added on light green, the characters that
// changed on the stronger shade; numbers of both sides; the given font,
// lines unwrapped.
TEST_F(PreviewDialogTest, TheDiffColoursLinesAndMarksChangedCharacters) {
    PreviewListing listing;
    listing.changed = {Entry("a.txt", {1})};
    texts["/texts/a.txt"] = Texts("同じ\n今日は晴れです\n同じ\n", "同じ\n今日は雨です\n同じ\n");
    auto dialog = Open(std::move(listing));
    DiffView* diff = dialog->Diff();
    ASSERT_EQ(KindsOf(*diff), (std::vector<Kind>{Kind::Hunk, Kind::Context, Kind::Removed,
                                                 Kind::Added, Kind::Context}));
    std::vector<std::string> numbers;
    for (const DiffView::Line& line : diff->Lines())
        numbers.push_back(std::to_string(line.oldNumber) + " " + std::to_string(line.newNumber));
    EXPECT_EQ(numbers, (std::vector<std::string>{"0 0", "1 1", "2 0", "0 2", "3 3"}));

    EXPECT_EQ(LineShade(*diff, 2), DiffView::kRemovedLine);
    EXPECT_EQ(LineShade(*diff, 3), DiffView::kAddedLine);
    EXPECT_NE(LineShade(*diff, 1), DiffView::kRemovedLine);
    EXPECT_NE(LineShade(*diff, 1), DiffView::kAddedLine);
    WaitForMarks(*diff);
    EXPECT_EQ(Marked(*diff, 2, DiffView::kRemovedCharacters), "...xx..");
    EXPECT_EQ(Marked(*diff, 3, DiffView::kAddedCharacters), "...x..");
    EXPECT_EQ(Marked(*diff, 1, DiffView::kRemovedCharacters), "..");

    EXPECT_EQ(diff->font(), font);
    EXPECT_EQ(diff->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(diff->isReadOnly());
    EXPECT_GT(diff->GutterWidth(), 0);
}

// A line break at the end missing on one side is said; a CR before the line
// break shows only where it changed; a long line scrolls sideways.
TEST_F(PreviewDialogTest, LineEndsAndLongLines) {
    PreviewListing listing;
    listing.changed = {Entry("crlf.txt", {1}), Entry("last.txt", {1}), Entry("long.txt", {1}),
                       Entry("lf.txt", {1})};
    texts["/texts/crlf.txt"] = Texts("a\r\nb\r\n", "a\r\nc\r\n");
    texts["/texts/lf.txt"] = Texts("a\r\nb\n", "a\nb\r\n");
    texts["/texts/last.txt"] = Texts("a\nb", "a\nc\n");
    const std::string longLine(4000, 'x');
    texts["/texts/long.txt"] = Texts(longLine + "\n", longLine + "y\n");
    auto dialog = Open(std::move(listing));
    DiffView* diff = dialog->Diff();
    EXPECT_EQ(diff->toPlainText().toStdString(), "@@ -1,2 +1,2 @@\na\nb\nc");

    dialog->FileList()->setCurrentItem(dialog->FileList()->topLevelItem(1));
    EXPECT_EQ(KindsOf(*diff), (std::vector<Kind>{Kind::Hunk, Kind::Context, Kind::Removed,
                                                 Kind::Note, Kind::Added}));
    EXPECT_EQ(diff->document()->findBlockByNumber(3).text(), "\\ ファイルの末尾に改行がありません");

    dialog->FileList()->setCurrentItem(dialog->FileList()->topLevelItem(2));
    dialog->show();
    EXPECT_EQ(diff->document()->blockCount(), 3);
    EXPECT_GT(diff->horizontalScrollBar()->maximum(), 0);
    WaitForMarks(*diff);
    EXPECT_EQ(Marked(*diff, 2, DiffView::kAddedCharacters), std::string(4000, '.') + "x");

    // Where only the CR changed, it shows, marked.
    dialog->FileList()->setCurrentItem(dialog->FileList()->topLevelItem(3));
    EXPECT_EQ(diff->toPlainText().toStdString(), "@@ -1,2 +1,2 @@\na\u240d\nb\na\nb\u240d");
    EXPECT_EQ(Marked(*diff, 1, DiffView::kRemovedCharacters), ".x");
    EXPECT_EQ(Marked(*diff, 4, DiffView::kAddedCharacters), ".x");
    EXPECT_EQ(Marked(*diff, 2, DiffView::kRemovedCharacters), ".");
}

// Qt's warnings while it lives.
class QtWarnings {
public:
    QtWarnings() : previous_(qInstallMessageHandler(&Collect)) { Messages().clear(); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& Messages() {
        static std::vector<std::string> messages;
        return messages;
    }

private:
    static void Collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            Messages().push_back(text.toStdString());
    }
    QtMessageHandler previous_;
};

// Lines end at LF. The CR of a CR LF line break is not shown; a CR anywhere
// else shows as ␍ in its line and never breaks it, so each line of the file
// is one line beside its numbers.
TEST(DiffViewTest, CrLfLinesAndCrsOnTheirOwn) {
    using Numbers = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Row {
        const char* name;
        std::string before, after;
        std::string shown;
        Numbers numbers; // old and new, for each line shown
        int marked;      // the block whose characters are marked as removed
        std::string marks;
    } rows[] = {
        {"CR LF lines", "一\r\nについて\r\n三\r\n", "一\r\nについて。\r\n三\r\n",
         "@@ -1,3 +1,3 @@\n一\nについて\nについて。\n三",
         Numbers{{0, 0}, {1, 1}, {2, 0}, {0, 2}, {3, 3}}, 2, "...."},
        {"a CR inside a CR LF line", "a\rbc\r\nz\r\n", "a\rbd\r\nz\r\n",
         "@@ -1,2 +1,2 @@\na\u240dbc\na\u240dbd\nz", Numbers{{0, 0}, {1, 0}, {0, 1}, {2, 2}}, 1,
         "...x"},
        {"a CR inside an LF line", "x\na\rbc\n", "x\na\rbd\n",
         "@@ -1,2 +1,2 @@\nx\na\u240dbc\na\u240dbd", Numbers{{0, 0}, {1, 1}, {2, 0}, {0, 2}}, 2,
         "...x"},
        {"a CR that ends the file", "x\r\nab\r", "x\r\nac\r",
         "@@ -1,2 +1,2 @@\nx\nab\u240d\n\\ ファイルの末尾に改行がありません\nac\u240d\n"
         "\\ ファイルの末尾に改行がありません",
         Numbers{{0, 0}, {1, 1}, {2, 0}, {0, 0}, {0, 2}, {0, 0}}, 2, ".x."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QtWarnings warnings;
        DiffView view;
        view.ShowDiff(row.before, row.after);
        EXPECT_EQ(view.toPlainText().toStdString(), row.shown);
        EXPECT_EQ(static_cast<std::size_t>(view.document()->blockCount()), view.Lines().size());
        Numbers numbers;
        for (const DiffView::Line& line : view.Lines())
            numbers.emplace_back(line.oldNumber, line.newNumber);
        EXPECT_EQ(numbers, row.numbers);
        WaitForMarks(view);
        EXPECT_EQ(Marked(view, row.marked, DiffView::kRemovedCharacters), row.marks);
        EXPECT_EQ(QtWarnings::Messages(), std::vector<std::string>{});
    }
}

// Trailing blanks taken off a CP932 CR LF manual page: the changed
// characters of every hunk go to their own lines, never to another hunk's
// line or to a hunk's header, however many pairs the hunks before hold.
TEST(DiffViewTest, EachHunksMarksStayOnItsOwnLines) {
    std::string page;
    const std::set<int> blank = {7, 9, 10, 34, 60, 61};
    for (int n = 1; n <= 70; ++n) {
        page += n % 5 == 0 ? ".SH 説明" : ".B 行 " + std::to_string(n) + " の本文";
        if (blank.count(n))
            page += n == 34 ? " \t " : "  ";
        page += "\r\n";
    }
    test::TempDir folder;
    const std::string path = folder.path() + "/quillswap.1";
    test::WriteBytes(path, test::Encoded(page, "CP932"));
    RunOptions options;
    options.folder = folder.path();
    options.mask = "*.1";
    options.encoding = "Shift_JIS";
    RuleSet rules;
    rules[0] = {"(?m)[ \\t]+$", ""};
    const PreviewTexts texts = PreviewFile(options, rules, path);
    ASSERT_NE(texts.beforeText, texts.afterText);

    DiffView view;
    view.ShowDiff(texts.beforeText, texts.afterText);
    WaitForMarks(view);
    int removed = 0;
    for (int block = 0; block < view.document()->blockCount(); ++block) {
        const Kind kind = view.Lines()[static_cast<std::size_t>(block)].kind;
        const std::string removedMarks = Marked(view, block, DiffView::kRemovedCharacters);
        const std::string addedMarks = Marked(view, block, DiffView::kAddedCharacters);
        const std::string text = view.document()->findBlockByNumber(block).text().toStdString();
        SCOPED_TRACE(text);
        EXPECT_EQ(addedMarks.find('x'), std::string::npos);
        if (kind != Kind::Removed) {
            EXPECT_EQ(removedMarks.find('x'), std::string::npos);
            continue;
        }
        ++removed;
        // The blanks at the end, and nothing before them.
        const std::size_t blanks = text.size() - text.find_last_not_of(" \t") - 1;
        EXPECT_EQ(removedMarks,
                  std::string(removedMarks.size() - blanks, '.') + std::string(blanks, 'x'));
    }
    EXPECT_EQ(removed, static_cast<int>(blank.size()));
}

// A file whose texts can no longer be worked out shows the failure in the
// error box, with an empty diff, and the dialog goes on.
TEST_F(PreviewDialogTest, AFailureForAFileShowsInTheErrorBox) {
    PreviewListing listing = Listing();
    listing.changed.push_back(Entry("gone.txt", {1}));
    auto dialog = Open(std::move(listing));
    // The wait cursor is gone before the box shows.
    dialogs.onBox = [] { EXPECT_EQ(QApplication::overrideCursor(), nullptr); };
    dialog->FileList()->setCurrentItem(dialog->FileList()->topLevelItem(2));
    EXPECT_EQ(dialogs.events, std::vector<std::string>{
                                  "error Quillswap: ファイルが見つかりません.\n/texts/gone.txt"});
    EXPECT_TRUE(dialog->Diff()->Lines().empty());
    EXPECT_EQ(dialog->Diff()->toPlainText(), "");
    dialog->FileList()->setCurrentItem(dialog->FileList()->topLevelItem(0));
    EXPECT_EQ(dialog->Diff()->Lines().size(), 5u);
}

// After the files that would change, a section of those the run would stop
// at and one of those it would leave alone, each file by name with its
// reason, which shows in the diff's place when the file is selected.
TEST_F(PreviewDialogTest, ListsTheFilesThatWouldFailAndThoseLeftAloneInSectionsOfTheirOwn) {
    PreviewListing listing = Listing();
    listing.skippedFiles = {Entry("c.bin", {}, false, "バイナリファイル")};
    listing.failed = {Entry("d.txt", {}, false, {}, "ファイル /texts/d.txt を作成できません: x"),
                      Entry("e.txt", {}, false, {}, "ファイルが見つかりません")};
    auto dialog = Open(std::move(listing));
    EXPECT_EQ(dialog->CountsLine()->text().toStdString(),
              "変わるファイル 2 個、変わらずに書き直すファイル 1 個、処理しないファイル 1 個"
              "（バイナリファイル 1 個）、失敗するファイル 2 個\n選択したファイル 2 個");
    QTreeWidget* files = dialog->FileList();
    ASSERT_EQ(files->topLevelItemCount(), 4);
    EXPECT_EQ(files->topLevelItem(0)->text(0).toStdString(), "a.txt");
    EXPECT_EQ(files->topLevelItem(1)->text(0).toStdString(), "sub/日本語.txt");
    const struct {
        int row;
        std::string title;
        std::vector<std::string> rows;
    } sections[] = {
        {2,
         "失敗するファイル（2 個）",
         {"d.txt: ファイル /texts/d.txt を作成できません: x", "e.txt: ファイルが見つかりません"}},
        {3, "処理しないファイル（1 個）", {"c.bin: バイナリファイル"}},
    };
    for (const auto& section : sections) {
        QTreeWidgetItem* item = files->topLevelItem(section.row);
        EXPECT_EQ(item->text(0).toStdString(), section.title);
        EXPECT_FALSE(item->flags() & Qt::ItemIsSelectable);
        EXPECT_TRUE(item->isExpanded());
        std::vector<std::string> rows;
        for (int i = 0; i < item->childCount(); ++i)
            rows.push_back(item->child(i)->text(0).toStdString());
        EXPECT_EQ(rows, section.rows);
    }
    EXPECT_EQ(files->topLevelItem(2)->child(1)->toolTip(0).toStdString(),
              "/texts/e.txt\nファイルが見つかりません");

    files->setCurrentItem(files->topLevelItem(2)->child(0));
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(),
              "ファイル /texts/d.txt を作成できません: x");
    files->setCurrentItem(files->topLevelItem(3)->child(0));
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(), "バイナリファイル");
    files->setCurrentItem(files->topLevelItem(1));
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(), "@@ -1 +1 @@\n今日は晴れ\n今日は雨");
    EXPECT_EQ(asked, (std::vector<std::string>{"/texts/a.txt", "/texts/sub/日本語.txt"}));
    EXPECT_TRUE(dialogs.events.empty());
}

FileReading Reading(const char* charset, unsigned lineBreaks) {
    return FileReading{false, {charset, ""}, lineBreaks};
}

// Each file shows how it was read; another encoding chosen for the current
// file works it out again, and 実行 is to read it so.
TEST_F(PreviewDialogTest, EachFileShowsItsReadingAndTakesAnotherEncoding) {
    PreviewListing listing = Listing();
    listing.changed[0].reading = Reading("CP932", kCrLfBreaks);
    listing.changed[1].reading = Reading("", kLfBreaks);
    listing.failed = {Entry("d.txt", {}, false, {}, "ファイルが見つかりません")};
    listing.skippedFiles = {Entry("c.txt", {}, false, "文字コードを判別できません")};
    listing.skipReasons = {{"文字コードを判別できません", 1}};
    PreviewTexts utf8 = Texts("one\r\n", "1\r\n");
    utf8.counts = {1};
    utf8.reading = Reading("", kCrLfBreaks);
    textsIn[{"/texts/a.txt", "UTF-8"}] = utf8;
    PreviewTexts sjis = Texts("猫\n", "犬\n");
    sjis.counts = {0, 1};
    sjis.reading = Reading("CP932", kLfBreaks);
    textsIn[{"/texts/c.txt", "Shift_JIS"}] = sjis;
    auto dialog = Open(std::move(listing));
    QTreeWidget* files = dialog->FileList();
    QComboBox* choice = dialog->EncodingChoice();
    auto choose = [&](const char* encoding) {
        const int index = choice->findData(QString::fromUtf8(encoding));
        ASSERT_GE(index, 0) << encoding;
        choice->setCurrentIndex(index);
        emit choice->activated(index);
    };
    auto row = [&](const QTreeWidgetItem* item) {
        return item->text(0).toStdString() + " | " + item->text(1).toStdString() + " | " +
               item->text(2).toStdString();
    };
    QTreeWidgetItem* a = files->topLevelItem(0);
    QTreeWidgetItem* c = files->topLevelItem(3)->child(0);

    EXPECT_EQ(files->headerItem()->text(2).toStdString(), "文字コード");
    EXPECT_EQ(row(a), "a.txt | 3 | Shift_JIS・CR LF");
    EXPECT_EQ(row(files->topLevelItem(1)), "sub/日本語.txt | 4 | UTF-8・LF");
    EXPECT_EQ(row(c), "c.txt: 文字コードを判別できません |  | ");
    EXPECT_TRUE(choice->isEnabled());
    EXPECT_EQ(choice->currentData().toString().toStdString(), "auto");
    // The window's choices, and only those.
    ASSERT_EQ(choice->count(), static_cast<int>(kEncodingChoices.size()));
    EXPECT_EQ(choice->itemText(2).toStdString(), "Shift_JIS");

    // One that does not read it: the reason, and no tick.
    choose("EUC-JP");
    EXPECT_EQ(row(a), "a.txt |  | EUC-JP として読めません (バイト 12)");
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(), "EUC-JP として読めません (バイト 12)");
    EXPECT_EQ(dialog->TickedPaths(), std::vector<std::string>{"/texts/sub/日本語.txt"});
    EXPECT_EQ(dialog->CountsLine()->text().toStdString(),
              "変わるファイル 1 個、変わらずに書き直すファイル 1 個、処理しないファイル 2 個"
              "（文字コードを判別できません 1 個、EUC-JP として読めません (バイト 12) 1 個）、"
              "失敗するファイル 1 個\n選択したファイル 1 個");
    choose("UTF-8");
    EXPECT_EQ(row(a), "a.txt | 1 | UTF-8・CR LF");
    EXPECT_EQ(a->checkState(0), Qt::Checked);
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(), "@@ -1 +1 @@\none\n1");
    EXPECT_EQ(dialog->FileEncodings(),
              (std::map<std::string, std::string>{{"/texts/a.txt", "UTF-8"}}));

    // A file left alone that the choice reads is ticked with the others.
    files->setCurrentItem(c);
    EXPECT_TRUE(choice->isEnabled());
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(), "文字コードを判別できません");
    choose("Shift_JIS");
    EXPECT_EQ(row(c), "c.txt | 1 | Shift_JIS・LF");
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(), "@@ -1 +1 @@\n猫\n犬");
    EXPECT_EQ(dialog->TickedPaths(),
              (std::vector<std::string>{"/texts/a.txt", "/texts/sub/日本語.txt", "/texts/c.txt"}));
    EXPECT_EQ(dialog->CountsLine()->text().toStdString(),
              "変わるファイル 3 個、変わらずに書き直すファイル 1 個、処理しないファイル 0 個、"
              "失敗するファイル 1 個\n選択したファイル 3 個");

    // Selected again, each file shows in the encoding chosen for it; the
    // run's own takes the choice back.
    files->setCurrentItem(a);
    EXPECT_EQ(choice->currentData().toString().toStdString(), "UTF-8");
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(), "@@ -1 +1 @@\none\n1");
    choose("auto");
    EXPECT_EQ(dialog->FileEncodings(),
              (std::map<std::string, std::string>{{"/texts/c.txt", "Shift_JIS"}}));
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(), "@@ -1,3 +1,3 @@\none\ntwo\n2\nthree");

    // A file the run would stop at is not read again.
    files->setCurrentItem(files->topLevelItem(2)->child(0));
    EXPECT_FALSE(choice->isEnabled());
    EXPECT_TRUE(dialogs.events.empty());
}

TEST_F(PreviewDialogTest, NothingToChange) {
    PreviewListing listing;
    listing.unchanged = 3;
    auto dialog = Open(std::move(listing));
    EXPECT_EQ(dialog->FileList()->topLevelItemCount(), 0);
    EXPECT_EQ(dialog->Diff()->toPlainText(), "変わるファイルはありません");
    EXPECT_TRUE(asked.empty());

    // When the mask took no file, the preview says what the run would.
    const std::string notice = "マスク *.md に合うファイルはフォルダ /texts にありません";
    PreviewListing none;
    none.notice = notice;
    dialog = Open(std::move(none));
    EXPECT_EQ(dialog->Diff()->toPlainText().toStdString(), notice);
}

TEST_F(PreviewDialogTest, RunAcceptsAndCloseRejects) {
    for (const bool run : {true, false}) {
        auto dialog = Open(Listing());
        dialog->show();
        (run ? dialog->RunButton() : dialog->CloseButton())->click();
        EXPECT_EQ(dialog->result(), run ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
    }
}

// Each file that would change has a tick, ticked at first; the sections of
// the other files take none. Space on the current file, すべて選択 and すべて
// 解除 change the ticks; the counts line follows, and 実行 is enabled while
// some file is ticked.
TEST_F(PreviewDialogTest, TicksChooseTheFilesToRun) {
    PreviewListing listing = Listing();
    listing.changed.push_back(Entry("c.txt", {1}));
    texts["/texts/c.txt"] = Texts("c\n", "C\n");
    listing.skippedFiles = {Entry("d.bin", {}, false, "バイナリファイル")};
    listing.failed = {Entry("e.txt", {}, false, {}, "ファイルが見つかりません")};
    auto dialog = Open(std::move(listing));
    dialog->show();
    QTreeWidget* files = dialog->FileList();
    for (int section : {3, 4}) {
        EXPECT_FALSE(files->topLevelItem(section)->flags() & Qt::ItemIsUserCheckable);
        EXPECT_FALSE(files->topLevelItem(section)->child(0)->data(0, Qt::CheckStateRole).isValid());
    }
    const auto space = [&](int row) {
        files->setCurrentItem(files->topLevelItem(row));
        QTest::keyClick(files, Qt::Key_Space);
    };
    const struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> ticked;
    } steps[] = {
        {"at first", [] {}, {"/texts/a.txt", "/texts/sub/日本語.txt", "/texts/c.txt"}},
        {"Space on the second file", [&] { space(1); }, {"/texts/a.txt", "/texts/c.txt"}},
        {"Space on the first file", [&] { space(0); }, {"/texts/c.txt"}},
        {"すべて選択",
         [&] { dialog->SelectAllButton()->click(); },
         {"/texts/a.txt", "/texts/sub/日本語.txt", "/texts/c.txt"}},
        {"すべて解除", [&] { dialog->SelectNoneButton()->click(); }, {}},
        {"Space again on the second file", [&] { space(1); }, {"/texts/sub/日本語.txt"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(dialog->TickedPaths(), step.ticked);
        for (int row = 0; row < 3; ++row) {
            const std::string path = "/texts/" + files->topLevelItem(row)->text(0).toStdString();
            const bool ticked =
                std::find(step.ticked.begin(), step.ticked.end(), path) != step.ticked.end();
            EXPECT_EQ(files->topLevelItem(row)->checkState(0), ticked ? Qt::Checked : Qt::Unchecked)
                << path;
        }
        const QString counts = dialog->CountsLine()->text();
        EXPECT_TRUE(
            counts.endsWith(QStringLiteral("\n選択したファイル %1 個").arg(step.ticked.size())))
            << counts.toStdString();
        EXPECT_EQ(dialog->RunButton()->isEnabled(), !step.ticked.empty());
    }
    EXPECT_EQ(dialog->SelectAllButton()->text(), "すべて選択");
    EXPECT_EQ(dialog->SelectNoneButton()->text(), "すべて解除");
}

// Nothing to tick, nothing to run.
TEST_F(PreviewDialogTest, RunIsDisabledWithoutFilesToChange) {
    PreviewListing listing;
    listing.unchanged = 2;
    auto dialog = Open(std::move(listing));
    EXPECT_FALSE(dialog->RunButton()->isEnabled());
    EXPECT_TRUE(dialog->TickedPaths().empty());
}

// The list has the focus when the dialog opens, its first file current; the
// buttons answer their access keys.
TEST_F(PreviewDialogTest, TheListHasTheFocusAndTheButtonsTheirAccessKeys) {
    const struct {
        Qt::Key key;
        QDialog::DialogCode result;
    } cases[] = {{Qt::Key_R, QDialog::Accepted}, {Qt::Key_C, QDialog::Rejected}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        auto dialog = Open(Listing());
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        EXPECT_EQ(QApplication::focusWidget(), dialog->FileList());
        EXPECT_EQ(dialog->FileList()->currentItem(), dialog->FileList()->topLevelItem(0));
        QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
        // An access key clicks its button the way a mouse does, a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 60'000));
        EXPECT_EQ(dialog->result(), c.result);
    }
}

// The dialog opens large enough for fifteen files and the diff below them,
// and can be made larger or smaller.
TEST_F(PreviewDialogTest, OpensLargeEnoughForFifteenFilesAndTheDiff) {
    PreviewListing listing;
    for (int i = 0; i < 20; ++i) {
        listing.changed.push_back(Entry("file" + std::to_string(i) + ".txt", {1}));
        texts["/texts/file" + std::to_string(i) + ".txt"] = Texts("a\n", "b\n");
    }
    auto dialog = Open(std::move(listing));
    dialog->show();
    QTreeWidget* files = dialog->FileList();
    const QRect fifteenth = files->visualItemRect(files->topLevelItem(14));
    EXPECT_TRUE(files->viewport()->rect().contains(fifteenth))
        << fifteenth.bottom() << " " << files->viewport()->height();
    EXPECT_GE(dialog->Diff()->viewport()->height(),
              8 * QFontMetrics(dialog->Diff()->font()).lineSpacing());
    EXPECT_LT(dialog->minimumSize().width(), dialog->width());
    EXPECT_LT(dialog->minimumSize().height(), dialog->height());
    EXPECT_GT(dialog->maximumSize().width(), dialog->width());
    EXPECT_GT(dialog->maximumSize().height(), dialog->height());
}

// The changed characters of a pair of lines are worked out away from the
// window's thread: the diff shows at once with its line shades, and the
// character marks go in afterwards. Lines longer than the bound are marked
// as whole lines only, with no work left for the worker, and show their
// start only, with the number of characters left out. Marks that come for a
// diff no longer shown are dropped.
TEST(DiffViewTest, CharacterMarksComeLaterAndOnlyForLinesUpToTheBound) {
    // One line of 3 MB with 400,000 changes, as the window once froze on.
    std::string huge, hugeAfter;
    for (int i = 0; i < 400'000; ++i) {
        huge += "colour ";
        hugeAfter += "color ";
    }
    const std::size_t bound = DiffView::kMaxMarkedCharacters;
    const struct Row {
        const char* name;
        std::string before, after;
        bool marked;
        std::size_t leftOut; // of the removed line
    } rows[] = {
        {"a short line", "abc\n", "abd\n", true, 0},
        {"a line at the bound", std::string(bound - 1, 'x') + "a\n",
         std::string(bound - 1, 'x') + "b\n", true, 0},
        {"a line of Japanese at the bound", "あ" + std::string(bound - 1, 'x') + "\n",
         "い" + std::string(bound - 1, 'x') + "\n", true, 0},
        {"a line past the bound", std::string(bound, 'x') + "a\n", std::string(bound, 'x') + "b\n",
         false, 1},
        {"a line of 3 MB", huge + "\n", hugeAfter + "\n", false, huge.size() - bound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DiffView view;
        view.ShowDiff(row.before, row.after);
        ASSERT_EQ(view.Lines().size(), 3u);
        EXPECT_EQ(LineShade(view, 1), DiffView::kRemovedLine);
        EXPECT_EQ(LineShade(view, 2), DiffView::kAddedLine);
        // Nothing is marked before the window's thread gets back to its events.
        EXPECT_EQ(view.MarksPending(), row.marked);
        EXPECT_EQ(Marked(view, 1, DiffView::kRemovedCharacters).find('x'), std::string::npos);
        WaitForMarks(view);
        EXPECT_EQ(view.MarksShown(), row.marked ? 1u : 0u);
        const std::string removed = Marked(view, 1, DiffView::kRemovedCharacters);
        const std::string added = Marked(view, 2, DiffView::kAddedCharacters);
        EXPECT_EQ(removed.find('x') != std::string::npos, row.marked);
        EXPECT_EQ(added.find('x') != std::string::npos, row.marked);
        const QString shown = view.document()->findBlockByNumber(1).text();
        if (row.leftOut == 0) {
            EXPECT_EQ(shown.toStdString() + "\n", row.before);
        } else {
            EXPECT_EQ(shown.toStdString(), row.before.substr(0, bound) + " …（以下 " +
                                               std::to_string(row.leftOut) +
                                               " 文字は表示しません）");
        }
    }

    // Marks worked out for a diff that is no longer shown are dropped.
    DiffView view;
    view.ShowDiff("abc\n", "abd\n");
    EXPECT_TRUE(view.MarksPending());
    view.ShowDiff("one\n", "two\n");
    view.ShowMessage(QStringLiteral("なし"));
    EXPECT_FALSE(view.MarksPending());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.MarksShown(), 0u);
    EXPECT_EQ(view.toPlainText(), "なし");
}

} // namespace
} // namespace quillswap
