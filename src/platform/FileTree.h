// Listing the files of a folder and, on request, of every folder below it.
#pragma once

#include "platform/Files.h"

#include <cstddef>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace quillswap {

// Decides by its name whether a file is taken.
using NameFilter = std::function<bool(const char* name)>;

// Decides by its path, absolute and free of links (ending in '/'), whether
// a folder and everything below it is passed over.
using FolderFilter = std::function<bool(const std::string& path)>;

// A folder of a listing: where it is below the top, and which folder it
// was, so that it can be found again without following a link.
struct ListedFolder {
    std::string relative; // from the top; empty for the top, else ending in '/'
    dev_t device = 0;
    ino_t inode = 0;
};

// What a listing takes besides the names its filters accept.
struct TreeChoice {
    // Hidden files too, and hidden folders below are entered; never the
    // hidden temporaries of a replacement (kTemporaryPrefix).
    bool hidden = false;
    // When given, only the files whose status (as lstat gives it) it accepts.
    std::function<bool(const struct stat& info)> status{};
};

struct FileTree {
    FolderHandle top;                  // the folder listed, held open
    std::vector<ListedFolder> folders; // those that hold a file taken
    std::vector<std::string> paths;    // relative to the top
    std::vector<std::size_t> folderOf; // the folder of each path
};

// The regular, non-hidden files of `folder` (ending in '/') whose names
// `take` accepts: those directly in `folder`, and with `recursive` those of
// every folder below it too, but none of a folder that `skip` names, nor of
// one below whose name `enter` refuses (it is never opened, so that one
// that cannot be read is no obstacle).
// Hidden folders and symbolic links are never entered, so a loop of links
// is harmless, and a folder swapped for a link while the tree is listed is
// not followed either (each folder is opened relative to its parent's
// descriptor, without following). Each folder gives its files in byte
// order, then its subfolders, so that the paths of a folder's subfolders
// are in byte order. The whole tree is listed before anything is returned.
// A `folder` that does not exist or is not a folder throws EFolderError;
// one that cannot be read, or a folder below it that cannot be,
// EInOutError naming it in full. A folder below that vanishes meanwhile is
// passed over.
FileTree ListFileTree(const std::string& folder, const NameFilter& take, bool recursive,
                      const FolderFilter& skip = {}, const NameFilter& enter = {});
// The same, with the hidden files and folders and the files of a status
// that `choice` asks for.
FileTree ListFileTree(const std::string& folder, const NameFilter& take, bool recursive,
                      const FolderFilter& skip, const NameFilter& enter, const TreeChoice& choice);

} // namespace quillswap
