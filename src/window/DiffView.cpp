#include "window/DiffView.h"

#include "preview/TextDiff.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QThreadPool>
#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

namespace quillswap {

// The shades of a review tool's diff, light enough for black text.
const QColor DiffView::kRemovedLine{0xff, 0xeb, 0xe9};
const QColor DiffView::kRemovedCharacters{0xff, 0xb3, 0xad};
const QColor DiffView::kAddedLine{0xe6, 0xff, 0xec};
const QColor DiffView::kAddedCharacters{0x9c, 0xf0, 0xb2};

namespace {

const QColor kText{0x1f, 0x23, 0x28};
const QColor kQuiet{0x57, 0x60, 0x6a};
const QColor kHunkLine{0xdd, 0xf4, 0xff};
const QColor kGutter{0xf6, 0xf8, 0xfa};
const QColor kRemovedGutter{0xff, 0xd7, 0xd5};
const QColor kAddedGutter{0xcc, 0xff, 0xd8};

constexpr int kGutterPadding = 6;

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

constexpr QChar kCrMark(0x240D); // SYMBOL FOR CARRIAGE RETURN

// A line without the CR of a CR LF line break, which is shown only where it
// is what changed. Any other CR is part of the line's text.
std::string_view WithoutCR(const DiffLine& line) {
    std::string_view text = line.text;
    if (line.newline && !text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text;
}

// A hunk's range as diff -u gives it: the count left out when it is 1.
QString Range(std::size_t start, std::size_t count) {
    return count == 1 ? QString::number(start) : QStringLiteral("%1,%2").arg(start).arg(count);
}

int Digits(std::size_t n) {
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// The spans as UTF-16 offsets into the line's text as shown.
std::vector<std::pair<int, int>> InText(std::string_view line, const Spans& spans) {
    std::vector<std::pair<int, int>> shown;
    std::size_t byte = 0;
    int unit = 0;
    const auto advance = [&](std::size_t to) {
        to = std::min(to, line.size());
        if (to > byte) {
            unit += static_cast<int>(
                QString::fromUtf8(line.data() + byte, static_cast<qsizetype>(to - byte)).size());
            byte = to;
        }
        return unit;
    };
    for (const auto& [begin, end] : spans) {
        const int from = advance(begin);
        const int to = advance(end);
        if (to > from)
            shown.emplace_back(from, to);
    }
    return shown;
}

// The number of characters of UTF-8 text: the bytes that start one.
std::size_t CharacterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The first `count` characters of UTF-8 text.
std::string_view Prefix(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end)
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count)
            break;
    return text.substr(0, end);
}

using LinePair = DiffView::LinePair;
using BlockMarks = DiffView::BlockMarks;

struct Marks {
    bool cr = false; // the line ends in a CR that its counterpart lacks
    // Compared with its counterpart for the changed characters: the index of
    // the pair in the list MarksOf fills, or -1.
    int pair = -1;
    bool removed = false; // the removed line of the pair, else the added one
};

// For each line of the hunk, what marks it takes: a run of removed lines
// followed by a run of added ones is compared pair by pair, the pairs whose
// characters are to be compared added to `pairs` with their texts (their
// blocks are filled in as the lines are shown).
std::vector<Marks> MarksOf(const DiffHunk& hunk, std::vector<LinePair>& pairs) {
    using Kind = DiffLine::Kind;
    const std::vector<DiffLine>& lines = hunk.lines;
    std::vector<Marks> marks(lines.size());
    for (std::size_t i = 0; i < lines.size();) {
        if (lines[i].kind != Kind::Removed) {
            ++i;
            continue;
        }
        std::size_t added = i;
        while (added < lines.size() && lines[added].kind == Kind::Removed)
            ++added;
        std::size_t end = added;
        while (end < lines.size() && lines[end].kind == Kind::Added)
            ++end;
        for (std::size_t k = 0; k < std::min(added - i, end - added); ++k) {
            const std::string_view before = WithoutCR(lines[i + k]);
            const std::string_view after = WithoutCR(lines[added + k]);
            const bool crBefore = before.size() != lines[i + k].text.size();
            const bool crAfter = after.size() != lines[added + k].text.size();
            marks[i + k].cr = crBefore && !crAfter;
            marks[added + k].cr = crAfter && !crBefore;
            if (CharacterCount(before) > DiffView::kMaxMarkedCharacters ||
                CharacterCount(after) > DiffView::kMaxMarkedCharacters)
                continue;
            marks[i + k].pair = marks[added + k].pair = static_cast<int>(pairs.size());
            marks[i + k].removed = true;
            pairs.push_back({0, 0, std::string(before), std::string(after)});
        }
        i = end;
    }
    return marks;
}

} // namespace

class DiffView::Gutter final : public QWidget {
public:
    explicit Gutter(DiffView* view) : QWidget(view), view_(view) {}
    QSize sizeHint() const override { return {view_->GutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { view_->PaintGutter(event); }

private:
    DiffView* view_;
};

// What a worker thread needs to hand the marks it worked out back to the
// view: the view while it lives, under a lock that its destructor takes too.
struct DiffView::MarkSink {
    std::mutex lock;
    DiffView* view = nullptr;
};

DiffView::DiffView(QWidget* parent)
    : QPlainTextEdit(parent), gutter_(new Gutter(this)), sink_(std::make_shared<MarkSink>()) {
    sink_->view = this;
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Long lines scroll sideways rather than wrap, so that every line of the
    // file stays one line beside its numbers.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // The shades are chosen for dark text on white, whatever the style's colours.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, kText);
    setPalette(colours);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    Clear();
}

int DiffView::GutterWidth() const {
    const QFontMetrics metrics(font());
    const int digit = metrics.horizontalAdvance(QLatin1Char('9'));
    return 2 * numberDigits_ * digit + metrics.horizontalAdvance(QLatin1Char('+')) +
           4 * kGutterPadding;
}

DiffView::~DiffView() {
    const std::lock_guard<std::mutex> hold(sink_->lock);
    sink_->view = nullptr;
}

void DiffView::Clear() {
    // Marks still being worked out are for what this replaces.
    ++shown_;
    marksPending_ = false;
    clear();
    lines_.clear();
    numberDigits_ = 1;
    setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')) * 8);
}

void DiffView::ShowMessage(const QString& text) {
    Clear();
    setPlainText(text);
    setViewportMargins(0, 0, 0, 0);
    gutter_->hide();
}

void DiffView::ShowDiff(std::string_view before, std::string_view after) {
    const std::vector<DiffHunk> hunks = DiffLines(before, after);
    if (hunks.empty()) {
        ShowMessage(QStringLiteral("テキストに違いはありません"));
        return;
    }
    Clear();
    std::size_t largest = 0;
    for (const DiffHunk& hunk : hunks)
        largest = std::max({largest, hunk.oldStart + hunk.oldCount, hunk.newStart + hunk.newCount});
    numberDigits_ = Digits(largest);

    QTextCursor cursor(document());
    cursor.beginEditBlock();
    const auto append = [&](Line line, const QString& text, const QTextCharFormat& format,
                            const QColor& background) {
        if (!lines_.empty())
            cursor.insertBlock();
        QTextBlockFormat block;
        if (background.isValid())
            block.setBackground(background);
        cursor.setBlockFormat(block);
        cursor.insertText(text, format);
        cursor.block().setUserState(
            static_cast<int>(std::min<std::size_t>(lines_.size(), INT_MAX)));
        lines_.push_back(line);
    };
    std::vector<LinePair> pairs;
    QTextCharFormat plain;
    QTextCharFormat quiet;
    quiet.setForeground(kQuiet);
    for (const DiffHunk& hunk : hunks) {
        append({Line::Kind::Hunk},
               QStringLiteral("@@ -%1 +%2 @@")
                   .arg(Range(hunk.oldStart, hunk.oldCount), Range(hunk.newStart, hunk.newCount)),
               quiet, kHunkLine);
        const std::vector<Marks> marks = MarksOf(hunk, pairs);
        for (std::size_t i = 0; i < hunk.lines.size(); ++i) {
            const DiffLine& diffLine = hunk.lines[i];
            const std::string_view text = WithoutCR(diffLine);
            Line line{Line::Kind::Context, diffLine.oldNumber, diffLine.newNumber};
            QColor background, marked;
            if (diffLine.kind == DiffLine::Kind::Removed) {
                line.kind = Line::Kind::Removed;
                background = kRemovedLine;
                marked = kRemovedCharacters;
            } else if (diffLine.kind == DiffLine::Kind::Added) {
                line.kind = Line::Kind::Added;
                background = kAddedLine;
                marked = kAddedCharacters;
            }
            // A CR inside the line is shown as a mark in its place (one UTF-16
            // unit for another, so the spans stay): the document would take
            // it for the end of a block, and the line would break there.
            // A line past the bound shows its start only: laying out a line
            // of megabytes would hold the window for seconds.
            const std::size_t characters = CharacterCount(text);
            const std::string_view start =
                characters > kMaxMarkedCharacters ? Prefix(text, kMaxMarkedCharacters) : text;
            QString shown = QString::fromUtf8(start.data(), static_cast<qsizetype>(start.size()))
                                .replace(QLatin1Char('\r'), kCrMark);
            std::vector<std::pair<int, int>> spans;
            if (marks[i].cr && start.size() == text.size()) {
                shown += kCrMark;
                spans.emplace_back(shown.size() - 1, shown.size());
            }
            append(line, shown, plain, background);
            if (start.size() < text.size())
                cursor.insertText(QStringLiteral(" …（以下 %1 文字は表示しません）")
                                      .arg(characters - kMaxMarkedCharacters),
                                  quiet);
            if (marks[i].pair >= 0) {
                LinePair& pair = pairs[static_cast<std::size_t>(marks[i].pair)];
                (marks[i].removed ? pair.removedBlock : pair.addedBlock) =
                    cursor.block().blockNumber();
            }
            MarkSpans(cursor.block().blockNumber(), spans, marked);
            if (!diffLine.newline)
                append({Line::Kind::Note}, QStringLiteral("\\ ファイルの末尾に改行がありません"),
                       quiet, {});
        }
    }
    cursor.endEditBlock();
    MarkCharacters(std::move(pairs));
    moveCursor(QTextCursor::Start);
    setViewportMargins(GutterWidth(), 0, 0, 0);
    gutter_->show();
    const QRect area = contentsRect();
    gutter_->setGeometry(area.left(), area.top(), GutterWidth(), area.height());
    gutter_->update();
}

void DiffView::MarkSpans(int block, const std::vector<std::pair<int, int>>& spans,
                         const QColor& shade) {
    if (spans.empty())
        return;
    QTextCharFormat mark;
    mark.setBackground(shade);
    const int start = document()->findBlockByNumber(block).position();
    QTextCursor span(document());
    for (const auto& [from, to] : spans) {
        span.setPosition(start + from);
        span.setPosition(start + to, QTextCursor::KeepAnchor);
        span.mergeCharFormat(mark);
    }
}

// Comparing the characters of two lines costs up to the product of their
// lengths, a moment for lines of some thousand characters: it is done on a
// worker thread, and the marks go in once it is done, unless the view shows
// something else by then.
void DiffView::MarkCharacters(std::vector<LinePair> pairs) {
    if (pairs.empty())
        return;
    marksPending_ = true;
    const std::uint64_t shown = shown_;
    QThreadPool::globalInstance()->start([sink = sink_, shown, pairs = std::move(pairs)] {
        auto marks = std::make_shared<std::vector<BlockMarks>>();
        for (const LinePair& pair : pairs) {
            const InlineSpans spans = DiffCharacters(pair.before, pair.after);
            marks->push_back({pair.removedBlock, InText(pair.before, spans.removed), true});
            marks->push_back({pair.addedBlock, InText(pair.after, spans.added), false});
        }
        const std::lock_guard<std::mutex> hold(sink->lock);
        if (sink->view)
            QMetaObject::invokeMethod(
                sink->view, [view = sink->view, shown, marks] { view->ShowMarks(shown, *marks); },
                Qt::QueuedConnection);
    });
}

void DiffView::ShowMarks(std::uint64_t shown, const std::vector<BlockMarks>& marks) {
    if (shown != shown_)
        return;
    for (const BlockMarks& block : marks)
        MarkSpans(block.block, block.spans, block.removed ? kRemovedCharacters : kAddedCharacters);
    marksPending_ = false;
    ++marksShown_;
}

void DiffView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    gutter_->setGeometry(area.left(), area.top(), GutterWidth(), area.height());
}

void DiffView::PaintGutter(QPaintEvent* event) {
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), kGutter);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int column = numberDigits_ * metrics.horizontalAdvance(QLatin1Char('9'));
    const int oldRight = kGutterPadding + column;
    const int newRight = oldRight + kGutterPadding + column;
    const int signLeft = newRight + kGutterPadding;

    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        const int index = block.userState();
        if (index >= 0 && static_cast<std::size_t>(index) < lines_.size() &&
            top + height >= event->rect().top()) {
            const Line& line = lines_[static_cast<std::size_t>(index)];
            const QRect row(0, top, gutter_->width(), height);
            QString sign;
            if (line.kind == Line::Kind::Removed) {
                painter.fillRect(row, kRemovedGutter);
                sign = QStringLiteral("-");
            } else if (line.kind == Line::Kind::Added) {
                painter.fillRect(row, kAddedGutter);
                sign = QStringLiteral("+");
            } else if (line.kind == Line::Kind::Hunk) {
                painter.fillRect(row, kHunkLine);
            }
            painter.setPen(kQuiet);
            const auto number = [&](std::size_t n, int right) {
                if (n > 0)
                    painter.drawText(QRect(right - column, top, column, height),
                                     Qt::AlignRight | Qt::AlignVCenter, QString::number(n));
            };
            number(line.oldNumber, oldRight);
            number(line.newNumber, newRight);
            painter.setPen(kText);
            painter.drawText(QRect(signLeft, top, gutter_->width() - signLeft, height),
                             Qt::AlignLeft | Qt::AlignVCenter, sign);
        }
        block = block.next();
        top += height;
    }
}

} // namespace quillswap
