#include "substitution/RunBatch.h"

#include "platform/DeferredClose.h"
#include "platform/FolderSyncs.h"
#include "platform/ShownPath.h"
#include "substitution/BatchFiles.h"
#include "substitution/FileTransform.h"
#include "substitution/RunFiles.h"
#include "substitution/Streaming.h"
#include "undo/UndoRecord.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace quillswap {
void RunReporter::OnSkipped(const std::string&, const std::string&) {}

void RunReporter::OnOlderBackupKept(const std::string&, const std::string&) {}

void RunReporter::OnRead(const std::string&, const FileReading&) {}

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
    return "マスク " + ShownPath(options.mask) + " に合うファイルはフォルダ " + ShownPath(folder) +
           (options.recursive ? " とその下に" : " に") + "ありません";
}

std::string RunPlaceText(const RunOptions& options) {
    if (options.files)
        return {};
    const std::string folder = ShownPath(options.folder.empty() ? "/" : options.folder);
    return "（フォルダ " + folder + (options.recursive ? " とその下" : "") + "、マスク " +
           options.mask + "）";
}

namespace {

// One file of the run as a worker leaves it: its new content already in a
// temporary file beside it, or nothing to write (no change, or the reason
// it is left alone).
struct PreparedFile {
    FileAt file;       // in its folder, opened again since the listing
    FileStatus status; // the file as it was read
    std::string skipped;
    // The new content differs from the old: only then is the file rewritten.
    std::optional<PendingWriteBack> writeBack;
    Fingerprint written;   // of the new content, when the run keeps an undo record
    FileDescriptor source; // the file as read, kept open until it is replaced
    KeptOldBytes kept;     // its old bytes, linked into the undo record ahead
    StagedCommit staged;   // its entry in the record, once staged
    // Its temporary is on the disk only once its file system is synced.
    bool syncLater = false;
    FileReading reading; // how it was read, for OnRead
};

// Threads that close the files replaced. They wait for the device, not for
// a core: on a file system mounted with discard, eight of them kept the
// commits of 2,000 small files from waiting on the closes, where two did not.
constexpr unsigned kClosingThreads = 8;

// Files staged (backed up, recorded, checked) before their renames are
// done together, after one sync of their file system and the record: a
// sync per file made a run of 6,000 small files 4.5 times slower, one per
// 64 files 1.9 times, one per 256 1.5 times, and more files a sync gained
// nothing. Each file waiting holds its descriptor.
constexpr std::size_t kFilesPerSync = 256;

// The SHA-256 of a file's new bytes (0.46 ms per MiB where the CPU has SHA
// instructions, several times that where it has not) is taken on a thread
// of its own beside the write from this size on, where the thread costs
// nothing beside it.
constexpr std::size_t kDigestBesideWrite = std::size_t{4} << 20;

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
    UndoRecorder undo(options.undoFolder, options.undoCopyLimit, options.undoDepth, options.sync,
                      options.undoFolderFd);
    FolderSyncs folders(options.sync);
    std::exception_ptr failure;
    try {
        // Listed before anything is written, so that the run never meets its
        // own backups or rewritten files.
        RunFiles run(options, rules);
        const RunListing& listing = run.listing();
        noMatch = run.NoMatch();
        // The files replaced are closed last, and not on the thread that
        // commits: see DeferredCloser.
        DeferredCloser closer(kClosingThreads);

        // A file too large to be held goes through the rules piece by piece.
        const StreamLimits streaming = StreamLimitsFor(run.room().value_or(0));
        auto prepareStreamed = [&](FileTransformer& with, std::size_t i, FileAt at) {
            ReplacementOptions writing;
            writing.sync = options.sync;
            writing.syncLater = options.sync && SyncsByFileSystem(at.at());
            writing.keepModified = options.keepModified;
            // Linked ahead before its temporary is written, as the link
            // changes the status that the replacement then checks.
            KeptOldBytes kept;
            StreamedFile file =
                StreamFile(with, at, listing.Backup(i), writing, !options.undoFolder.empty(),
                           streaming, [&](int fd, FileStatus& status) {
                               if (!options.undoFolder.empty())
                                   kept = undo.LinkAhead(at, fd, status);
                           });
            const bool changed = file.writeBack.has_value();
            PreparedFile prepared{std::move(at),
                                  file.status,
                                  std::move(file.skipped),
                                  std::move(file.writeBack),
                                  std::move(file.written),
                                  std::move(file.source),
                                  changed ? std::move(kept) : KeptOldBytes(),
                                  {},
                                  changed && writing.syncLater,
                                  file.reading};
            return prepared;
        };
        // File i read, transformed and, when the rules changed its bytes,
        // written to its temporary.
        auto prepare = [&](FileTransformer& with, std::size_t i, const BeforeRead& admit) {
            FileAt at = run.File(i);
            TransformedFile file;
            try {
                file = with.Transform(at, admit, true);
            } catch (const StreamInstead&) {
                return prepareStreamed(with, i, std::move(at));
            }
            PreparedFile prepared{std::move(at),
                                  file.status,
                                  std::move(file.skipped),
                                  std::nullopt,
                                  {},
                                  std::move(file.source),
                                  {},
                                  {},
                                  false,
                                  file.reading};
            if (!prepared.skipped.empty())
                return prepared;
            // Read again rather than kept: most files change in size, and
            // the others are still in the page cache.
            // A conversion of the output changes bytes where no rule matched.
            const bool replaced =
                options.output.Converts() || std::any_of(file.counts.begin(), file.counts.end(),
                                                         [](std::size_t n) { return n != 0; });
            const bool changed =
                replaced && (file.text.size() != static_cast<std::uint64_t>(file.status.size) ||
                             !HoldsBytes(prepared.source.get(), file.text));
            if (!changed) {
                // Nothing to write: the file keeps its inode, times, links
                // and attributes, and gets no backup.
                prepared.source.reset();
                return prepared;
            }
            // The digest of a large text is taken while it is written: the
            // two only read it.
            std::future<Fingerprint> digest;
            if (!options.undoFolder.empty()) {
                if (file.text.size() >= kDigestBesideWrite) {
                    try {
                        digest = std::async(std::launch::async,
                                            [&text = file.text] { return FingerprintOf(text); });
                    } catch (const std::system_error&) {
                        // No thread to be had: taken here, before the write.
                    }
                }
                if (!digest.valid())
                    prepared.written = FingerprintOf(file.text);
                prepared.kept =
                    undo.LinkAhead(prepared.file, prepared.source.get(), prepared.status);
            }
            // Where one sync of the file system covers them, the files are
            // synced by the group, as a sync of each costs several times the
            // run.
            ReplacementOptions writing;
            writing.sync = options.sync;
            writing.syncLater = options.sync && SyncsByFileSystem(prepared.file.at());
            writing.keepModified = options.keepModified;
            prepared.syncLater = writing.syncLater;
            prepared.writeBack =
                PrepareWriteBack(prepared.file, file.text, prepared.status, listing.Backup(i),
                                 prepared.source.get(), writing);
            if (digest.valid())
                prepared.written = digest.get();
            return prepared;
        };
        // On each worker: the file read, transformed and written to its
        // temporary, ahead of its turn; then only its name is kept.
        auto work = [&](FileTransformer& own, std::size_t i, ItemBudget& budget) {
            PreparedFile prepared = prepare(own, i, [&](std::uint64_t size) {
                if (!run.Fits(WorkingBytes(size))) {
                    budget.Admit(StreamingBytes(streaming, rules.size()));
                    throw StreamInstead{};
                }
                budget.Admit(WorkingBytes(size));
            });
            budget.Keep(0);
            return prepared;
        };

        // The files handed over and not yet settled, in listing order: those
        // staged wait for their renames, the others behind them so that
        // they are counted and reported in order.
        std::vector<std::pair<std::size_t, PreparedFile>> waiting;
        std::size_t staged = 0;
        auto settle = [&](std::size_t i, PreparedFile& file) {
            const std::string path = listing.Path(i);
            if (!file.skipped.empty()) {
                reporter.OnSkipped(path, file.skipped);
                return;
            }
            if (!file.writeBack) {
                ++counts.rewritten; // taken and left as it is
                return;
            }
            const BackupOutcome backup = undo.Finish(*file.writeBack, file.staged, file.kept);
            ++counts.rewritten;
            ++counts.changed;
            if (backup == BackupOutcome::NameTaken) {
                ++counts.olderBackups;
                reporter.OnOlderBackupKept(path, listing.Backup(i)->path);
            }
            closer.Close(std::move(file.source));
            folders.Add(file.file.folder);
            if (file.writeBack->backup && file.writeBack->backup->folder)
                folders.Add(file.writeBack->backup->folder);
        };
        // The renames of the files staged, once the record holds them on the
        // disk. A failure leaves the file at fault and those after it as
        // they were.
        auto renameWaiting = [&] {
            if (waiting.empty())
                return;
            // The new contents first, one sync for each file system, then
            // the record that names them.
            std::vector<dev_t> synced;
            for (const auto& [i, file] : waiting)
                if (file.syncLater && file.file.folder)
                    SyncFileSystemOnce(*file.file.folder, synced);
            undo.Sync(synced);
            std::size_t k = 0;
            try {
                for (; k < waiting.size(); ++k)
                    settle(waiting[k].first, waiting[k].second);
            } catch (...) {
                for (++k; k < waiting.size(); ++k)
                    if (waiting[k].second.writeBack)
                        undo.Drop(waiting[k].second.staged);
                waiting.clear();
                staged = 0;
                throw;
            }
            waiting.clear();
            staged = 0;
        };
        // On this thread, in listing order: the commit.
        auto commit = [&](std::size_t i, Prepared<PreparedFile>& prepared) {
            PreparedFile* file = &prepared.Get();
            std::optional<PreparedFile> again;
            // Changed since it was read ahead: read again, at its turn, as a
            // run on one thread would have.
            if (ChangedSince(file->file, file->status))
                file = &again.emplace(prepare(run.transformer(), i, [&](std::uint64_t size) {
                    if (!run.Fits(WorkingBytes(size)))
                        throw StreamInstead{};
                }));
            if (!file->skipped.empty()) {
                // Nothing of it is put in place: said at its turn.
                settle(i, *file);
                return;
            }
            // At its turn, as its skip would be, before the renames of those
            // staged with it.
            reporter.OnRead(listing.Path(i), file->reading);
            if (!file->writeBack) {
                if (waiting.empty())
                    settle(i, *file);
                else
                    waiting.emplace_back(i, std::move(*file));
                return;
            }
            // The backup is made and the file recorded for undo here; the
            // rename comes with the others staged.
            file->staged = undo.Stage(*file->writeBack, file->written, file->status, file->kept,
                                      file->source.get());
            waiting.emplace_back(i, std::move(*file));
            if (++staged >= kFilesPerSync)
                renameWaiting();
        };
        undo.Begin();
        try {
            counts.remaining = run.Run<PreparedFile>(reporter, work, commit);
        } catch (...) {
            failure = std::current_exception();
        }
        // The files staged before a failure or a cancel are put in place:
        // they come before it. A failure among them is the first one.
        try {
            renameWaiting();
        } catch (...) {
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // What the run did is on the disk before it says so.
    try {
        folders.SyncAll();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure) {
        counts.remaining = 0;
        reporter.OnSummary(counts.rewritten, undo.Summary(SummaryText(counts)));
        std::rethrow_exception(failure);
    }
    reporter.OnSummary(counts.rewritten, undo.Summary(SummaryText(counts)));
    if (noMatch)
        reporter.OnNotice(NoMatchText(options));
}

} // namespace quillswap
