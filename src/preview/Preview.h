// A run that writes nothing: what each listed file would become.
#pragma once

#include "substitution/FileReporter.h"
#include "substitution/FileTransform.h"
#include "substitution/RunBatch.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quillswap {

// One listed file as the run would leave it.
struct PreviewEntry {
    std::string path;    // as the run names it (folder prefix + name)
    std::string name;    // relative to the run's folder
    std::string skipped; // not empty: the run would leave it alone, for this reason
    // Not empty: the run would stop at this file, with this failure's message.
    std::string failure;
    bool changed = false; // the bytes the run would write differ from the file's
    RuleCounts counts{};  // replacements per rule
    FileReading reading;  // how it was read (see ReadingText); not for a skipped file
    std::size_t Replacements() const;
};

// One file's texts, before and after the rules, for showing a diff.
struct PreviewTexts {
    std::string before; // the file's bytes, as read
    std::string after;  // the bytes the run would write
    // The same two as UTF-8 text, as the rules saw them (for bytes and UTF-8
    // files, the bytes themselves); for display.
    std::string beforeText;
    std::string afterText;
    RuleCounts counts{};
    FileReading reading; // how the file was read
};

// How a preview reports; OnFile comes before a file is reported.
class PreviewReporter : public FileReporter {
public:
    virtual void OnEntry(const PreviewEntry& entry) = 0;
    // Whether each file that is not skipped should also come with its bytes
    // before and after, to OnTexts just before OnEntry. Only `before`,
    // `after` and `counts` are set; PreviewFile gives the display texts.
    virtual bool WantsTexts() const;
    virtual void OnTexts(const PreviewEntry& entry, const PreviewTexts& texts);
};

struct PreviewSummary {
    std::size_t changed = 0;   // files that would be rewritten with other bytes
    std::size_t unchanged = 0; // files that would be rewritten with the same bytes
    std::size_t skipped = 0;   // files the run would leave alone
    std::size_t failed = 0;    // files the run would stop at
    std::size_t remaining = 0; // files not looked at because the preview was cancelled
    std::string notice;        // what a run would say after its summary (see RunBatch)
    OutputForm output;         // what the files would be written in (RunOptions::output)
};

// Everything a run with `options` and `rules` does but writing: the same
// rule check, compilation, listing, encodings, skips and engine, and the
// same cancels (OnFile, OnWaiting, RunOptions::cancel). A failure before the
// first file is thrown as RunBatch throws it; a file at which the run would
// stop (a failure of its own, as RunBatch would throw it, or one its
// replacement would meet: a write-protected file without a new backup, a
// refused backup) is reported with its failure, and the preview goes on, so
// that every such file is found at once. Writes nothing at all, and holds
// one file's texts at a time.
PreviewSummary RunPreview(const RunOptions& options, const RuleSet& rules,
                          PreviewReporter& reporter);

// The texts of the file at `path`, worked out again as RunPreview did, in
// the encoding that `options` give it (RunOptions::fileEncodings among
// them). Throws as RunPreview does, and ESkippedFile for a file the run
// would skip.
PreviewTexts PreviewFile(const RunOptions& options, const RuleSet& rules, const std::string& path);

} // namespace quillswap
