// powercut-fs: a FUSE file system over a backing folder that loses, when its
// power goes, what a disk loses: the data of every file written since it was
// last synced.
//
//   powercut-fs BACKING MOUNTPOINT
//   setfattr -n user.powercut -v 'after N' MOUNTPOINT  # the power goes after N more
//   setfattr -n user.powercut -v on MOUNTPOINT         # and comes back
//   setfattr -n user.powercut -v synced MOUNTPOINT     # all data is on the disk
//   getfattr -n user.powercut MOUNTPOINT               # operations seen so far
//
// Every operation goes straight to the backing folder. The model is a disk
// whose metadata (names, links, modes, times, extended attributes) is always
// durable and whose file data is durable only once fsync or fdatasync of
// that file returned: the first write or truncation of an inode since its
// last sync keeps the bytes it had then, and the power cut writes those back
// through a descriptor of the inode kept for it, whatever names it has by
// then. So a file created, written and renamed over another without a sync
// comes back empty.
//
// The power goes once the operations that change the disk, counted from the
// switch's "after N", reach N ("after 0": at once, as for a cut some time
// after a program ended): the bytes are put back at once, and every request
// after it fails with EIO, reads too, until the switch says "on", as after a
// restart. "synced" is the moment when the kernel has written back all
// data, as it does some seconds after a program wrote it: a cut after it
// loses only what was written since. The switch is the root folder's
// attribute user.powercut, which
// is no operation on the disk; reading it gives the count of operations
// since the mount, so that a test can count a whole run first and then cut
// it at each of its points. The mount point stays the same device all along,
// as a program that records device numbers wants it after a restart. When
// the program ends, it prints "ops N".
//
// A folder's entries need no sync in this model: fsyncdir is accepted, and
// counted, but changes nothing. syncfs(2) never reaches a FUSE file system
// (the kernel asks only virtiofs to sync), so here only fsync or fdatasync
// of a file makes its data durable.
//
// Requests are served one at a time, in the order the kernel sends them:
// the count of operations is the same for the same sequence of calls.
// flock and POSIX locks are left to the kernel, which keeps them for the
// mount itself: they never reach a disk.
#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using InodeKey = std::pair<dev_t, ino_t>;

