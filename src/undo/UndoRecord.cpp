#include "undo/UndoRecord.h"

#include "platform/Errors.h"
#include "platform/Folders.h"
#include "platform/ShownPath.h"
#include "undo/RecordFolder.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <stdlib.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillswap {
namespace {

std::string CannotWrite(const std::string& path, int err) {
    return "元に戻す記録 " + ShownPath(path) + " を書けません" + ReasonSuffix(err);
}

} // namespace

KeptOldBytes& KeptOldBytes::operator=(KeptOldBytes&& other) noexcept {
    if (this != &other) {
        Remove();
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        other.Release();
    }
    return *this;
}

void KeptOldBytes::Remove() noexcept {
    if (!name_.empty() && folder_)
        ::unlinkat(folder_->fd.get(), name_.c_str(), 0);
    Release();
}

UndoRecorder::UndoRecorder(std::string undoFolder, std::uint64_t copyLimit, std::size_t depth,
                           bool sync, int undoFd)
    : undoFolder_(std::move(undoFolder)), copyLimit_(copyLimit), sync_(sync),
      depth_(std::max<std::size_t>(depth, 1)) {
    if (!undoFolder_.empty() && undoFd >= 0)
        undo_ = FileDescriptor(::fcntl(undoFd, F_DUPFD_CLOEXEC, 0));
}

UndoRecorder::~UndoRecorder() {
    StopLinkingAhead();
    if (cleaner_.joinable())
        cleaner_.join();
    journal_.reset();
    // What is left of the records pruned, once this run no longer checks
    // any file.
    for (const std::string& name : pruning_)
        RemoveRecordFolderAt(undo_.get(), name);
    // Begun, but no file was rewritten: the record before stays current.
    if (!recordName_.empty() && !current_)
        RemoveRecordFolderAt(undo_.get(), recordName_);
}

void UndoRecorder::Begin() noexcept {
    if (!active() || !recordName_.empty() || !Start())
        return;
    std::unique_lock lock(aheadLock_);
    aheadRecord_ = record_;
    aheadDevice_ = record_->device;
}

