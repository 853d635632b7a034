/*
 * Lists the files of a folder, and on request of the folders below it, as paths relative to the
 * top. ListFileTree opens the top and hands it to a TreeLister, which goes depth-first, opens each
 * subfolder relative to its parent's descriptor and adds to one shared FileTree. The tree's `top`
 * must be set before the walk, since the skip filter gets paths built on it. `paths` and
 * `folderOf` grow in step, the latter holding each file's index in `folders`. A folder's own files
 * come before those of its subfolders.
 */
#include "platform/FileTree.h"

#include "platform/Errors.h"
#include "platform/FileReplacement.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The folder as the user named it, for messages: without the '/' that was
// appended to it.
std::string FolderName(const std::string& folder) {
    std::string name = folder;
    // Stops at one character, so that "/" stays "/" while "a//" becomes "a".
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return name;
}

// Borrows the caller's filters and tree by reference, so it must not outlive the call that made
// it.
class TreeLister {
public:
    TreeLister(const std::string& folder, const NameFilter& take, bool recursive,
               const FolderFilter& skip, const NameFilter& enter, const TreeChoice& choice,
               FileTree& tree)
        : folder_(folder), take_(take), recursive_(recursive), skip_(skip), enter_(enter),
          choice_(choice), tree_(tree) {}

    // Lists the folder open as `dir`, whose path relative to the top is
    // `relative` (empty or ending in '/').
    void List(DIR* dir, const std::string& relative) {
        const int dirFd = ::dirfd(dir);
        // Asked of the top folder too, with `relative` empty; a yes leaves out everything below as
        // well.
        if (skip_ && skip_(tree_.top->path + relative))
            return;
        std::vector<std::string> files, folders;
        for (;;) {
            // Only readdir's own failure counts: matching and stat set errno too.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    throw InOutErrorFromErrno(errno, FolderName(folder_ + relative));
                break;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && !TakesHidden(name))
                continue;
            unsigned char type = entry->d_type;
            // Some file systems don't report the type. A link stays DT_UNKNOWN here, so it is
            // neither listed nor entered.
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            // The name is tested first, which spares a stat for files the mask refuses.
            if (type == DT_REG && take_(name) && HasStatus(dirFd, name))
                files.emplace_back(name);
            else if (type == DT_DIR && recursive_ && (!enter_ || enter_(name)))
                folders.emplace_back(name);
        }
        // Only a folder with listed files gets an entry, and it must come before them: they take
        // the last index. With "" and "a/" recorded, "a/x" gets 1.
        if (!files.empty()) {
            struct stat info {};
            if (::fstat(dirFd, &info) != 0)
                throw InOutErrorFromErrno(errno, FolderName(folder_ + relative));
            tree_.folders.push_back(ListedFolder{relative, info.st_dev, info.st_ino});
        }
        std::sort(files.begin(), files.end());
        for (const std::string& name : files) {
            tree_.paths.push_back(relative + name);
            tree_.folderOf.push_back(tree_.folders.size() - 1);
        }
        // As their paths sort: "a-b/" before "a/", since '-' comes before '/'.
        for (std::string& name : folders)
            name += '/';
        std::sort(folders.begin(), folders.end());
        for (std::string& name : folders) {
            const std::string below = relative + name;
            // Without its '/', since a trailing one would make openat follow a link despite
            // O_NOFOLLOW.
            name.pop_back();
            // O_NOFOLLOW: a folder that became a link since readdir is not
            // followed; it is passed over like one that vanished.
            const int fd =
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                // Other errors, such as a folder that may not be read, end the whole listing.
                if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                    continue;
                throw InOutErrorFromErrno(errno, FolderName(folder_ + below));
            }
            Dir sub(::fdopendir(fd));
            if (!sub) {
                // A failed fdopendir leaves the descriptor ours to close, and close may overwrite
                // errno.
                const int err = errno;
                ::close(fd);
                throw InOutErrorFromErrno(err, FolderName(folder_ + below));
            }
            // The parent stays open meanwhile, so each level of depth holds a descriptor.
            List(sub.get(), below);
        }
    }

private:
    // Refusing "." and ".." keeps the walk from looping or climbing out; names such as
    // ".quillswap-x" are replacements' temporaries.
    bool TakesHidden(const char* name) const {
        const std::string_view view(name);
        return choice_.hidden && view != "." && view != ".." && !view.starts_with(kTemporaryPrefix);
    }

    // A file that vanishes before its status is read is passed over.
    bool HasStatus(int dirFd, const char* name) const {
        if (!choice_.status)
            return true;
        struct stat info {};
        // The type is tested again, as the name may stand for something else since readdir.
        return ::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
               choice_.status(info);
    }

    const std::string& folder_;
    const NameFilter& take_;
    bool recursive_;
    const FolderFilter& skip_;
    const NameFilter& enter_;
    const TreeChoice& choice_;
    FileTree& tree_;
};

} // namespace

FileTree ListFileTree(const std::string& folder, const NameFilter& take, bool recursive,
                      const FolderFilter& skip, const NameFilter& enter) {
    return ListFileTree(folder, take, recursive, skip, enter, TreeChoice{});
}

FileTree ListFileTree(const std::string& folder, const NameFilter& take, bool recursive,
                      const FolderFilter& skip, const NameFilter& enter, const TreeChoice& choice) {
    FileTree tree;
    tree.top = OpenNamedFolder(folder);
    // A descriptor of its own for the listing: readdir moves its offset.
    const int fd = ::openat(tree.top->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When openat fails, fdopendir is not called, so errno still tells of the step that failed.
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        throw InOutErrorFromErrno(err, FolderName(folder));
    }
    Dir top(dir);
    TreeLister(folder, take, recursive, skip, enter, choice, tree).List(top.get(), "");
    return tree;
}

} // namespace quillswap
