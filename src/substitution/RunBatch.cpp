#include "substitution/RunBatch.h"

#include "substitution/BatchFiles.h"
#include "substitution/FileTransform.h"
#include "undo/UndoRecord.h"

namespace quillswap {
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
    UndoRecorder undo(options.undoFolder, options.undoCopyLimit);
    try {
        FileTransformer transformer(rules, options.caseSensitive, options.encoding);
        // Listed before anything is written, so that the run never meets its
        // own backups or rewritten files.
        const RunListing listing = ListRun(options);
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const std::string path = listing.Path(i);
            if (!reporter.OnFile(i, listing.size(), path)) {
                remaining = listing.size() - i;
                break;
            }
            TransformedFile file = transformer.Transform(path);
            if (!file.skipped.empty()) {
                reporter.OnSkipped(path, file.skipped);
                continue;
            }
            PendingWriteBack pending =
                PrepareWriteBack(path, file.text, file.status, listing.Backup(i));
            undo.Commit(pending, file.text, file.status);
            ++count;
        }
    } catch (...) {
        reporter.OnSummary(count, undo.Summary(SummaryText(count)));
        throw;
    }
    reporter.OnSummary(count, undo.Summary(SummaryText(count, remaining)));
}

} // namespace quillswap
