// Listing the files of a folder and, on request, of every folder below it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillswap {

// Decides by its name whether a file is taken.
using NameFilter = std::function<bool(const char* name)>;

// The paths, relative to `folder` (ending in '/'), of the regular, non-hidden
// files whose names `take` accepts: those directly in `folder`, and with
// `recursive` those of every folder below it too. Hidden folders and symbolic
// links are never entered, so a loop of links is harmless, and a folder
// swapped for a link while the tree is listed is not followed either (each
// folder is opened relative to its parent's descriptor, without following).
// Each folder gives its files in byte order, then its subfolders, so that
// the paths of a folder's subfolders are in byte order. The whole tree is listed before anything is
// returned. A `folder` that does not exist or is not a folder throws EFolderError; one that cannot
// be read, or a folder below it that cannot be, EInOutError naming it in full. A folder below that
// vanishes meanwhile is passed over.
std::vector<std::string> ListFileTree(const std::string& folder, const NameFilter& take,
                                      bool recursive);

} // namespace quillswap
