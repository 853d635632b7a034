/*
 * Reads whole files, writes and copies bytes through descriptors, and tells whether a file is
 * still the one seen earlier. ReadWholeFile opens through OpenRegularFile, which can fill a
 * FileStatus from the open descriptor; ChangedSince later compares that record with the entry's
 * status at that moment. Where a change of the program's own moves the change time, TakeOwnChange
 * has to update the record before the next comparison. The low-level helpers report failure by
 * their result, while opening and reading throw.
 */
#include "platform/Files.h"

#include "platform/Errors.h"
#include "platform/HugePages.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillswap {
namespace {

FileStatus StatusFrom(const struct stat& info) {
    // The mask drops the file type: 0100644 becomes 0644. Whether something is a regular file must
    // therefore be asked of the struct stat, not of a FileStatus.
    return FileStatus{info.st_mode & 07777, info.st_uid,  info.st_gid,  info.st_dev,
                      info.st_ino,          info.st_size, info.st_mtim, info.st_ctim};
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Known(const timespec& time) {
    return time.tv_sec != 0 || time.tv_nsec != 0;
}

} // namespace

int FileAt::at() const noexcept {
    return folder ? folder->fd.get() : AT_FDCWD;
}

FileStatus StatusOfDescriptor(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw InOutErrorFromErrno(errno, path);
    return StatusFrom(info);
}

std::optional<FileStatus> StatusOf(const FileAt& file) {
    struct stat info {};
    // Any failure gives nothing, not only a missing entry, and ChangedSince then counts the file
    // as changed.
    if (::fstatat(file.at(), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return StatusFrom(info);
}

bool SameFile(const FileStatus& now, const FileStatus& seen) {
    // Mode and owner are not compared, so a chmod shows only through the change time, and only
    // when `seen` knows it.
    return now.device == seen.device && now.inode == seen.inode && now.size == seen.size &&
           SameTime(now.modified, seen.modified) &&
           (!Known(seen.changed) || SameTime(now.changed, seen.changed));
}

bool TakeOwnChange(int fd, FileStatus& seen) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    const FileStatus now = StatusFrom(info);
    FileStatus before = seen;
    // With the change time zeroed, SameFile leaves it out and still compares identity, size and
    // modification time. `seen` itself is written only once they match.
    before.changed = {};
    if (!SameFile(now, before))
        return false;
    seen.changed = now.changed;
    return true;
}

bool ChangedSince(const FileAt& file, const FileStatus& seen) {
    const std::optional<FileStatus> now = StatusOf(file);
    return !now || !SameFile(*now, seen);
}

bool IsReadOnly(const FileAt& file, const FileStatus& status) {
    // The bits are tested first because root passes the access check even on a 0444 file.
    // AT_EACCESS asks for the effective user, and a failed check counts as read-only.
    return (status.mode & 0222) == 0 ||
           ::faccessat(file.at(), file.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0;
}

// Writes all of `content`; false with errno set when that fails.
bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        // Linux moves at most about 2 GiB per call.
        std::size_t chunk = std::min<std::size_t>(content.size(), std::size_t{1} << 30);
        ssize_t written = ::write(fd, content.data(), chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            // A write that returns 0 sets no errno, yet callers are promised one.
            errno = ENOSPC;
            return false;
        }
        // A write may take fewer bytes than asked; the rest goes round again.
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool HoldsBytes(int fd, std::string_view bytes) {
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        const auto size = static_cast<std::size_t>(got);
        const auto offset = static_cast<std::size_t>(at);
        if (size == 0)
            return offset == bytes.size();
        // `offset` never exceeds bytes.size(), so the subtraction cannot wrap. With 10 bytes
        // expected and 12 read at offset 0, 12 > 10 ends it before comparing.
        if (size > bytes.size() - offset || bytes.compare(offset, size, {buffer, size}) != 0)
            return false;
        at += got;
    }
}

bool CopyContent(int from, int to) {
    // From offset 0 and by explicit offsets: the descriptor may be the one a
    // file was read through, its offset at the end.
    off_t at = 0;
    for (;;) {
        // The call advances `at` itself, while the null pointer makes it use and move the offset
        // of `to`. The buffered loop below can thus carry on at the same place in both files.
        ssize_t copied = ::copy_file_range(from, &at, to, nullptr, std::size_t{1} << 30, 0);
        if (copied == 0)
            return true;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break; // not offered here: copy through a buffer from where it stopped
    }
    std::string buffer(std::size_t{1} << 16, '\0');
    for (;;) {
        ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        at += got;
        if (!WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return false;
    }
}

void FileDescriptor::reset() noexcept {
    if (fd_ >= 0)
        ::close(fd_); // nothing was written through it, or a failure is being reported
    fd_ = -1;
}

// release() empties the object first, so the destructor cannot close the same number again after
// it has been reused.
bool FileDescriptor::close() noexcept {
    // Never retry close on EINTR: the descriptor is gone either way.
    return ::close(release()) == 0;
}

FileDescriptor OpenRegularFile(const FileAt& at, FileStatus* status, FollowLinks follow,
                               std::uint64_t* size) {
    const std::string& path = at.path;
    // O_NONBLOCK: should a FIFO have taken the file's place, opening it must not hang.
    const int noFollow = follow == FollowLinks::No ? O_NOFOLLOW : 0;
    FileDescriptor file(
        ::openat(at.at(), at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow));
    struct stat info {};
    if (file.get() < 0) {
        // Saved because the fstatat below may overwrite errno.
        const int err = errno;
        // O_NOFOLLOW refuses a link with ELOOP, as a loop of links is refused.
        if (err == ELOOP && noFollow &&
            ::fstatat(at.at(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode))
            throw NotARegularFileError(info.st_mode, path);
        throw InOutErrorFromErrno(err, path);
    }
    // Asked of the descriptor, not the name, so the answer describes the file actually opened even
    // if the entry is swapped meanwhile.
    if (::fstat(file.get(), &info) != 0)
        throw InOutErrorFromErrno(errno, path);
    if (!S_ISREG(info.st_mode))
        throw NotARegularFileError(info.st_mode, path);
    if (status)
        *status = StatusFrom(info);
    if (size)
        *size = static_cast<std::uint64_t>(info.st_size);
    return file;
}

std::string ReadWholeFile(const FileAt& at, FileStatus* status, FollowLinks follow,
                          const BeforeRead& beforeRead, FileDescriptor* keepOpen) {
    const std::string& path = at.path;
    std::uint64_t size = 0;
    FileDescriptor file = OpenRegularFile(at, status, follow, &size);
    if (beforeRead)
        beforeRead(size);

    // Read one byte past the size the file had, to notice a file that grew.
    std::string content;
    // Reserving first lets PreferHugePages see the memory before resize fills it with zeros.
    content.reserve(static_cast<std::size_t>(size) + 1);
    PreferHugePages(content.data(), content.capacity());
    content.resize(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // A file of 100 bytes gets a buffer of 101: one read may fill 100, and the next returns 0
        // and ends the loop. If it grew and all 101 are filled, the buffer doubles to 202. The
        // extra byte also keeps an empty file's buffer from being zero long, which doubling could
        // not enlarge.
        if (filled == content.size())
            content.resize(content.size() * 2);
        ssize_t got = ::read(file.get(), content.data() + filled,
                             std::min<std::size_t>(content.size() - filled, std::size_t{1} << 30));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw InOutErrorFromErrno(errno, path);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    if (keepOpen)
        *keepOpen = std::move(file);
    return content;
}

FileTestHooks& TestHooks() {
    // Created on the first call and shared by every caller, so a hook stays set until it is
    // cleared.
    static FileTestHooks hooks;
    return hooks;
}

} // namespace quillswap
