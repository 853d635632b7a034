// What quillswap-cli prints for --dry-run: the files a run would change,
// their replacements, and on request their diffs.
#pragma once

#include "preview/Preview.h"

#include <ostream>
#include <string>
#include <string_view>

namespace quillswap {

struct DryRunStyle {
    bool diff = false;  // a unified diff of every file that would change
    bool color = false; // the diffs in git's colours
    // For a program: `out` gets each record ending in NUL instead of a line
    // break, with the names as they are (without it they are shown as
    // ShownPath shows them). What goes to `err` is for a person either way.
    bool null = false;
    // `err` also gets how each file taken was read, "<path>: <reading>"
    // (ReadingText with kCliReadingSeparator), in the run's order.
    bool verbose = false;
    // The summary goes to `err` rather than after the data on `out`, as a
    // line for a person.
    bool summaryToErr = false;
    // The diffs show the texts as decoded (UTF-8), each after a line that
    // names the file's reading, instead of the file's own bytes; a file
    // whose text is its bytes (UTF-8 without a BOM, bytes) keeps its plain
    // diff, with no such line.
    bool decoded = false;
};

// What goes between the encoding and the line breaks of a reading on the
// command line: "Shift_JIS, CR LF".
inline constexpr std::string_view kCliReadingSeparator = ", ";

// "<files>個のファイルを置換します（うち変更あり <changed> 個）": the files
// the run would rewrite, and how many of them with other bytes.
std::string DryRunSummaryText(const PreviewSummary& summary);

// `diff`, one file's as UnifiedDiff gives it, in git's colours: the file headers bold,
// hunk headers cyan, removed lines red, added lines green.
std::string ColoredDiff(std::string_view diff);

// "文字コード Shift_JIS, CR LF（UTF-8 に変換して表示）": the line before a
// diff of decoded texts, which names the file's reading.
std::string DecodedDiffText(const FileReading& reading);

// "<failed>個のファイルで失敗します": the files a run would stop at.
std::string DryRunFailuresText(std::size_t failed);

// Previews the run: prints "<path>: <replacements>" on `out` for each file
// that would change (followed by its diff, its name relative to the folder,
// with style.diff), then the summary line, as lines or with style.null as
// NUL-ended records; with style.verbose each file's reading goes to `err`;
// skipped files go to `err` as a
// run reports them, and so does each file the run would stop at, as
// "<path>: error: <message>", and what a run would say after its summary.
// Answers what it counted; a failure before the first file is thrown as
// RunPreview throws it, after the summary.
PreviewSummary PrintDryRun(const RunOptions& options, const RuleSet& rules,
                           const DryRunStyle& style, std::ostream& out, std::ostream& err);

} // namespace quillswap
