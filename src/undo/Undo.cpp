#include "undo/Undo.h"

#include "platform/Errors.h"
#include "platform/FileReplacement.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "undo/JournalScan.h"
#include "undo/RecordFolder.h"
#include "undo/UndoJournal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillswap {
namespace {

constexpr char kRemoved[] = "削除されています";
constexpr char kReplaced[] = "ファイルではないものに置き換えられています";
constexpr char kChanged[] = "実行の後で変更されています";
constexpr char kOldBytesLost[] = "元の内容が残っていません";

// A record of the chain, checked by OpenCurrentRecordIn or OpenRecordIn,
// and read through once (see JournalScan); its folder and its journal held
// open: its files are read and written relative to it.
struct ReadRecord {
    JournalScan scan;
    std::string name;
    FolderHandle folder;
    FileDescriptor journal;
    std::string journalPath;

    JournalEntries Entries() const { return JournalEntries(journal.get(), journalPath, scan); }
};

// The undo folder `path` of an undo, checked and held open: every record of
// it is reached relative to it, never by its path again.
struct UndoFolder {
    std::string path;
    FileDescriptor fd;
};

// The record `name` of `undo`, or the newest when `name` is empty; nothing
// when it is missing or cannot be read.
std::optional<ReadRecord> ReadRecordNamed(const UndoFolder& undo, const std::string& name) {
    std::optional<CurrentRecord> record;
    std::optional<JournalScan> scan;
    std::string journalPath;
    try {
        record = name.empty() ? OpenCurrentRecordIn(undo.fd.get(), undo.path)
                              : OpenRecordIn(undo.fd.get(), undo.path, name);
        if (!record)
            return std::nullopt;
        journalPath = undo.path + record->name + "/" + kJournalName;
        scan = ScanJournal(record->journal.get(), journalPath);
    } catch (const EInOutError&) {
        return std::nullopt;
    }
    if (!scan)
        return std::nullopt;
    struct stat info {};
    if (::fstat(record->folder.get(), &info) != 0)
        return std::nullopt;
    auto folder = std::make_shared<OpenFolder>();
    folder->fd = std::move(record->folder);
    folder->path = undo.path + record->name + "/";
    folder->device = info.st_dev;
    folder->inode = info.st_ino;
    return ReadRecord{std::move(*scan), std::move(record->name), std::move(folder),
                      std::move(record->journal), std::move(journalPath)};
}

// The record of the run before `record`, while the chain goes on.
std::optional<ReadRecord> ReadBefore(const UndoFolder& undo, const ReadRecord& record) {
    if (record.scan.head.before.empty())
        return std::nullopt;
    std::optional<ReadRecord> before = ReadRecordNamed(undo, record.scan.head.before);
    // Sequence numbers fall along the chain: a name made again never leads
    // back to a newer record.
    if (before && before->scan.head.sequence >= record.scan.head.sequence)
        return std::nullopt;
    return before;
}

// `undoFolder` opened as OpenUndoFolder does, or `undoFd` (already opened
// so) taken again; nothing when it is missing.
std::optional<UndoFolder> OpenUndo(const std::string& undoFolder, int undoFd = -1) {
    if (undoFd >= 0) {
        FileDescriptor fd(::fcntl(undoFd, F_DUPFD_CLOEXEC, 0));
        if (fd.get() < 0)
            throw InOutErrorFromErrno(errno, undoFolder);
        return UndoFolder{undoFolder, std::move(fd)};
    }
    std::optional<FileDescriptor> fd = OpenUndoFolder(undoFolder, false);
    if (!fd)
        return std::nullopt;
    return UndoFolder{undoFolder, std::move(*fd)};
}

// Whether `entry`'s backup, in `folder` (beside the file, or the backup
// folder of its own; none when that cannot be reached), is still the one
// the run made.
bool IsOwnBackup(const FolderHandle& folder, const UndoEntry& entry) {
    if (entry.backup.empty() || !folder)
        return false;
    const std::optional<FileStatus> now = StatusOf(FileAt(folder, entry.backup, entry.backup));
    return now && SameFile(*now, entry.backupStatus); // its change time is not known
}

// The old bytes of `entry`, while they are still those the run replaced;
// `folder` holds its backup, as for IsOwnBackup.
std::optional<std::string> OldBytes(const FolderHandle& record, const FolderHandle& folder,
                                    const UndoEntry& entry) {
    FileAt at(record, entry.kept, record->path + entry.kept);
    if (entry.place == OldBytesPlace::Backup && !folder)
        return std::nullopt;
    if (entry.place == OldBytesPlace::Backup)
        at = FileAt(folder, entry.backup, folder->path + entry.backup);
    try {
        FileStatus read;
        std::string bytes = ReadWholeFile(at, &read);
        // A copy is a file of its own; the others are the very inode.
        const FileStatus& expected =
            entry.place == OldBytesPlace::Backup ? entry.backupStatus : entry.old;
        if (static_cast<off_t>(bytes.size()) != entry.old.size || read.size != entry.old.size ||
            read.modified.tv_sec != expected.modified.tv_sec ||
            read.modified.tv_nsec != expected.modified.tv_nsec ||
            (entry.place != OldBytesPlace::Copy &&
             (read.device != expected.device || read.inode != expected.inode)))
            return std::nullopt;
        return bytes;
    } catch (const EInOutError&) {
        return std::nullopt;
    }
}

// `entry` with the device numbers it recorded for its folder's file system
// (its file's and its backup's) as that file system has them now, which a
// remount may have changed: `recorded` then, `now` now. A link kept in the
// record is on the same file system as the file.
UndoEntry AsNow(UndoEntry entry, dev_t recorded, dev_t now) {
    if (entry.old.device == recorded)
        entry.old.device = now;
    if (entry.backupStatus.device == recorded)
        entry.backupStatus.device = now;
    return entry;
}

// Whether the run renamed some file over, as far as the files tell: one
// still the inode it replaced was never renamed. A folder that cannot be
// reached, or a file that is gone, tells nothing, and counts as renamed, so
// that the undo says so.
class RenameCheck {
public:
    explicit RenameCheck(const std::vector<JournalFolder>& folders)
        : folders_(folders), open_(folders.size()) {}

