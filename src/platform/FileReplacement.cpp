// Replacing a file's content: a temporary file beside it, renamed over it,
// with its attributes and, on request, a backup of its old content. Every
// step goes relative to the file's folder as it was opened.
#include "platform/FileReplacement.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace quillswap {
namespace {

std::string RandomSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string suffix(8, ' ');
    for (auto& c : suffix)
        c = kChars[pick(generator)];
    return suffix;
}

// The name of `path` within its folder.
std::string NameIn(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of `file`'s name, ending in '/', or empty.
std::string FolderPart(const FileAt& file) {
    const auto slash = file.name.rfind('/');
    return slash == std::string::npos ? std::string() : file.name.substr(0, slash + 1);
}

// The entry `name` beside `file`, in the same folder.
FileAt Beside(const FileAt& file, const std::string& name) {
    return FileAt(file.folder, FolderPart(file) + name, name);
}

// Creates a new hidden file beside `file`; returns its descriptor and its name.
FileDescriptor CreateTemporary(const FileAt& file, mode_t mode, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = FolderPart(file) + std::string(kTemporaryPrefix) + RandomSuffix();
        int fd = ::openat(file.at(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return FileDescriptor(fd);
    }
    errno = EEXIST;
    return FileDescriptor(-1);
}

// The file `file` opened for reading its attributes and bytes, when the
// caller holds no descriptor of it: never a link, FIFO or device.
FileDescriptor OpenSource(const FileAt& file) {
    FileDescriptor fd(
        ::openat(file.at(), file.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (fd.get() >= 0 && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) {
        errno = EINVAL;
        return FileDescriptor(-1);
    }
    return fd;
}

// Links the inode open as `source` (the file read) under `to` beside it;
// `file` and `to` are its paths for the tests' stand-in.
int LinkInode(const FileAt& file, int source, const FileAt& to) {
    if (auto& hook = TestHooks().link)
        return hook(file.path.c_str(), to.path.c_str());
    const std::string self = "/proc/self/fd/" + std::to_string(source);
    if (::linkat(AT_FDCWD, self.c_str(), to.at(), to.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return -1;
    // Without /proc: by name, kept only while it names the inode read.
    if (::linkat(file.at(), file.name.c_str(), to.at(), to.name.c_str(), 0) != 0)
        return -1;
    const std::optional<FileStatus> linked = StatusOf(to);
    struct stat read {};
    if (!linked || ::fstat(source, &read) != 0 || linked->inode != read.st_ino ||
        linked->device != read.st_dev) {
        ::unlinkat(to.at(), to.name.c_str(), 0);
        errno = EEXIST; // someone else's file now has that name
        return -1;
    }
    return 0;
}

// Whether the previous content was kept under the backup name by this call
// (and is to be removed should the replacement fail), and when not, why.
struct Backup {
    bool made = false;
    int err = 0;
};

// Keeps a copy of the bytes of `source` under `backup`. The copy is
// completed under a hidden name beside the backup first (in its folder,
// which may be on another file system than the file) and only then given
// the backup name, so that the backup name never holds part of the content
// and the file itself is never moved.
Backup CopyToBackup(const FileAt& file, int source, const FileAt& backup, const CommitSteps& steps,
                    bool sync) {
    struct stat info {};
    if (::fstat(source, &info) != 0)
        return Backup{false, errno};
    std::string copyName;
    FileDescriptor copy = CreateTemporary(backup, info.st_mode & 0777, copyName);
    if (copy.get() < 0)
        return Backup{false, errno};
    auto drop = [&](int err) {
        ::unlinkat(backup.at(), copyName.c_str(), 0);
        return Backup{false, err};
    };
    if (!CopyContent(source, copy.get()) || (sync && ::fdatasync(copy.get()) != 0))
        return drop(errno);
    (void)!::fchmod(copy.get(), info.st_mode & 0777); // the umask may have narrowed it
    FileStatus identity;
    try {
        identity = StatusOfDescriptor(copy.get(), file.path);
        identity.changed = {};
        if (steps.beforeBackup)
            steps.beforeBackup(identity);
    } catch (...) {
        drop(0);
        throw;
    }
    if (!copy.close())
        return drop(errno);
    if (::linkat(backup.at(), copyName.c_str(), backup.at(), backup.name.c_str(), 0) == 0) {
        ::unlinkat(backup.at(), copyName.c_str(), 0);
        return Backup{true, 0};
    }
    if (errno == EEXIST)
        return drop(EEXIST);
    // A file system without hard links: the completed copy takes the name,
    // unless something else has taken it meanwhile.
    if (::renameat2(backup.at(), copyName.c_str(), backup.at(), backup.name.c_str(),
                    RENAME_NOREPLACE) == 0)
        return Backup{true, 0};
    return drop(errno);
}

// Keeps the content of `source`, the file read, also under `backup`, unless
// that name is taken.
Backup MakeBackup(const FileAt& file, int source, const FileAt& backup, const CommitSteps& steps,
                  bool sync) {
    if (steps.beforeBackup) {
        FileStatus identity = StatusOfDescriptor(source, file.path);
        identity.changed = {}; // the link itself changes it
        steps.beforeBackup(identity);
    }
    if (LinkInode(file, source, backup) == 0)
        return Backup{true, 0};
    const int err = errno;
    if (err == EEXIST || err == ENAMETOOLONG)
        return Backup{false, err};
    // Hard links refused: a file of another owner under protected_hardlinks,
    // a file system without them, or a backup folder on another one.
    return CopyToBackup(file, source, backup, steps, sync);
}

// The names of the extended attributes of the open file `fd`.
std::vector<std::string> AttributeNames(int fd) {
    std::string list;
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        list.resize(static_cast<std::size_t>(size));
        size = ::flistxattr(fd, list.data(), list.size());
        if (size >= 0) {
            list.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno != ERANGE) // else it grew meanwhile: ask again
            return {};
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find('\0', at);
        if (end == std::string::npos)
            end = list.size();
        if (end > at)
            names.emplace_back(list, at, end - at);
        at = end + 1;
    }
    return names;
}

// Gives the new file at `fd` the extended attributes of the file open as
// `source`, POSIX ACLs among them, and none that it lacks (such as a
// default ACL of the folder). Whatever the file system or the user's
// rights refuse is left out: the content matters, these are kept where
// possible.
void CopyAttributes(int source, int fd) {
    const std::vector<std::string> names =
        source >= 0 ? AttributeNames(source) : std::vector<std::string>{};
    const std::set<std::string> wanted(names.begin(), names.end());
    for (const std::string& name : AttributeNames(fd))
        if (!wanted.count(name))
            (void)::fremovexattr(fd, name.c_str());
    std::string value;
    for (const std::string& name : names) {
        ssize_t size = ::fgetxattr(source, name.c_str(), nullptr, 0);
        if (size < 0)
            continue;
        value.resize(static_cast<std::size_t>(size));
        size = ::fgetxattr(source, name.c_str(), value.data(), value.size());
        if (size < 0)
            continue;
        (void)::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0);
    }
}

// Gives the new file at `fd` what it keeps of the file open as `source`;
// 0, or the errno of the step that failed.
int KeepAttributes(int fd, int source, const FileStatus& keep) {
    // Asked once: the program never changes who it runs as.
    static const uid_t user = ::geteuid();
    static const gid_t group = ::getegid();
    bool ownerKept = keep.uid == user;
    bool groupKept = keep.gid == group;
    if (!ownerKept || !groupKept) {
        if (::fchown(fd, keep.uid, keep.gid) == 0) {
            ownerKept = groupKept = true;
        } else {
            // Only root gives a file away, but an owner may pick any of
            // their groups: keep the group on its own.
            groupKept = groupKept || ::fchown(fd, static_cast<uid_t>(-1), keep.gid) == 0;
        }
    }
    mode_t mode = keep.mode;
    // The new file belongs to whoever runs this: the set-ID bits would hand
    // them the rights of the old owner or group.
    if (!ownerKept)
        mode &= ~mode_t{S_ISUID | S_ISGID};
    if (!groupKept)
        mode &= ~mode_t{S_ISGID};
    // Before the mode: an ACL written afterwards would set the group bits.
    CopyAttributes(source, fd);
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

} // namespace

PendingReplacement::PendingReplacement(const FileAt& file, std::string_view content,
                                       const FileStatus* keep, int source,
                                       const ReplacementOptions& options)
    : PendingReplacement(
          file,
          [&](int fd) {
              if (!WriteAll(fd, content))
                  throw EWriteError(file.path, errno);
          },
          keep, source, options) {}

PendingReplacement::PendingReplacement(const FileAt& file, const std::function<void(int fd)>& write,
                                       const FileStatus* keep, int source,
                                       const ReplacementOptions& options)
    : file_(file), keep_(keep ? std::optional<FileStatus>(*keep) : std::nullopt), source_(source),
      options_(options) {
    FileDescriptor temp = CreateTemporary(file_, keep ? 0600 : 0666, temporary_);
    if (temp.get() < 0)
        throw EFCreateError(file_.path, errno);
    auto fail = [&](auto error) {
        Discard();
        throw error;
    };
    try {
        write(temp.get());
    } catch (...) {
        Discard();
        throw;
    }
    if (keep) {
        FileDescriptor opened;
        if (source_ < 0)
            opened = OpenSource(file_);
        if (int err = KeepAttributes(temp.get(), source_ >= 0 ? source_ : opened.get(), *keep))
            fail(EFCreateError(file_.path, err));
        const timespec times[2] = {{0, UTIME_OMIT}, keep->modified};
        if (options_.keepModified && ::futimens(temp.get(), times) != 0)
            fail(EFCreateError(file_.path, errno));
    }
    if (options_.modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, *options_.modified};
        if (::futimens(temp.get(), times) != 0)
            fail(EFCreateError(file_.path, errno));
    }
    // Before the rename can reach the disk, the bytes it puts in place must:
    // now (with a time given, which fdatasync may leave behind), or by the
    // caller's sync of the file system, for which they are already under way.
    if (options_.sync && options_.syncLater)
        (void)::sync_file_range(temp.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    else if (options_.sync &&
             (options_.modified ? ::fsync(temp.get()) : ::fdatasync(temp.get())) != 0 &&
             errno != EINVAL)
        fail(EWriteError(file_.path, errno));
    if (!temp.close())
        fail(EWriteError(file_.path, errno));
    if (auto& hook = TestHooks().afterTemporary) {
        try {
            hook(file_.path);
        } catch (...) {
            Discard();
            throw;
        }
    }
}

PendingReplacement::PendingReplacement(PendingReplacement&& other) noexcept
    : file_(std::move(other.file_)), keep_(std::move(other.keep_)), source_(other.source_),
      options_(other.options_), temporary_(std::exchange(other.temporary_, {})),
      staged_(std::exchange(other.staged_, false)), backupAsked_(other.backupAsked_),
      backup_(std::exchange(other.backup_, std::nullopt)), backupErr_(other.backupErr_) {}

PendingReplacement& PendingReplacement::operator=(PendingReplacement&& other) noexcept {
    if (this != &other) {
        Discard();
        file_ = std::move(other.file_);
        keep_ = std::move(other.keep_);
        source_ = other.source_;
        options_ = other.options_;
        temporary_ = std::exchange(other.temporary_, {});
        staged_ = std::exchange(other.staged_, false);
        backupAsked_ = other.backupAsked_;
        backup_ = std::exchange(other.backup_, std::nullopt);
        backupErr_ = other.backupErr_;
    }
    return *this;
}

PendingReplacement::~PendingReplacement() {
    Discard();
}

// The file was not replaced: neither its temporary nor the backup made for
// it stays.
void PendingReplacement::Discard() noexcept {
    if (backup_)
        ::unlinkat(backup_->at(), backup_->name.c_str(), 0);
    backup_.reset();
    if (!temporary_.empty())
        ::unlinkat(file_.at(), temporary_.c_str(), 0);
    temporary_.clear();
}

void PendingReplacement::Stage(const BackupRequest* backup, const CommitSteps& steps) {
    if (temporary_.empty() || staged_)
        throw EFCreateError(file_.path, EINVAL);
    const bool checked = keep_ && keep_->inode != 0;
    backupAsked_ = backup != nullptr;
    try {
        if (backup) {
            FileAt backupAt = backup->folder
                                  ? FileAt(backup->folder, NameIn(backup->path), backup->path)
                                  : Beside(file_, NameIn(backup->path));
            backupAt.path = backup->path;
            // The backup is of the bytes read, or of none.
            if (checked && ChangedSince(file_, *keep_))
                throw EFileChangedError(file_.path);
            FileDescriptor opened;
            int source = source_;
            if (source < 0) {
                opened = OpenSource(file_);
                source = opened.get();
            }
            const Backup made = source >= 0
                                    ? MakeBackup(file_, source, backupAt, steps, options_.sync)
                                    : Backup{false, errno};
            if (made.made)
                backup_ = std::move(backupAt);
            backupErr_ = made.err;
            // The link moved the file's change time; nothing else may have.
            if (made.made && checked)
                TakeOwnChange(source, *keep_);
            if (!made.made && backup->required)
                throw EProtectedFileError(file_.path, &backup->path, made.err);
        }
        if (steps.beforeCheck)
            steps.beforeCheck(backup_.has_value());
        if (auto& hook = TestHooks().beforeRename)
            hook(file_.path);
        // Checked after the backup and whatever the caller did before it,
        // so that neither is ever of bytes other than those read.
        if (checked && ChangedSince(file_, *keep_))
            throw EFileChangedError(file_.path);
    } catch (...) {
        Discard();
        throw;
    }
    staged_ = true;
}

BackupOutcome PendingReplacement::Rename(const CommitSteps& steps) {
    return RenameStaged(steps, true);
}

BackupOutcome PendingReplacement::RenameStaged(const CommitSteps& steps, bool checkAgain) {
    if (temporary_.empty() || !staged_)
        throw EFCreateError(file_.path, EINVAL);
    // Again, as the caller may have waited for the disk since the check.
    if (checkAgain && keep_ && keep_->inode != 0 && ChangedSince(file_, *keep_)) {
        Discard();
        throw EFileChangedError(file_.path);
    }
    const bool backupMade = backup_.has_value();
    if (steps.beforeRename)
        steps.beforeRename(backupMade);
    if (auto& hook = TestHooks().atRename)
        hook(file_.path);
    if (::renameat(file_.at(), temporary_.c_str(), file_.at(), file_.name.c_str()) != 0) {
        const int err = errno;
        Discard();
        throw EFCreateError(file_.path, err);
    }
    temporary_.clear();
    backup_.reset(); // it is the file's backup now
    if (!backupAsked_)
        return BackupOutcome::NotAsked;
    if (backupMade)
        return BackupOutcome::Made;
    return backupErr_ == EEXIST ? BackupOutcome::NameTaken : BackupOutcome::NotMade;
}

BackupOutcome PendingReplacement::Commit(const BackupRequest* backup, const CommitSteps& steps) {
    // Nothing comes between the two steps: Stage's check is the last.
    Stage(backup, steps);
    return RenameStaged(steps, false);
}

void ReplaceFile(const FileAt& file, std::string_view content, const FileStatus* keep,
                 const BackupRequest* backup, const ReplacementOptions& options) {
    PendingReplacement(file, content, keep, -1, options).Commit(backup);
    if (options.sync)
        SyncFolderOf(file);
}

void SyncFolderOf(const FileAt& file) {
    const std::string folder = FolderPart(file);
    FileDescriptor opened;
    int fd = file.at();
    if (!folder.empty() || !file.folder) {
        // A folder named by a path: opened as a folder, never through a link.
        const std::string name = folder.empty() ? std::string(".") : folder;
        opened = FileDescriptor(
            ::openat(file.at(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (opened.get() < 0)
            throw EWriteError(name, errno);
        fd = opened.get();
    }
    // A folder whose file system cannot sync it (EINVAL) has nothing to sync.
    if (::fsync(fd) != 0 && errno != EINVAL)
        throw EWriteError(file.folder && folder.empty() ? file.folder->path : folder, errno);
}

bool SyncsByFileSystem(int fd) noexcept {
    // The magic numbers of linux/magic.h.
    constexpr long kKnown[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // xfs
        0x9123683E, // btrfs
        0xF2F52010, // f2fs
        0x01021994, // tmpfs: nothing to put on a disk
    };
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    return std::find(std::begin(kKnown), std::end(kKnown), static_cast<long>(info.f_type)) !=
           std::end(kKnown);
}

void SyncFileSystem(int fd, const std::string& path) {
    if (::syncfs(fd) != 0)
        throw EWriteError(path, errno);
}

void SyncFileSystemOnce(const OpenFolder& folder, std::vector<dev_t>& synced) {
    if (std::find(synced.begin(), synced.end(), folder.device) != synced.end())
        return;
    SyncFileSystem(folder.fd.get(), folder.path);
    synced.push_back(folder.device);
}

BackupOutcome PendingWriteBack::Commit(const CommitSteps& steps) {
    return replacement.Commit(backup ? &*backup : nullptr, steps);
}

void PendingWriteBack::Stage(const CommitSteps& steps) {
    replacement.Stage(backup ? &*backup : nullptr, steps);
}

BackupOutcome PendingWriteBack::Rename(const CommitSteps& steps) {
    return replacement.Rename(steps);
}

} // namespace quillswap
