/*
 * Plays the part of a run towards RunProgress and checks what the user would see. The tests call
 * OnFile as each file is about to start, OnSkipped for files left alone and OnSummary at the end,
 * in the order a run would. Time comes from a scripted clock, so the delay before the progress
 * dialog appears is tested without waiting. The progress dialog is a real Qt one, a child of the
 * fixture's window, while message boxes go to a recorder whose event list shows their wording and
 * order.
 */
#include "window/RunProgress.h"

#include "platform/Errors.h"
#include "window/RecordingDialogs.h"
#include "window/StandardHandler.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace quillswap {
namespace {

using namespace std::chrono_literals;

// A clock that answers the given times after an arbitrary start, one per
// reading, and keeps answering the last.
RunProgress::Clock Script(std::vector<std::chrono::milliseconds> times) {
    // The lambda is mutable because it keeps its own place in the list. Script({0ms, 600ms})
    // answers 0, 600, 600 and so on, as the index is held at the last entry. The list must not be
    // empty: at() would throw on the first reading.
    return [times, next = std::size_t{0}]() mutable {
        const auto at = times.at(std::min(next++, times.size() - 1));
        return std::chrono::steady_clock::time_point{} + at;
    };
}

struct ProgressTest : ::testing::Test {
    QWidget window;
    test::RecordingDialogs dialogs;
};

// The clock is read once at the start and once per file.
TEST_F(ProgressTest, TheDialogShowsOnlyOnceTheDelayHasPassed) {
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        std::vector<std::chrono::milliseconds> times;
        int firstShownAt; // file number, or -1 for never
    };
    // The first time is the start and the other three belong to files 0 to 2. What counts is the
    // time since the start, and reaching the delay is enough: 499 stays hidden and 500 shows. In
    // the third case the clock starts at 1000, so the files come at 200, 400 and 600, and file 2
    // is the first past the delay.
    const Case cases[] = {
        {"short run", 500ms, {0ms, 100ms, 300ms, 499ms}, -1},
        {"just reaching the delay", 500ms, {0ms, 499ms, 500ms, 501ms}, 1},
        {"clock started late", 500ms, {1000ms, 1200ms, 1400ms, 1600ms}, 2},
        {"no delay", 0ms, {0ms}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunProgress progress(&window, dialogs, Script(c.times), c.delay);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(progress.OnFile(static_cast<std::size_t>(i), 3, "/texts/f.txt"));
            const bool expectShown = c.firstShownAt >= 0 && i >= c.firstShownAt;
            // An ASSERT, since the check below uses the dialog and must not run on a null one.
            ASSERT_EQ(progress.dialog() != nullptr, expectShown) << "file " << i;
            if (expectShown) {
                EXPECT_TRUE(progress.dialog()->isVisible());
            }
        }
    }
}

TEST_F(ProgressTest, TheDialogShowsTheFilesDoneAndTheCurrentName) {
    RunProgress progress(&window, dialogs, Script({0ms, 600ms}));
    // The first argument is the number of files already done, so the first file shows 0 of 250.
    // The label has the file's name without its folder.
    progress.OnFile(0, 250, "/home/利用者/メモ.txt");
    QProgressDialog* dialog = progress.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Quillswap");
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->labelText(), "0 / 250 個のファイル\nメモ.txt");
    EXPECT_EQ(dialog->maximum(), 250);
    EXPECT_EQ(dialog->value(), 0);
    EXPECT_EQ(dialog->findChild<QPushButton*>()->text(), "キャンセル");

    progress.OnFile(249, 250, "/srv/z.txt");
    EXPECT_EQ(dialog->labelText(), "249 / 250 個のファイル\nz.txt");
    EXPECT_EQ(dialog->value(), 249);
    EXPECT_TRUE(dialog->isVisible());
}

// Given the files' sizes, the bar follows the bytes as well as the files:
// past a large first file it is near its end, not at a fifth.
TEST_F(ProgressTest, TheBarFollowsTheBytesOnceTheSizesAreKnown) {
    RunProgress progress(&window, dialogs, Script({0ms, 600ms}));
    ASSERT_TRUE(progress.WantsSizes());
    // The sizes go in before the first file: 8 << 20 bytes, which the label gives as 8.0 MB, and
    // four empty files.
    progress.OnSizes({8u << 20, 0, 0, 0, 0});
    progress.OnFile(0, 5, "/texts/large.txt");
    QProgressDialog* dialog = progress.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->value(), 0);
    progress.OnFile(1, 5, "/texts/small.txt");
    // After the large file no bytes are left but four files are, so the bar has to be past 99 %
    // and still short of full. Counting files alone would put it at a fifth, counting bytes alone
    // at the end.
    EXPECT_GT(dialog->value(), dialog->maximum() * 99 / 100);
    EXPECT_LT(dialog->value(), dialog->maximum());
    EXPECT_EQ(dialog->labelText(), "1 / 5 個のファイル（8.0 MB / 8.0 MB）\nsmall.txt");
    // A call with the count equal to the total fills the bar.
    progress.OnFile(5, 5, "/texts/small.txt");
    EXPECT_EQ(dialog->value(), dialog->maximum());
}

