// A run that only finds: where the rules' patterns match in each listed
// file, as the run reads it, with nothing replaced and nothing written.
#pragma once

#include "substitution/FileReading.h"
#include "substitution/FileReporter.h"
#include "substitution/RunBatch.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// One line of a file that holds a match.
struct FoundLine {
    std::size_t number = 0; // from 1; LF, CR LF and a CR on its own each end a line
    std::string text;       // the line as decoded (UTF-8, or bytes), without its line break
    // The matches on it, as byte spans of `text`, in order; a match that
    // goes on past the line's end is cut there.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
};

// One listed file as the find leaves it.
struct FoundFile {
    std::string path;    // as the run names it (folder prefix + name)
    std::string name;    // relative to the run's folder
    std::string skipped; // not empty: the run would leave it alone, for this reason
    // Not empty: the run would stop at this file, with this failure's
    // message (a rule that meets the engine's limits in it, a file that
    // cannot be read).
    std::string failure;
    std::size_t matches = 0; // every match of every rule
    FileReading reading;     // how it was read; not for a skipped file
    std::vector<FoundLine> lines;
};

// How a find reports; OnFile comes before a file is reported.
class FindReporter : public FileReporter {
public:
    // Each listed file in the run's order, those without a match too.
    virtual void OnFound(const FoundFile& file) = 0;
};

struct FindSummary {
    std::size_t files = 0;     // files with a match
    std::size_t matches = 0;   // matches in them
    std::size_t searched = 0;  // files read and searched, those without a match too
    std::size_t skipped = 0;   // files the run would leave alone
    std::size_t failed = 0;    // files the find could not search
    std::size_t remaining = 0; // files not looked at because the find was cancelled
    std::string notice;        // what a run would say after its summary (see RunBatch)
};

// The matches of the active rules in every file a run with `options` and
// `rules` would take: the same rule check, compile, listing, encodings
// (RunOptions::fileEncodings among them), skips and cancels as RunPreview.
// Each rule matches the file as read, not as the rules before it would
// leave it, with its own flags (a rule without g finds its first match
// only) and the letter case of the run; a transliteration matches each
// character of its search list. A failure before the first file is thrown
// as RunBatch throws it; a file that fails is reported with its failure and
// the find goes on. Writes nothing at all.
FindSummary RunFind(const RunOptions& options, const RuleSet& rules, FindReporter& reporter);

// The matches of `rules` in `text` (decoded as `encoding` would give it),
// as RunFind finds them in a file of that text, as line records.
// Throws EBRegExpError for a rule that does not compile or meets the
// engine's limits.
FoundFile FindInText(const RuleSet& rules, bool caseSensitive, const std::string& encoding,
                     const std::string& text);

// "<files>個のファイルで <matches> 件見つかりました": the summary of a find.
std::string FindSummaryText(const FindSummary& summary);

} // namespace quillswap
