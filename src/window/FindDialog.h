// 検索 in the window: the progress of a find, collected as it goes, and the
// dialog that lists each file with its matches and each matching line,
// which opens in the user's editor at that line.
#pragma once

#include "preview/Find.h"
#include "window/RunProgress.h"

#include <QDialog>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillswap {

// What the dialog lists: the files with a match, with their lines, and
// those the find could not search or would leave alone.
// The matching lines a list holds at most, so that a find of a common word
// over a large folder opens quickly; the files with a match are all listed.
inline constexpr std::size_t kListedLines = 10000;

struct FindListing {
    // In the order of the run; their lines, within kListedLines in all, keep
    // the start of a long line only.
    std::vector<FoundFile> found;
    std::vector<FoundFile> skipped; // in the order of the run
    std::vector<FoundFile> failed;  // in the order of the run
    FindSummary summary;
    std::size_t unlisted = 0; // matching lines beyond kListedLines
};

// Collects a find's files while showing its progress as a run does.
class FindProgress final : public ProgressShowing<FindReporter> {
public:
    using ProgressShowing::ProgressShowing;

    void OnFound(const FoundFile& file) override;

    // Closes the progress dialog and hands over what was collected.
    FindListing Finish(const FindSummary& summary);

private:
    FindListing listing_;
    std::size_t listedLines_ = 0;
};

class FindDialog final : public QDialog {
public:
    // Opens the file at a path (as the run names it) at a line, from 1.
    using Opener = std::function<void(const std::string& path, std::size_t line)>;

    // Lists `listing` as the preview lists its files, without ticks: each
    // file with a match by name, with its number of matches and how it was
    // read, and under it each matching line, "<line>: <text>", the text in
    // `textFont`; then, each in a section of its own, the files it could
    // not search and those the run would leave alone, with the reason. A
    // line activated (double click, Enter) goes to `open` with its file; a
    // file, with its first matching line.
    FindDialog(FindListing listing, Opener open, const QFont& textFont, QWidget* parent = nullptr);

    // On a line's item: where its matches stand in its text, as a list of
    // QPoint(begin, end), UTF-16 offsets; the list draws them marked.
    static constexpr int kMatchesRole = Qt::UserRole + 2;

    QTreeWidget* FileList() const { return files_; }
    QLabel* CountsLine() const { return counts_; }
    QPushButton* CloseButton() const { return close_; }

private:
    void Open(QTreeWidgetItem* item);

    FindListing listing_;
    Opener open_;
    QLabel* counts_;
    QTreeWidget* files_;
    QPushButton* close_;
};

// "<files>個のファイルで <matches> 件見つかりました", followed by
// "、処理しないファイル <s> 個" and "、検索できないファイル <f> 個" where
// there are some, and by a line that says how many lines were left out of
// the list, if any.
QString FindCountsText(const FindListing& listing);

} // namespace quillswap
