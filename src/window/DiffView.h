// A read-only view of one file's line diff: removed and added lines on light
// red and green, the characters that changed within them on a stronger
// shade (worked out on a worker thread, and shown once ready), and the old
// and new line numbers in a gutter that stays in place while long lines
// scroll sideways.
#pragma once

#include <QPlainTextEdit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillswap {

class DiffView final : public QPlainTextEdit {
public:
    explicit DiffView(QWidget* parent = nullptr);
    ~DiffView() override;

    // Shows the lines that differ between `before` and `after` (UTF-8), with
    // three lines of context around each change. Lines end at LF; the CR of
    // a CR LF line break shows (as ␍) only where it is what changed, any
    // other CR always, in its place. The changed characters of a removed
    // line and the added line that follows it are marked a moment later,
    // when both lines are at most kMaxMarkedCharacters long; longer lines
    // are marked as whole lines only, and show only their first
    // kMaxMarkedCharacters characters, followed by the number left out.
    void ShowDiff(std::string_view before, std::string_view after);
    // Shows `text` alone, in place of a diff.
    void ShowMessage(const QString& text);

    // What each block of the document shows, in order.
    struct Line {
        enum class Kind { Hunk, Context, Removed, Added, Note };
        Kind kind;
        std::size_t oldNumber = 0; // 1-based; 0 where there is none
        std::size_t newNumber = 0;
    };
    const std::vector<Line>& Lines() const { return lines_; }

    // The width the gutter takes left of the text.
    int GutterWidth() const;

    // Whether the changed characters of the diff shown are still being
    // worked out, and how many times marks have been put in.
    bool MarksPending() const { return marksPending_; }
    std::size_t MarksShown() const { return marksShown_; }

    static const QColor kRemovedLine, kRemovedCharacters, kAddedLine, kAddedCharacters;
    static constexpr std::size_t kMaxMarkedCharacters = 10'000;

    // A removed line and the added line it became, whose characters are to
    // be compared, and the marks that comparison gives one line's block.
    struct LinePair {
        int removedBlock = 0;
        int addedBlock = 0;
        std::string before, after; // UTF-8, without the CR of a CR LF line break
    };
    struct BlockMarks {
        int block = 0;
        std::vector<std::pair<int, int>> spans; // UTF-16 offsets in the block
        bool removed = false;
    };

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Gutter;
    struct MarkSink;
    void PaintGutter(QPaintEvent* event);
    void Clear();
    void MarkSpans(int block, const std::vector<std::pair<int, int>>& spans, const QColor& shade);
    void MarkCharacters(std::vector<LinePair> pairs);
    void ShowMarks(std::uint64_t shown, const std::vector<BlockMarks>& marks);

    Gutter* gutter_;
    std::vector<Line> lines_;
    int numberDigits_ = 1;
    std::shared_ptr<MarkSink> sink_;
    std::uint64_t shown_ = 0; // counts what the view has shown, so that late marks are known
    bool marksPending_ = false;
    std::size_t marksShown_ = 0;
};

} // namespace quillswap
