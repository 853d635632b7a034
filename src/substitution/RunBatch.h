// The batch run: every matching file of one folder, rewritten with the
// active rules applied in order.
#pragma once

#include "substitution/FileReading.h"
#include "substitution/FileReporter.h"
#include "substitution/Rules.h"
#include "substitution/RunPlan.h"

#include <cstddef>
#include <string>

namespace quillswap {

// How a run reports to whoever started it.
// OnFile comes before a file is put in place.
class RunReporter : public FileReporter {
public:
    // Called for a listed file that the run leaves alone because its content
    // cannot be handled as text (binary, undecidable encoding); the run goes on.
    virtual void OnSkipped(const std::string& path, const std::string& reason);
    // Called, in listing order, for each file the run takes, with how it
    // was read (see ReadingText), before what else is said of it.
    virtual void OnRead(const std::string& path, const FileReading& reading);
    // Called for a file rewritten without a new backup because an entry was
    // already at its backup path `backup` (an older backup of its own, which
    // stays as it is).
    virtual void OnOlderBackupKept(const std::string& path, const std::string& backup);
    // Called once when the run ends, failed or not, with the number of files
    // rewritten and the summary text; a failure leaves RunBatch afterwards.
    virtual void OnSummary(std::size_t count, const std::string& text) = 0;
    // Called after the summary of a run that ended normally with something
    // the user should know that is not a failure (see NoMatchText).
    virtual void OnNotice(const std::string& text);
};

// What the summary of a run counts.
struct RunCounts {
    std::size_t rewritten = 0;
    std::size_t changed = 0;      // of those, the files whose bytes changed
    std::size_t olderBackups = 0; // of those, the files that kept an older backup
    std::size_t remaining = 0;    // the listed files that a cancel left
};

// "<rewritten>個のファイルを置換しました（うち変更あり <changed> 個）",
// followed by "（以前のバックアップを残したファイル <olderBackups> 個）" when
// there are any, and for a cancelled run by the number of listed files it
// left: "（キャンセル: 残り <remaining> 個）".
std::string SummaryText(const RunCounts& counts);

// What a run over a folder and a mask that takes no file says after its
// summary: the mask and the folder (and those below it, with `recursive`).
std::string NoMatchText(const RunOptions& options);

// Where a run over a folder took its files, to follow its summary:
// "（フォルダ <folder>、マスク <mask>）", the folder "<folder> とその下" with
// `recursive`. Empty for a run over files named one by one (`files`), which
// takes exactly those.
std::string RunPlaceText(const RunOptions& options);

// Checks that some rule is active (ENoActiveRule), compiles every active
// rule and parses the mask (EMaskError), lists the files of the run (see
// ListRunFiles, or ListedRunFiles for `files`) and their backups, all of
// them before the first write, and rewrites each with the rules applied,
// read and written back in its own encoding; a file that cannot be read as
// text is reported to OnSkipped and left alone; the others to OnRead. The first failure ends the
// run: the summary is reported, then the failure (ENoActiveRule,
// EBRegExpError, EFolderError, EInOutError, EFCreateError, EWriteError,
// EFileChangedError, EUnencodableCharacter) is thrown. Rule and listing
// failures come before any file is touched; otherwise the files before the
// failure stay rewritten, and it and the files after it are unchanged. A
// run over a mask that takes no file reports NoMatchText to OnNotice after
// its summary.
void RunBatch(const RunOptions& options, const RuleSet& rules, RunReporter& reporter);

} // namespace quillswap
