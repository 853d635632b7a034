/*
 * Sorts what a preview reports into a listing, then shows that listing in a dialog where files are
 * ticked for the run. PreviewProgress fills the listing entry by entry, and Finish moves it out
 * for PreviewDialog to keep. In the tree, top-level row i is listing_.changed[i]; ShowFile,
 * TickAll and TickedPaths rely on this, so the rows must not be sorted or have anything put before
 * them. Selecting a file asks for its texts and draws the diff, while a tick refreshes the counts
 * line and the run button. Accepting only closes the dialog; the choice is read through
 * TickedPaths.
 */
#include "window/PreviewDialog.h"

#include "window/DiffView.h"
#include "window/StandardHandler.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace quillswap {
namespace {

QString FromBytes(const std::string& bytes) {
    return QString::fromUtf8(bytes);
}

// One line per rule that made replacements: "ルール <k>: <n> 個".
QString RuleCountsTip(const RuleCounts& counts) {
    QStringList lines;
    // The counts start at index 0 but the rules are numbered from 1: counts of 2, 0 and 5 give a
    // line for rule 1 and one for rule 3.
    for (std::size_t k = 0; k < counts.size(); ++k)
        if (counts[k] > 0)
            lines << QStringLiteral("ルール %1: %2 個").arg(k + 1).arg(counts[k]);
    return lines.join(QLatin1Char('\n'));
}

// Holds the wait cursor for a scope. Qt stacks override cursors, so each set needs exactly one
// restore; the destructor gives it even when an exception leaves the scope, and a copy would
// restore twice.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

PreviewProgress::PreviewProgress(QWidget* parent, FileProgress::Clock clock,
                                 std::chrono::milliseconds delay)
    : progress_(parent, std::move(clock), delay) {}

bool PreviewProgress::OnFile(std::size_t done, std::size_t total, const std::string& path) {
    return progress_.OnFile(done, total, path);
}

// A wait moves the same progress display as a file does, and its answer goes back to the preview
// in the same way.
bool PreviewProgress::OnWaiting(std::size_t done, std::size_t total, const std::string& path) {
    return progress_.OnFile(done, total, path);
}

// The order of the tests decides: a failure outranks a skip, and a skip outranks a change. An
// entry with none of the three is dropped here, since unchanged files are counted from the
// summary.
void PreviewProgress::OnEntry(const PreviewEntry& entry) {
    if (!entry.failure.empty()) {
        listing_.failed.push_back(entry);
    } else if (!entry.skipped.empty()) {
        listing_.skippedFiles.push_back(entry);
        // A linear search through a vector keeps the reasons in the order they were met. Files
        // skipped for A, B and A again leave (A, 2), (B, 1).
        auto reason = std::find_if(listing_.skipReasons.begin(), listing_.skipReasons.end(),
                                   [&](const auto& known) { return known.first == entry.skipped; });
        if (reason == listing_.skipReasons.end())
            listing_.skipReasons.emplace_back(entry.skipped, 1);
        else
            ++reason->second;
    } else if (entry.changed) {
        listing_.changed.push_back(entry);
    }
}

PreviewListing PreviewProgress::Finish(const PreviewSummary& summary) {
    progress_.Close();
    listing_.unchanged = summary.unchanged;
    listing_.skipped = summary.skipped;
    listing_.notice = summary.notice;
    // A member is not moved by a plain return, hence the explicit move. It leaves listing_ without
    // dependable contents, so Finish is to be called once, after the last entry.
    return std::move(listing_);
}

QString PreviewCountsText(const PreviewListing& listing) {
    QString text = QStringLiteral("変わるファイル %1 個、変わらずに書き直すファイル %2 個、"
                                  "処理しないファイル %3 個")
                       .arg(listing.changed.size())
                       .arg(listing.unchanged)
                       .arg(listing.skipped);
    // Reasons (A, 2) and (B, 1) add "（A 2 個、B 1 個）". With no reasons the brackets are left out
    // altogether.
    if (!listing.skipReasons.empty()) {
        QStringList reasons;
        for (const auto& [reason, count] : listing.skipReasons)
            reasons << QStringLiteral("%1 %2 個").arg(FromBytes(reason)).arg(count);
        text += QStringLiteral("（%1）").arg(reasons.join(QStringLiteral("、")));
    }
    if (!listing.failed.empty())
        text += QStringLiteral("、失敗するファイル %1 個").arg(listing.failed.size());
    return text;
}

QString PreviewTickedText(std::size_t ticked) {
    return QStringLiteral("選択したファイル %1 個").arg(ticked);
}

PreviewDialog::PreviewDialog(PreviewListing listing, TextsOf textsOf, const QFont& textFont,
                             Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), listing_(std::move(listing)), textsOf_(std::move(textsOf)),
      dialogs_(dialogs) {
    setObjectName(QStringLiteral("PreviewDialog"));
    setWindowTitle(QStringLiteral("プレビュー - %1").arg(QString::fromUtf8(kApplicationTitle)));
    counts_ = new QLabel(this);
    counts_->setWordWrap(true);
    counts_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    files_ = new QTreeWidget;
    files_->setRootIsDecorated(false);
    files_->setUniformRowHeights(true);
    files_->setHeaderLabels({QStringLiteral("ファイル"), QStringLiteral("置換数")});
    files_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    // The rows are built outside the tree and added in one go, which spares the view an update for
    // each file.
    QList<QTreeWidgetItem*> items;
    for (const PreviewEntry& entry : listing_.changed) {
        auto* item =
            new QTreeWidgetItem({FromBytes(entry.name), QString::number(entry.Replacements())});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Setting a check state is what makes the box appear. The sections' rows are given none
        // and so show no box.
        item->setCheckState(0, Qt::Checked);
        const QString tip = RuleCountsTip(entry.counts);
        item->setToolTip(0, FromBytes(entry.path) + QLatin1Char('\n') + tip);
        item->setToolTip(1, tip);
        items << item;
    }
    // The changed files must go in before the sections, so that their row numbers equal their
    // indexes in listing_.changed.
    files_->addTopLevelItems(items);
    // The member pointer tells AddSection which text of an entry holds the reason: failure here,
    // skipped in the next call.
    AddSection(QStringLiteral("失敗するファイル"), listing_.failed, &PreviewEntry::failure);
    AddSection(QStringLiteral("処理しないファイル"), listing_.skippedFiles, &PreviewEntry::skipped);
    // Without this the last column would take the spare width; the names are to have it, with the
    // counts just as wide as their contents.
    files_->header()->setStretchLastSection(false);
    files_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    files_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    diff_ = new DiffView;
    diff_->setFont(textFont);

    // The tree and the diff are made without a parent; the splitter becomes their owner when they
    // are added.
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(files_);
    split->addWidget(diff_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setChildrenCollapsible(false);

    auto* buttons = new QDialogButtonBox;
    // The ticks' buttons on the left, apart from those that close the dialog.
    selectAll_ = new QPushButton(QStringLiteral("すべて選択"));
    selectNone_ = new QPushButton(QStringLiteral("すべて解除"));
    run_ = buttons->addButton(QStringLiteral("実行(&R)"), QDialogButtonBox::AcceptRole);
    close_ = buttons->addButton(QStringLiteral("閉じる(&C)"), QDialogButtonBox::RejectRole);
    // Push buttons in a dialog are auto-default, so one with the focus would answer Enter in place
    // of the default button.
    for (QPushButton* button : {selectAll_, selectNone_})
        button->setAutoDefault(false);
    connect(selectAll_, &QPushButton::clicked, this, [this] { TickAll(true); });
    connect(selectNone_, &QPushButton::clicked, this, [this] { TickAll(false); });
    // Enter closes: a run rewrites files, and is asked for by its own button only.
    run_->setAutoDefault(false);
    close_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(counts_);
    layout->addWidget(split, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(selectAll_);
    buttonRow->addWidget(selectNone_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);

    // Three cases: a row inside a section shows its stored reason; a top-level row goes to
    // ShowFile by its index; no item at all goes there as -1, which leaves the diff empty.
    connect(files_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item && item->parent())
            diff_->ShowMessage(item->data(0, Qt::UserRole).toString());
        else
            ShowFile(item ? files_->indexOfTopLevelItem(item) : -1);
    });
    // Connected after the rows are built, so nothing has filled the counts line yet; the direct
    // call below does it the first time.
    connect(files_, &QTreeWidget::itemChanged, this, [this] { ShowTicks(); });
    ShowTicks();

    // Room for fifteen files above the diff, and for ten lines of it: no more,
    // so that the dialog fits a laptop's screen.
    const int row = std::max(files_->sizeHintForRow(0), files_->fontMetrics().height() + 4);
    // With a header of 24, rows of 20 and a frame of 1, this comes to 24 + 300 + 2 + 4 = 330
    // pixels.
    const int listHeight =
        files_->header()->sizeHint().height() + 15 * row + 2 * files_->frameWidth() + 4;
    const int diffHeight = 11 * QFontMetrics(textFont).lineSpacing() + 2 * diff_->frameWidth();
    split->setSizes({listHeight, diffHeight});
    // A splitter scales the sizes it was given to the room it gets, so the dialog's height is
    // added up from its parts to let both halves have what was worked out.
    resize(std::max(760, sizeHint().width()),
           listHeight + diffHeight + split->handleWidth() + counts_->sizeHint().height() +
               buttonRow->sizeHint().height() + 4 * layout->spacing() +
               layout->contentsMargins().top() + layout->contentsMargins().bottom());

    files_->setFocus();
    // Making the first row current fires the connection above, so ShowFile(0) runs before the
    // constructor returns. This has to stay after the members and connections are set up.
    if (!listing_.changed.empty())
        files_->setCurrentItem(files_->topLevelItem(0));
    else if (!listing_.notice.empty())
        diff_->ShowMessage(FromBytes(listing_.notice));
    else
        diff_->ShowMessage(QStringLiteral("変わるファイルはありません"));
}

std::vector<std::string> PreviewDialog::TickedPaths() const {
    std::vector<std::string> paths;
    // Stops at the last changed file, so the section rows that follow are never read as ticks.
    for (std::size_t i = 0; i < listing_.changed.size(); ++i)
        if (files_->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked)
            paths.push_back(listing_.changed[i].path);
    return paths;
}

void PreviewDialog::TickAll(bool ticked) {
    // Without the block each row would fire itemChanged and ShowTicks would walk the whole list
    // once per row. Only the widget's signals are held back, not its model's, so the boxes still
    // repaint; ShowTicks is then called once by hand.
    const QSignalBlocker quiet(files_);
    for (std::size_t i = 0; i < listing_.changed.size(); ++i)
        files_->topLevelItem(static_cast<int>(i))
            ->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    ShowTicks();
}

void PreviewDialog::ShowTicks() {
    const std::size_t ticked = TickedPaths().size();
    counts_->setText(PreviewCountsText(listing_) + QLatin1Char('\n') + PreviewTickedText(ticked));
    run_->setEnabled(ticked > 0);
}

void PreviewDialog::AddSection(const QString& title, const std::vector<PreviewEntry>& entries,
                               std::string PreviewEntry::*reason) {
    // An empty group gets no heading.
    if (entries.empty())
        return;
    auto* section =
        new QTreeWidgetItem({QStringLiteral("%1（%2 個）").arg(title).arg(entries.size())});
    // Enabled and nothing more: the heading can be neither selected nor ticked.
    section->setFlags(Qt::ItemIsEnabled);
    QFont bold = section->font(0);
    bold.setBold(true);
    section->setFont(0, bold);
    QList<QTreeWidgetItem*> rows;
    for (const PreviewEntry& entry : entries) {
        const QString why = FromBytes(entry.*reason);
        auto* row = new QTreeWidgetItem({QStringLiteral("%1: %2").arg(FromBytes(entry.name), why)});
        row->setToolTip(0, FromBytes(entry.path) + QLatin1Char('\n') + why);
        // Kept apart from the row's caption so that the selection handler can show the reason
        // without the file name.
        row->setData(0, Qt::UserRole, why);
        rows << row;
    }
    section->addChildren(rows);
    files_->addTopLevelItem(section);
    // Only an item in the tree can span its row.
    section->setFirstColumnSpanned(true);
    for (QTreeWidgetItem* row : rows)
        row->setFirstColumnSpanned(true);
    // Expanding, like spanning, takes effect only once the item belongs to the tree.
    section->setExpanded(true);
}

void PreviewDialog::ShowFile(int row) {
    // Cleared first, so a section heading or a failed load does not leave the previous file's diff
    // standing. With three changed files, the first heading is row 3 and returns below.
    diff_->ShowMessage({});
    if (row < 0 || static_cast<std::size_t>(row) >= listing_.changed.size())
        return;
    RunHandler(dialogs_, [&] {
        // A large file takes a moment to read, work out and lay out again;
        // the cursor is back before an error box shows.
        const WaitCursor waiting;
        // Asked for by path, not by the name shown. The texts are local and go when the handler
        // ends.
        const PreviewTexts texts = textsOf_(listing_.changed[static_cast<std::size_t>(row)].path);
        diff_->ShowDiff(texts.beforeText, texts.afterText);
    });
}

} // namespace quillswap
