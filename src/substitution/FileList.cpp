/*
 * Turns a list of paths into the FileTree of a run over files named one by one. SplitFileList cuts
 * the raw text into paths; ListNamedFiles opens the folder of each, examines the entry there
 * without following a link, and records its full path with the index of its folder. The first path
 * that cannot be used throws, so a tree comes back only when the whole list has been checked.
 */
#include "substitution/FileList.h"

#include "platform/Errors.h"
#include "platform/Folders.h"
#include "platform/ShownPath.h"
#include "substitution/BackupNames.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace quillswap {

std::vector<std::string> SplitFileList(std::string_view text, bool nulSeparated) {
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> paths;
    while (!text.empty()) {
        const auto end = text.find(separator);
        if (end != 0)
            paths.emplace_back(text.substr(0, end));
        // The last path needs no separator after it. Going on would loop forever, since npos + 1
        // wraps to 0 and nothing would be removed.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return paths;
}

FileTree ListNamedFiles(const std::vector<std::string>& paths, const FolderFilter& skip,
                        const FileFilter& filter) {
    FileTree tree;
    // The top gets a duplicate of the root's descriptor, to own apart from RootFolder's.
    tree.top = std::make_shared<OpenFolder>(
        OpenFolder{FileDescriptor(::fcntl(RootFolder().fd.get(), F_DUPFD_CLOEXEC, 0)), "/",
                   RootFolder().device, RootFolder().inode});
    // Each folder as the list spells it, opened once, and its place in `folders`.
    std::map<std::string, std::pair<FolderHandle, std::size_t>> opened;
    // Folders by device and inode: "a/" and "./a/" are opened separately but share one entry in
    // `folders`. `seen` does the same for files, so a second hard link to a file already taken is
    // passed over.
    std::map<std::pair<dev_t, ino_t>, std::size_t> known;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& path : paths) {
        const auto slash = path.rfind('/');
        // The slash stays with the folder, so "/a.txt" gives "/" and not an empty name.
        const std::string folderName = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // A path ending in '/' names the folder itself; as "." it reaches the test for a regular
        // file and is refused there.
        if (name.empty())
            name.push_back('.');
        auto found = opened.find(folderName);
        if (found == opened.end()) {
            FileDescriptor fd(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (fd.get() < 0)
                throw InOutErrorFromErrno(errno, path);
            const FolderHandle named = FolderOf(std::move(fd), folderName);
            auto [at, fresh] =
                known.try_emplace({named->device, named->inode}, tree.folders.size());
            // The leading '/' is cut off because folders are given relative to the top.
            if (fresh)
                tree.folders.push_back(
                    ListedFolder{named->path.substr(1), named->device, named->inode});
            found = opened.emplace(folderName, std::pair{named, at->second}).first;
        }
        const auto& [folder, index] = found->second;
        struct stat info {};
        if (::fstatat(folder->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Saved first, as the second fstatat below may overwrite errno.
            const int err = errno;
            // A list written with CR LF line breaks: the CR is part of the
            // name as read, and the file without it is most likely meant.
            if (err == ENOENT && name.size() > 1 && name.back() == '\r' &&
                ::fstatat(folder->fd.get(), name.substr(0, name.size() - 1).c_str(), &info,
                          AT_SYMLINK_NOFOLLOW) == 0)
                throw EInOutError(err, path,
                                  "ファイル " + ShownPath(path) +
                                      " が見つかりません（一覧の行が CR LF で終わっています。"
                                      "CR も名前の一部です: LF の行にするか、--null で NUL "
                                      "区切りにしてください）");
            throw InOutErrorFromErrno(err, path);
        }
        if (!S_ISREG(info.st_mode))
            throw NotARegularFileError(info.st_mode, path);
        // Comes after the test for a regular file, so a listed folder called "x.bku" still throws.
        // A backup is skipped before it enters `seen`.
        if (IsBackupName(name) || !seen.insert({info.st_dev, info.st_ino}).second)
            continue;
        if ((skip && skip(folder->path)) || !filter.Takes(info))
            continue;
        // Both vectors grow together, so that folderOf[n] is the folder of paths[n].
        tree.paths.push_back(folder->path + name);
        tree.folderOf.push_back(index);
    }
    return tree;
}

std::vector<std::string> ListedRunFiles(const std::vector<std::string>& paths) {
    return ListNamedFiles(paths).paths;
}

} // namespace quillswap
