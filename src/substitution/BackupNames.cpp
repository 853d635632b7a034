#include "substitution/BackupNames.h"

#include "platform/Errors.h"
#include "substitution/RunBatch.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The name of `path` in its folder.
std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

} // namespace

FolderBackupNames::FolderBackupNames(const RunListing& listing)
    : listing_(listing), folders_(listing) {}

BackupNameUse FolderBackupNames::Use(std::size_t i, const std::string& path) {
    const FileAt file = folders_.File(i);
    last_ = file.folder;
    const std::string name = NameOf(path);
    struct stat info {};
    if (::fstatat(file.at(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return BackupNameUse::Free; // or it cannot be looked at: the commit finds out
    if (!S_ISREG(info.st_mode))
        return BackupNameUse::Foreign;
    const std::size_t folder = listing_.folderOf[i];
    auto read = owners_.find(folder);
    if (read == owners_.end())
        read = owners_.emplace(folder, ReadOwners(file)).first;
    const auto owners = read->second.find(name);
    if (owners != read->second.end())
        for (const std::string& owner : owners->second)
            if (owner != file.name)
                return BackupNameUse::Foreign;
    return BackupNameUse::Own;
}

FolderBackupNames::Owners FolderBackupNames::ReadOwners(const FileAt& at) {
    const std::string folder = at.path.substr(0, at.path.rfind('/') + 1);
    const int fd = ::openat(at.at(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? ::fdopendir(fd) : nullptr);
    if (!dir) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        throw InOutErrorFromErrno(err, folder);
    }
    Owners owners;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw InOutErrorFromErrno(errno, folder);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || IsBackupName(name))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder =
                ::fstatat(::dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode);
        }
        if (isFolder)
            continue;
        // Whatever the entry is now, a run may have taken it as a file.
        owners[BackupPath(name)].push_back(name);
        owners[name + ".bku"].push_back(name);
    }
    return owners;
}

} // namespace quillswap
