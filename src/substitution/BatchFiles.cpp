/*
 * Lists the files a batch run takes and readies each of them to be written back. The listing hands
 * ListFileTree one test for file names, one for folder names and, where bounds of size or time are
 * set, one for the file's status. Writing back begins with CheckWriteBack, which throws before a
 * replacement is built; PrepareWriteBack then pairs the pending new content with the request for
 * its backup.
 */
#include "substitution/BatchFiles.h"

#include "platform/Errors.h"
#include "platform/FileTree.h"
#include "substitution/BackupNames.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillswap {
FileTree ListRunTree(const std::string& prefix, const FileMask& mask, bool recursive,
                     const FolderFilter& skip) {
    return ListRunTree(prefix, mask, recursive, skip, FileFilter{});
}

FileTree ListRunTree(const std::string& prefix, const FileMask& mask, bool recursive,
                     const FolderFilter& skip, const FileFilter& filter) {
    TreeChoice choice{filter.hidden};
    // Without a bound the status test stays unset, as name and folder tests then decide alone.
    if (filter.ChecksStatus())
        choice.status = [&](const struct stat& info) { return filter.Takes(info); };
    // Backup names are ruled out before the mask is asked, so even a mask of "*.bku" takes none.
    return ListFileTree(
        prefix, [&](const char* name) { return !IsBackupName(name) && mask.Matches(name); },
        recursive, skip, [&](const char* name) { return !mask.LeavesOutFolder(name); }, choice);
}

std::vector<std::string> ListRunFiles(const std::string& prefix, const FileMask& mask,
                                      bool recursive) {
    return ListRunTree(prefix, mask, recursive).paths;
}

bool CheckWriteBack(const FileAt& file, const FileStatus& status, const BackupChoice* backup) {
    // Tested ahead of write protection, so that a writable file whose backup is refused stops here
    // too.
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
    // The older backup stays as it is, so replacing the protected file now would leave no copy of
    // its present content.
    if (backup->older)
        throw EProtectedFileError(file.path, &backup->path, EEXIST);
    return true;
}

namespace {

// The backup of `backup`, made in its own folder of a backup tree where it
// has one.
BackupRequest RequestOf(const BackupChoice& backup, bool writeProtected) {
    // The `true` makes the folder in the tree when it is missing; a backup without a tree gets an
    // empty handle.
    return BackupRequest{backup.path, writeProtected,
                         backup.tree ? backup.tree->Folder(backup.folder, true) : FolderHandle{}};
}

} // namespace

PendingWriteBack PrepareWriteBack(const FileAt& file, std::string_view text,
                                  const FileStatus& status, const BackupChoice* backup, int source,
                                  const ReplacementOptions& options) {
    const bool writeProtected = CheckWriteBack(file, status, backup);
    // Built before the backup is requested: if this throws, no folder has been made in the backup
    // tree yet. Without a backup, the second member stays empty.
    PendingWriteBack pending{PendingReplacement(file, text, &status, source, options),
                             std::nullopt};
    if (backup)
        pending.backup = RequestOf(*backup, writeProtected);
    return pending;
}

PendingWriteBack PrepareWriteBack(const FileAt& file, const std::function<void(int fd)>& write,
                                  const FileStatus& status, const BackupChoice* backup, int source,
                                  const ReplacementOptions& options) {
    const bool writeProtected = CheckWriteBack(file, status, backup);
    // Same order as in the overload above; only the source of the new content differs.
    PendingWriteBack pending{PendingReplacement(file, write, &status, source, options),
                             std::nullopt};
    if (backup)
        pending.backup = RequestOf(*backup, writeProtected);
    return pending;
}

} // namespace quillswap
