#include "platform/Files.h"

#include "platform/Errors.h"
#include "platform/HugePages.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace quillswap {
namespace {

FileStatus StatusFrom(const struct stat& info) {
    return FileStatus{info.st_mode & 07777, info.st_uid,  info.st_gid, info.st_dev,
                      info.st_ino,          info.st_size, info.st_mtim};
}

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
FileDescriptor CreateTemporary(const std::string& folder, mode_t mode, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + std::string(kTemporaryPrefix) + RandomSuffix();
        int fd =
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return FileDescriptor(fd);
    }
    errno = EEXIST;
    return FileDescriptor(-1);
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

int Link(const char* from, const char* to) {
    if (auto& hook = TestHooks().link)
        return hook(from, to);
    return ::link(from, to);
}

} // namespace

bool CopyContent(int from, int to) {
    for (;;) {
        ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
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
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        if (!WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return false;
    }
}

namespace {

// Whether the previous content was kept under the backup name by this call
// (and is to be removed should the replacement fail), and when not, why.
struct Backup {
    bool made = false;
    int err = 0;
};

// Keeps a copy of the file's bytes under `backupPath`. The copy is completed
// under a hidden name first and only then given the backup name, so that
// the backup name never holds part of the content and the file itself is
// never moved.
Backup CopyToBackup(const std::string& path, const std::string& backupPath) {
    FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0)
        return Backup{false, errno};
    std::string copyPath;
    FileDescriptor copy = CreateTemporary(FolderOf(path), info.st_mode & 0777, copyPath);
    if (copy.get() < 0)
        return Backup{false, errno};
    auto drop = [&](int err) {
        ::unlink(copyPath.c_str());
        return Backup{false, err};
    };
    if (!CopyContent(source.get(), copy.get()))
        return drop(errno);
    (void)!::fchmod(copy.get(), info.st_mode & 0777); // the umask may have narrowed it
    if (!copy.close())
        return drop(errno);
    if (Link(copyPath.c_str(), backupPath.c_str()) == 0) {
        ::unlink(copyPath.c_str());
        return Backup{true, 0};
    }
    if (errno == EEXIST)
        return drop(EEXIST);
    // A file system without hard links: the completed copy takes the name,
    // unless something else has taken it meanwhile.
    if (::renameat2(AT_FDCWD, copyPath.c_str(), AT_FDCWD, backupPath.c_str(), RENAME_NOREPLACE) ==
        0)
        return Backup{true, 0};
    return drop(errno);
}

// Keeps the content now under `path` also under `backupPath`, unless that
// name is taken.
Backup MakeBackup(const std::string& path, const std::string& backupPath) {
    if (Link(path.c_str(), backupPath.c_str()) == 0)
        return Backup{true, 0};
    const int err = errno;
    if (err == EEXIST || err == ENAMETOOLONG)
        return Backup{false, err};
    // Hard links refused: a file of another owner under protected_hardlinks,
    // or a file system without them.
    return CopyToBackup(path, backupPath);
}

// The names of the extended attributes of `path` (not followed), or of the
// descriptor `fd` when it is not -1.
std::vector<std::string> AttributeNames(const std::string& path, int fd = -1) {
    std::string list;
    for (;;) {
        ssize_t size =
            fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::llistxattr(path.c_str(), nullptr, 0);
        if (size <= 0)
            return {};
        list.resize(static_cast<std::size_t>(size));
        size = fd >= 0 ? ::flistxattr(fd, list.data(), list.size())
                       : ::llistxattr(path.c_str(), list.data(), list.size());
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

// Gives the new file at `fd` the extended attributes of the file at `path`,
// POSIX ACLs among them, and none that it lacks (such as a default ACL of
// the folder). Whatever the file system or the user's rights refuse is
// left out: the content matters, these are kept where possible.
void CopyAttributes(const std::string& path, int fd) {
    const std::vector<std::string> names = AttributeNames(path);
    const std::set<std::string> wanted(names.begin(), names.end());
    for (const std::string& name : AttributeNames(path, fd))
        if (!wanted.count(name))
            (void)::fremovexattr(fd, name.c_str());
    std::string value;
    for (const std::string& name : names) {
        ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            continue;
        value.resize(static_cast<std::size_t>(size));
        size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (size < 0)
            continue;
        (void)::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0);
    }
}

// Gives the new file at `fd` what it keeps of the file at `path`; 0, or the
// errno of the step that failed.
int KeepAttributes(int fd, const std::string& path, const FileStatus& keep) {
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
    CopyAttributes(path, fd);
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Locales in which masks are matched, made once: UTF-8 for UTF-8 names,
// "C" for all others. Either may be missing, as (locale_t)0.
class MatchLocales {
public:
    MatchLocales()
        : utf8_(::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t{})),
          bytes_(::newlocale(LC_ALL_MASK, "C", locale_t{})) {}
    ~MatchLocales() {
        if (utf8_)
            ::freelocale(utf8_);
        if (bytes_)
            ::freelocale(bytes_);
    }
    MatchLocales(const MatchLocales&) = delete;
    MatchLocales& operator=(const MatchLocales&) = delete;
    locale_t utf8() const noexcept { return utf8_; }
    locale_t bytes() const noexcept { return bytes_; }

private:
    locale_t utf8_;
    locale_t bytes_;
};

const MatchLocales& Locales() {
    static const MatchLocales locales;
    return locales;
}

// Sets this thread's locale for a scope and restores the one before.
class ThreadLocale {
public:
    explicit ThreadLocale(locale_t locale) noexcept
        : previous_(locale ? ::uselocale(locale) : locale_t{}) {}
    ~ThreadLocale() {
        if (previous_)
            ::uselocale(previous_);
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t previous_;
};

// In the UTF-8 locale.
bool IsUtf8(const char* text) {
    return ::mbstowcs(nullptr, text, 0) != static_cast<std::size_t>(-1);
}

} // namespace

std::optional<FileStatus> StatusOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return StatusFrom(info);
}

bool ChangedSince(const std::string& path, const FileStatus& seen) {
    const std::optional<FileStatus> now = StatusOf(path);
    return !now || now->device != seen.device || now->inode != seen.inode ||
           now->size != seen.size || now->modified.tv_sec != seen.modified.tv_sec ||
           now->modified.tv_nsec != seen.modified.tv_nsec;
}

bool IsReadOnly(const std::string& path, const FileStatus& status) {
    return (status.mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

bool MatchesMask(const std::string& mask, const char* name) {
    const MatchLocales& locales = Locales();
    bool utf8 = false;
    if (locales.utf8()) {
        ThreadLocale inUtf8(locales.utf8());
        utf8 = IsUtf8(mask.c_str()) && IsUtf8(name);
        if (utf8)
            return ::fnmatch(mask.c_str(), name, 0) == 0;
    }
    ThreadLocale inBytes(locales.bytes());
    return ::fnmatch(mask.c_str(), name, 0) == 0;
}

void FileDescriptor::reset() noexcept {
    if (fd_ >= 0)
        ::close(fd_); // nothing was written through it, or a failure is being reported
    fd_ = -1;
}

bool FileDescriptor::close() noexcept {
    // Never retry close on EINTR: the descriptor is gone either way.
    return ::close(release()) == 0;
}

std::string ReadWholeFile(const std::string& path, FileStatus* status, FollowLinks follow,
                          const BeforeRead& beforeRead, FileDescriptor* keepOpen) {
    // O_NONBLOCK: should a FIFO have taken the file's place, opening it must not hang.
    const int noFollow = follow == FollowLinks::No ? O_NOFOLLOW : 0;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow));
    if (file.get() < 0)
        throw InOutErrorFromErrno(errno, path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw InOutErrorFromErrno(errno, path);
    if (!S_ISREG(info.st_mode))
        throw InOutErrorFromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path);
    if (status)
        *status = StatusFrom(info);
    if (beforeRead)
        beforeRead(static_cast<std::uint64_t>(info.st_size));

    // Read one byte past the size the file had, to notice a file that grew.
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size) + 1);
    PreferHugePages(content.data(), content.capacity());
    content.resize(static_cast<std::size_t>(info.st_size) + 1);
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
    if (keepOpen)
        *keepOpen = std::move(file);
    return content;
}

