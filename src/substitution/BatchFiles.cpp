#include "substitution/BatchFiles.h"

#include "platform/Errors.h"
#include "platform/FileTree.h"
#include "substitution/RunBatch.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <set>
#include <unistd.h>

namespace quillswap {
namespace {

constexpr std::string_view kBackupExtension = ".bku";

} // namespace

bool IsBackupName(std::string_view name) {
    return name.size() >= kBackupExtension.size() &&
           name.substr(name.size() - kBackupExtension.size()) == kBackupExtension;
}

FileTree ListRunTree(const std::string& prefix, const FileMask& mask, bool recursive,
                     const FolderFilter& skip) {
    return ListFileTree(
        prefix, [&](const char* name) { return !IsBackupName(name) && mask.Matches(name); },
        recursive, skip, [&](const char* name) { return !mask.LeavesOutFolder(name); });
}

std::vector<std::string> ListRunFiles(const std::string& prefix, const FileMask& mask,
                                      bool recursive) {
    return ListRunTree(prefix, mask, recursive).paths;
}

std::vector<BackupChoice> ChooseBackups(const std::string& prefix,
                                        const std::vector<std::string>& names,
                                        const BackupNameCheck& check) {
    // Given in byte order whatever the order of the run, so that
    // "<name>.bku" is never the backup name of a file before it ("<name>.x"
    // sorts after "<name>" in the same folder).
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<BackupChoice> choices(names.size());
    std::set<std::string> given;
    for (std::size_t i : order) {
        const std::string path = prefix + names[i];
        const std::string candidates[] = {BackupPath(path), path + std::string(kBackupExtension)};
        BackupChoice& choice = choices[i];
        for (const std::string& candidate : candidates) {
            if (given.count(candidate))
                continue;
            const BackupNameUse use = check ? check(i, candidate) : BackupNameUse::Free;
            if (use == BackupNameUse::Foreign)
                continue;
            choice.path = candidate;
            choice.older = use == BackupNameUse::Own;
            break;
        }
        if (choice.path.empty()) {
            choice.path = candidates[0];
            choice.refused = "バックアップ名 " + candidates[0] + " と " + candidates[1] +
                             " はどちらも他のファイルのものかもしれません";
            continue;
        }
        given.insert(choice.path);
    }
    return choices;
}

std::vector<std::string> BackupPaths(const std::string& prefix,
                                     const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (BackupChoice& choice : ChooseBackups(prefix, names))
        paths.push_back(std::move(choice.path));
    return paths;
}

bool CheckWriteBack(const FileAt& file, const FileStatus& status, const BackupChoice* backup) {
    if (backup && !backup->refused.empty())
        throw EFCreateError(file.path, backup->refused);
    const bool writeProtected = IsReadOnly(file, status);
    if (!writeProtected)
        return false;
    if (!backup) {
        // On a read-only file system the file is not to blame.
        if (::faccessat(file.at(), file.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) !=
                0 &&
            errno == EROFS)
            throw EFCreateError(file.path, EROFS);
        throw EProtectedFileError(file.path);
    }
    if (backup->older)
        throw EProtectedFileError(file.path, &backup->path, EEXIST);
    return true;
}

PendingWriteBack PrepareWriteBack(const FileAt& file, std::string_view text,
                                  const FileStatus& status, const BackupChoice* backup,
                                  int source) {
    const bool writeProtected = CheckWriteBack(file, status, backup);
    PendingWriteBack pending{PendingReplacement(file, text, &status, source), std::nullopt};
    if (backup)
        pending.backup = BackupRequest{backup->path, writeProtected};
    return pending;
}

BackupOutcome PendingWriteBack::Commit(const CommitSteps& steps) {
    return replacement.Commit(backup ? &*backup : nullptr, steps);
}

void WriteBack(const std::string& path, std::string_view text, const FileStatus& status,
               const std::string* backupPath) {
    BackupChoice backup;
    if (backupPath)
        backup.path = *backupPath;
    PrepareWriteBack(path, text, status, backupPath ? &backup : nullptr).Commit();
}

} // namespace quillswap
