// A read-only view of one file's line diff: removed and added lines on light
// red and green, the characters that changed within them on a stronger
// shade, and the old and new line numbers in a gutter that stays in place
// while long lines scroll sideways.
#pragma once

#include <QPlainTextEdit>
#include <cstddef>
#include <string_view>
#include <vector>

namespace quillswap {

class DiffView final : public QPlainTextEdit {
public:
    explicit DiffView(QWidget* parent = nullptr);

    // Shows the lines that differ between `before` and `after` (UTF-8), with
    // three lines of context around each change. Lines end at LF; the CR of
    // a CR LF line break shows (as ␍) only where it is what changed, any
    // other CR always, in its place.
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

    static const QColor kRemovedLine, kRemovedCharacters, kAddedLine, kAddedCharacters;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Gutter;
    void PaintGutter(QPaintEvent* event);
    void Clear();

    Gutter* gutter_;
    std::vector<Line> lines_;
    int numberDigits_ = 1;
};

} // namespace quillswap