TEST_F(ProgressTest, CancelStopsTheRunBeforeTheNextFile) {
    RunProgress progress(&window, dialogs, Script({0ms, 600ms}));
    ASSERT_TRUE(progress.OnFile(0, 3, "/texts/a.txt"));
    ASSERT_NE(progress.dialog(), nullptr);
    QTest::mouseClick(progress.dialog()->findChild<QPushButton*>(), Qt::LeftButton);
    // The click itself ends nothing; the run learns of it from the false that the next OnFile
    // returns.
    EXPECT_FALSE(progress.OnFile(1, 3, "/texts/b.txt"));
}

TEST_F(ProgressTest, TheSummaryShowsAfterTheDialogHasClosed) {
    RunProgress progress(&window, dialogs, Script({0ms, 600ms}));
    progress.OnFile(0, 2, "/texts/a.txt");
    ASSERT_NE(progress.dialog(), nullptr);
    // Runs while the summary box is being recorded. The search goes through the window's children,
    // so a dialog that was merely hidden would still be found.
    dialogs.onBox = [&] { EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr); };
    progress.OnSummary(1, "1個のファイルを置換しました");
    EXPECT_EQ(progress.dialog(), nullptr);
    EXPECT_EQ(dialogs.events,
              std::vector<std::string>{"summary Quillswap: 1個のファイルを置換しました"});
}

// The files left alone, in the order the run met them, every one of them in
// the box's list, however many.
TEST_F(ProgressTest, FilesLeftAloneAreListedAfterTheSummary) {
    // Records the list as separate items joined by a bar. With the plain recorder the same files
    // arrive as one "warning" event with line breaks, as the tests further down show.
    struct ListRecorder : test::RecordingDialogs {
        void ShowWarningList(const QString& title, const QString& text,
                             const QStringList& items) override {
            events.push_back("list " + title.toStdString() + ": " + text.toStdString() + " [" +
                             items.join(QStringLiteral("|")).toStdString() + "]");
        }
    };
    struct Case {
        const char* name;
        std::size_t skipped;
    };
    const Case cases[] = {{"none", 0}, {"one", 1}, {"twenty", 20}, {"five hundred", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListRecorder boxes;
        RunProgress progress(&window, boxes, Script({0ms}));
        std::vector<std::string> lines;
        for (std::size_t i = 1; i <= c.skipped; ++i) {
            progress.OnSkipped("/texts/f" + std::to_string(i) + ".dat", "バイナリファイル");
            lines.push_back("/texts/f" + std::to_string(i) + ".dat: バイナリファイル");
        }
        progress.OnSummary(3, "3個のファイルを置換しました");
        std::vector<std::string> expected = {"summary Quillswap: 3個のファイルを置換しました"};
        // With nothing skipped there must be no second box, not even an empty one.
        if (c.skipped > 0) {
            std::string list;
            for (const std::string& line : lines)
                list += (list.empty() ? "" : "|") + line;
            expected.push_back("list Quillswap: 次のファイルは処理しませんでした: [" + list + "]");
        }
        EXPECT_EQ(boxes.events, expected);
    }
}

// Each reason as the run gave it, and names taken as they are.
TEST_F(ProgressTest, EachFileLeftAloneShowsItsOwnReason) {
    RunProgress progress(&window, dialogs, Script({0ms}));
    progress.OnSkipped("/texts/画像.png", "バイナリファイル");
    // QString::arg would take the %1 in this name for a place marker, so the name has to come
    // through unchanged.
    progress.OnSkipped("/texts/%1.txt", "文字コードを判別できません");
    progress.OnSkipped("/texts/a\tb.txt\r", "バイナリファイル"); // its control characters seen
    progress.OnSummary(0, "0個のファイルを置換しました");
    EXPECT_EQ(dialogs.events,
              (std::vector<std::string>{"summary Quillswap: 0個のファイルを置換しました",
                                        "warning Quillswap: 次のファイルは処理しませんでした:\n"
                                        "/texts/画像.png: バイナリファイル\n"
                                        "/texts/%1.txt: 文字コードを判別できません\n"
                                        "/texts/a\\tb.txt\\r: バイナリファイル"}));
}

// A run that fails after its summary, as one whose folder is missing does:
// the summary, the files left alone, then the failure, from the window's
// standard handler.
TEST_F(ProgressTest, AFailureAfterTheSummaryComesAfterTheSkippedFiles) {
    RunHandler(dialogs, [&] {
        RunProgress progress(&window, dialogs, Script({0ms}));
        progress.OnSkipped("/texts/a.bin", "バイナリファイル");
        progress.OnSummary(0, "0個のファイルを置換しました");
        // The exception leaves the block after the summary and destroys progress on its way to
        // RunHandler, which turns it into the error box. Code 2 gives the "not found" text, with
        // the path on a line of its own.
        throw EInOutError(2, "/texts/b.txt");
    });
    EXPECT_EQ(dialogs.events, (std::vector<std::string>{
                                  "summary Quillswap: 0個のファイルを置換しました",
                                  "warning Quillswap: 次のファイルは処理しませんでした:\n"
                                  "/texts/a.bin: バイナリファイル",
                                  "error Quillswap: ファイルが見つかりません.\n/texts/b.txt"}));
}

} // namespace
} // namespace quillswap