PendingReplacement::PendingReplacement(const std::string& path, std::string_view content,
                                       const FileStatus* keep)
    : path_(path), keep_(keep ? std::optional<FileStatus>(*keep) : std::nullopt) {
    FileDescriptor temp = CreateTemporary(FolderOf(path), keep ? 0600 : 0666, temporary_);
    if (temp.get() < 0)
        throw EFCreateError(path, errno);
    auto fail = [&](auto error) {
        Discard();
        throw error;
    };
    if (!WriteAll(temp.get(), content))
        fail(EWriteError(path, errno));
    if (keep) {
        if (int err = KeepAttributes(temp.get(), path, *keep))
            fail(EFCreateError(path, err));
    }
    if (!temp.close())
        fail(EWriteError(path, errno));
    if (auto& hook = TestHooks().afterTemporary) {
        try {
            hook(path);
        } catch (...) {
            Discard();
            throw;
        }
    }
}

PendingReplacement::PendingReplacement(PendingReplacement&& other) noexcept
    : path_(std::move(other.path_)), keep_(std::move(other.keep_)),
      temporary_(std::exchange(other.temporary_, {})) {}

PendingReplacement& PendingReplacement::operator=(PendingReplacement&& other) noexcept {
    if (this != &other) {
        Discard();
        path_ = std::move(other.path_);
        keep_ = std::move(other.keep_);
        temporary_ = std::exchange(other.temporary_, {});
    }
    return *this;
}

PendingReplacement::~PendingReplacement() {
    Discard();
}

void PendingReplacement::Discard() noexcept {
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

void PendingReplacement::Commit(const BackupRequest* backup,
                                const std::function<void(bool backupMade)>& beforeRename) {
    if (temporary_.empty())
        throw EFCreateError(path_, EINVAL);
    auto fail = [&](auto error) {
        Discard();
        throw error;
    };
    Backup made;
    if (backup) {
        made = MakeBackup(path_, backup->path);
        if (!made.made && backup->required)
            fail(EFCreateError(path_, ProtectedFileReason(&backup->path, made.err)));
    }
    auto undoBackup = [&] {
        if (made.made)
            ::unlink(backup->path.c_str());
    };
    if (auto& hook = TestHooks().beforeRename)
        hook(path_);
    // Checked after the backup, so that a backup of bytes other than those
    // read is never left behind.
    if (keep_ && keep_->inode != 0 && ChangedSince(path_, *keep_)) {
        undoBackup();
        fail(EFileChangedError(path_));
    }
    if (beforeRename)
        beforeRename(made.made);
    if (auto& hook = TestHooks().atRename)
        hook(path_);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int err = errno;
        undoBackup();
        fail(EFCreateError(path_, err));
    }
    temporary_.clear();
}

void ReplaceFile(const std::string& path, std::string_view content, const FileStatus* keep,
                 const BackupRequest* backup) {
    PendingReplacement(path, content, keep).Commit(backup);
}

FileTestHooks& TestHooks() {
    static FileTestHooks hooks;
    return hooks;
}

} // namespace quillswap
