// A run over files named one by one (quillswap-cli --files-from) instead of
// a folder and a mask.
#pragma once

#include "platform/FileTree.h"
#include "substitution/FileFilter.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// The paths of a file list: one a line, or, with `nulSeparated`, separated
// by NUL bytes. Only the separator is taken off (a CR before a line break
// stays part of the name, as it may be one); empty entries are ignored.
std::vector<std::string> SplitFileList(std::string_view text, bool nulSeparated);

// The files a run takes of `paths`, in their order: each must be a regular
// file and not a symbolic link (anything else, or a path that cannot be
// reached, throws EInOutError naming it, before any file is touched). A file
// named twice, under any spelling, is taken once, at its first place;
// backups (names ending in ".bku") are never taken, nor files of a folder
// that `skip` names. A hidden name is taken, as the list names it. Each
// path comes back with its folder made absolute and free of links, so that
// the backup names given to files of one folder are compared alike however
// the list spelt it. The folders are given relative to the file system
// root, which is the tree's top; each folder named is opened once.
// A file outside the bounds of size and time of `filter` is left out (its
// `hidden` does not count: a list takes the hidden names it gives).
FileTree ListNamedFiles(const std::vector<std::string>& paths, const FolderFilter& skip = {},
                        const FileFilter& filter = {});

// The paths of ListNamedFiles.
std::vector<std::string> ListedRunFiles(const std::vector<std::string>& paths);

} // namespace quillswap
