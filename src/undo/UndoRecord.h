// Keeps the undo record of a run while it rewrites files: for each file, an
// entry in the journal and its old bytes, both in place before the file is
// replaced. A record that cannot be kept never stops the run: the run goes
// on without one and its summary says that it cannot be undone.
#pragma once

#include "platform/FileReplacement.h"
#include "undo/UndoJournal.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quillswap {

// A file's old bytes, linked into the record ahead of its commit on the
// thread that read it. The link goes again when this is destroyed, unless
// the commit entered it into the record.
class KeptOldBytes {
public:
    KeptOldBytes() = default;
    KeptOldBytes(FolderHandle folder, std::string name)
        : folder_(std::move(folder)), name_(std::move(name)) {}
    KeptOldBytes(KeptOldBytes&& other) noexcept { *this = std::move(other); }
    KeptOldBytes& operator=(KeptOldBytes&& other) noexcept;
    KeptOldBytes(const KeptOldBytes&) = delete;
    KeptOldBytes& operator=(const KeptOldBytes&) = delete;
    ~KeptOldBytes() { Remove(); }

    bool empty() const { return name_.empty(); }
    // Its name in the record folder.
    const std::string& name() const { return name_; }
    // The record holds it now.
    void Release() noexcept {
        folder_.reset();
        name_.clear();
    }

private:
    void Remove() noexcept;
    FolderHandle folder_; // the record folder, held open
    std::string name_;
};

// How many bytes of old content a run copies into its record at most, where
// hard links cannot keep them, before it gives the record up.
inline constexpr std::uint64_t kDefaultUndoCopyLimit = std::uint64_t{1} << 30;

// A file's commit between its backup and its rename (see UndoRecorder::Stage).
struct StagedCommit {
    std::size_t index = 0;
    std::optional<UndoEntry> entered; // the entry as the journal has it last
};

// What the summary of a run that rewrote no file adds: the record of the
// run before is still there.
inline constexpr char kRecordKeptText[] =
    "（書き換えたファイルはありません。元に戻す記録は前回の実行のままです）";

// How many runs' records an undo folder keeps, the newest first.
inline constexpr std::size_t kDefaultUndoDepth = 10;
inline constexpr long long kMostUndoDepth = 100;

class UndoRecorder {
public:
    // Records into `undoFolder` (ending in '/'; created when missing), or
    // nowhere when it is empty. The undo folder and the record folder are
    // opened once, without following a link, and every step of the record is
    // done relative to them. This run's record becomes the newest once its
    // first file is about to be renamed (see Sync); then the records of the runs before past the
    // newest `depth` (at least 1, this run's among them) go. With `sync`,
    // what the record holds of a file is on the disk before Sync returns.
    // `undoFd`, when not -1, is the undo folder already opened and checked
    // (RunLock::folder): the record goes there and `undoFolder` only names it.
    explicit UndoRecorder(std::string undoFolder, std::uint64_t copyLimit = kDefaultUndoCopyLimit,
                          std::size_t depth = kDefaultUndoDepth, bool sync = true, int undoFd = -1);
    ~UndoRecorder();
    UndoRecorder(const UndoRecorder&) = delete;
    UndoRecorder& operator=(const UndoRecorder&) = delete;

    // Makes this run's record folder, so that old bytes can be linked into
    // it ahead of their commits. The record takes the place of the one
    // before only at the first Sync with an entry; a run that renames
    // nothing removes it again.
    void Begin() noexcept;

    // Links the file read as `fd` (`file`, read with `status`) into the
    // record folder; safe on any thread. Empty when it cannot be linked (no
    // record, another file system, links refused, the file changed since
    // it was read): its commit then finds the old bytes in the new backup,
    // or copies them. The link changes the inode's change time: `status`
    // takes the new one.
    KeptOldBytes LinkAhead(const FileAt& file, int fd, FileStatus& status);

