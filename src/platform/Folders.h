// Folders reached without following links, and known again by identity, in
// the manner of openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS): whatever
// another user renames or swaps for a link while a run or an undo works,
// they never act outside the folders they meant.
#pragma once

#include "platform/Files.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quillswap {

// Opens the folder `path` as the user named it (links on the way are
// followed: the user chose them) and notes its identity and its path free
// of links. Throws EFolderError when it does not exist or is not a folder,
// EInOutError when it cannot be opened.
FolderHandle OpenNamedFolder(const std::string& path);

// The folder open as `fd`, with its identity and path; `shownAs` names it
// in messages. Throws EInOutError.
FolderHandle FolderOf(FileDescriptor fd, const std::string& shownAs);

// Opens the folder `relative` beneath `anchor` without following any link
// and without leaving `anchor` on the way, and checks that it is the folder
// `device`/`inode`. `relative` is a path of names separated by '/' ("" for
// `anchor` itself); `shownAs` names the folder in messages. Throws
// EFolderReplacedError when a link is met on the way or the folder there is
// another, EInOutError when it cannot be reached (removed, unreadable).
FolderHandle ReopenFolder(const OpenFolder& anchor, const std::string& relative, dev_t device,
                          ino_t inode, const std::string& shownAs);

// The file system root, held open: the anchor of absolute paths.
const OpenFolder& RootFolder();

// A folder as a record knows it after a reboot or a remount, which may give
// its file system another device number (btrfs does at every mount): the
// inode, and the file system by the id statfs gives it (f_fsid, from the
// file system's UUID where it has one, and for btrfs its subvolume too).
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t fileSystem = 0; // 0 where the file system gives no id
};

// The statfs id of the file system the open file `fd` is on; 0 when it
// gives none or cannot be asked.
std::uint64_t FileSystemIdOf(int fd) noexcept;

// Whether `now` is the folder `recorded`: the same inode on the same file
// system, told by its id where both know one, else by the device number.
bool IsSameFolder(const FolderIdentity& recorded, const FolderIdentity& now) noexcept;

// ReopenFolder for an absolute `path` free of links (as OpenFolder::path
// gives it), checking the folder there by IsSameFolder; the handle has the
// device number the folder has now.
FolderHandle ReopenAbsoluteFolder(const std::string& path, const FolderIdentity& identity);

} // namespace quillswap