InodeKey KeyOf(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

// A backing inode the kernel knows, held by an O_PATH descriptor so that it
// stays reachable when renamed or unlinked.
struct Inode {
    int fd = -1;
    InodeKey key{};
    std::uint64_t lookups = 0;
};

// The data of an inode as it was at its last sync, and a descriptor to put
// it back through.
struct Synced {
    int fd = -1;
    std::string bytes;
};

std::string ProcPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

class PowerCutFs {
public:
    PowerCutFs() = default;
    ~PowerCutFs() {
        for (auto& [key, synced] : synced_)
            ::close(synced.fd);
        for (auto& [key, inode] : inodes_)
            ::close(inode->fd);
        if (root_.fd >= 0)
            ::close(root_.fd);
    }
    PowerCutFs(const PowerCutFs&) = delete;
    PowerCutFs& operator=(const PowerCutFs&) = delete;

    bool OpenRoot(const char* backing) {
        root_.fd = ::open(backing, O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat info {};
        if (root_.fd < 0 || ::fstat(root_.fd, &info) != 0)
            return false;
        root_.key = KeyOf(info);
        return true;
    }

    Inode& Get(fuse_ino_t ino) {
        return ino == FUSE_ROOT_ID ? root_ : *reinterpret_cast<Inode*>(ino);
    }

    // Looks up `name` in `parent` and fills `entry`, counting one lookup
    // for the kernel; 0 or an errno.
    int Enter(fuse_ino_t parent, const char* name, fuse_entry_param& entry) {
        entry = {};
        const int fd = ::openat(Get(parent).fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno;
        if (::fstatat(fd, "", &entry.attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            ::close(fd);
            return err;
        }
        std::unique_ptr<Inode>& inode = inodes_[KeyOf(entry.attr)];
        if (inode) {
            ::close(fd); // a name of an inode the kernel knows: a hard link
        } else {
            inode = std::make_unique<Inode>();
            inode->fd = fd;
            inode->key = KeyOf(entry.attr);
        }
        ++inode->lookups;
        entry.ino = reinterpret_cast<fuse_ino_t>(inode.get());
        // Nothing cached: every look at the file system is a request that
        // fails once the power is gone.
        entry.attr_timeout = 0;
        entry.entry_timeout = 0;
        return 0;
    }

    void Forget(fuse_ino_t ino, std::uint64_t count) {
        if (ino == FUSE_ROOT_ID)
            return;
        Inode& inode = Get(ino);
        inode.lookups -= std::min(count, inode.lookups);
        if (inode.lookups == 0) {
            ::close(inode.fd);
            inodes_.erase(inode.key);
        }
    }

    // Whether requests are still served: false once the power is gone.
    bool On() const { return !cut_; }

    // Admits one operation that changes the disk, or answers false once the
    // power is gone. Settle() follows it once it was carried out.
    bool Admit() {
        if (cut_)
            return false;
        ++ops_;
        return true;
    }
    void Settle() {
        if (!cut_ && ops_ == cutAt_)
            Cut();
    }

    // Keeps the data of the inode open as `fd` as it was last synced,
    // before its first change since; 0 or an errno.
    int BeforeChange(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return errno;
        if (synced_.count(KeyOf(info)))
            return 0;
        // A descriptor of its own, for reading and writing whatever `fd`
        // was opened for.
        Synced synced;
        synced.fd = ::open(ProcPath(fd).c_str(), O_RDWR | O_CLOEXEC);
        if (synced.fd < 0)
            return errno;
        char buffer[1 << 16];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(synced.fd, buffer, sizeof buffer, at);
            if (got < 0) {
                const int err = errno;
                ::close(synced.fd);
                return err;
            }
            if (got == 0)
                break;
            synced.bytes.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
        synced_.emplace(KeyOf(info), std::move(synced));
        return 0;
    }

    // The data of the inode open as `fd` is on the disk now.
    void AfterSync(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return;
        const auto found = synced_.find(KeyOf(info));
        if (found == synced_.end())
            return;
        ::close(found->second.fd);
        synced_.erase(found);
    }

    // What the switch says: 0 or an errno.
    int Switch(const std::string& value) {
        if (value == "on") {
            cut_ = false;
            cutAt_ = -1;
            return 0;
        }
        if (value == "synced") {
            for (auto& [key, synced] : synced_)
                ::close(synced.fd);
            synced_.clear();
            return 0;
        }
        char* end = nullptr;
        const long after = value.rfind("after ", 0) == 0 ? std::strtol(&value[6], &end, 10) : -1;
        if (after < 0 || *end != '\0')
            return EINVAL;
        if (!cut_) {
            cutAt_ = ops_ + after;
            Settle();
        }
        return 0;
    }
    long ops() const { return ops_; }

private:
    void Cut() {
        for (auto& [key, synced] : synced_) {
            if (::ftruncate(synced.fd, 0) != 0 ||
                ::pwrite(synced.fd, synced.bytes.data(), synced.bytes.size(), 0) !=
                    static_cast<ssize_t>(synced.bytes.size()))
                std::perror("powercut-fs: cannot put back a file's synced data");
            ::close(synced.fd);
        }
        synced_.clear();
        cut_ = true;
        std::fprintf(stderr, "powercut-fs: power cut after %ld operations\n", ops_);
    }

    Inode root_;
    std::map<InodeKey, std::unique_ptr<Inode>> inodes_;
    std::map<InodeKey, Synced> synced_;
    long ops_ = 0;
    long cutAt_ = -1;
    bool cut_ = false;
};

PowerCutFs& Fs(fuse_req_t req) {
    return *static_cast<PowerCutFs*>(fuse_req_userdata(req));
}

int FdOf(fuse_req_t req, fuse_ino_t ino) {
    return Fs(req).Get(ino).fd;
}

int FileOf(const fuse_file_info* fi) {
    return static_cast<int>(fi->fh);
}

int ErrnoOr0(int result) {
    return result == 0 ? 0 : errno;
}

// Replies with the entry of `name` in `parent` once `err`, the operation's
// result, is 0.
void ReplyEntry(fuse_req_t req, fuse_ino_t parent, const char* name, int err) {
    fuse_entry_param entry;
    if (err == 0)
        err = Fs(req).Enter(parent, name, entry);
    if (err != 0)
        fuse_reply_err(req, err);
    else
        fuse_reply_entry(req, &entry);
}

// One operation that changes the disk, counted while the power is on; the
// power may go once it is done, after its reply.
class Change {
public:
    explicit Change(fuse_req_t req) : fs_(Fs(req)), admitted_(fs_.Admit()) {}
    ~Change() {
        if (admitted_)
            fs_.Settle();
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    explicit operator bool() const { return admitted_; }

private:
    PowerCutFs& fs_;
    const bool admitted_;
};

void Init(void*, fuse_conn_info* conn) {
    // A truncation at open then comes as a setattr, which keeps the data.
    conn->want &= ~static_cast<unsigned>(FUSE_CAP_ATOMIC_O_TRUNC);
    // Several writes to one file, so that a cut can fall among them.
    conn->max_write = 64 << 10;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    if (!Fs(req).On())
        return (void)fuse_reply_err(req, EIO);
    ReplyEntry(req, parent, name, 0);
}

void Forget(fuse_req_t req, fuse_ino_t ino, std::uint64_t count) {
    Fs(req).Forget(ino, count);
    fuse_reply_none(req);
}

void ForgetMulti(fuse_req_t req, std::size_t count, fuse_forget_data* forgets) {
    for (std::size_t i = 0; i < count; ++i)
        Fs(req).Forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    // The root's, always: the kernel checks them before it lets the switch
    // be set.
    if (!Fs(req).On() && ino != FUSE_ROOT_ID)
        return (void)fuse_reply_err(req, EIO);
    struct stat info {};
    if (::fstatat(FdOf(req, ino), "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_attr(req, &info, 0);
}

int Truncate(fuse_req_t req, fuse_ino_t ino, off_t size, fuse_file_info* fi) {
    int fd = fi ? FileOf(fi) : ::open(ProcPath(FdOf(req, ino)).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = Fs(req).BeforeChange(fd);
    if (err == 0)
        err = ErrnoOr0(::ftruncate(fd, size));
    if (!fi)
        ::close(fd);
    return err;
}

void SetAttr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int set, fuse_file_info* fi) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    const int fd = FdOf(req, ino);
    const std::string path = ProcPath(fd);
    int err = 0;
    if (set & FUSE_SET_ATTR_MODE)
        err = ErrnoOr0(fi ? ::fchmod(FileOf(fi), attr->st_mode)
                          : ::chmod(path.c_str(), attr->st_mode));
    if (err == 0 && (set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
        const uid_t uid = set & FUSE_SET_ATTR_UID ? attr->st_uid : static_cast<uid_t>(-1);
        const gid_t gid = set & FUSE_SET_ATTR_GID ? attr->st_gid : static_cast<gid_t>(-1);
        err = ErrnoOr0(::fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW));
    }
    if (err == 0 && (set & FUSE_SET_ATTR_SIZE))
        err = Truncate(req, ino, attr->st_size, fi);
    if (err == 0 && (set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
        timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        if (set & FUSE_SET_ATTR_ATIME_NOW)
            times[0].tv_nsec = UTIME_NOW;
        else if (set & FUSE_SET_ATTR_ATIME)
            times[0] = attr->st_atim;
        if (set & FUSE_SET_ATTR_MTIME_NOW)
            times[1].tv_nsec = UTIME_NOW;
        else if (set & FUSE_SET_ATTR_MTIME)
            times[1] = attr->st_mtim;
        err = ErrnoOr0(fi ? ::futimens(FileOf(fi), times)
                          : ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    }
    if (err != 0)
        return (void)fuse_reply_err(req, err);
    struct stat info {};
    if (::fstatat(fd, "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_attr(req, &info, 0);
}

void ReadLink(fuse_req_t req, fuse_ino_t ino) {
    if (!Fs(req).On())
        return (void)fuse_reply_err(req, EIO);
    char target[PATH_MAX + 1];
    const ssize_t size = ::readlinkat(FdOf(req, ino), "", target, sizeof target - 1);
    if (size < 0)
        return (void)fuse_reply_err(req, errno);
    target[size] = '\0';
    fuse_reply_readlink(req, target);
}

void MkNod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t rdev) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    ReplyEntry(req, parent, name, ErrnoOr0(::mknodat(FdOf(req, parent), name, mode, rdev)));
}

void MkDir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    ReplyEntry(req, parent, name, ErrnoOr0(::mkdirat(FdOf(req, parent), name, mode)));
}

void SymLink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    ReplyEntry(req, parent, name, ErrnoOr0(::symlinkat(target, FdOf(req, parent), name)));
}

void Link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t parent, const char* name) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    const int err = ErrnoOr0(::linkat(AT_FDCWD, ProcPath(FdOf(req, ino)).c_str(), FdOf(req, parent),
                                      name, AT_SYMLINK_FOLLOW));
    ReplyEntry(req, parent, name, err);
}

void Unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    fuse_reply_err(req, ErrnoOr0(::unlinkat(FdOf(req, parent), name, 0)));
}

void RmDir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    fuse_reply_err(req, ErrnoOr0(::unlinkat(FdOf(req, parent), name, AT_REMOVEDIR)));
}

void Rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
            const char* newName, unsigned flags) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    fuse_reply_err(
        req, ErrnoOr0(::renameat2(FdOf(req, parent), name, FdOf(req, newParent), newName, flags)));
}

