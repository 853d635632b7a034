#include "platform/Folders.h"

#include "platform/Errors.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace quillswap {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The folder's name as shown: without the '/' that ends a folder path.
std::string Shown(const std::string& folder) {
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return name;
}

// The name in the open folder `parent` of the folder whose status is
// `child`, or empty when none has it (errno says why).
std::string NameIn(int parent, const struct stat& child) {
    DIR* listing = ::fdopendir(::openat(parent, ".", kFolderFlags));
    if (!listing)
        return {};
    std::string name;
    errno = ENOENT;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view candidate = entry->d_name;
        struct stat info {};
        // A folder that another is mounted on lists the inode beneath, so
        // each candidate is asked for its status.
        if (candidate != "." && candidate != ".." &&
            ::fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            info.st_dev == child.st_dev && info.st_ino == child.st_ino) {
            name = candidate;
            break;
        }
    }
    const int err = errno;
    ::closedir(listing);
    errno = err;
    return name;
}

// The path of the open folder `fd` found by climbing to the root, one ".."
// at a time: for a folder deeper than the kernel names one (past PATH_MAX).
// Empty when a folder on the way cannot be read (errno says why).
std::string ClimbedPath(int fd) {
    std::vector<std::string> names;
    FileDescriptor at(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    struct stat here {};
    if (at.get() < 0 || ::fstat(at.get(), &here) != 0)
        return {};
    for (;;) {
        FileDescriptor parent(::openat(at.get(), "..", kFolderFlags));
        struct stat above {};
        if (parent.get() < 0 || ::fstat(parent.get(), &above) != 0)
            return {};
        if (above.st_dev == here.st_dev && above.st_ino == here.st_ino)
            break; // the root is its own parent
        std::string name = NameIn(parent.get(), here);
        if (name.empty())
            return {};
        names.push_back(std::move(name));
        at = std::move(parent);
        here = above;
    }
    std::string path = "/";
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        path += *name + "/";
    return path;
}

// Where the open folder `fd` is, as the kernel knows it: absolute and free
// of links, ending in '/'. Throws EInOutError for a folder whose path can
// be told neither way, which no record could find again: a run stops there
// before it writes anything.
std::string PathOf(int fd, const std::string& shownAs) {
    char target[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(self.c_str(), target, sizeof target);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target && target[0] == '/') {
        std::string path(target, static_cast<std::size_t>(length));
        if (path.back() != '/')
            path += '/';
        return path;
    }
    // Past PATH_MAX (ENAMETOOLONG), or without /proc.
    std::string path = ClimbedPath(fd);
    if (path.empty())
        throw InOutErrorFromErrno(errno ? errno : ENOENT, Shown(shownAs));
    return path;
}

// openat2 where the kernel has it (5.6 and later): -1 with errno ENOSYS
// where it does not.
int OpenBeneath(int anchor, const std::string& relative) {
    open_how how{};
    how.flags = static_cast<unsigned long long>(kFolderFlags | O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    for (;;) {
        const long fd = ::syscall(SYS_openat2, anchor, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN)
            return static_cast<int>(fd);
        // The kernel saw a rename during the walk: it is tried again.
    }
}

// The same, one name at a time with O_NOFOLLOW, where openat2 is missing.
int WalkBeneath(int anchor, const std::string& relative) {
    FileDescriptor at(::fcntl(anchor, F_DUPFD_CLOEXEC, 0));
    if (at.get() < 0)
        return -1;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            errno = EXDEV; // as openat2 answers a step out of the anchor
            return -1;
        }
        FileDescriptor next(::openat(at.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
        if (next.get() < 0)
            return -1;
        at = std::move(next);
    }
    return at.release();
}

// The folder `relative` beneath `anchor`, reached as ReopenFolder says, if
// `same` takes it (its status and descriptor) for the folder meant.
template <class Same>
FolderHandle ReopenFolderIf(const OpenFolder& anchor, const std::string& relative,
                            const std::string& shownAs, const Same& same) {
    // A listed folder's path never steps back: one that does is no longer it.
    if (relative == ".." || relative.starts_with("../") || relative.ends_with("/..") ||
        relative.find("/../") != std::string::npos)
        throw EFolderReplacedError(Shown(shownAs));
    int fd = -1;
    errno = ENOSYS;
    if (!TestHooks().walkFolders)
        fd = OpenBeneath(anchor.fd.get(), relative);
    // EPERM: a filter that refuses openat2; ENAMETOOLONG: a path past
    // PATH_MAX, which the walk takes a name at a time.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == ENAMETOOLONG))
        fd = WalkBeneath(anchor.fd.get(), relative);
    if (fd < 0) {
        // A link on the way (ELOOP), a step out of the anchor (EXDEV), a
        // file where a folder was (ENOTDIR).
        if (errno == ELOOP || errno == EXDEV || errno == ENOTDIR)
            throw EFolderReplacedError(Shown(shownAs));
        throw InOutErrorFromErrno(errno, Shown(shownAs));
    }
    auto folder = std::make_shared<OpenFolder>();
    folder->fd = FileDescriptor(fd);
    const FileStatus status = StatusOfDescriptor(fd, Shown(shownAs));
    if (!same(status, fd))
        throw EFolderReplacedError(Shown(shownAs));
    folder->device = status.device;
    folder->inode = status.inode;
    folder->path = anchor.path + relative;
    if (folder->path.back() != '/')
        folder->path += '/';
    return folder;
}

} // namespace

FolderHandle FolderOf(FileDescriptor fd, const std::string& shownAs) {
    auto folder = std::make_shared<OpenFolder>();
    const FileStatus status = StatusOfDescriptor(fd.get(), Shown(shownAs));
    folder->device = status.device;
    folder->inode = status.inode;
    folder->path = PathOf(fd.get(), shownAs);
    folder->fd = std::move(fd);
    return folder;
}

FolderHandle OpenNamedFolder(const std::string& path) {
    FileDescriptor fd(::open(path.empty() ? "/" : path.c_str(), kFolderFlags));
    if (fd.get() < 0) {
        const int err = errno;
        if (err != ENOENT && err != ENOTDIR)
            throw InOutErrorFromErrno(err, Shown(path));
        // ENOTDIR also comes of a file on the way to the folder.
        struct stat info {};
        throw EFolderError(Shown(path), err == ENOTDIR && ::stat(Shown(path).c_str(), &info) == 0
                                            ? ENOTDIR
                                            : ENOENT);
    }
    return FolderOf(std::move(fd), path);
}

FolderHandle ReopenFolder(const OpenFolder& anchor, const std::string& relative, dev_t device,
                          ino_t inode, const std::string& shownAs) {
    return ReopenFolderIf(anchor, relative, shownAs, [&](const FileStatus& status, int) {
        return status.device == device && status.inode == inode;
    });
}

const OpenFolder& RootFolder() {
    static const FolderHandle root = OpenNamedFolder("/");
    return *root;
}

std::uint64_t FileSystemIdOf(int fd) noexcept {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return 0;
    std::uint32_t halves[2] = {};
    static_assert(sizeof info.f_fsid == sizeof halves);
    std::memcpy(halves, &info.f_fsid, sizeof halves);
    return std::uint64_t{halves[0]} << 32 | halves[1];
}

bool IsSameFolder(const FolderIdentity& recorded, const FolderIdentity& now) noexcept {
    if (recorded.inode != now.inode)
        return false;
    if (recorded.fileSystem != 0 && now.fileSystem != 0)
        return recorded.fileSystem == now.fileSystem;
    return recorded.device == now.device;
}

FolderHandle ReopenAbsoluteFolder(const std::string& path, const FolderIdentity& identity) {
    std::string relative = path;
    while (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    return ReopenFolderIf(RootFolder(), relative, path, [&](const FileStatus& status, int fd) {
        const FolderIdentity now{status.device, status.inode,
                                 identity.fileSystem != 0 ? FileSystemIdOf(fd) : 0};
        return IsSameFolder(identity, now);
    });
}

} // namespace quillswap
