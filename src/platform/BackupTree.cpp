/*
 * Opens, and on request makes, folders below one top folder and keeps their handles in a map for
 * later calls. Folder starts from the deepest ancestor already open and goes down one name at a
 * time through Step, which works relative to the parent's descriptor. One mutex covers the map and
 * the whole descent, so two threads cannot open or make the same step at once.
 */
#include "platform/BackupTree.h"

#include "platform/Errors.h"
#include "platform/Folders.h"
#include "platform/ShownPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

// O_NOFOLLOW makes a link as the last component fail to open, and each call passes a single name,
// so no link is followed below the top.
constexpr int kStepFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Makes the folder `path` and those above it that are missing, as mkdir -p.
void MakeFolders(const std::string& path) {
    // Only what stands before a slash is made, so the path must end in '/' for its last folder to
    // be included: "/a/b/" makes "/a", then "/a/b". The search starts at 1 to pass over the root's
    // slash.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string above = path.substr(0, slash);
        if (::mkdir(above.c_str(), 0777) != 0 && errno != EEXIST)
            throw InOutErrorFromErrno(errno, above);
    }
}

// The folder `name` in `in`, made first when asked; `shown` names it.
FolderHandle Step(const OpenFolder& in, const std::string& name, const std::string& shown,
                  bool make) {
    if (make) {
        // Making comes before looking, so a folder that another process makes in between is simply
        // EEXIST. What is there is still examined below.
        if (::mkdirat(in.fd.get(), name.c_str(), 0777) == 0)
            (void)::fsync(in.fd.get()); // its name on the disk before a backup is in it
        else if (errno != EEXIST)
            throw InOutErrorFromErrno(errno, shown);
    }
    FileDescriptor fd(::openat(in.fd.get(), name.c_str(), kStepFlags));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENOENT && !make)
            return nullptr;
        // A link (ELOOP) or anything but a folder is not entered.
        if (err == ENOENT || err == ENOTDIR || err == ELOOP)
            throw EFolderError(shown, ENOTDIR);
        throw InOutErrorFromErrno(err, shown);
    }
    struct stat info {};
    // The owner is read from the open descriptor, not from the path, so the folder checked is the
    // one handed out even if the name is changed meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        throw InOutErrorFromErrno(errno, shown);
    if (info.st_uid != ::geteuid())
        throw EInOutError(EPERM, shown,
                          "フォルダ " + ShownPath(shown) + " は別のユーザーのものです");
    return FolderOf(std::move(fd), shown);
}

} // namespace

BackupTree::BackupTree(std::string path) : top_(std::move(path)) {
    if (top_.empty() || top_.back() != '/')
        top_ += '/';
}

FolderHandle BackupTree::Folder(const std::string& relative, bool make) {
    std::lock_guard lock(mutex_);
    if (const auto open = open_.find(relative); open != open_.end())
        return open->second;
    FolderHandle folder;
    const auto top = open_.find("");
    if (top != open_.end()) {
        folder = top->second;
    } else {
        try {
            folder = OpenNamedFolder(top_);
        } catch (const EFolderError&) {
            // A top that exists keeps the original error; only a missing one leads to null or to
            // being made.
            if (::access(top_.c_str(), F_OK) == 0)
                throw; // there, and no folder
            if (!make)
                return nullptr;
            MakeFolders(top_);
            folder = OpenNamedFolder(top_);
        }
        open_[""] = folder;
    }
    // Down from the nearest folder open already.
    std::size_t done = 0;
    // Tries ever shorter prefixes, for "a/b/" first "a/b/", then "a/". A slash at 0 has to end the
    // loop, since 0 - 1 would wrap and restart the search from the end.
    for (std::size_t slash = relative.rfind('/', relative.size() - 1); slash != std::string::npos;
         slash = slash == 0 ? std::string::npos : relative.rfind('/', slash - 1)) {
        const auto open = open_.find(relative.substr(0, slash + 1));
        if (open != open_.end()) {
            folder = open->second;
            done = slash + 1;
            break;
        }
    }
    // Relies on relative ending in '/', as done moves past the slash found. With "a/" open, "a/b/"
    // starts at done = 2, steps into "b" and is stored under "a/b/".
    while (done < relative.size()) {
        const std::size_t slash = relative.find('/', done);
        const std::string name = relative.substr(done, slash - done);
        // ".." would climb out of the top, and an empty name comes from a leading or doubled '/'.
        if (name.empty() || name == "." || name == "..")
            throw EFolderError(top_ + relative.substr(0, slash), ENOTDIR);
        folder = Step(*folder, name, top_ + relative.substr(0, slash), make);
        // A missing folder is not stored, so a later call with make can still create it.
        if (!folder)
            return nullptr;
        done = slash + 1;
        open_[relative.substr(0, done)] = folder;
    }
    return folder;
}

} // namespace quillswap
