#include "undo/Undo.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "undo/RecordFolder.h"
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

// The journal of the current record, checked by OpenCurrentRecord, and the
// record's name.
std::optional<std::pair<UndoJournal, std::string>> ReadJournal(const std::string& undoFolder) {
    std::optional<CurrentRecord> record;
    try {
        record = OpenCurrentRecord(undoFolder);
    } catch (const EInOutError&) {
        return std::nullopt;
    }
    if (!record)
        return std::nullopt;
    std::optional<UndoJournal> journal = ParseJournal(record->journal);
    if (!journal)
        return std::nullopt;
    return std::pair(std::move(*journal), std::move(record->name));
}

// What the record read as `journal` and `name` would undo; nothing when it
// would undo no file.
std::optional<UndoRecordInfo> InfoOf(const UndoJournal& journal, const std::string& name) {
    UndoRecordInfo info{0, journal.time, name};
    for (const UndoEntry& entry : journal.entries)
        info.files += !entry.abandoned;
    if (info.files == 0)
        return std::nullopt;
    return info;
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
    const auto read = ReadJournal(undoFolder);
    return read ? InfoOf(read->first, read->second) : std::nullopt;
}

UndoOutcome UndoLastRun(const std::string& undoFolder, const std::string& expectedRecord) {
    const auto read = ReadJournal(undoFolder);
    if (!read || !InfoOf(read->first, read->second))
        throw ENothingToUndo();
    if (!expectedRecord.empty() && read->second != expectedRecord)
        throw ERecordReplaced();
    const UndoJournal* journal = &read->first;
    const std::string record = undoFolder + read->second + "/";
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
