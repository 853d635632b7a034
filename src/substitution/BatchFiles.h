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

// Where a file of a run keeps its old content.
struct BackupChoice {
    std::string path; // the backup's path
    // An older backup that only this file can have made is there already:
    // it stays as it is, and none is made.
    bool older = false;
    // Not empty: each name the backup could take may be another file's, so
    // the run stops at the file rather than rewrite it without a backup of
    // its own; the reason.
    std::string refused;
};

// What an entry already holding a backup name is to a file of the run.
enum class BackupNameUse {
    Free,    // there is none
    Own,     // an older backup that only this file can have made
    Foreign, // it may belong to another file, or is no backup at all
};

// What is already at backup path `path` for file `i` of a run.
using BackupNameCheck = std::function<BackupNameUse(std::size_t i, const std::string& path)>;

// The backup of each of `names` (files under `prefix`), in order: its
// BackupPath, unless a name of the same run that sorts before it already
// has that or `check` finds it foreign; then its full path with ".bku"
// appended, unless that is foreign too, when the file's backup is refused.
// So that no file is rewritten without a backup of its own because another
// one of its folder shares its base name, in this run or an earlier one;
// files of different folders never share one. Without `check`, every name
// is free.
std::vector<BackupChoice> ChooseBackups(const std::string& prefix,
                                        const std::vector<std::string>& names,
                                        const BackupNameCheck& check = {});

// The paths of ChooseBackups without a check.
std::vector<std::string> BackupPaths(const std::string& prefix,
                                     const std::vector<std::string>& names);

// WriteBack in two steps: the new content is written to a temporary file
// ahead, and Commit puts it in place (see PendingReplacement).
struct PendingWriteBack {
    PendingReplacement replacement;
    std::optional<BackupRequest> backup;

    // See PendingReplacement::Commit.
    BackupOutcome Commit(const CommitSteps& steps = {});
};
// Throws what the commit of the file `file`, read with `status`, with
// `backup` (or without one) would throw for the file's own sake, before
// anything is written: EFCreateError for a refused backup, and for a
// write-protected file that would have no new backup (none asked for, or an
// older one in its place). Answers whether the file is write-protected.
bool CheckWriteBack(const FileAt& file, const FileStatus& status, const BackupChoice* backup);

// `source`: the file as read, held open until the commit (see PendingReplacement).
PendingWriteBack PrepareWriteBack(const FileAt& file, std::string_view text,
                                  const FileStatus& status, const BackupChoice* backup,
                                  int source = -1);

// Writes `text` back to the file at `path`, which was read with `status`,
// keeping its previous content at `backupPath` when that is given. A
// write-protected file is refused (EFCreateError) unless its backup is made.
void WriteBack(const std::string& path, std::string_view text, const FileStatus& status,
               const std::string* backupPath);

} // namespace quillswap
