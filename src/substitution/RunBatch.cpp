#include "substitution/RunBatch.h"

#include "platform/DeferredClose.h"
#include "substitution/BatchFiles.h"
#include "substitution/FileTransform.h"
#include "substitution/RunFiles.h"
#include "undo/UndoRecord.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quillswap {
void RunReporter::OnSkipped(const std::string&, const std::string&) {}

void RunReporter::OnOlderBackupKept(const std::string&, const std::string&) {}

void RunReporter::OnNotice(const std::string&) {}

std::string SummaryText(const RunCounts& counts) {
    std::string text = std::to_string(counts.rewritten) +
                       "個のファイルを置換しました（うち変更あり " +
                       std::to_string(counts.changed) + " 個）";
    if (counts.olderBackups > 0)
        text +=
            "（以前のバックアップを残したファイル " + std::to_string(counts.olderBackups) + " 個）";
    if (counts.remaining > 0)
        text += "（キャンセル: 残り " + std::to_string(counts.remaining) + " 個）";
    return text;
}

std::string NoMatchText(const RunOptions& options) {
    const std::string folder = options.folder.empty() ? "/" : options.folder;
    return "マスク " + options.mask + " に合うファイルはフォルダ " + folder +
           (options.recursive ? " とその下に" : " に") + "ありません";
}

namespace {

// One file of the run as a worker leaves it: its new content already in a
// temporary file beside it, or the reason it is left alone.
struct PreparedFile {
    FileAt file;       // in its folder, opened again since the listing
    FileStatus status; // the file as it was read
    std::string skipped;
    bool changed = false; // the new content differs from the old
    std::optional<PendingWriteBack> writeBack;
    Fingerprint written;   // of the new content, when the run keeps an undo record
    FileDescriptor source; // the file as read, kept open until it is replaced
    KeptOldBytes kept;     // its old bytes, linked into the undo record ahead
};

// Threads that close the files replaced. They wait for the device, not for
// a core: on a file system mounted with discard, eight of them kept the
// commits of 2,000 small files from waiting on the closes, where two did not.
constexpr unsigned kClosingThreads = 8;

// What the file takes in memory while it is worked on: as read, and as
// rewritten, with what the rules hold on the way (UTF-8 text; a file in
// another encoding takes its decoded text besides).
std::uint64_t WorkingBytes(std::uint64_t size) {
    return TBRegExp::WorkingBytes(size);
}

} // namespace

void RunBatch(const RunOptions& options, const RuleSet& rules, RunReporter& reporter) {
    RunCounts counts;
    bool noMatch = false;
    UndoRecorder undo(options.undoFolder, options.undoCopyLimit, options.undoDepth);
    try {
        // Listed before anything is written, so that the run never meets its
        // own backups or rewritten files.
        RunFiles run(options, rules);
        const RunListing& listing = run.listing();
        noMatch = run.NoMatch();
        // The files replaced are closed last, and not on the thread that
        // commits: see DeferredCloser.
        DeferredCloser closer(kClosingThreads);

        // File i read, transformed and written to its temporary.
        auto prepare = [&](FileTransformer& with, std::size_t i, const BeforeRead& admit) {
            FileAt at = run.File(i);
            TransformedFile file = with.Transform(at, admit, true);
            PreparedFile prepared{std::move(at), file.status, std::move(file.skipped), false,
                                  std::nullopt,  {},          std::move(file.source),  {}};
            if (prepared.skipped.empty()) {
                // A file that no rule matched is written back as it was read.
                // Otherwise it is read again rather than kept: most files
                // change in size, and the others are still in the page cache.
                const bool replaced = std::any_of(file.counts.begin(), file.counts.end(),
                                                  [](std::size_t n) { return n != 0; });
                prepared.changed =
                    replaced && (file.text.size() != static_cast<std::uint64_t>(file.status.size) ||
                                 !HoldsBytes(prepared.source.get(), file.text));
                if (!options.undoFolder.empty()) {
                    prepared.written = FingerprintOf(file.text);
                    prepared.kept =
                        undo.LinkAhead(prepared.file, prepared.source.get(), prepared.status);
                }
                prepared.writeBack = PrepareWriteBack(prepared.file, file.text, prepared.status,
                                                      listing.Backup(i), prepared.source.get());
            }
            return prepared;
        };
        // On each worker: the file read, transformed and written to its
        // temporary, ahead of its turn; then only its name is kept.
        auto work = [&](FileTransformer& own, std::size_t i, ItemBudget& budget) {
            PreparedFile prepared =
                prepare(own, i, [&](std::uint64_t size) { budget.Admit(WorkingBytes(size)); });
            budget.Keep(0);
            return prepared;
        };
        // On this thread, in listing order: the commit.
        auto commit = [&](std::size_t i, Prepared<PreparedFile>& prepared) {
            PreparedFile* file = &prepared.Get();
            std::optional<PreparedFile> again;
            // Changed since it was read ahead: read again, at its turn, as a
            // run on one thread would have.
            if (ChangedSince(file->file, file->status))
                file = &again.emplace(prepare(run.transformer(), i, {}));
            const std::string path = listing.Path(i);
            if (!file->skipped.empty()) {
                reporter.OnSkipped(path, file->skipped);
                return;
            }
            // The backup is made and the file replaced here only, recorded
            // for undo first.
            const BackupOutcome backup = undo.Commit(*file->writeBack, file->written, file->status,
                                                     file->kept, file->source.get());
            ++counts.rewritten;
            if (file->changed)
                ++counts.changed;
            if (backup == BackupOutcome::NameTaken) {
                ++counts.olderBackups;
                reporter.OnOlderBackupKept(path, listing.Backup(i)->path);
            }
            closer.Close(std::move(file->source));
        };
        undo.Begin();
        counts.remaining = run.Run<PreparedFile>(reporter, work, commit);
    } catch (...) {
        counts.remaining = 0;
        reporter.OnSummary(counts.rewritten, undo.Summary(SummaryText(counts)));
        throw;
    }
    reporter.OnSummary(counts.rewritten, undo.Summary(SummaryText(counts)));
    if (noMatch)
        reporter.OnNotice(NoMatchText(options));
}

} // namespace quillswap
