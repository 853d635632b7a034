#include "platform/Files.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_); // an error on this path is already being reported
    }
    int get() const noexcept { return fd_; }
    // Closes now and reports whether the kernel accepted every byte.
    bool close() noexcept {
        int fd = fd_;
        fd_ = -1;
        // Never retry close on EINTR: the descriptor is gone either way.
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return path.substr(0, slash + 1);
}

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

// Creates a new hidden file in `folder`; returns its descriptor and path.
Descriptor CreateTemporary(const std::string& folder, mode_t mode, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + std::string(kTemporaryPrefix) + RandomSuffix();
        int fd =
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return Descriptor(fd);
    }
    errno = EEXIST;
    return Descriptor(-1);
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
            errno = ENOSPC;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool IsWriteShortage(int err) {
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

// Keeps the content now under `path` also under `backupPath`, unless that
// name is taken. Returns how to undo it should the replacement fail.
enum class Backup { None, Linked, Moved };

Backup MakeBackup(const std::string& path, const std::string& backupPath) {
    if (::link(path.c_str(), backupPath.c_str()) == 0)
        return Backup::Linked;
    if (errno == EEXIST)
        return Backup::None;
    // File systems without hard links: move the file instead. Until the
    // rename below, the old content then lives under the backup name alone.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backupPath.c_str(), RENAME_NOREPLACE) == 0)
        return Backup::Moved;
    return Backup::None;
}

void UndoBackup(Backup backup, const std::string& path, const std::string& backupPath) {
    if (backup == Backup::Linked)
        ::unlink(backupPath.c_str());
    else if (backup == Backup::Moved)
        ::rename(backupPath.c_str(), path.c_str());
}

} // namespace

bool IsReadOnly(const std::string& path, const FileStatus& status) {
    return (status.mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

std::vector<std::string> ListMatchingFiles(const std::string& folder, const std::string& mask) {
    std::vector<std::string> names;
    if (mask.find('/') != std::string::npos)
        return names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR)
            return names;
        throw InOutErrorFromErrno(errno, folder);
    }
    const int dirFd = ::dirfd(dir.get());
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (name[0] == '.' || ::fnmatch(mask.c_str(), name, 0) != 0)
            continue;
        struct stat info {};
        if (entry->d_type == DT_REG ||
            (entry->d_type == DT_UNKNOWN &&
             ::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)))
            names.emplace_back(name);
    }
    if (errno != 0)
        throw InOutErrorFromErrno(errno, folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadWholeFile(const std::string& path, FileStatus* status, FollowLinks follow) {
    // O_NONBLOCK: should a FIFO have taken the file's place, opening it must not hang.
    const int noFollow = follow == FollowLinks::No ? O_NOFOLLOW : 0;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow));
    if (file.get() < 0)
        throw InOutErrorFromErrno(errno, path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw InOutErrorFromErrno(errno, path);
    if (!S_ISREG(info.st_mode))
        throw InOutErrorFromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path);
    if (status)
        *status = FileStatus{info.st_mode & 07777, info.st_uid, info.st_gid};

    // Read one byte past the size the file had, to notice a file that grew.
    std::string content(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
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
    return content;
}

void ReplaceFile(const std::string& path, std::string_view content, const FileStatus* keep,
                 const std::string* backupPath) {
    std::string tempPath;
    Descriptor temp = CreateTemporary(FolderOf(path), keep ? 0600 : 0666, tempPath);
    if (temp.get() < 0)
        throw EFCreateError(path);

    auto fail = [&](auto error) {
        ::unlink(tempPath.c_str());
        throw error;
    };
    if (!WriteAll(temp.get(), content)) {
        int err = errno;
        if (IsWriteShortage(err))
            fail(EWriteError(path));
        fail(InOutErrorFromErrno(err, path));
    }
    if (keep) {
        if (keep->uid != ::geteuid() || keep->gid != ::getegid())
            (void)!::fchown(temp.get(), keep->uid, keep->gid); // only where allowed
        if (::fchmod(temp.get(), keep->mode) != 0)
            fail(EFCreateError(path));
    }
    if (!temp.close()) {
        if (IsWriteShortage(errno))
            fail(EWriteError(path));
        fail(EFCreateError(path));
    }

    Backup backup = backupPath ? MakeBackup(path, *backupPath) : Backup::None;
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        if (backupPath)
            UndoBackup(backup, path, *backupPath);
        fail(EFCreateError(path));
    }
}

} // namespace quillswap