    // Whether the file of `entry`, not abandoned, was renamed over.
    bool Renamed(const UndoEntry& entry) {
        if (entry.restored || entry.old.inode == 0 || entry.folder >= open_.size())
            return true;
        const JournalFolder& recorded = folders_[entry.folder];
        FolderHandle& folder = open_[entry.folder];
        try {
            if (!folder)
                folder = ReopenAbsoluteFolder(
                    recorded.path,
                    FolderIdentity{recorded.device, recorded.inode, recorded.fileSystem});
        } catch (...) {
            return true;
        }
        const UndoEntry now = AsNow(entry, recorded.device, folder->device);
        struct stat info {};
        return ::fstatat(folder->fd.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
               info.st_dev != now.old.device || info.st_ino != now.old.inode;
    }

private:
    const std::vector<JournalFolder>& folders_;
    std::vector<FolderHandle> open_;
};

// What the record `read` would undo; nothing when it would undo no file:
// every file was given up, or the run was killed after its record became
// the newest and before its first rename. Without `counted`, only whether
// it would undo one: it stops at the first file renamed, and the files and
// folders are not counted. Throws EInOutError when the journal cannot be
// read.
std::optional<UndoRecordInfo> InfoOf(const ReadRecord& read, bool counted = true) {
    const std::vector<JournalFolder>& folders = read.scan.head.folders;
    UndoRecordInfo info{0, read.scan.head.time, read.name, {}};
    std::vector<bool> used(folders.size());
    RenameCheck check(folders);
    bool renamed = false;
    JournalEntries entries = read.Entries();
    UndoEntry entry;
    while ((counted || !renamed) && entries.Next(entry)) {
        if (entry.abandoned)
            continue;
        ++info.files;
        if (entry.folder < used.size() && !used[entry.folder]) {
            used[entry.folder] = true;
            info.folders.push_back(folders[entry.folder].path);
        }
        renamed = renamed || check.Renamed(entry);
    }
    if (info.files == 0 || !renamed)
        return std::nullopt;
    return info;
}

// Restores the files of one record, in the run's order, each in its folder
// as the run found it: reached from the root without following a link and
// known by its identity, so that a folder swapped since is never written.
// The restored files are marked in the journal a few hundred at a time,
// once their renames are on the disk, and only then do their backups go:
// what it holds does not grow with the files of the record.
class Restorer {
public:
    Restorer(FolderHandle record, const std::vector<JournalFolder>& folders, UndoOutcome& outcome)
        : record_(std::move(record)), folders_(folders), open_(folders.size()), outcome_(outcome),
          journal_(::openat(record_->fd.get(), kJournalName,
                            O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)) {}
    Restorer(const Restorer&) = delete;
    Restorer& operator=(const Restorer&) = delete;

