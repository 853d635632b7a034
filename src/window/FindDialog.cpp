#include "window/FindDialog.h"

#include "platform/ShownPath.h"
#include "window/Dialogs.h"
#include "window/ListSection.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace quillswap {
namespace {

QString FromBytes(const std::string& bytes) {
    return QString::fromUtf8(bytes);
}

// A line longer than this shows its start only, as the preview's diff does.
constexpr std::size_t kShownLine = 10000;

// Where an item of the list leads: its file and line; 0 for none.
constexpr int kFileRole = Qt::UserRole;
constexpr int kLineRole = Qt::UserRole + 1;

// "<line>: <text>" as the list shows a line, and where its matches stand in
// it, as [begin, end) pairs of UTF-16 offsets.
std::pair<QString, QVariantList> LineText(const FoundLine& line) {
    std::size_t shown = std::min(line.text.size(), kShownLine);
    // Cut between characters, never inside one.
    while (shown < line.text.size() && shown > 0 &&
           (static_cast<unsigned char>(line.text[shown]) & 0xC0) == 0x80)
        --shown;
    const QString prefix = QStringLiteral("%1: ").arg(line.number);
    QString text = prefix + FromBytes(line.text.substr(0, shown));
    if (shown < line.text.size())
        text += QStringLiteral(" …");
    // Tabs would widen the row unevenly; the box shows them as blanks.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // The UTF-16 offset of each byte offset: a character of four bytes takes
    // two units, any other one.
    std::vector<qsizetype> at(shown + 1, prefix.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(line.text[i]);
        const qsizetype units = (byte & 0xC0) == 0x80 ? 0 : (byte >= 0xF0 ? 2 : 1);
        at[i + 1] = at[i] + units;
    }
    QVariantList spans;
    for (auto [begin, end] : line.spans) {
        begin = std::min(begin, shown);
        end = std::min(end, shown);
        if (end > begin)
            spans << QPoint(static_cast<int>(std::min(at[begin], text.size())),
                            static_cast<int>(std::min(at[end], text.size())));
    }
    return {text, spans};
}

// Draws a line of the list with its matches marked, as a search marks them.
class MatchDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariantList spans = index.data(FindDialog::kMatchesRole).toList();
        if (spans.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        room.adjust(margin, 0, -margin, 0);

        QTextLayout layout(text, item.font);
        QList<QTextLayout::FormatRange> marks;
        for (const QVariant& span : spans) {
            const QPoint p = span.toPoint();
            QTextLayout::FormatRange mark;
            mark.start = p.x();
            mark.length = p.y() - p.x();
            mark.format.setBackground(QColor(255, 200, 0, 110));
            mark.format.setFontWeight(QFont::Bold);
            marks << mark;
        }
        layout.setFormats(marks);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setNumColumns(static_cast<int>(text.size()));
        layout.endLayout();

        painter->save();
        painter->setClipRect(room);
        const bool selected = item.state & QStyle::State_Selected;
        painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        layout.draw(painter,
                    QPointF(room.left(), room.top() + (room.height() - line.height()) / 2));
        painter->restore();
    }
};

} // namespace

void FindProgress::OnFound(const FoundFile& file) {
    if (!file.failure.empty())
        listing_.failed.push_back(file);
    else if (!file.skipped.empty())
        listing_.skipped.push_back(file);
    else if (file.matches > 0) {
        FoundFile kept = file;
        const std::size_t room = kListedLines - std::min(listedLines_, kListedLines);
        if (kept.lines.size() > room) {
            listing_.unlisted += kept.lines.size() - room;
            kept.lines.resize(room);
        }
        listedLines_ += kept.lines.size();
        // A line one byte longer than shown still says that it goes on.
        for (FoundLine& line : kept.lines)
            if (line.text.size() > kShownLine + 1)
                line.text.resize(kShownLine + 1);
        listing_.found.push_back(std::move(kept));
    }
}

FindListing FindProgress::Finish(const FindSummary& summary) {
    progress_.Close();
    listing_.summary = summary;
    return std::move(listing_);
}

QString FindCountsText(const FindListing& listing) {
    QString text = FromBytes(FindSummaryText(listing.summary));
    if (listing.summary.skipped > 0)
        text += QStringLiteral("、処理しないファイル %1 個").arg(listing.summary.skipped);
    if (listing.summary.failed > 0)
        text += QStringLiteral("、検索できないファイル %1 個").arg(listing.summary.failed);
    if (listing.unlisted > 0)
        text += QStringLiteral("\n一覧は最初の %1 行までです（ほかに %2 行）")
                    .arg(kListedLines)
                    .arg(listing.unlisted);
    if (!listing.summary.notice.empty())
        text += QLatin1Char('\n') + FromBytes(listing.summary.notice);
    return text;
}

