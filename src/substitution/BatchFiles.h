// The file-system side of a batch run: which files it takes, where their
// backups go, and how each is written back.
#pragma once

#include "platform/Files.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// The names of the files a run takes in the folder `prefix` (ending in '/'):
// those of ListMatchingFiles, but never the run's own backups (names ending
// in ".bku"), whatever the mask, so that no run rewrites a backup.
std::vector<std::string> ListRunFiles(const std::string& prefix, const std::string& mask);

// The backup path of each of `names` (files in `prefix`), in order: its
// BackupPath, unless an earlier name of the same run already has that; then
// its full path with ".bku" appended. So that no file of a run is left
// without a backup because another one shares its base name.
std::vector<std::string> BackupPaths(const std::string& prefix,
                                     const std::vector<std::string>& names);

// Writes `text` back to the file at `path`, which was read with `status`,
// keeping its previous content at `backupPath` when that is given. A
// write-protected file is refused (EFCreateError) unless its backup is made.
void WriteBack(const std::string& path, std::string_view text, const FileStatus& status,
               const std::string* backupPath);

} // namespace quillswap
