// File services of the core: listing a folder, reading a file whole and
// replacing a file's content without ever leaving it cut or missing.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quillswap {

// What a replaced file keeps of the file it replaces, and what it was when
// it was read: another program's change since then stops the replacement.
struct FileStatus {
    mode_t mode = 0; // permission bits, set-ID and sticky bits only
    uid_t uid = 0;
    gid_t gid = 0;
    // Inode zero when not known; the file is then replaced whatever it became.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // The inode's change time, which no program can set: it tells an edit
    // that kept the size and put the modification time back. Zero when
    // not known; the file is then judged without it.
    timespec changed{};
};

// The status of the open file `fd`. Throws EInOutError naming `path`.
FileStatus StatusOfDescriptor(int fd, const std::string& path);

// Whether the file name `name` matches the wildcard `mask` (fnmatch: `*`, `?`,
// `[...]`), the same in every locale: when both are UTF-8, `?` is one
// character; otherwise they are compared byte by byte. The case of ASCII
// letters does not matter (`*.txt` takes B.TXT); that of other letters does.
bool MatchesMask(const std::string& mask, const char* name);

enum class FollowLinks { No, Yes };

// Copies all of `from`, from its first byte whatever its offset, to `to`
// (copy_file_range, or through a buffer where that is not offered); false
// with errno set when that fails. `from`'s offset is left as it was.
bool CopyContent(int from, int to);

// A file descriptor, closed with the object.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() noexcept;
    // Closes now and reports whether the kernel accepted every byte.
    bool close() noexcept;

private:
    int fd_ = -1;
};

// A folder held open, and what it was when it was opened: a run and an undo
// work relative to it, so that a folder renamed or swapped for a link
// meanwhile never sends them elsewhere (see platform/Folders.h).
struct OpenFolder {
    FileDescriptor fd;
    std::string path; // absolute and free of links when opened, ending in '/'
    dev_t device = 0;
    ino_t inode = 0;
};
using FolderHandle = std::shared_ptr<const OpenFolder>;

// A file named `name` in an open folder, or, without a folder, the path
// `name` from the working folder. `path` names it in messages.
struct FileAt {
    FileAt(std::string fromWorkingFolder)
        : name(fromWorkingFolder), path(std::move(fromWorkingFolder)) {}
    FileAt(const char* fromWorkingFolder) : FileAt(std::string(fromWorkingFolder)) {}
    FileAt(FolderHandle in, std::string nameInFolder, std::string shownAs)
        : folder(std::move(in)), name(std::move(nameInFolder)), path(std::move(shownAs)) {}

    // The descriptor that `name` is relative to.
    int at() const noexcept;

    FolderHandle folder;
    std::string name;
    std::string path;
};

// Whether `now` is still the file `seen`: the same identity, size and
// modification time, and change time where `seen` knows it.
bool SameFile(const FileStatus& now, const FileStatus& seen);

// After a change of this program's own to the file open as `fd` (a hard
// link to it), which moved its change time: takes the new change time into
// `seen` and answers true, unless anything else about the file moved.
bool TakeOwnChange(int fd, FileStatus& seen);

// True when the entry `file` is no longer the file that was read with
// `seen`: gone, another file, or changed in size or in any time.
bool ChangedSince(const FileAt& file, const FileStatus& seen);

// The status of the entry `file` (not followed), or nothing when there is none.
std::optional<FileStatus> StatusOf(const FileAt& file);

// True when nobody may write the file: no write bit at all, or the current
// user has no write access.
bool IsReadOnly(const FileAt& file, const FileStatus& status);

// Writes all of `content` to `fd`; false with errno set when that fails.
bool WriteAll(int fd, std::string_view content);

// Whether the open file `fd` holds exactly `bytes`, read from its start
// whatever its offset (which is left as it was); false also when it cannot
// be read.
bool HoldsBytes(int fd, std::string_view bytes);

// Called with the size of a file once it is open and known to be a regular
// file, before its bytes are read: may wait, or throw to give up the read.
using BeforeRead = std::function<void(std::uint64_t size)>;

// The whole content of the regular file `file`, in as few reads as the
// kernel allows. Anything that is not a regular file is refused before a
// byte is read (a FIFO or a device in its place is never read), and so are
// symbolic links unless `follow` says otherwise. With `keepOpen`, the file
// stays open there instead of being closed. Throws EInOutError.
std::string ReadWholeFile(const FileAt& file, FileStatus* status = nullptr,
                          FollowLinks follow = FollowLinks::No, const BeforeRead& beforeRead = {},
                          FileDescriptor* keepOpen = nullptr);

