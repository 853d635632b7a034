/*
 * Prints search results as they arrive, in the manner of grep. PrintFind builds a FindPrinter on
 * the caller's style and streams and hands it to RunFind, which reports through OnFound; the
 * summary and any notice follow once RunFind returns. Matching lines go to `out`, while failures,
 * skips and reading notes go to `err`, with `out` flushed before each of them so that the two keep
 * their order on a shared terminal.
 */
#include "preview/FindOutput.h"

#include "platform/ShownPath.h"
#include "preview/DryRunOutput.h"

#include <string_view>

namespace quillswap {
namespace {

// grep's own colours (GREP_COLORS' defaults): names magenta, line numbers
// green, separators cyan, matches bold red.
constexpr std::string_view kName = "\033[35m", kNumber = "\033[32m", kSeparator = "\033[36m",
                           kMatch = "\033[01;31m", kReset = "\033[m";

class FindPrinter : public FindReporter {
public:
    FindPrinter(const FindStyle& style, std::ostream& out, std::ostream& err)
        : style_(style), out_(out), err_(err) {}

    void OnFound(const FoundFile& file) override {
        if (!file.failure.empty()) {
            out_.flush();
            err_ << ShownPath(file.path) << ": error: " << file.failure << std::endl;
            return;
        }
        if (!file.skipped.empty()) {
            out_.flush();
            err_ << ShownPath(file.path) << ": skipped: " << file.skipped << std::endl;
            return;
        }
        // Written ahead of the file's lines, and even when `lines` is empty.
        if (style_.verbose) {
            out_.flush();
            err_ << ShownPath(file.path) << ": " << ReadingText(file.reading, kCliReadingSeparator)
                 << std::endl;
        }
        const std::string name = style_.null ? file.path : ShownPath(file.path);
        for (const FoundLine& line : file.lines) {
            Coloured(kName, name);
            if (style_.null)
                out_ << '\0';
            else
                Coloured(kSeparator, ":");
            Coloured(kNumber, std::to_string(line.number));
            Coloured(kSeparator, ":");
            Text(line);
            out_ << '\n';
        }
    }

private:
    void Coloured(std::string_view colour, std::string_view text) {
        if (style_.color && !text.empty())
            out_ << colour << text << kReset;
        else
            out_ << text;
    }

    // The line, its matches coloured; matches that overlap or touch are one.
    void Text(const FoundLine& line) {
        std::size_t at = 0;
        for (auto [begin, end] : line.spans) {
            // Clips a span to what is not yet printed: after [2, 5), the span [4, 8) is printed as
            // [5, 8), while [3, 5) becomes empty and is skipped. Without this, `begin - at` would
            // wrap below zero and text would repeat.
            begin = std::max(begin, at);
            if (end <= begin)
                continue;
            out_ << std::string_view(line.text).substr(at, begin - at);
            Coloured(kMatch, std::string_view(line.text).substr(begin, end - begin));
            at = end;
        }
        out_ << std::string_view(line.text).substr(at);
    }

    // Held by reference, so the style and both streams must outlive the printer.
    const FindStyle& style_;
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace

FindSummary PrintFind(const RunOptions& options, const RuleSet& rules, const FindStyle& style,
                      std::ostream& out, std::ostream& err) {
    FindPrinter printer(style, out, err);
    // If this throws, neither summary nor notice is printed.
    const FindSummary summary = RunFind(options, rules, printer);
    if (style.summaryToErr) {
        out.flush();
        err << FindSummaryText(summary) << std::endl;
    } else {
        out << FindSummaryText(summary) << std::endl;
    }
    if (!summary.notice.empty()) {
        out.flush();
        err << summary.notice << std::endl;
    }
    return summary;
}

std::string FindFailuresText(std::size_t failed) {
    // Zero is worded like any other count.
    return std::to_string(failed) + "個のファイルを検索できませんでした";
}

} // namespace quillswap