    void Undo(const UndoEntry& recorded) {
        UndoOne(recorded);
        if (done_.size() >= kFilesPerMark)
            Finish();
    }

    // Puts the renames on the disk, then the journal's word that they were
    // made, then removes the backups: a power cut at any moment leaves a
    // record that restores what is not restored on the disk, and a backup
    // that is still the old bytes' only place is never gone before.
    void Finish() {
        RenameStaged();
        std::vector<const OpenFolder*> renamedIn;
        for (const Finished& finished : done_)
            if (finished.mark)
                renamedIn.push_back(finished.folder.get());
        std::sort(renamedIn.begin(), renamedIn.end());
        renamedIn.erase(std::unique(renamedIn.begin(), renamedIn.end()), renamedIn.end());
        bool synced = true;
        for (const OpenFolder* folder : renamedIn)
            synced = ::fsync(folder->fd.get()) == 0 && synced;
        bool marked = synced;
        for (const Finished& finished : done_)
            if (marked && finished.mark)
                marked = WriteAll(journal_.get(), JournalRestored(finished.entry.index));
        if (marked && !renamedIn.empty() && ::fdatasync(journal_.get()) != 0)
            marked = false;
        for (const Finished& finished : done_) {
            ++outcome_.restored;
            // Where that could not be said, the backup and the record stay,
            // and the next undo finds the file restored.
            if (!marked && finished.mark) {
                outcome_.failed = true;
                continue;
            }
            if (IsOwnBackup(finished.backups, finished.entry))
                ::unlinkat(finished.backups->fd.get(), finished.entry.backup.c_str(), 0);
        }
        done_.clear();
    }

private:
    // Restored files staged at a time before one sync of their file systems
    // and their renames (see RunBatch).
    static constexpr std::size_t kFilesPerSync = 256;
    // Restored files marked in the journal at a time, with one sync of their
    // folders and one of the journal.
    static constexpr std::size_t kFilesPerMark = kFilesPerSync;

