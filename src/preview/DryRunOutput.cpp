/*
 * Prints a preview run as records on one stream and messages about files on another. PrintDryRun
 * hands a printer to RunPreview, whose callbacks fill it: OnTexts keeps a changed file's diff in
 * diff_, and the OnEntry for the same file has to come after it, since it prints that diff and
 * clears it. The printer also keeps its own counts, from which the closing summary line is made
 * even when the preview throws.
 */
#include "preview/DryRunOutput.h"

#include "platform/ShownPath.h"
#include "preview/TextDiff.h"

namespace quillswap {
namespace {

constexpr std::string_view kMeta = "\033[1m", kFrag = "\033[36m", kOld = "\033[31m",
                           kNew = "\033[32m", kReset = "\033[m";

class DryRunPrinter : public PreviewReporter {
public:
    DryRunPrinter(const DryRunStyle& style, std::ostream& out, std::ostream& err,
                  const OutputForm& output)
        : style_(style), out_(out), err_(err), output_(output) {}

    bool WantsTexts() const override { return style_.diff; }

    void OnTexts(const PreviewEntry& entry, const PreviewTexts& texts) override {
        if (entry.changed)
            diff_ = UnifiedDiff(entry.name, texts.before, texts.after);
    }

    void OnEntry(const PreviewEntry& entry) override {
        // A failure wins over a skip, and both return before anything reaches out_, so that stream
        // holds records of changed files only.
        if (!entry.failure.empty()) {
            err_ << ShownPath(entry.path) << ": error: " << entry.failure << std::endl;
            ++summary.failed;
            return;
        }
        if (!entry.skipped.empty()) {
            err_ << ShownPath(entry.path) << ": skipped: " << entry.skipped << std::endl;
            ++summary.skipped;
            return;
        }
        if (style_.verbose) {
            // After what went to `out` before it, when both are one terminal.
            out_.flush();
            err_ << ShownPath(entry.path) << ": "
                 << ConvertedReadingText(entry.reading, output_, kCliReadingSeparator) << std::endl;
        }
        if (!entry.changed) {
            ++summary.unchanged;
            return;
        }
        ++summary.changed;
        // With style_.null the NUL ends just this record line; a diff that follows keeps its own
        // line breaks.
        out_ << (style_.null ? entry.path : ShownPath(entry.path)) << ": " << entry.Replacements()
             << End();
        if (style_.diff)
            out_ << (style_.color ? ColoredDiff(diff_) : diff_);
        diff_.clear();
    }

    // What ends a record on `out`.
    char End() const { return style_.null ? '\0' : '\n'; }

    PreviewSummary summary;

private:
    // The printer keeps references only, so the style, streams and output form must outlive it.
    const DryRunStyle& style_;
    std::ostream& out_;
    std::ostream& err_;
    const OutputForm& output_;
    std::string diff_;
};

} // namespace

// Failed and skipped files are left out of the total: 2 changed, 3 unchanged and 1 failed give 5
// files, 2 of them changed.
std::string DryRunSummaryText(const PreviewSummary& summary) {
    return std::to_string(summary.changed + summary.unchanged) +
           "個のファイルを置換します（うち変更あり " + std::to_string(summary.changed) + " 個）";
}

std::string ColoredDiff(std::string_view diff) {
    std::string out;
    out.reserve(diff.size() + diff.size() / 8);
    // The first two lines are the headers; after them a line's first byte
    // says what it is, whatever bytes follow (a removed "-- x" is "--- x").
    std::size_t headers = 2;
    std::size_t begin = 0;
    while (begin < diff.size()) {
        std::size_t end = diff.find('\n', begin);
        end = end == std::string_view::npos ? diff.size() : end;
        const std::string_view line = diff.substr(begin, end - begin);
        std::string_view colour;
        if (headers > 0) {
            colour = kMeta;
            --headers;
        } else if (line.starts_with("@@")) {
            colour = kFrag;
        } else if (line.starts_with("-")) {
            colour = kOld;
        } else if (line.starts_with("+")) {
            colour = kNew;
        }
        // Context lines match no prefix and go out without escapes.
        if (colour.empty()) {
            out += line;
        } else {
            out += colour;
            out += line;
            out += kReset;
        }
        // The break follows the reset, so no colour runs past its line, and a last line without a
        // break gains none.
        if (end < diff.size())
            out += '\n';
        // After an unterminated last line this is diff.size() + 1, which ends the loop too.
        begin = end + 1;
    }
    return out;
}

std::string DryRunFailuresText(std::size_t failed) {
    return std::to_string(failed) + "個のファイルで失敗します";
}

PreviewSummary PrintDryRun(const RunOptions& options, const RuleSet& rules,
                           const DryRunStyle& style, std::ostream& out, std::ostream& err) {
    DryRunPrinter printer(style, out, err, options.output);
    PreviewSummary summary;
    try {
        summary = RunPreview(options, rules, printer);
    } catch (...) {
        // The local summary is still empty here, as RunPreview never returned; the printer's
        // counts cover the entries reported before the throw.
        out << DryRunSummaryText(printer.summary) << printer.End() << std::flush;
        throw;
    }
    out << DryRunSummaryText(printer.summary) << printer.End() << std::flush;
    if (!summary.notice.empty())
        err << summary.notice << std::endl;
    return summary;
}

} // namespace quillswap