KeptOldBytes UndoRecorder::LinkAhead(const FileAt& file, int fd, FileStatus& status) {
    std::shared_lock lock(aheadLock_);
    // No link reaches another file system.
    if (!aheadRecord_ || status.device != aheadDevice_)
        return {};
    // Not when it changed since it was read: the commit sees that too.
    try {
        if (!SameFile(StatusOfDescriptor(fd, file.path), status))
            return {};
    } catch (const Exception&) {
        return {};
    }
    std::string name = std::to_string(aheadLinks_.fetch_add(1, std::memory_order_relaxed));
    const int record = aheadRecord_->fd.get();
    // Through the descriptor, so that the inode linked is the one read.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    bool byName = false;
    if (::linkat(AT_FDCWD, self.c_str(), record, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // Without /proc, by its name, as long as that still names the inode read.
        if (errno != ENOENT || ::linkat(file.at(), file.name.c_str(), record, name.c_str(), 0) != 0)
            return {};
        byName = true;
    }
    KeptOldBytes linked(aheadRecord_, name);
    if (byName) {
        const std::optional<FileStatus> link =
            StatusOf(FileAt(aheadRecord_, name, aheadRecord_->path + name));
        if (!link || link->device != status.device || link->inode != status.inode)
            return {};
    }
    // The link is this run's own change to the inode.
    if (!TakeOwnChange(fd, status))
        return {};
    return linked;
}

StagedCommit UndoRecorder::Stage(PendingWriteBack& pending, const Fingerprint& written,
                                 const FileStatus& status, KeptOldBytes& kept, int source) {
    StagedCommit staged;
    if (!active()) {
        pending.Stage();
        return staged;
    }
    staged.index = next_++;
    const FileAt& file = pending.replacement.file();
    std::optional<UndoEntry>& entered = staged.entered;
    auto entry = [&] {
        UndoEntry made;
        made.index = staged.index;
        made.name = file.name;
        made.path = file.path;
        made.written = written;
        made.old = status;
        if (!kept.empty()) {
            made.place = OldBytesPlace::Link;
            made.kept = kept.name();
        }
        return made;
    };
    CommitSteps steps;
    // The backup is announced before it takes its name: an undo removes it
    // whether or not the rename came after.
    steps.beforeBackup = [&](const FileStatus& backup) {
        if (!failure_.empty())
            return;
        UndoEntry announced = entry();
        if (kept.empty())
            announced.place = OldBytesPlace::Backup;
        const std::string& backupPath = pending.backup->path;
        announced.backup = backupPath.substr(backupPath.rfind('/') + 1);
        announced.backupStatus = backup;
        if (Write(announced, file, pending.backup->folder))
            entered = std::move(announced);
    };
    // Without a backup that holds them, the old bytes are copied from the
    // file as read, before the file's last check: bytes another program
    // adds meanwhile stop the commit rather than go missing from the record.
    steps.beforeCheck = [&](bool backupMade) {
        if (!failure_.empty() || (entered && backupMade))
            return;
        UndoEntry last = entry();
        if (kept.empty() && !CopyOldBytes(last, source))
            return;
        if (Write(last, file))
            entered = std::move(last);
    };
    try {
        pending.Stage(steps);
    } catch (...) {
        if (entered && failure_.empty())
            Abandon(*entered);
        throw;
    }
    if (entered)
        ++outstanding_;
    return staged;
}

void UndoRecorder::Sync(const std::vector<dev_t>& synced) noexcept {
    if (!active() || recordName_.empty() || !record_)
        return;
    if (sync_) {
        const bool covered =
            std::find(synced.begin(), synced.end(), record_->device) != synced.end();
        const std::string folder = undoFolder_ + recordName_;
        if (!covered && ::fdatasync(journal_.get()) != 0 && errno != EINVAL) {
            GiveUp(CannotWrite(folder + "/" + kJournalName, errno));
            return;
        }
        // The names of the old bytes linked or copied into the record.
        if (!covered && ::fsync(record_->fd.get()) != 0 && errno != EINVAL) {
            GiveUp(CannotWrite(folder, errno));
            return;
        }
        // The record's own name in the undo folder, before `current` names it.
        if (!covered && !current_ && outstanding_ > 0 && ::fsync(undo_.get()) != 0 &&
            errno != EINVAL) {
            GiveUp(CannotWrite(undoFolder_, errno));
            return;
        }
    }
    // Only now, with entries on the disk that undo the files about to be
    // renamed, does this run's record take the place of the one before.
    if (!current_ && outstanding_ > 0)
        MakeCurrent();
}

BackupOutcome UndoRecorder::Finish(PendingWriteBack& pending, StagedCommit& staged,
                                   KeptOldBytes& kept) {
    BackupOutcome outcome = BackupOutcome::NotAsked;
    try {
        outcome = pending.Rename();
    } catch (...) {
        Drop(staged);
        throw;
    }
    if (staged.entered)
        --outstanding_;
    if (!staged.entered || !failure_.empty())
        return outcome;
    if (staged.entered->place == OldBytesPlace::Link)
        kept.Release();
    if (rewritten_++ == 0 && !pruned_.empty()) {
        // The runs past the depth can no longer be undone: their old bytes
        // may go, beside the run rather than in its way, but for those still
        // named elsewhere (see RemoveUnsharedOldBytes), which go after it.
        pruning_ = pruned_;
        cleaner_ = std::thread([undo = undo_.get(), pruned = pruned_] {
            for (const std::string& name : pruned)
                RemoveUnsharedOldBytesAt(undo, name);
        });
    }
    return outcome;
}

void UndoRecorder::Drop(const StagedCommit& staged) noexcept {
    if (!staged.entered)
        return;
    --outstanding_;
    if (failure_.empty())
        Abandon(*staged.entered);
}

std::string UndoRecorder::Summary(std::string summary) const {
    if (!failure_.empty())
        summary += "（元に戻せません: " + failure_ + "）";
    else if (!undoFolder_.empty() && rewritten_ == 0 && HasNewest())
        summary += kRecordKeptText;
    return summary;
}

// Writes `entry` of `file` into the journal, with its folder when it is
// the first entry there. False when the record was given up.
bool UndoRecorder::Write(UndoEntry& entry, const FileAt& file,
                         const FolderHandle& backupFolder) noexcept {
    try {
        if (recordName_.empty() && !Start())
            return false;
        if (!file.folder) {
            GiveUp("元に戻す記録: " + ShownPath(file.path) + " のフォルダが分かりません");
            return false;
        }
        // The index of `folder` in the journal, its line written first.
        const auto index = [&](const OpenFolder& folder) -> std::optional<std::size_t> {
            auto [at, fresh] = folders_.try_emplace({folder.device, folder.inode}, folders_.size());
            if (fresh && !Append(JournalFolderLine(
                             at->second, JournalFolder{folder.path, folder.device, folder.inode,
                                                       FileSystemIdOf(folder.fd.get())})))
                return std::nullopt;
            return at->second;
        };
        const std::optional<std::size_t> folder = index(*file.folder);
        if (!folder)
            return false;
        entry.folder = *folder;
        entry.path = file.folder->path + entry.name;
        if (backupFolder) {
            entry.backupFolder = index(*backupFolder);
            if (!entry.backupFolder)
                return false;
        }
        if (!Append(JournalEntry(entry)))
            return false;
        return true;
    } catch (const std::exception& error) {
        GiveUp(error.what());
        return false;
    }
}

bool UndoRecorder::Start() noexcept {
    // Made 0700 when missing; one that someone else could have planted or
    // changed is refused, and nothing in it is touched. From here on the
    // record goes by these descriptors, never by its path, so that a state
    // folder swapped for a link meanwhile never sends it elsewhere; a record
    // made again, after the first was given back, goes into the same one.
    FileDescriptor folder;
    try {
        if (undo_.get() < 0)
            undo_ = std::move(*OpenUndoFolder(undoFolder_, true));
        recordName_ = MakeRecordFolder(undo_.get(), undoFolder_, folder);
    } catch (const std::exception& error) {
        GiveUp(error.what());
        return false;
    }
    struct stat info {};
    const std::string path = undoFolder_ + recordName_ + "/";
    if (::fstat(folder.get(), &info) != 0) {
        const int err = errno;
        ::unlinkat(undo_.get(), recordName_.c_str(), AT_REMOVEDIR);
        recordName_.clear();
        GiveUp(CannotWrite(path, err));
        return false;
    }
    auto opened = std::make_shared<OpenFolder>();
    opened->fd = std::move(folder);
    opened->path = path;
    opened->device = info.st_dev;
    opened->inode = info.st_ino;
    record_ = std::move(opened);
    journal_ = FileDescriptor(
        ::openat(record_->fd.get(), kJournalName,
                 O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (journal_.get() < 0) {
        GiveUp(CannotWrite(path + kJournalName, errno));
        return false;
    }
    // The runs before, newest first: this run's record names the newest as
    // the one before it.
    const std::vector<ChainedRecord> chain = RecordChain(undo_.get());
    const std::uint64_t sequence = chain.empty() ? 1 : chain.front().sequence + 1;
    if (!Append(JournalHeader(std::time(nullptr), sequence,
                              chain.empty() ? std::string() : chain.front().name)))
        return false;
    // Records that a killed run or undo left behind, and none other.
    std::vector<std::string> kept{recordName_};
    for (const ChainedRecord& record : chain)
        kept.push_back(record.name);
    RemoveRecordFoldersBut(undo_.get(), kept);
    // Once this record is the newest, the records past the depth go.
    pruned_.clear();
    for (std::size_t i = depth_ - 1; i < chain.size(); ++i)
        pruned_.push_back(chain[i].name);
    return true;
}

bool UndoRecorder::CopyOldBytes(UndoEntry& entry, int source) {
    const auto size = static_cast<std::uint64_t>(entry.old.size);
    if (size > copyLimit_ || copied_ > copyLimit_ - size) {
        GiveUp("古い内容の複製が上限の " + std::to_string(copyLimit_) + " バイトを超えます");
        return false;
    }
    entry.place = OldBytesPlace::Copy;
    entry.kept = "copy-" + std::to_string(entry.index);
    const std::string kept = record_->path + entry.kept;
    FileDescriptor to(::openat(record_->fd.get(), entry.kept.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (to.get() < 0) {
        GiveUp(CannotWrite(kept, errno));
        return false;
    }
    // The copy carries the old modification time, by which an undo knows
    // it for the bytes it was.
    const timespec times[2] = {{0, UTIME_OMIT}, entry.old.modified};
    struct stat copied {};
    if (!CopyContent(source, to.get()) || ::futimens(to.get(), times) != 0 ||
        (sync_ && ::fdatasync(to.get()) != 0 && errno != EINVAL) ||
        ::fstat(to.get(), &copied) != 0 || !to.close()) {
        const int err = errno;
        ::unlinkat(record_->fd.get(), entry.kept.c_str(), 0);
        GiveUp(CannotWrite(kept, err));
        return false;
    }
    if (copied.st_size != entry.old.size) {
        // Another program changed it while it was copied: the file is left
        // as that program made it.
        ::unlinkat(record_->fd.get(), entry.kept.c_str(), 0);
        throw EFileChangedError(entry.path.empty() ? entry.name : entry.path);
    }
    copied_ += size;
    return true;
}

bool UndoRecorder::Append(const std::string& line) noexcept {
    if (WriteAll(journal_.get(), line))
        return true;
    GiveUp(CannotWrite(undoFolder_ + recordName_ + "/" + kJournalName, errno));
    return false;
}

// Sync has put the record's journal, its folder and its name on the disk;
// `current` naming it is put there too before the run's first rename: after
// a power cut the newest record is whole and undoes that file.
bool UndoRecorder::MakeCurrent() noexcept {
    previous_ = CurrentName(undo_.get());
    if (!PointCurrentAt(undo_.get(), recordName_)) {
        GiveUp(CannotWrite(undoFolder_ + kCurrentRecord, errno));
        return false;
    }
    current_ = true;
    return true;
}

// Whether the undo folder has a newest record.
bool UndoRecorder::HasNewest() const noexcept {
    if (undo_.get() >= 0)
        return !CurrentName(undo_.get()).empty();
    try {
        const std::optional<FileDescriptor> undo = OpenUndoFolder(undoFolder_, false);
        return undo && !CurrentName(undo->get()).empty();
    } catch (...) {
        return false;
    }
}

// The file was not rewritten after all. When no other file of the record
// was or is about to be, the record of the run before is still whole and
// comes back. A link kept ahead goes with its KeptOldBytes.
void UndoRecorder::Abandon(const UndoEntry& entry) noexcept {
    if (recordName_.empty())
        return;
    if (rewritten_ > 0 || outstanding_ > 0) {
        if (Append(JournalAbandoned(entry.index)) && entry.place == OldBytesPlace::Copy)
            ::unlinkat(record_->fd.get(), entry.kept.c_str(), 0);
        return;
    }
    if (current_ && !PointCurrentAt(undo_.get(), previous_)) {
        Append(JournalAbandoned(entry.index)); // this record stays current
        return;
    }
    StopLinkingAhead();
    journal_.reset();
    RemoveRecordFolderAt(undo_.get(), recordName_);
    recordName_.clear();
    record_.reset();
    current_ = false;
    previous_.clear();
}

// No more links into the record folder, which is about to go.
void UndoRecorder::StopLinkingAhead() noexcept {
    std::unique_lock lock(aheadLock_);
    aheadRecord_.reset();
}

void UndoRecorder::GiveUp(std::string reason) noexcept {
    failure_ = std::move(reason);
    RemoveRecord();
}

// No record at all, of this run or of those before: an undo would undo
// another run than the last.
void UndoRecorder::RemoveRecord() noexcept {
    StopLinkingAhead();
    journal_.reset();
    const std::string ownRecord = std::move(recordName_);
    recordName_.clear();
    record_.reset();
    previous_.clear();
    pruned_.clear();
    current_ = false;
    // An undo folder that is not ours alone was never written: nothing in
    // it is this run's to remove.
    std::optional<FileDescriptor> opened;
    if (undo_.get() < 0) {
        try {
            opened = OpenUndoFolder(undoFolder_, false);
        } catch (...) {
        }
        if (!opened)
            return;
    }
    const int undo = opened ? opened->get() : undo_.get();
    std::vector<std::string> records{CurrentName(undo), ownRecord};
    for (const ChainedRecord& record : RecordChain(undo))
        records.push_back(record.name);
    PointCurrentAt(undo, {});
    for (const std::string& name : records)
        if (!name.empty())
            RemoveRecordFolderAt(undo, name);
}

} // namespace quillswap
