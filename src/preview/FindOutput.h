// What quillswap-cli prints for --find: each line that holds a match, as
// grep prints it.
#pragma once

#include "preview/Find.h"

#include <ostream>

namespace quillswap {

struct FindStyle {
    // The matches, names, line numbers and separators in grep's colours.
    bool color = false;
    // For a program: each name is given as it is and followed by a NUL byte
    // instead of ':', as grep -Z has it. Without it, names are shown as
    // ShownPath shows them.
    bool null = false;
    // `err` also gets how each file taken was read (see DryRunStyle::verbose).
    bool verbose = false;
    // The summary goes to `err` rather than after the data on `out`.
    bool summaryToErr = false;
};

// Finds the rules' matches (see RunFind) and prints "<path>:<line>:<text>"
// on `out` for each line that holds one, the line as decoded (UTF-8), then
// the summary; skipped files go to `err` as a run reports them, each file
// that cannot be searched as "<path>: error: <message>", and what a run
// would say after its summary. Answers what it found; a failure before the
// first file is thrown as RunFind throws it.
FindSummary PrintFind(const RunOptions& options, const RuleSet& rules, const FindStyle& style,
                      std::ostream& out, std::ostream& err);

// "<failed>個のファイルを検索できませんでした".
std::string FindFailuresText(std::size_t failed);

} // namespace quillswap