// Every read and write goes to the file system, none is kept or served by
// the kernel's cache, so that after the cut none succeeds.
void Opened(int fd, fuse_file_info* fi) {
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    fi->keep_cache = 0;
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (!Fs(req).On())
        return (void)fuse_reply_err(req, EIO);
    // The inode's own descriptor is a link in /proc, to be followed.
    const int fd = ::open(ProcPath(FdOf(req, ino)).c_str(), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0)
        return (void)fuse_reply_err(req, errno);
    Opened(fd, fi);
    if (fuse_reply_open(req, fi) != 0)
        ::close(fd);
}

void Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    const int fd = ::openat(FdOf(req, parent), name,
                            (fi->flags & ~O_TRUNC) | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return (void)fuse_reply_err(req, errno);
    // A name that was there already loses its data as a write would.
    int err = fi->flags & O_TRUNC ? Fs(req).BeforeChange(fd) : 0;
    if (err == 0 && (fi->flags & O_TRUNC))
        err = ErrnoOr0(::ftruncate(fd, 0));
    fuse_entry_param entry;
    if (err == 0)
        err = Fs(req).Enter(parent, name, entry);
    if (err != 0) {
        ::close(fd);
        return (void)fuse_reply_err(req, err);
    }
    Opened(fd, fi);
    if (fuse_reply_create(req, &entry, fi) != 0)
        ::close(fd);
}

