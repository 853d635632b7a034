// File services of the core: a file's status, reading it whole and writing
// to it; replacing a file is in FileReplacement.h, mask matching in
// FileMasks.h.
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

// The regular file `file`, open for reading, as ReadWholeFile opens it;
// `size` receives its size. Throws EInOutError.
FileDescriptor OpenRegularFile(const FileAt& file, FileStatus* status = nullptr,
                               FollowLinks follow = FollowLinks::No, std::uint64_t* size = nullptr);

// The whole content of the regular file `file`, in as few reads as the
// kernel allows. Anything that is not a regular file is refused before a
// byte is read (a FIFO or a device in its place is never read), and so are
// symbolic links unless `follow` says otherwise. With `keepOpen`, the file
// stays open there instead of being closed. Throws EInOutError.
std::string ReadWholeFile(const FileAt& file, FileStatus* status = nullptr,
                          FollowLinks follow = FollowLinks::No, const BeforeRead& beforeRead = {},
                          FileDescriptor* keepOpen = nullptr);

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
