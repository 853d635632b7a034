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

std::vector<std::string> BackupPaths(const std::string& prefix,
                                     const std::vector<std::string>& names) {
    // Given in byte order whatever the order of the run, so that
    // "<name>.bku" is never the backup name of a file before it ("<name>.x"
    // sorts after "<name>" in the same folder).
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<std::string> paths(names.size());
    std::set<std::string> given;
    for (std::size_t i : order) {
        std::string path = BackupPath(prefix + names[i]);
        if (given.count(path))
            path = prefix + names[i] + std::string(kBackupExtension);
        given.insert(path);
        paths[i] = std::move(path);
    }
    return paths;
}

PendingWriteBack PrepareWriteBack(const FileAt& file, std::string_view text,
                                  const FileStatus& status, const std::string* backupPath,
                                  int source) {
    const bool writeProtected = IsReadOnly(file, status);
    if (!backupPath && writeProtected) {
        // On a read-only file system the file is not to blame.
        if (::faccessat(file.at(), file.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) !=
                0 &&
            errno == EROFS)
            throw EFCreateError(file.path, EROFS);
        throw EProtectedFileError(file.path);
    }
    PendingWriteBack pending{PendingReplacement(file, text, &status, source), std::nullopt};
    if (backupPath)
        pending.backup = BackupRequest{*backupPath, writeProtected};
    return pending;
}

void PendingWriteBack::Commit(const CommitSteps& steps) {
    replacement.Commit(backup ? &*backup : nullptr, steps);
}

void WriteBack(const std::string& path, std::string_view text, const FileStatus& status,
               const std::string* backupPath) {
    PrepareWriteBack(path, text, status, backupPath).Commit();
}

} // namespace quillswap