// Where ReplaceFile keeps the previous content of a file: always in the
// file's own folder.
struct BackupRequest {
    std::string path; // the file's folder, as the file's path names it, and the backup's name
    // The file is write-protected: it is not replaced unless the backup is
    // made (an existing entry of that name does not count).
    bool required = false;
};

// Replaces (or creates) the file `file` with exactly `content`.
// The content goes to a hidden temporary file in the same folder, which is
// then renamed over the file; at no moment is the file cut or missing.
// With `keep`, the new file gets its permission bits, owner and group where
// allowed (set-user-ID and set-group-ID bits only with them), and the
// extended attributes (ACLs among them) that the file system accepts; and
// when `keep` knows the file's identity, a file changed since is left as it
// is (EFileChangedError). Without `keep` it is created under the umask.
// With `backup`, the previous content is kept under its name first, unless
// an entry of that name already exists: a hard link, or where links are
// refused, a copy; a backup that cannot be made is not an error unless
// required. On any failure the temporary file is removed, and so is a
// backup made for this call.
// Throws EFCreateError when the file cannot be created or replaced,
// EWriteError when the content cannot be written whole.
void ReplaceFile(const FileAt& file, std::string_view content, const FileStatus* keep = nullptr,
                 const BackupRequest* backup = nullptr);

// What the caller of PendingReplacement::Commit learns on the way, each at
// the moment it names; each may throw but beforeRename, and what they
// throw fails the commit.
struct CommitSteps {
    // Right before the backup takes its name, with the identity it will
    // have: the file itself (a hard link), or a copy of it.
    std::function<void(const FileStatus& backup)> beforeBackup;
    // Once the backup is made or given up, before the file is checked.
    std::function<void(bool backupMade)> beforeCheck;
    // Once the file is found unchanged, right before the rename.
    std::function<void(bool backupMade)> beforeRename;
};

// What became of the backup that a replacement was asked to keep.
enum class BackupOutcome {
    NotAsked,
    Made,
    NameTaken, // an entry of its name was there: it is left as it is
    NotMade,   // for another reason (a name too long, links and copies refused)
};

// ReplaceFile in two steps, so that the new content can be written ahead of
// the moment the file is replaced: the constructor writes the temporary file
// (and keeps the attributes of `keep`), Commit makes the backup, checks the
// file and renames the temporary over it. `source`, when given, is the file
// as it was read, held open by the caller until Commit is done: its
// attributes, its backup and its identity come from that very inode. A
// replacement that is dropped without Commit, or whose Commit fails, removes
// its temporary file.
class PendingReplacement {
public:
    PendingReplacement(const FileAt& file, std::string_view content,
                       const FileStatus* keep = nullptr, int source = -1);
    PendingReplacement(PendingReplacement&& other) noexcept;
    PendingReplacement& operator=(PendingReplacement&& other) noexcept;
    PendingReplacement(const PendingReplacement&) = delete;
    PendingReplacement& operator=(const PendingReplacement&) = delete;
    ~PendingReplacement();

    BackupOutcome Commit(const BackupRequest* backup = nullptr, const CommitSteps& steps = {});
    const FileAt& file() const { return file_; }
    const std::string& path() const { return file_.path; }
    // The hidden temporary file's name in the folder; empty once committed or discarded.
    const std::string& temporary() const { return temporary_; }

private:
    void Discard() noexcept;

    FileAt file_;
    std::optional<FileStatus> keep_;
    int source_ = -1;
    std::string temporary_;
};

// The prefix of the hidden temporary files that ReplaceFile makes.
inline constexpr std::string_view kTemporaryPrefix = ".quillswap-";

// Seams through which the tests bring about failures and moments that no
// outside program can time. Empty in the programs.
struct FileTestHooks {
    // Stands in for the hard link that keeps a file's old content under its
    // backup name, given the paths of both.
    std::function<int(const char* from, const char* to)> link;
    // Runs once a run has listed its files, before any is read.
    std::function<void()> afterListing;
    // Folders are reached by a walk of O_NOFOLLOW opens, as on a kernel
    // without openat2.
    bool walkFolders = false;
    // Runs in ReplaceFile just before the file is checked and renamed over.
    std::function<void(const std::string& path)> beforeRename;
    // Runs in ReplaceFile once the file is checked and the caller's own
    // beforeRename has run, just before the rename.
    std::function<void(const std::string& path)> atRename;
    // Runs once the temporary file of a replacement is written, on the
    // thread that wrote it; what it throws fails the replacement.
    std::function<void(const std::string& path)> afterTemporary;
};
FileTestHooks& TestHooks();

} // namespace quillswap
