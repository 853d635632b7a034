// The rules and settings of a run started from a shell: expressions and
// rule-set files, in the order given, over the saved settings; the paths
// named on the command line; and the saved rules written out as a rule-set
// file.
#pragma once

#include "state/RuleSetFile.h"
#include "state/State.h"
#include "substitution/RunPlan.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace quillswap {

// One -e EXPR or -f FILE.
struct RuleSource {
    enum class Kind { Expression, File };
    Kind kind;
    std::string text; // the expression, or the file's path ("-": standard input)
    // An expression's choices (see SubstitutionRule); a file's rules have their own.
    bool fixed = false;
    bool word = false;
    bool keepCase = false;
};

// The rule-set file at `path`, or the one read from `in` for "-" (named
// "standard input" in errors). Throws ERuleSetFileError, also for a file
// that cannot be read.
RuleSetFile ReadRuleSetFile(const std::string& path, std::istream& in);

// The rules of `sources` in their order, each expression one rule, each
// file its rules. The saved letter case does not apply to them: `options`
// become case-sensitive, then take the settings each file gives, in order.
// Throws EExpressionError and ERuleSetFileError.
RuleSet GatherRules(const std::vector<RuleSource>& sources, RunOptions& options, std::istream& in);

// The files a run takes for the paths named on the command line, after
// `listed` (those of --files-from): a folder gives the files of `options`'s
// mask in it (and below it with `options.recursive`), anything else is
// taken as a file, which the run's listing checks (see ListNamedFiles).
// Throws as ListRun does for a folder.
std::vector<std::string> FilesOfPaths(const std::vector<std::string>& paths,
                                      std::vector<std::string> listed, const RunOptions& options);

// Whether `path` names a folder (a link to one included).
bool IsFolderPath(const std::string& path);

// The saved rules and settings as a rule-set file, written to `path`, or to
// `out` for "-". A file at `path` (or at the end of its links) is replaced
// as the state files are (see ReplaceThroughLinks), keeping its permission
// bits; a FIFO or a device there is written to. Throws ERuleSetFileError for
// a rule that is not UTF-8; EFCreateError or EWriteError naming the file
// when it cannot be replaced, the old file then left whole; EInOutError
// when standard output, a FIFO or a device cannot be written.
void ExportRuleSet(const PersistedState& state, const std::string& path, std::ostream& out);

} // namespace quillswap
