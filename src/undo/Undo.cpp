#include "undo/Undo.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "undo/UndoJournal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

constexpr char kRemoved[] = "削除されています";
constexpr char kReplaced[] = "ファイルではないものに置き換えられています";
constexpr char kChanged[] = "実行の後で変更されています";
constexpr char kOldBytesLost[] = "元の内容が残っていません";

std::optional<UndoJournal> ReadJournal(const std::string& record) {
    if (record.empty())
        return std::nullopt;
    try {
        return ParseJournal(ReadWholeFile(record + kJournalName));
    } catch (const EInOutError&) {
        return std::nullopt;
    }
}

// The old bytes of `entry`, while they are still those the run replaced.
std::optional<std::string> OldBytes(const std::string& record, const UndoEntry& entry) {
    std::string path = record + entry.kept;
    FileStatus expected = entry.old;
    if (entry.place == OldBytesPlace::Backup) {
        path = entry.backup;
        expected = entry.backupStatus;
    }
    const std::optional<FileStatus> now = StatusOf(path);
    // A copy is a file of its own; the others are the very inode.
    if (!now || now->size != entry.old.size || now->modified.tv_sec != expected.modified.tv_sec ||
        now->modified.tv_nsec != expected.modified.tv_nsec ||
        (entry.place != OldBytesPlace::Copy &&
         (now->device != expected.device || now->inode != expected.inode)))
        return std::nullopt;
    try {
        std::string bytes = ReadWholeFile(path);
        if (static_cast<off_t>(bytes.size()) != entry.old.size)
            return std::nullopt;
        return bytes;
    } catch (const EInOutError&) {
        return std::nullopt;
    }
}

// Restores the files of one record, in the run's order.
class Restorer {
public:
    Restorer(std::string record, UndoOutcome& outcome)
        : record_(std::move(record)), outcome_(outcome),
          journal_(::open((record_ + kJournalName).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}
    ~Restorer() {
        if (journal_ >= 0)
            ::close(journal_);
    }
    Restorer(const Restorer&) = delete;
    Restorer& operator=(const Restorer&) = delete;

    void Undo(const UndoEntry& entry) {
        if (entry.restored) {
            Done(entry, false);
            return;
        }
        struct stat now {};
        if (::lstat(entry.path.c_str(), &now) != 0) {
            LeaveAlone(entry, errno == ENOENT ? kRemoved : "開けません" + ReasonSuffix(errno));
            return;
        }
        if (!S_ISREG(now.st_mode))
            return LeaveAlone(entry, kReplaced);
        // The rename never happened: a killed run, or a commit that failed.
        if (now.st_dev == entry.old.device && now.st_ino == entry.old.inode)
            return;
        if (now.st_size != entry.written.size && now.st_size != entry.old.size)
            return LeaveAlone(entry, kChanged);
        FileStatus status;
        const std::string content = ReadWholeFile(entry.path, &status);
        const std::optional<std::string> old = OldBytes(record_, entry);
        if (status.size == entry.written.size &&
            FingerprintOf(content).sha256 == entry.written.sha256) {
            if (!old)
                return LeaveAlone(entry, kOldBytesLost);
            FileStatus keep = status;
            keep.mode = entry.old.mode;
            ReplaceFile(entry.path, *old, &keep);
            Done(entry, true);
        } else if (old && content == *old) {
            Done(entry, true); // restored by an undo that was killed before it said so
        } else {
            LeaveAlone(entry, kChanged);
        }
    }

private:
    // Said in the journal before the backup goes: the backup may be where
    // the old bytes are, by which a later undo would know them.
    void Done(const UndoEntry& entry, bool mark) {
        if (mark && journal_ >= 0) {
            const std::string line = JournalRestored(entry.index);
            (void)!::write(journal_, line.data(), line.size());
        }
        if (!entry.backup.empty() && !ChangedSince(entry.backup, entry.backupStatus))
            ::unlink(entry.backup.c_str());
        ++outcome_.restored;
    }
    void LeaveAlone(const UndoEntry& entry, const std::string& reason) {
        outcome_.leftAlone.emplace_back(entry.path, reason);
    }

    std::string record_;
    UndoOutcome& outcome_;
    int journal_;
};

} // namespace

std::optional<UndoRecordInfo> FindUndoRecord(const std::string& undoFolder) {
    const std::optional<UndoJournal> journal = ReadJournal(CurrentRecordFolder(undoFolder));
    if (!journal)
        return std::nullopt;
    UndoRecordInfo info{0, journal->time};
    for (const UndoEntry& entry : journal->entries)
        info.files += !entry.abandoned;
    if (info.files == 0)
        return std::nullopt;
    return info;
}

UndoOutcome UndoLastRun(const std::string& undoFolder) {
    const std::string record = CurrentRecordFolder(undoFolder);
    const std::optional<UndoJournal> journal = ReadJournal(record);
    if (!journal || !FindUndoRecord(undoFolder))
        throw ENothingToUndo();
    UndoOutcome outcome;
    {
        Restorer restorer(record, outcome);
        for (const UndoEntry& entry : journal->entries) {
            if (entry.abandoned)
                continue;
            try {
                restorer.Undo(entry);
            } catch (const Exception& error) {
                outcome.leftAlone.emplace_back(entry.path, error.what());
                outcome.failed = true;
            }
        }
    }
    if (!outcome.failed)
        RemoveUndoRecord(undoFolder, record);
    return outcome;
}

std::string UndoSummaryText(std::size_t count) {
    return std::to_string(count) + "個のファイルを元に戻しました";
}

std::string UndoFolderOf(const std::string& stateDirectory) {
    return stateDirectory + "undo/";
}

} // namespace quillswap
