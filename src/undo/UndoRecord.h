// Keeps the undo record of a run while it rewrites files: for each file, an
// entry in the journal and its old bytes, both in place before the file is
// replaced. A record that cannot be kept never stops the run: the run goes
// on without one and its summary says that it cannot be undone.
#pragma once

#include "substitution/BatchFiles.h"
#include "undo/UndoJournal.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace quillswap {

// How many bytes of old content a run copies into its record at most, where
// hard links cannot keep them, before it gives the record up.
inline constexpr std::uint64_t kDefaultUndoCopyLimit = std::uint64_t{1} << 30;

class UndoRecorder {
public:
    // Records into `undoFolder` (ending in '/'; created when missing), or
    // nowhere when it is empty. The record of the run before is replaced
    // only once this run rewrites its first file.
    explicit UndoRecorder(std::string undoFolder, std::uint64_t copyLimit = kDefaultUndoCopyLimit);
    ~UndoRecorder();
    UndoRecorder(const UndoRecorder&) = delete;
    UndoRecorder& operator=(const UndoRecorder&) = delete;

    // Commits `pending`, the rewrite of a file read with `status` whose new
    // content has `written`, recording it first. Throws what the commit
    // throws; the record's own failures are kept for Summary.
    void Commit(PendingWriteBack& pending, const Fingerprint& written, const FileStatus& status);

    // Whether commits are still recorded: a fingerprint is then needed.
    bool active() const { return !undoFolder_.empty() && failure_.empty(); }

    // `summary`, with the reason this run cannot be undone when its record
    // was given up.
    std::string Summary(std::string summary) const;

    // Why the record was given up, or empty.
    const std::string& failure() const { return failure_; }

private:
    bool Enter(std::size_t index, PendingWriteBack& pending, const Fingerprint& written,
               const FileStatus& status, bool backupMade) noexcept;
    bool Start() noexcept;
    bool KeepOldBytes(UndoEntry& entry, const FileStatus& status, bool backupMade);
    bool CopyOldBytes(UndoEntry& entry, const FileStatus& status);
    bool Append(const std::string& line) noexcept;
    bool MakeCurrent() noexcept;
    void Abandon(std::size_t index) noexcept;
    void GiveUp(std::string reason) noexcept;
    void RemoveRecord() noexcept;

    std::string undoFolder_;
    std::uint64_t copyLimit_;
    std::uint64_t copied_ = 0;
    std::string recordName_; // empty until the record is made
    int journal_ = -1;
    bool current_ = false; // `current` names this run's record
    std::string previous_; // the name `current` had before, to put back
    std::size_t next_ = 0; // the index of the next entry
    std::size_t rewritten_ = 0;
    std::string failure_;
    std::thread cleaner_; // removes the record of the run before
};

} // namespace quillswap
