/*
 * Collects the outcome of a trial run file by file and shows it as a ticked list above a diff of
 * the current file. PreviewProgress sorts the entries into a PreviewListing, which Finish moves
 * out for the dialog. The dialog keeps a row per listed file, whose entry decides its text and
 * message, while listing_ holds the totals behind the counts line. Making a file current asks
 * textsOf_ for its texts; choosing another encoding does so too, moves the file between the
 * listing's groups through Count and redraws it with ShowRow.
 */
#include "window/PreviewDialog.h"

#include "encoding/EncodingSetting.h"
#include "window/DiffView.h"
#include "window/ListSection.h"
#include "window/StandardHandler.h"

#include <QApplication>
#include <QComboBox>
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
#include <optional>

namespace quillswap {
namespace {

QString FromBytes(const std::string& bytes) {
    return QString::fromUtf8(bytes);
}

// One line per rule that made replacements: "ルール <k>: <n> 個".
QString RuleCountsTip(const RuleCounts& counts) {
    QStringList lines;
    // Rules are numbered from 1 and those without a replacement are left out: counts of 2, 0, 5
    // give lines for rules 1 and 3.
    for (std::size_t k = 0; k < counts.size(); ++k)
        if (counts[k] > 0)
            lines << QStringLiteral("ルール %1: %2 個").arg(k + 1).arg(counts[k]);
    return lines.join(QLatin1Char('\n'));
}

// Shows the wait cursor for the length of a scope, also when an exception leaves it. Override
// cursors form a stack, so a copy of this object would restore once too often.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// The order of the tests is a precedence: a failure outranks a skip, and a skip outranks a change.
// An entry with none of these is not kept; Finish takes the number of such files from the summary.
void PreviewProgress::OnEntry(const PreviewEntry& entry) {
    if (!entry.failure.empty()) {
        listing_.failed.push_back(entry);
    } else if (!entry.skipped.empty()) {
        listing_.skippedFiles.push_back(entry);
        // Reasons are told apart by their exact text and keep the order of first appearance: skips
        // for A, B, A become (A, 2), (B, 1).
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

// Moves the listing out, so it is meant for one call, after the last OnEntry.
PreviewListing PreviewProgress::Finish(const PreviewSummary& summary) {
    progress_.Close();
    listing_.unchanged = summary.unchanged;
    listing_.skipped = summary.skipped;
    listing_.notice = summary.notice;
    listing_.output = summary.output;
    return std::move(listing_);
}

QString PreviewCountsText(const PreviewListing& listing) {
    QString text = QStringLiteral("変わるファイル %1 個、変わらずに書き直すファイル %2 個、"
                                  "処理しないファイル %3 個")
                       .arg(listing.changed.size())
                       .arg(listing.unchanged)
                       .arg(listing.skipped);
    if (!listing.skipReasons.empty()) {
        QStringList reasons;
        for (const auto& [reason, count] : listing.skipReasons)
            reasons << QStringLiteral("%1 %2 個").arg(FromBytes(reason)).arg(count);
        text += QStringLiteral("（%1）").arg(reasons.join(QStringLiteral("、")));
    }
    if (!listing.failed.empty())
        text += QStringLiteral("、失敗するファイル %1 個").arg(listing.failed.size());
    // A conversion changes files that no rule matched: said beside the counts.
    if (listing.output.Converts())
        text += QStringLiteral("（%1）").arg(FromBytes(OutputFormText(listing.output)));
    return text;
}

QString PreviewTickedText(std::size_t ticked) {
    return QStringLiteral("選択したファイル %1 個").arg(ticked);
}

// Connects the list's signals after filling it, so that adding rows sets off neither ShowFile nor
// a recount of the ticks. The setCurrentItem at the end relies on those connections to show the
// first file.
PreviewDialog::PreviewDialog(PreviewListing listing, TextsOf textsOf, const std::string& encoding,
                             const QFont& textFont, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), listing_(std::move(listing)), textsOf_(std::move(textsOf)),
      runEncoding_(encoding), dialogs_(dialogs) {
    setObjectName(QStringLiteral("PreviewDialog"));
    setWindowTitle(QStringLiteral("プレビュー - %1").arg(QString::fromUtf8(kApplicationTitle)));
    counts_ = new QLabel(this);
    counts_->setWordWrap(true);
    counts_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    files_ = new QTreeWidget;
    files_->setRootIsDecorated(false);
    files_->setUniformRowHeights(true);
    files_->setHeaderLabels(
        {QStringLiteral("ファイル"), QStringLiteral("置換数"), QStringLiteral("文字コード")});
    files_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    QList<QTreeWidgetItem*> items;
    for (const PreviewEntry& entry : listing_.changed) {
        auto* item = new QTreeWidgetItem;
        item->setCheckState(0, Qt::Checked);
        rows_.push_back(Row{item, entry, true});
        ShowRow(rows_.back());
        items << item;
    }
    files_->addTopLevelItems(items);
    // The flag says whether the encoding box may be used on these rows: a skipped file can be
    // tried in another encoding, a failed one cannot.
    AddSection(QStringLiteral("失敗するファイル"), listing_.failed, false);
    AddSection(QStringLiteral("処理しないファイル"), listing_.skippedFiles, true);
    files_->header()->setStretchLastSection(false);
    files_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    files_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    files_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    // The correction of the current file's reading, under the list.
    encoding_ = new QComboBox;
    for (const EncodingRow& choice : kEncodingChoices)
        encoding_->addItem(FromBytes(std::string(choice.label)),
                           FromBytes(std::string(choice.value)));
    encoding_->setEnabled(false);
    auto* encodingLabel = new QLabel(QStringLiteral("このファイルの文字コード(&E):"));
    encodingLabel->setBuddy(encoding_);
    auto* encodingRow = new QHBoxLayout;
    encodingRow->addWidget(encodingLabel);
    encodingRow->addWidget(encoding_);
    encodingRow->addStretch(1);
    auto* listPane = new QWidget;
    auto* listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(files_, 1);
    listLayout->addLayout(encodingRow);
    // activated follows the user's choice and not setCurrentIndex, so ShowFile can set the box
    // without starting a new reading. A section head has no row and is passed over.
    connect(encoding_, &QComboBox::activated, this, [this](int index) {
        const int row = RowOf(files_->currentItem());
        if (row >= 0 && index >= 0)
            ReadIn(row, encoding_->itemData(index).toString().toStdString());
    });

    diff_ = new DiffView;
    diff_->setFont(textFont);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(listPane);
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

    connect(files_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { ShowFile(RowOf(item)); });
    // itemChanged fires for other changes than ticks too; ShowTicks recounts from scratch and
    // alters no item, so it cannot set itself off.
    connect(files_, &QTreeWidget::itemChanged, this, [this] { ShowTicks(); });
    ShowTicks();

    // Room for fifteen files above the diff, and for ten lines of it: no more,
    // so that the dialog fits a laptop's screen.
    const int row = std::max(files_->sizeHintForRow(0), files_->fontMetrics().height() + 4);
    // Without an item sizeHintForRow gives -1, and the font's height plus 4 stands in. Rows of 20
    // pixels give 300 for the files, to which header, frame, encoding row and spacing are added.
    const int listHeight = files_->header()->sizeHint().height() + 15 * row +
                           2 * files_->frameWidth() + 4 + encodingRow->sizeHint().height() +
                           listLayout->spacing();
    const int diffHeight = 11 * QFontMetrics(textFont).lineSpacing() + 2 * diff_->frameWidth();
    split->setSizes({listHeight, diffHeight});
    resize(std::max(760, sizeHint().width()),
           listHeight + diffHeight + split->handleWidth() + counts_->sizeHint().height() +
               buttonRow->sizeHint().height() + 4 * layout->spacing() +
               layout->contentsMargins().top() + layout->contentsMargins().bottom());

    files_->setFocus();
    if (!listing_.changed.empty())
        files_->setCurrentItem(files_->topLevelItem(0));
    else if (!listing_.notice.empty())
        diff_->ShowMessage(FromBytes(listing_.notice));
    else
        diff_->ShowMessage(QStringLiteral("変わるファイルはありません"));
}

// Reads the ticks from the items, as rows_ holds no copy of them. Paths come in the order of
// rows_, so a file of the skipped section that was corrected and ticked follows those listed as
// changed.
std::vector<std::string> PreviewDialog::TickedPaths() const {
    std::vector<std::string> paths;
    for (const Row& row : rows_)
        if ((row.item->flags() & Qt::ItemIsUserCheckable) && row.item->checkState(0) == Qt::Checked)
            paths.push_back(row.entry.path);
    return paths;
}

void PreviewDialog::TickAll(bool ticked) {
    // Each setCheckState would emit itemChanged and so recount the whole list; with the signals
    // held back, one ShowTicks at the end is enough.
    const QSignalBlocker quiet(files_);
    for (const Row& row : rows_)
        if (row.item->flags() & Qt::ItemIsUserCheckable)
            row.item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    ShowTicks();
}

void PreviewDialog::ShowTicks() {
    const std::size_t ticked = TickedPaths().size();
    counts_->setText(PreviewCountsText(listing_) + QLatin1Char('\n') + PreviewTickedText(ticked));
    run_->setEnabled(ticked > 0);
}

void PreviewDialog::AddSection(const QString& title, const std::vector<PreviewEntry>& entries,
                               bool correctable) {
    if (entries.empty())
        return;
    QTreeWidgetItem* section = NewSectionHead(title, entries.size());
    // Marks where this section's rows begin: ShowRow sets spans, so it has to wait until the
    // section is in the tree, and then visits just these rows.
    const std::size_t first = rows_.size();
    for (const PreviewEntry& entry : entries) {
        auto* item = new QTreeWidgetItem;
        section->addChild(item);
        rows_.push_back(Row{item, entry, correctable});
    }
    files_->addTopLevelItem(section);
    // Only an item in the tree can span its row.
    section->setFirstColumnSpanned(true);
    for (std::size_t i = first; i < rows_.size(); ++i)
        ShowRow(rows_[i]);
    section->setExpanded(true);
}

int PreviewDialog::RowOf(const QTreeWidgetItem* item) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].item == item)
            return static_cast<int>(i);
    return -1;
}

// ReadIn drops a choice that equals the run's encoding, so a file missing from the map is one read
// as the run reads it.
std::string PreviewDialog::EncodingOf(const std::string& path) const {
    const auto chosen = fileEncodings_.find(path);
    return chosen == fileEncodings_.end() ? runEncoding_ : chosen->second;
}

// Writes an item anew from its row's entry. It can run again as a file turns from readable to not
// and back, so each branch undoes what the other set: flag, tooltips, texts, span. Ticking is left
// to the caller.
void PreviewDialog::ShowRow(Row& row) {
    const PreviewEntry& entry = row.entry;
    QTreeWidgetItem* item = row.item;
    const std::string& reason = entry.failure.empty() ? entry.skipped : entry.failure;
    const QString why = FromBytes(reason);
    // Kept apart from the visible text, which in a section has the name before it; ShowFile and
    // ReadIn show this reason in place of a diff.
    item->setData(0, Qt::UserRole, why);
    if (reason.empty()) {
        item->setText(0, FromBytes(entry.name));
        item->setText(1, QString::number(entry.Replacements()));
        item->setText(2, FromBytes(ConvertedReadingText(entry.reading, listing_.output)));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const QString tip = RuleCountsTip(entry.counts);
        item->setToolTip(0, FromBytes(entry.path) + QLatin1Char('\n') + tip);
        item->setToolTip(1, tip);
        // A corrected file stays in its section but now fills three columns, which a spanning
        // first column would hide.
        if (item->parent())
            item->setFirstColumnSpanned(false);
        return;
    }
    // A file that is not run has no tick.
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    // Clearing the flag just stops clicks; the box is drawn as long as a check state is stored, so
    // an empty value takes it away.
    item->setData(0, Qt::CheckStateRole, QVariant());
    item->setToolTip(0, FromBytes(entry.path) + QLatin1Char('\n') + why);
    item->setToolTip(1, {});
    if (item->parent()) {
        // In its section: by name and reason, across the row.
        item->setText(0, QStringLiteral("%1: %2").arg(FromBytes(entry.name), why));
        item->setText(1, {});
        item->setText(2, {});
        item->setFirstColumnSpanned(true);
    } else {
        // A file first listed as changed keeps its top-level row when another encoding makes it
        // skipped or failed; the last column then gives the reason.
        item->setText(0, FromBytes(entry.name));
        item->setText(1, {});
        item->setText(2, why);
    }
}

// Adds an entry (`by` +1) to the group its own fields name, or takes it out (-1), with the
// precedence of OnEntry. The fields must therefore be the same when it is taken out as when it was
// added.
void PreviewDialog::Count(const PreviewEntry& entry, int by) {
    auto move = [&](std::vector<PreviewEntry>& entries) {
        if (by > 0)
            entries.push_back(entry);
        else
            std::erase_if(entries, [&](const PreviewEntry& e) { return e.path == entry.path; });
    };
    if (!entry.failure.empty()) {
        move(listing_.failed);
    } else if (!entry.skipped.empty()) {
        move(listing_.skippedFiles);
        // Converted to an unsigned type, -1 wraps around, so adding it takes one off: 3 becomes 2.
        listing_.skipped += static_cast<std::size_t>(by);
        auto& reasons = listing_.skipReasons;
        auto reason = std::find_if(reasons.begin(), reasons.end(),
                                   [&](const auto& known) { return known.first == entry.skipped; });
        // A reason not yet known starts a group with one file; a group whose count falls to 0 is
        // removed, so the counts line does not list it.
        if (reason == reasons.end()) {
            if (by > 0)
                reasons.emplace_back(entry.skipped, 1);
        } else if ((reason->second += static_cast<std::size_t>(by)) == 0)
            reasons.erase(reason);
    } else if (entry.changed) {
        move(listing_.changed);
    } else {
        listing_.unchanged += static_cast<std::size_t>(by);
    }
}

// Reads one file in another encoding and carries the result to listing, row and diff. `row` and
// `path` refer into rows_, which Count and ShowRow do not resize.
void PreviewDialog::ReadIn(int index, const std::string& encoding) {
    Row& row = rows_[static_cast<std::size_t>(index)];
    const std::string& path = row.entry.path;
    if (encoding == runEncoding_)
        fileEncodings_.erase(path);
    else
        fileEncodings_[path] = encoding;
    RunHandler(dialogs_, [&] {
        const WaitCursor waiting;
        PreviewEntry& entry = row.entry;
        // Has to come before the fields are cleared, since Count finds the group by them. A
        // skipped file that turns out changed lowers the skipped count here and joins the changed
        // files at the second call.
        Count(entry, -1);
        entry.skipped.clear();
        entry.failure.clear();
        entry.counts = {};
        entry.changed = false;
        entry.reading = {};
        std::optional<PreviewTexts> texts;
        // Both catches turn an exception into the entry's state, so the second Count and the
        // redrawing still run; `texts` then stays empty, which the steps below test.
        try {
            texts = textsOf_(path, encoding);
            entry.counts = texts->counts;
            // Compares the bytes, so a file whose characters stay the same but whose encoding is
            // converted counts as changed.
            entry.changed = texts->before != texts->after;
            entry.reading = texts->reading;
        } catch (const ESkippedFile& skipped) {
            entry.skipped = skipped.what();
        } catch (const Exception& error) {
            // Where the run would stop, as the preview tells such a file.
            entry.failure = error.what();
        }
        Count(entry, +1);
        {
            // ShowRow alters several fields of the item, each of which would set off a recount;
            // the ShowTicks after the handler does it once.
            const QSignalBlocker quiet(files_);
            ShowRow(row);
            if (texts)
                row.item->setCheckState(0, entry.changed ? Qt::Checked : Qt::Unchecked);
        }
        if (texts)
            ShowTexts(*texts, entry);
        else
            diff_->ShowMessage(row.item->data(0, Qt::UserRole).toString());
    });
    ShowTicks();
}

// Blanks the diff first, so that the previous file's text does not stay when there is no row or
// its texts cannot be had.
void PreviewDialog::ShowFile(int index) {
    diff_->ShowMessage({});
    {
        const QSignalBlocker quiet(encoding_);
        const bool correctable = index >= 0 && rows_[static_cast<std::size_t>(index)].correctable;
        encoding_->setEnabled(correctable);
        encoding_->setCurrentIndex(correctable
                                       ? encoding_->findData(FromBytes(EncodingOf(
                                             rows_[static_cast<std::size_t>(index)].entry.path)))
                                       : -1);
    }
    if (index < 0)
        return;
    const Row& row = rows_[static_cast<std::size_t>(index)];
    if (!row.entry.failure.empty() || !row.entry.skipped.empty()) {
        diff_->ShowMessage(row.item->data(0, Qt::UserRole).toString());
        return;
    }
    RunHandler(dialogs_, [&] {
        // A large file takes a moment to read, work out and lay out again;
        // the cursor is back before an error box shows.
        const WaitCursor waiting;
        const PreviewTexts texts = textsOf_(row.entry.path, EncodingOf(row.entry.path));
        ShowTexts(texts, row.entry);
    });
}

void PreviewDialog::ShowTexts(const PreviewTexts& texts, const PreviewEntry& entry) {
    // Only its encoding changes: the characters are the same, the bytes not.
    if (texts.beforeText == texts.afterText && texts.before != texts.after) {
        diff_->ShowMessage(
            QStringLiteral("文字は変わりません。書き出しで %1 になります")
                .arg(FromBytes(ConvertedReadingText(entry.reading, listing_.output))));
        return;
    }
    // Also reached when nothing differs at all, as for a file that a new encoding leaves
    // unchanged.
    diff_->ShowDiff(texts.beforeText, texts.afterText);
}

} // namespace quillswap