    void UndoOne(const UndoEntry& recorded) {
        FolderHandle folder;
        try {
            folder = Folder(recorded.folder);
        } catch (const Exception& error) {
            return Fail(recorded, error.what());
        }
        UndoEntry entry = AsNow(recorded, folders_[recorded.folder].device, folder->device);
        // The folder of its backup: the file's, or a backup folder of its
        // own, reached as the file's is; where it cannot be, the backup is
        // neither read nor removed.
        FolderHandle backups = folder;
        if (entry.backupFolder) {
            try {
                backups = Folder(*entry.backupFolder);
                if (recorded.backupStatus.device == folders_[*entry.backupFolder].device)
                    entry.backupStatus.device = backups->device;
            } catch (const Exception&) {
                backups = nullptr;
            }
        }
        if (entry.restored)
            return Done(folder, backups, entry, false);
        const FileAt file(folder, entry.name, entry.path);
        struct stat now {};
        if (::fstatat(folder->fd.get(), entry.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return LeaveAlone(entry, kRemoved);
            return Fail(entry, "開けません" + ReasonSuffix(errno));
        }
        if (!S_ISREG(now.st_mode))
            return LeaveAlone(entry, kReplaced);
        // The rename never happened: a killed run, or a commit that failed.
        // A backup it made goes; the file holds the old bytes.
        if (now.st_dev == entry.old.device && now.st_ino == entry.old.inode) {
            if (IsOwnBackup(backups, entry))
                ::unlinkat(backups->fd.get(), entry.backup.c_str(), 0);
            return;
        }
        if (now.st_size != entry.written.size && now.st_size != entry.old.size)
            return LeaveAlone(entry, kChanged);
        FileStatus status;
        FileDescriptor source;
        const std::string content = ReadWholeFile(file, &status, FollowLinks::No, {}, &source);
        const std::optional<std::string> old = OldBytes(record_, backups, entry);
        if (status.size == entry.written.size &&
            FingerprintOf(content).sha256 == entry.written.sha256) {
            if (!old)
                return Fail(entry, kOldBytesLost);
            const FileStatus keep = Restored(status, entry.old);
            ReplacementOptions options;
            options.modified = entry.old.modified;
            // As a run does: where one sync of the file system covers them,
            // the restored files are synced in groups, not one by one.
            options.syncLater = SyncsByFileSystem(folder->fd.get());
            PendingReplacement restored(file, *old, &keep, source.get(), options);
            restored.Stage();
            staged_.push_back({std::move(restored), folder, backups, entry, std::move(source),
                               options.syncLater});
            if (staged_.size() >= kFilesPerSync)
                RenameStaged();
        } else if (old && content == *old) {
            Done(folder, backups, entry, true); // restored by an undo killed before it said so
        } else {
            LeaveAlone(entry, kChanged);
        }
    }

    struct Staged {
        PendingReplacement replacement;
        FolderHandle folder;
        FolderHandle backups; // of the entry's backup (see IsOwnBackup)
        UndoEntry entry;
        FileDescriptor source; // the file as read, open until it is replaced
        bool syncLater;
    };

    // The staged files' bytes on the disk, then their renames. A file that
    // cannot be renamed, or whose file system cannot be synced, is not
    // restored: the record stays for the next undo.
    void RenameStaged() {
        std::vector<Staged> staged = std::exchange(staged_, {});
        std::vector<dev_t> synced;
        std::vector<std::pair<dev_t, std::string>> failed; // a file system, and why
        for (const Staged& item : staged) {
            if (!item.syncLater)
                continue;
            try {
                SyncFileSystemOnce(*item.folder, synced);
            } catch (const Exception& error) {
                // Tried once: the others of that file system fail with it.
                synced.push_back(item.folder->device);
                failed.emplace_back(item.folder->device, error.what());
            }
        }
        for (Staged& item : staged) {
            const auto unsynced = std::find_if(failed.begin(), failed.end(), [&](const auto& bad) {
                return item.syncLater && bad.first == item.folder->device;
            });
            if (unsynced != failed.end()) {
                Fail(item.entry, unsynced->second);
                continue;
            }
            try {
                item.replacement.Rename();
                Done(item.folder, item.backups, item.entry, true);
            } catch (const Exception& error) {
                Fail(item.entry, error.what());
            }
        }
    }

    // What the restored file gets: the owner and group it had before the
    // run, where this user may give them, and its old mode only while the
    // file is still its recorded owner's, so that no mode is ever put on a
    // file of someone else's.
    static FileStatus Restored(const FileStatus& now, const FileStatus& old) {
        FileStatus keep = now;
        keep.uid = old.uid;
        keep.gid = old.gid;
        keep.mode = now.uid == old.uid ? old.mode : now.mode & ~mode_t{S_ISUID | S_ISGID};
        return keep;
    }

    FolderHandle Folder(std::size_t index) {
        if (!open_[index]) {
            const JournalFolder& folder = folders_[index];
            open_[index] = ReopenAbsoluteFolder(
                folder.path, FolderIdentity{folder.device, folder.inode, folder.fileSystem});
        }
        return open_[index];
    }

    // Restored, to be said in the journal (`mark`) before the backup goes:
    // the backup may be where the old bytes are, by which a later undo
    // would know them.
    void Done(const FolderHandle& folder, const FolderHandle& backups, const UndoEntry& entry,
              bool mark) {
        done_.push_back({folder, backups, entry, mark});
    }
    // Left as it is, for a change someone made since the run.
    void LeaveAlone(const UndoEntry& entry, const std::string& reason) {
        outcome_.leftAlone.emplace_back(entry.path, reason);
    }
    // Not restored for a failure: the record stays for the next undo.
    void Fail(const UndoEntry& entry, const std::string& reason) {
        outcome_.leftAlone.emplace_back(entry.path, reason);
        outcome_.failed = true;
    }

    struct Finished {
        FolderHandle folder;
        FolderHandle backups;
        UndoEntry entry;
        bool mark;
    };

    FolderHandle record_;
    const std::vector<JournalFolder>& folders_;
    std::vector<FolderHandle> open_;
    UndoOutcome& outcome_;
    FileDescriptor journal_;
    std::vector<Finished> done_;
    std::vector<Staged> staged_;
};

} // namespace

// A journal that cannot be read to its end ends the chain, as one that
// cannot be read at all.
std::optional<UndoRecordInfo> FindUndoRecord(const std::string& undoFolder) {
    const std::optional<UndoFolder> undo = OpenUndo(undoFolder);
    if (!undo)
        return std::nullopt;
    try {
        for (std::optional<ReadRecord> read = ReadRecordNamed(*undo, {}); read;
             read = ReadBefore(*undo, *read))
            if (std::optional<UndoRecordInfo> info = InfoOf(*read))
                return info;
    } catch (const EInOutError&) {
    }
    return std::nullopt;
}

std::vector<UndoRecordInfo> UndoHistory(const std::string& undoFolder) {
    std::vector<UndoRecordInfo> history;
    const std::optional<UndoFolder> undo = OpenUndo(undoFolder);
    if (!undo)
        return history;
    try {
        for (std::optional<ReadRecord> read = ReadRecordNamed(*undo, {}); read;
             read = ReadBefore(*undo, *read))
            if (std::optional<UndoRecordInfo> info = InfoOf(*read))
                history.push_back(std::move(*info));
    } catch (const EInOutError&) {
    }
    return history;
}

namespace {

// Undoes the files of `read` into `outcome`, one entry at a time. A
// journal that cannot be read to its end throws EInOutError, once what was
// restored is marked.
void Restore(const ReadRecord& read, UndoOutcome& outcome) {
    Restorer restorer(read.folder, read.scan.head.folders, outcome);
    JournalEntries entries = read.Entries();
    UndoEntry entry;
    try {
        while (entries.Next(entry)) {
            if (entry.abandoned)
                continue;
            try {
                restorer.Undo(entry);
            } catch (const Exception& error) {
                outcome.leftAlone.emplace_back(entry.path, error.what());
                outcome.failed = true;
            }
        }
    } catch (const EInOutError&) {
        restorer.Finish();
        throw;
    }
    restorer.Finish();
}

} // namespace

UndoOutcome UndoLastRun(const std::string& undoFolder, const std::string& expectedRecord,
                        int undoFd) {
    const std::optional<UndoFolder> undo = OpenUndo(undoFolder, undoFd);
    if (!undo)
        throw ENothingToUndo();
    std::optional<ReadRecord> read = ReadRecordNamed(*undo, {});
    // A newest record that undoes no file (its one file was given up, or its
    // run was killed before its first rename) goes, with the backups that
    // run made, and the run before is the one to undo.
    while (read && !InfoOf(*read, false)) {
        UndoOutcome passed;
        Restore(*read, passed);
        RemoveUndoRecordAt(undo->fd.get(), read->name, read->scan.head.before);
        read = ReadBefore(*undo, *read);
    }
    if (!read)
        throw ENothingToUndo();
    if (!expectedRecord.empty() && read->name != expectedRecord)
        throw ERecordReplaced();
    UndoOutcome outcome;
    Restore(*read, outcome);
    if (!outcome.failed)
        RemoveUndoRecordAt(undo->fd.get(), read->name, read->scan.head.before);
    return outcome;
}

std::string UndoSummaryText(std::size_t count) {
    return std::to_string(count) + "個のファイルを元に戻しました";
}

std::string UndoFolderOf(const std::string& stateDirectory) {
    return stateDirectory + "undo/";
}

} // namespace quillswap
