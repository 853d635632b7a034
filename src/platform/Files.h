// File services of the core: listing a folder, reading a file whole and
// replacing a file's content without ever leaving it cut or missing.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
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
};

// True when the entry at `path` is no longer the file that was read with
// `seen`: gone, another file, or changed in size or time.
bool ChangedSince(const std::string& path, const FileStatus& seen);

// The status of the entry at `path` (not followed), or nothing when there is none.
std::optional<FileStatus> StatusOf(const std::string& path);

// True when nobody may write the file: no write bit at all, or the current
// user has no write access.
bool IsReadOnly(const std::string& path, const FileStatus& status);

// Whether the file name `name` matches the wildcard `mask` (fnmatch: `*`, `?`,
// `[...]`), the same in every locale: when both are UTF-8, `?` is one
// character; otherwise they are compared byte by byte.
bool MatchesMask(const std::string& mask, const char* name);

enum class FollowLinks { No, Yes };

// Copies the rest of `from` to `to` (copy_file_range, or through a buffer
// where that is not offered); false with errno set when that fails.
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

// Called with the size of a file once it is open and known to be a regular
// file, before its bytes are read: may wait, or throw to give up the read.
using BeforeRead = std::function<void(std::uint64_t size)>;

// The whole content of the regular file at `path`, in as few reads as the
// kernel allows. Anything that is not a regular file is refused, and so are
// symbolic links unless `follow` says otherwise. With `keepOpen`, the file
// stays open there instead of being closed. Throws EInOutError.
std::string ReadWholeFile(const std::string& path, FileStatus* status = nullptr,
                          FollowLinks follow = FollowLinks::No, const BeforeRead& beforeRead = {},
                          FileDescriptor* keepOpen = nullptr);

// Where ReplaceFile keeps the previous content of a file.
struct BackupRequest {
    std::string path;
    // The file is write-protected: it is not replaced unless the backup is
    // made (an existing entry of that name does not count).
    bool required = false;
};

// Replaces (or creates) the file at `path` with exactly `content`.
// The content goes to a hidden temporary file in the same folder, which is
// then renamed over `path`; at no moment is `path` cut or missing.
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
void ReplaceFile(const std::string& path, std::string_view content,
                 const FileStatus* keep = nullptr, const BackupRequest* backup = nullptr);

// ReplaceFile in two steps, so that the new content can be written ahead of
// the moment the file is replaced: the constructor writes the temporary file
// (and keeps the attributes of `keep`), Commit makes the backup, checks the
// file and renames the temporary over it. A replacement that is dropped
// without Commit, or whose Commit fails, removes its temporary file.
// `beforeRename`, when given, runs once the file has been found unchanged,
// right before the rename, with whether this call made the backup; it must
// not throw.
class PendingReplacement {
public:
    PendingReplacement(const std::string& path, std::string_view content,
                       const FileStatus* keep = nullptr);
    PendingReplacement(PendingReplacement&& other) noexcept;
    PendingReplacement& operator=(PendingReplacement&& other) noexcept;
    PendingReplacement(const PendingReplacement&) = delete;
    PendingReplacement& operator=(const PendingReplacement&) = delete;
    ~PendingReplacement();

    void Commit(const BackupRequest* backup = nullptr,
                const std::function<void(bool backupMade)>& beforeRename = {});
    const std::string& path() const { return path_; }
    // The hidden temporary file; empty once committed or discarded.
    const std::string& temporary() const { return temporary_; }

private:
    void Discard() noexcept;

    std::string path_;
    std::optional<FileStatus> keep_;
    std::string temporary_;
};

// The prefix of the hidden temporary files that ReplaceFile makes.
inline constexpr std::string_view kTemporaryPrefix = ".quillswap-";

// Seams through which the tests bring about failures and moments that no
// outside program can time. Empty in the programs.
struct FileTestHooks {
    // Stands in for link(2).
    std::function<int(const char* from, const char* to)> link;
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
