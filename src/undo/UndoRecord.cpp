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

// The name of the record folder that `current` names, or empty.
std::string CurrentName(const std::string& undoFolder) {
    std::string folder = CurrentRecordFolder(undoFolder);
    if (folder.empty())
        return {};
    folder.pop_back();
    return folder.substr(undoFolder.size());
}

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
    if (!name_.empty())
        ::unlink((folder_ + name_).c_str());
    Release();
}

UndoRecorder::UndoRecorder(std::string undoFolder, std::uint64_t copyLimit, std::size_t depth,
                           bool sync)
    : undoFolder_(std::move(undoFolder)), copyLimit_(copyLimit), sync_(sync),
      depth_(std::max<std::size_t>(depth, 1)) {}

UndoRecorder::~UndoRecorder() {
    StopLinkingAhead();
    if (cleaner_.joinable())
        cleaner_.join();
    journal_.reset();
    // What is left of the records pruned, once this run no longer checks
    // any file.
    for (const std::string& name : pruning_)
        RemoveRecordFolder(undoFolder_ + name);
    // Begun, but no file was rewritten: the record before stays current.
    if (!recordName_.empty() && !current_)
        RemoveRecordFolder(undoFolder_ + recordName_);
}

void UndoRecorder::Begin() noexcept {
    if (!active() || !recordName_.empty() || !Start())
        return;
    const std::string folder = undoFolder_ + recordName_ + "/";
    const std::optional<FileStatus> status = StatusOf(folder);
    if (!status)
        return; // the commits find the old bytes elsewhere
    std::unique_lock lock(aheadLock_);
    aheadFolder_ = folder;
    aheadDevice_ = status->device;
}

