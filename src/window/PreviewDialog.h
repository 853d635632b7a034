// The preview in the window: the progress of a preview, collected as it goes,
// and the dialog that lists the files a run would change and shows the diff
// of the one selected.
#pragma once

#include "preview/Preview.h"
#include "window/Dialogs.h"
#include "window/RunProgress.h"

#include <QDialog>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillswap {

class DiffView;

// What the dialog lists: the files that would change, those the run would
// stop at and those it would leave alone, each without its texts, so that a
// preview over a large folder costs little memory; the files rewritten as
// they are only counted.
struct PreviewListing {
    std::vector<PreviewEntry> changed;
    std::size_t unchanged = 0;
    std::size_t skipped = 0;
    // Each reason a file would be left alone, with the number of such files,
    // in the order the preview first met it.
    std::vector<std::pair<std::string, std::size_t>> skipReasons;
    std::vector<PreviewEntry> skippedFiles; // in the order of the run
    std::vector<PreviewEntry> failed;       // in the order of the run
    std::string notice;                     // see PreviewSummary
    OutputForm output;                      // see PreviewSummary
};

// Collects a preview's files while showing its progress as a run does.
class PreviewProgress final : public ProgressShowing<PreviewReporter> {
public:
    using ProgressShowing::ProgressShowing;

    bool WantsSizes() const override { return true; }
    void OnSizes(const std::vector<std::uint64_t>& sizes) override { progress_.SetSizes(sizes); }
    void OnEntry(const PreviewEntry& entry) override;

    // Closes the progress dialog and hands over what was collected, with the
    // counts of `summary`.
    PreviewListing Finish(const PreviewSummary& summary);

private:
    PreviewListing listing_;
};

class PreviewDialog final : public QDialog {
public:
    // The texts of the file at a path, worked out again (see PreviewFile),
    // read in `encoding`, an encoding setting (see IsEncodingSetting).
    using TextsOf =
        std::function<PreviewTexts(const std::string& path, const std::string& encoding)>;

    // Lists `listing` and shows the first file's diff: the files that would
    // change first, each with a tick (all ticked at first) that says whether
    // 実行 rewrites it, its replacements and how it was read, then, each in
    // a section of its own, those the run would stop at and those it would
    // leave alone, by name with the reason (which the diff's place shows
    // when one is selected). The texts of a file are asked of `textsOf`, in
    // the run's `encoding` unless the user chose another for the file, each
    // time it is selected, and dropped once its diff is shown; a failure
    // there shows in `dialogs`' error box. The diff is in `textFont`. The
    // list has the focus, its first file current; Space ticks or unticks the
    // current file.
    PreviewDialog(PreviewListing listing, TextsOf textsOf, const std::string& encoding,
                  const QFont& textFont, Dialogs& dialogs, QWidget* parent = nullptr);

    QTreeWidget* FileList() const { return files_; }
    QLabel* CountsLine() const { return counts_; }
    DiffView* Diff() const { return diff_; }
    // The encoding the current file is read in, one of the window's
    // choices; choosing another works the file out again in it, and a file
    // then read is ticked when it changes, one that is not read shows why
    // and is not ticked. Disabled on the files the run would stop at.
    QComboBox* EncodingChoice() const { return encoding_; }
    // 実行 accepts the dialog, 閉じる rejects it. 実行 is enabled while some
    // file is ticked.
    QPushButton* RunButton() const { return run_; }
    QPushButton* CloseButton() const { return close_; }
    // Tick every file that would change, or none.
    QPushButton* SelectAllButton() const { return selectAll_; }
    QPushButton* SelectNoneButton() const { return selectNone_; }

    // The paths of the ticked files, in the order of the list: what 実行 is
    // to rewrite.
    std::vector<std::string> TickedPaths() const;
    // The files the user chose another encoding for, by path, with it: what
    // 実行 reads them in (RunOptions::fileEncodings).
    const std::map<std::string, std::string>& FileEncodings() const { return fileEncodings_; }

private:
    // A file of the list, as it was last worked out.
    struct Row {
        QTreeWidgetItem* item;
        PreviewEntry entry;
        bool correctable; // not for a file the run would stop at
    };

    void ShowFile(int row);
    // The diff of a file's texts, or what its conversion alone makes of it.
    void ShowTexts(const PreviewTexts& texts, const PreviewEntry& entry);
    void TickAll(bool ticked);
    // The counts line and 実行 after a tick changed.
    void ShowTicks();
    // A section headed `title` holding `entries`, by name and reason.
    void AddSection(const QString& title, const std::vector<PreviewEntry>& entries,
                    bool correctable);
    // The row of `item`, or -1.
    int RowOf(const QTreeWidgetItem* item) const;
    std::string EncodingOf(const std::string& path) const;
    // Row `row` read in `encoding` instead, and shown again.
    void ReadIn(int row, const std::string& encoding);
    // `entry` counted in the counts line (`by` 1) or no longer (-1).
    void Count(const PreviewEntry& entry, int by);
    // The item of row `row` as its entry now is.
    void ShowRow(Row& row);

    PreviewListing listing_;
    TextsOf textsOf_;
    std::string runEncoding_;
    std::map<std::string, std::string> fileEncodings_;
    std::vector<Row> rows_;
    Dialogs& dialogs_;
    QLabel* counts_;
    QTreeWidget* files_;
    QComboBox* encoding_;
    DiffView* diff_;
    QPushButton* run_;
    QPushButton* close_;
    QPushButton* selectAll_;
    QPushButton* selectNone_;
};

// "変わるファイル <c> 個、変わらずに書き直すファイル <u> 個、処理しないファイル
// <s> 個", followed by the reasons and their counts in brackets when files
// would be left alone, and by "、失敗するファイル <f> 個" when the run would
// stop at some.
QString PreviewCountsText(const PreviewListing& listing);

// "選択したファイル <n> 個": the line under the counts that says how many
// files 実行 would rewrite.
QString PreviewTickedText(std::size_t ticked);

} // namespace quillswap