void Read(fuse_req_t req, fuse_ino_t, std::size_t size, off_t at, fuse_file_info* fi) {
    if (!Fs(req).On())
        return (void)fuse_reply_err(req, EIO);
    std::vector<char> buffer(size);
    const ssize_t got = ::pread(FileOf(fi), buffer.data(), size, at);
    if (got < 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_buf(req, buffer.data(), static_cast<std::size_t>(got));
}

void Write(fuse_req_t req, fuse_ino_t, const char* bytes, std::size_t size, off_t at,
           fuse_file_info* fi) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    if (const int err = Fs(req).BeforeChange(FileOf(fi)))
        return (void)fuse_reply_err(req, err);
    const ssize_t written = ::pwrite(FileOf(fi), bytes, size, at);
    if (written < 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_write(req, static_cast<std::size_t>(written));
}

void Flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    if (!Fs(req).On())
        return (void)fuse_reply_err(req, EIO);
    fuse_reply_err(req, 0);
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    ::close(FileOf(fi));
    fuse_reply_err(req, 0);
}

// The backing folder need not outlast a test: syncing is only a matter of
// the data the power cut keeps.
void FSync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    Fs(req).AfterSync(FileOf(fi));
    fuse_reply_err(req, 0);
}

struct Folder {
    DIR* dir = nullptr;
    off_t at = 0;
    dirent* pending = nullptr; // read, but not yet given to the kernel
};

