// The file-system side of a batch run: which files it takes, and how each is
// written back (the names its backups take are in BackupNames.h).
#pragma once

#include "platform/FileReplacement.h"
#include "platform/FileTree.h"
#include "substitution/BackupNames.h"
#include "substitution/FileFilter.h"
#include "substitution/FileMask.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// The files a run takes in the folder `prefix` (ending in '/'), and with
// `recursive` in every folder below but those `skip` names and those the
// mask leaves out ("!NAME/"), as ListFileTree lists them: regular, non-hidden files whose names
// `mask` takes, but never the run's own backups, whatever the mask, so that no run rewrites a
// backup.
FileTree ListRunTree(const std::string& prefix, const FileMask& mask, bool recursive,
                     const FolderFilter& skip = {});
// The same, also hidden files and folders with `filter.hidden`, and only the
// files within its bounds of size and time.
FileTree ListRunTree(const std::string& prefix, const FileMask& mask, bool recursive,
                     const FolderFilter& skip, const FileFilter& filter);

// The paths of ListRunTree, relative to `prefix`.
std::vector<std::string> ListRunFiles(const std::string& prefix, const FileMask& mask,
                                      bool recursive = false);

// Throws what the commit of the file `file`, read with `status`, with
// `backup` (or without one) would throw for the file's own sake, before
// anything is written: EFCreateError for a refused backup, and for a
// write-protected file that would have no new backup (none asked for, or an
// older one in its place). Answers whether the file is write-protected.
bool CheckWriteBack(const FileAt& file, const FileStatus& status, const BackupChoice* backup);

// `source`: the file as read, held open until the commit (see PendingReplacement).
// A backup in a tree of its own gets its folder there, made when missing
// (throws what BackupTree::Folder throws).
PendingWriteBack PrepareWriteBack(const FileAt& file, std::string_view text,
                                  const FileStatus& status, const BackupChoice* backup,
                                  int source = -1, const ReplacementOptions& options = {});
// The same with the new content that `write` writes (see PendingReplacement).
PendingWriteBack PrepareWriteBack(const FileAt& file, const std::function<void(int fd)>& write,
                                  const FileStatus& status, const BackupChoice* backup,
                                  int source = -1, const ReplacementOptions& options = {});

} // namespace quillswap
