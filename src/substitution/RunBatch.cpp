#include "substitution/RunBatch.h"

#include "encoding/TextCodec.h"
#include "platform/Files.h"
#include "regex/BRegExp.h"
#include "substitution/BatchFiles.h"
#include "substitution/FileList.h"
#include "substitution/FileMask.h"

#include <new>
#include <vector>

namespace quillswap {
namespace {

struct ActiveCommand {
    int rule; // 1 to 7
    std::string command;
};

EBRegExpError RuleError(int rule, const EBRegExpError& error, const std::string& path = {}) {
    std::string where = "ルール " + std::to_string(rule);
    if (!path.empty())
        where += " (" + path + ")";
    return EBRegExpError(where + ": " + error.what());
}

} // namespace

bool RunReporter::OnFile(std::size_t, std::size_t, const std::string&) {
    return true;
}

void RunReporter::OnSkipped(const std::string&, const std::string&) {}

std::string SummaryText(std::size_t count, std::size_t remaining) {
    std::string text = std::to_string(count) + "個のファイルを置換しました";
    if (remaining > 0)
        text += "（キャンセル: 残り " + std::to_string(remaining) + " 個）";
    return text;
}

std::string FolderPrefix(const std::string& folder) {
    if (folder.empty() || folder.back() != '/')
        return folder + '/';
    return folder;
}

std::string BackupPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return path.substr(0, dot) + ".bku";
    return path + ".bku";
}

void RunBatch(const RunOptions& options, const RuleSet& rules, RunReporter& reporter) {
    std::size_t count = 0;
    std::size_t remaining = 0;
    try {
        const CommandTail tail = TailFor(options.caseSensitive);
        TBRegExp engine;
        std::vector<ActiveCommand> commands;
        for (int k = 1; k <= kRuleCount; ++k) {
            const SubstitutionRule& rule = rules[static_cast<std::size_t>(k - 1)];
            if (!IsActive(rule))
                continue;
            try {
                commands.push_back(ActiveCommand{k, BuildCommand(rule, tail)});
                engine.Compile(commands.back().command);
            } catch (const EBRegExpError& error) {
                throw RuleError(k, error);
            }
        }

        TextCodec codec(options.encoding);
        // Listed before anything is written, so that the run never meets its
        // own backups or rewritten files.
        std::string prefix;
        std::vector<std::string> names;
        if (options.files) {
            names = ListedRunFiles(*options.files);
        } else {
            prefix = FolderPrefix(options.folder);
            names = ListRunFiles(prefix, FileMask(options.mask), options.recursive);
        }
        const std::vector<std::string> backups =
            options.backup ? BackupPaths(prefix, names) : std::vector<std::string>{};
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string path = prefix + names[i];
            if (!reporter.OnFile(i, names.size(), path)) {
                remaining = names.size() - i;
                break;
            }
            FileStatus status;
            std::string text = ReadWholeFile(path, &status);
            FileEncoding encoding;
            try {
                encoding = codec.Decode(path, text);
            } catch (const ESkippedFile& skipped) {
                reporter.OnSkipped(path, skipped.what());
                continue;
            }
            // One limit for the whole chain, so that rules that each stay
            // within it cannot together multiply the file beyond it.
            const std::size_t limit = TBRegExp::ResultLimit(text.size());
            for (const ActiveCommand& active : commands) {
                try {
                    engine.Subst(active.command, text, limit);
                } catch (const EBRegExpError& error) {
                    throw RuleError(active.rule, error, path);
                } catch (const std::bad_alloc&) {
                    throw RuleError(active.rule, EBRegExpError("メモリが足りません"), path);
                }
            }
            codec.Encode(path, text, encoding);
            WriteBack(path, text, status, options.backup ? &backups[i] : nullptr);
            ++count;
        }
    } catch (...) {
        reporter.OnSummary(count, SummaryText(count));
        throw;
    }
    reporter.OnSummary(count, SummaryText(count, remaining));
}

} // namespace quillswap
