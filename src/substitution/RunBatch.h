// The batch run: every matching file of one folder, rewritten with the
// active rules applied in order.
#pragma once

#include "substitution/Rules.h"
#include "substitution/RunPlan.h"

#include <cstddef>
#include <string>

namespace quillswap {

// How a run reports to whoever started it.
class RunReporter {
public:
    virtual ~RunReporter() = default;
    // Called, in listing order, before file number `done` (from 0) of `total`
    // is put in place (it may have been read ahead). Answering false stops
    // the run there; it then ends normally.
    virtual bool OnFile(std::size_t done, std::size_t total, const std::string& path);
    // Called every so often while the run waits for file number `done` of
    // `total`, still being worked on (a long match, a slow read), before
    // OnFile for it. Answering false cancels the run: the engine gives up
    // that file's matching, and the run ends as when OnFile answers false.
    virtual bool OnWaiting(std::size_t done, std::size_t total, const std::string& path);
    // Called for a listed file that the run leaves alone because its content
    // cannot be handled as text (binary, undecidable encoding); the run goes on.
    virtual void OnSkipped(const std::string& path, const std::string& reason);
    // Called once when the run ends, failed or not, with the number of files
    // rewritten and the summary text; a failure leaves RunBatch afterwards.
    virtual void OnSummary(std::size_t count, const std::string& text) = 0;
};

// "<count>個のファイルを置換しました", and for a cancelled run the number of
// listed files it left: "…（キャンセル: 残り <remaining> 個）".
std::string SummaryText(std::size_t count, std::size_t remaining = 0);

// The path with the extension of its file name replaced by ".bku", or ".bku"
// appended when the name has none.
std::string BackupPath(const std::string& path);

// Compiles every active rule and parses the mask (EMaskError), lists the
// files of the run (see ListRunFiles, or ListedRunFiles for `files`), all of
// them before the first write, and rewrites each with the rules applied, read and written
// back in its own encoding; a file that cannot be read as text is reported to
// OnSkipped and left alone. The first failure ends the run: the summary is
// reported, then the failure (EBRegExpError, EFolderError, EInOutError,
// EFCreateError, EWriteError, EFileChangedError, EUnencodableCharacter) is
// thrown. Listing failures (EMaskError, EFolderError, EInOutError) come
// before any file is touched. Files before it stay rewritten, it and the files after it are
// unchanged.
void RunBatch(const RunOptions& options, const RuleSet& rules, RunReporter& reporter);

} // namespace quillswap