FindDialog::FindDialog(FindListing listing, Opener open, const QFont& textFont, QWidget* parent)
    : QDialog(parent), listing_(std::move(listing)), open_(std::move(open)) {
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("検索 - %1").arg(QString::fromUtf8(kApplicationTitle)));
    counts_ = new QLabel(FindCountsText(listing_), this);
    counts_->setWordWrap(true);
    counts_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    files_ = new QTreeWidget;
    files_->setObjectName(QStringLiteral("FindFiles"));
    files_->setAccessibleName(QStringLiteral("見つかったファイルと行"));
    // Not uniform: the lines are in the rules' font, which may stand taller
    // than the list's own.
    files_->setHeaderLabels(
        {QStringLiteral("ファイル"), QStringLiteral("件数"), QStringLiteral("文字コード")});
    files_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    QList<QTreeWidgetItem*> items;
    for (const FoundFile& file : listing_.found) {
        auto* item =
            new QTreeWidgetItem({FromBytes(ShownPath(file.name)), QString::number(file.matches),
                                 FromBytes(ReadingText(file.reading))});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, FromBytes(ShownPath(file.path)));
        item->setData(0, kFileRole, QByteArray::fromStdString(file.path));
        // A file whose lines the list had no room for opens at its start.
        item->setData(
            0, kLineRole,
            QVariant::fromValue<qulonglong>(file.lines.empty() ? 1 : file.lines.front().number));
        for (const FoundLine& line : file.lines) {
            auto [text, spans] = LineText(line);
            auto* child = new QTreeWidgetItem(item, {text});
            child->setData(0, kMatchesRole, spans);
            child->setFont(0, textFont);
            child->setData(0, kFileRole, QByteArray::fromStdString(file.path));
            child->setData(0, kLineRole, QVariant::fromValue<qulonglong>(line.number));
        }
        items << item;
    }
    // The files it did not search, by name with the reason, each kind in a
    // section as the preview heads its own.
    auto section = [&](const QString& title, const std::vector<FoundFile>& files, bool failed) {
        if (files.empty())
            return;
        QTreeWidgetItem* head = NewSectionHead(title, files.size());
        for (const FoundFile& file : files) {
            auto* child =
                new QTreeWidgetItem(head, {FromBytes(ShownPath(file.name)), QString(),
                                           FromBytes(failed ? file.failure : file.skipped)});
            child->setToolTip(0, FromBytes(ShownPath(file.path)));
            child->setToolTip(2, child->text(2));
        }
        items << head;
    };
    section(QStringLiteral("検索できないファイル"), listing_.failed, true);
    section(QStringLiteral("処理しないファイル"), listing_.skipped, false);
    files_->addTopLevelItems(items);
    for (QTreeWidgetItem* item : items) {
        // The lines of a file are what is looked for; the other sections
        // stay shut until opened. Only an item in the tree can span its row.
        const bool found = item->data(0, kFileRole).isValid();
        item->setExpanded(found);
        if (!found)
            item->setFirstColumnSpanned(true);
        for (int i = 0; found && i < item->childCount(); ++i)
            item->child(i)->setFirstColumnSpanned(true);
    }
    files_->setItemDelegateForColumn(0, new MatchDelegate(files_));
    files_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    files_->header()->setStretchLastSection(false);
    files_->resizeColumnToContents(1);
    files_->resizeColumnToContents(2);
    if (!items.isEmpty())
        files_->setCurrentItem(items.front());
    connect(files_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { Open(item); });

    auto* buttons = new QDialogButtonBox;
    close_ = buttons->addButton(QStringLiteral("閉じる(&C)"), QDialogButtonBox::RejectRole);
    close_->setObjectName(QStringLiteral("CloseButton"));
    // Enter opens the current line, as a double click does, and leaves the
    // list open for the next; Escape closes it.
    close_->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* hint =
        new QLabel(QStringLiteral("行をダブルクリックすると、その行でエディタが開きます"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(counts_);
    layout->addWidget(files_, 1);
    layout->addWidget(hint);
    layout->addWidget(buttons);
    resize(720, 520);
    files_->setFocus();
}

void FindDialog::Open(QTreeWidgetItem* item) {
    if (!item || !item->data(0, kFileRole).isValid())
        return;
    open_(item->data(0, kFileRole).toByteArray().toStdString(),
          static_cast<std::size_t>(item->data(0, kLineRole).toULongLong()));
}

} // namespace quillswap