    // Stages `pending`, the rewrite of a file read with `status` through
    // `source` (still open) whose new content has `written` and whose old
    // bytes are `kept` (or not yet kept), recording it first: the entry is
    // in the journal before the backup takes its name, and old bytes copied
    // into the record are checked to be those read. Throws what
    // PendingWriteBack::Stage throws; the record's own failures are kept for
    // Summary.
    StagedCommit Stage(PendingWriteBack& pending, const Fingerprint& written,
                       const FileStatus& status, KeptOldBytes& kept, int source);
    // Puts what the record holds so far on the disk: the journal, the names
    // of the old bytes kept, the record itself. Before a staged file is
    // renamed, its entry must be there, or a power cut could leave a
    // replaced file that no undo knows of. Nothing is left to do when the
    // record's file system is among `synced`, synced whole (SyncFileSystem)
    // since the entries were written. With the first entries on the disk,
    // the record becomes the newest, and `current` naming it is on the disk
    // too before Sync returns: a run killed before it renames a file leaves
    // the record before as the newest, or a newest record whose every file
    // is still the one it was, which an undo passes (see Undo.h). A record
    // that cannot be synced is given up.
    void Sync(const std::vector<dev_t>& synced = {}) noexcept;
    // Renames the staged `pending` over its file; `kept` is then the
    // record's. Answers what became of the backup; throws what the rename
    // throws, the file then unchanged and its entry abandoned.
    BackupOutcome Finish(PendingWriteBack& pending, StagedCommit& staged, KeptOldBytes& kept);
    // The staged file is not renamed after all (an earlier one failed): its
    // entry is abandoned; dropping `pending` removes its backup.
    void Drop(const StagedCommit& staged) noexcept;

    // Whether commits are still recorded: a fingerprint is then needed.
    bool active() const { return !undoFolder_.empty() && failure_.empty(); }

    // `summary`, with the reason this run cannot be undone when its record
    // was given up, or kRecordKeptText when it rewrote no file and the run
    // before can still be undone.
    std::string Summary(std::string summary) const;

    // Why the record was given up, or empty.
    const std::string& failure() const { return failure_; }

private:
    // With `backupFolder`, the folder of the backup that `entry` names, when
    // not the file's own.
    bool Write(UndoEntry& entry, const FileAt& file,
               const FolderHandle& backupFolder = {}) noexcept;
    bool Start() noexcept;
    bool CopyOldBytes(UndoEntry& entry, int source);
    bool Append(const std::string& line) noexcept;
    bool MakeCurrent() noexcept;
    bool HasNewest() const noexcept;
    void Abandon(const UndoEntry& entry) noexcept;
    void StopLinkingAhead() noexcept;
    void GiveUp(std::string reason) noexcept;
    void RemoveRecord() noexcept;

    std::string undoFolder_;
    std::uint64_t copyLimit_;
    bool sync_;
    std::uint64_t copied_ = 0;
    std::size_t depth_;
    std::string recordName_; // empty until the record is made
    FileDescriptor undo_;    // the undo folder, from the record's making on
    FolderHandle record_;    // the record folder, while there is one
    FileDescriptor journal_;
    bool current_ = false; // `current` names this run's record
    std::string previous_; // the name `current` had before, to put back
    // The records of the runs before that go once this one is the newest.
    std::vector<std::string> pruned_;
    std::vector<std::string> pruning_; // those of pruned_ that go once the run is done
    // The folders in the journal, by identity, with their index there.
    std::map<std::pair<dev_t, ino_t>, std::size_t> folders_;
    std::size_t next_ = 0; // the index of the next entry
    std::size_t rewritten_ = 0;
    std::size_t outstanding_ = 0; // entries staged but neither renamed nor dropped
    std::string failure_;
    std::thread cleaner_; // removes what it may of the record of the run before

    // What the threads linking ahead share with this one.
    std::shared_mutex aheadLock_;
    FolderHandle aheadRecord_;                 // the record folder, while links go into it
    dev_t aheadDevice_ = 0;                    // the file system it is on
    std::atomic<std::uint64_t> aheadLinks_{0}; // names given so far
};

} // namespace quillswap