KeptOldBytes UndoRecorder::LinkAhead(const FileAt& file, int fd, FileStatus& status) {
    std::shared_lock lock(aheadLock_);
    // No link reaches another file system.
    if (aheadFolder_.empty() || status.device != aheadDevice_)
        return {};
    // Not when it changed since it was read: the commit sees that too.
    try {
        if (!SameFile(StatusOfDescriptor(fd, file.path), status))
            return {};
    } catch (const Exception&) {
        return {};
    }
    std::string name = std::to_string(aheadLinks_.fetch_add(1, std::memory_order_relaxed));
    const std::string kept = aheadFolder_ + name;
    // Through the descriptor, so that the inode linked is the one read.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    bool byName = false;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, kept.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // Without /proc, by its name, as long as that still names the inode read.
        if (errno != ENOENT ||
            ::linkat(file.at(), file.name.c_str(), AT_FDCWD, kept.c_str(), 0) != 0)
            return {};
        byName = true;
    }
    KeptOldBytes linked(aheadFolder_, std::move(name));
    if (byName) {
        const std::optional<FileStatus> link = StatusOf(kept);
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
        if (Write(announced, file))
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
    if (!sync_ || !active() || recordName_.empty())
        return;
    {
        std::shared_lock lock(aheadLock_);
        if (!aheadFolder_.empty() &&
            std::find(synced.begin(), synced.end(), aheadDevice_) != synced.end()) {
            folderSynced_ = folderSynced_ || current_;
            return;
        }
    }
    const std::string folder = undoFolder_ + recordName_;
    auto syncFolder = [&](const std::string& path) {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return fd.get() >= 0 && (::fsync(fd.get()) == 0 || errno == EINVAL);
    };
    if (::fdatasync(journal_.get()) != 0 && errno != EINVAL) {
        GiveUp(CannotWrite(folder + "/" + kJournalName, errno));
        return;
    }
    // The names of the old bytes linked or copied into the record.
    if (!syncFolder(folder)) {
        GiveUp(CannotWrite(folder, errno));
        return;
    }
    // The record's own name, and `current` naming it.
    if (current_ && !folderSynced_) {
        if (!syncFolder(undoFolder_)) {
            GiveUp(CannotWrite(undoFolder_, errno));
            return;
        }
        folderSynced_ = true;
    }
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
        cleaner_ = std::thread([folder = undoFolder_, pruned = pruned_] {
            for (const std::string& name : pruned)
                RemoveUnsharedOldBytes(folder + name);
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
    else if (!undoFolder_.empty() && rewritten_ == 0 && !CurrentRecordFolder(undoFolder_).empty())
        summary += kRecordKeptText;
    return summary;
}

// Writes `entry` of `file` into the journal, with its folder when it is
// the first entry there, and makes this run's record the current one at
// its first entry. False when the record was given up.
bool UndoRecorder::Write(UndoEntry& entry, const FileAt& file) noexcept {
    try {
        if (recordName_.empty() && !Start())
            return false;
        if (!file.folder) {
            GiveUp("元に戻す記録: " + ShownPath(file.path) + " のフォルダが分かりません");
            return false;
        }
        const OpenFolder& folder = *file.folder;
        auto [at, fresh] = folders_.try_emplace({folder.device, folder.inode}, folders_.size());
        if (fresh && !Append(JournalFolderLine(
                         at->second, JournalFolder{folder.path, folder.device, folder.inode,
                                                   FileSystemIdOf(folder.fd.get())})))
            return false;
        entry.folder = at->second;
        entry.path = folder.path + entry.name;
        if (!Append(JournalEntry(entry)))
            return false;
        // Only now, with an entry that undoes it, does this run's record
        // take the place of the one before.
        return current_ || MakeCurrent();
    } catch (const std::exception& error) {
        GiveUp(error.what());
        return false;
    }
}

bool UndoRecorder::Start() noexcept {
    // Made 0700 when missing; one that someone else could have planted or
    // changed is refused, and nothing in it is touched.
    std::optional<FileDescriptor> undo;
    try {
        undo = OpenUndoFolder(undoFolder_, true);
    } catch (const std::exception& error) {
        GiveUp(error.what());
        return false;
    }
    std::string folder = undoFolder_ + kRecordPrefix + "XXXXXX";
    if (!::mkdtemp(folder.data())) {
        GiveUp(CannotWrite(undoFolder_, errno));
        return false;
    }
    recordName_ = folder.substr(undoFolder_.size());
    const std::string journal = folder + "/" + kJournalName;
    journal_ = FileDescriptor(
        ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
    if (journal_.get() < 0) {
        GiveUp(CannotWrite(journal, errno));
        return false;
    }
    // The runs before, newest first: this run's record names the newest as
    // the one before it.
    const std::vector<ChainedRecord> chain = RecordChain(undo->get());
    const std::uint64_t sequence = chain.empty() ? 1 : chain.front().sequence + 1;
    if (!Append(JournalHeader(std::time(nullptr), sequence,
                              chain.empty() ? std::string() : chain.front().name)))
        return false;
    // Records that a killed run or undo left behind, and none other.
    std::vector<std::string> kept{recordName_};
    for (const ChainedRecord& record : chain)
        kept.push_back(record.name);
    RemoveRecordFoldersBut(undo->get(), kept);
    // Once this record is the newest, the records past the depth go.
    pruned_.clear();
    for (std::size_t i = depth_ - 1; i < chain.size(); ++i)
        pruned_.push_back(chain[i].name);
    undo_ = std::move(*undo);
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
    const std::string kept = undoFolder_ + recordName_ + "/" + entry.kept;
    FileDescriptor to(
        ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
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
        ::unlink(kept.c_str());
        GiveUp(CannotWrite(kept, err));
        return false;
    }
    if (copied.st_size != entry.old.size) {
        // Another program changed it while it was copied: the file is left
        // as that program made it.
        ::unlink(kept.c_str());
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

// The record's journal and its name, and its folder's name, are on the
// disk before `current` names it, and `current` before the run's first
// rename: after a power cut the newest record is whole and undoes that file.
bool UndoRecorder::MakeCurrent() noexcept {
    previous_ = CurrentName(undoFolder_);
    const std::string folder = undoFolder_ + recordName_;
    FileDescriptor record(::openat(undo_.get(), recordName_.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (record.get() < 0 || ::fdatasync(journal_.get()) != 0 || ::fsync(record.get()) != 0) {
        GiveUp(CannotWrite(folder, errno));
        return false;
    }
    if (!PointCurrentAt(undo_.get(), recordName_)) {
        GiveUp(CannotWrite(undoFolder_ + kCurrentRecord, errno));
        return false;
    }
    current_ = true;
    return true;
}

// The file was not rewritten after all. When no other file of the record
// was or is about to be, the record of the run before is still whole and
// comes back. A link kept ahead goes with its KeptOldBytes.
void UndoRecorder::Abandon(const UndoEntry& entry) noexcept {
    if (recordName_.empty())
        return;
    if (rewritten_ > 0 || outstanding_ > 0) {
        if (Append(JournalAbandoned(entry.index)) && entry.place == OldBytesPlace::Copy)
            ::unlink((undoFolder_ + recordName_ + "/" + entry.kept).c_str());
        return;
    }
    if (current_ && !PointCurrentAt(undo_.get(), previous_)) {
        Append(JournalAbandoned(entry.index)); // this record stays current
        return;
    }
    StopLinkingAhead();
    journal_.reset();
    RemoveRecordFolder(undoFolder_ + recordName_);
    recordName_.clear();
    current_ = false;
    previous_.clear();
}

// No more links into the record folder, which is about to go.
void UndoRecorder::StopLinkingAhead() noexcept {
    std::unique_lock lock(aheadLock_);
    aheadFolder_.clear();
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
    previous_.clear();
    pruned_.clear();
    current_ = false;
    // An undo folder that is not ours alone was never written: nothing in
    // it is this run's to remove.
    std::optional<FileDescriptor> undo;
    try {
        undo = OpenUndoFolder(undoFolder_, false);
    } catch (...) {
    }
    if (!undo)
        return;
    std::vector<std::string> records{CurrentName(undoFolder_), ownRecord};
    for (const ChainedRecord& record : RecordChain(undo->get()))
        records.push_back(record.name);
    PointCurrentAt(undo->get(), {});
    for (const std::string& name : records)
        if (!name.empty())
            RemoveRecordFolderAt(undo->get(), name);
}

} // namespace quillswap
