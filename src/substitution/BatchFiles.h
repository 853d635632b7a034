// The file-system side of a batch run: which files it takes, where their
// backups go, and how each is written back.
#pragma once

#include "platform/FileTree.h"
#include "platform/Files.h"
#include "substitution/FileMask.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// Whether `name` is that of a backup (ending in ".bku"), which no run takes.
bool IsBackupName(std::string_view name);

// The files a run takes in the folder `prefix` (ending in '/'), and with
// `recursive` in every folder below but those `skip` names and those the
// mask leaves out ("!NAME/"), as ListFileTree lists them: regular, non-hidden files whose names
// `mask` takes, but never the run's own backups, whatever the mask, so that no run rewrites a
// backup.
FileTree ListRunTree(const std::string& prefix, const FileMask& mask, bool recursive,
                     const FolderFilter& skip = {});

// The paths of ListRunTree, relative to `prefix`.
std::vector<std::string> ListRunFiles(const std::string& prefix, const FileMask& mask,
                                      bool recursive = false);

// The backup path of each of `names` (files under `prefix`), in order: its
// BackupPath, unless a name of the same run that sorts before it already has
// that; then its full path with ".bku" appended. So that no file of a run is
// left without a backup because another one in its folder shares its base
// name; files of different folders never share one.
std::vector<std::string> BackupPaths(const std::string& prefix,
                                     const std::vector<std::string>& names);

// WriteBack in two steps: the new content is written to a temporary file
// ahead, and Commit puts it in place (see PendingReplacement).
struct PendingWriteBack {
    PendingReplacement replacement;
    std::optional<BackupRequest> backup;

    // See PendingReplacement::Commit.
    void Commit(const CommitSteps& steps = {});
};
// `source`: the file as read, held open until the commit (see PendingReplacement).
PendingWriteBack PrepareWriteBack(const FileAt& file, std::string_view text,
                                  const FileStatus& status, const std::string* backupPath,
                                  int source = -1);

// Writes `text` back to the file at `path`, which was read with `status`,
// keeping its previous content at `backupPath` when that is given. A
// write-protected file is refused (EFCreateError) unless its backup is made.
void WriteBack(const std::string& path, std::string_view text, const FileStatus& status,
               const std::string* backupPath);

} // namespace quillswap