Folder& FolderOf(const fuse_file_info* fi) {
    return *reinterpret_cast<Folder*>(fi->fh);
}

void OpenDir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (!Fs(req).On())
        return (void)fuse_reply_err(req, EIO);
    const int fd = ::open(ProcPath(FdOf(req, ino)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        return (void)fuse_reply_err(req, err);
    }
    fi->fh = reinterpret_cast<std::uint64_t>(new Folder{dir});
    if (fuse_reply_open(req, fi) != 0) {
        ::closedir(dir);
        delete &FolderOf(fi);
    }
}

void ReadDir(fuse_req_t req, fuse_ino_t, std::size_t size, off_t at, fuse_file_info* fi) {
    if (!Fs(req).On())
        return (void)fuse_reply_err(req, EIO);
    Folder& folder = FolderOf(fi);
    if (at != folder.at) {
        ::seekdir(folder.dir, at);
        folder.at = at;
        folder.pending = nullptr;
    }
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (;;) {
        if (!folder.pending) {
            errno = 0;
            folder.pending = ::readdir(folder.dir);
            if (!folder.pending) {
                if (errno != 0 && used == 0)
                    return (void)fuse_reply_err(req, errno);
                break;
            }
        }
        struct stat info {};
        info.st_ino = folder.pending->d_ino;
        info.st_mode = static_cast<mode_t>(DTTOIF(folder.pending->d_type));
        const std::size_t entry =
            fuse_add_direntry(req, buffer.data() + used, size - used, folder.pending->d_name, &info,
                              folder.pending->d_off);
        if (entry > size - used)
            break;
        used += entry;
        folder.at = folder.pending->d_off;
        folder.pending = nullptr;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void ReleaseDir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    ::closedir(FolderOf(fi).dir);
    delete &FolderOf(fi);
    fuse_reply_err(req, 0);
}

// A folder's entries are durable as soon as they are made: accepted, and
// counted as a moment a program may be cut at.
void FSyncDir(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    fuse_reply_err(req, 0);
}

void StatFs(fuse_req_t req, fuse_ino_t ino) {
    if (!Fs(req).On())
        return (void)fuse_reply_err(req, EIO);
    struct statvfs info {};
    if (::fstatvfs(FdOf(req, ino), &info) != 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_statfs(req, &info);
}

constexpr char kSwitch[] = "user.powercut";

bool IsSwitch(fuse_ino_t ino, const char* name) {
    return ino == FUSE_ROOT_ID && std::strcmp(name, kSwitch) == 0;
}

void SetXattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value, std::size_t size,
              int flags) {
    if (IsSwitch(ino, name))
        return (void)fuse_reply_err(req, Fs(req).Switch(std::string(value, size)));
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    fuse_reply_err(
        req, ErrnoOr0(::setxattr(ProcPath(FdOf(req, ino)).c_str(), name, value, size, flags)));
}

void RemoveXattr(fuse_req_t req, fuse_ino_t ino, const char* name) {
    const Change change(req);
    if (!change)
        return (void)fuse_reply_err(req, EIO);
    fuse_reply_err(req, ErrnoOr0(::removexattr(ProcPath(FdOf(req, ino)).c_str(), name)));
}

void GetXattr(fuse_req_t req, fuse_ino_t ino, const char* name, std::size_t size) {
    std::vector<char> value(size);
    ssize_t got = -1;
    if (IsSwitch(ino, name)) {
        const std::string ops = std::to_string(Fs(req).ops());
        if (size != 0 && size < ops.size())
            return (void)fuse_reply_err(req, ERANGE);
        got = static_cast<ssize_t>(ops.copy(value.data(), size));
        if (size == 0)
            got = static_cast<ssize_t>(ops.size());
    } else {
        if (!Fs(req).On())
            return (void)fuse_reply_err(req, EIO);
        got = ::getxattr(ProcPath(FdOf(req, ino)).c_str(), name, value.data(), size);
        if (got < 0)
            return (void)fuse_reply_err(req, errno);
    }
    if (size == 0)
        return (void)fuse_reply_xattr(req, static_cast<std::size_t>(got));
    fuse_reply_buf(req, value.data(), static_cast<std::size_t>(got));
}

void ListXattr(fuse_req_t req, fuse_ino_t ino, std::size_t size) {
    if (!Fs(req).On())
        return (void)fuse_reply_err(req, EIO);
    const std::string path = ProcPath(FdOf(req, ino));
    std::vector<char> names(size);
    const ssize_t got = ::listxattr(path.c_str(), names.data(), size);
    if (got < 0)
        return (void)fuse_reply_err(req, errno);
    if (size == 0)
        return (void)fuse_reply_xattr(req, static_cast<std::size_t>(got));
    fuse_reply_buf(req, names.data(), static_cast<std::size_t>(got));
}

fuse_lowlevel_ops Operations() {
    fuse_lowlevel_ops ops{};
    ops.init = Init;
    ops.lookup = Lookup;
    ops.forget = Forget;
    ops.forget_multi = ForgetMulti;
    ops.getattr = GetAttr;
    ops.setattr = SetAttr;
    ops.readlink = ReadLink;
    ops.mknod = MkNod;
    ops.mkdir = MkDir;
    ops.symlink = SymLink;
    ops.link = Link;
    ops.unlink = Unlink;
    ops.rmdir = RmDir;
    ops.rename = Rename;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = FSync;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.fsyncdir = FSyncDir;
    ops.statfs = StatFs;
    ops.setxattr = SetXattr;
    ops.getxattr = GetXattr;
    ops.listxattr = ListXattr;
    ops.removexattr = RemoveXattr;
    return ops;
}

int Usage() {
    std::fprintf(stderr, "usage: powercut-fs BACKING MOUNTPOINT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return Usage();
    PowerCutFs fs;
    if (!fs.OpenRoot(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    char program[] = "powercut-fs";
    char option[] = "-o";
    char options[] = "default_permissions,fsname=powercut,subtype=powercut";
    char* fuseArguments[] = {program, option, options};
    fuse_args args = FUSE_ARGS_INIT(3, fuseArguments);
    const fuse_lowlevel_ops ops = Operations();
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &fs);
    if (!session) {
        fuse_opt_free_args(&args);
        return 1;
    }
    int status = 1;
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, argv[2]) == 0) {
            std::printf("mounted\n");
            std::fflush(stdout);
            status = fuse_session_loop(session) == 0 ? 0 : 1;
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    fuse_opt_free_args(&args);
    std::printf("ops %ld\n", fs.ops());
    return status;
}
