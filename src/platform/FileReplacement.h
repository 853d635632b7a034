// Replacing a file's content without ever leaving it cut or missing, and
// keeping its old content as a backup.
#pragma once

#include "platform/Files.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// Where ReplaceFile keeps the previous content of a file: in the file's own
// folder, or in `folder` when one is given.
struct BackupRequest {
    std::string path; // the backup's folder, as the path names it, and the backup's name
    // The file is write-protected: it is not replaced unless the backup is
    // made (an existing entry of that name does not count).
    bool required = false;
    // A folder of the backups' own, held open, in which the last name of
    // `path` is the backup's; without it, the backup goes beside the file.
    FolderHandle folder{};
};

// How a replacement treats what it writes.
struct ReplacementOptions {
    // The new content is on the disk before the file is replaced (and so is
    // a backup's copy), so that a power cut never leaves the file empty;
    // ReplaceFile also syncs the folder once the file is replaced.
    bool sync = true;
    // With `sync`: the temporary's bytes only start on their way to the disk,
    // and the caller syncs its whole file system (SyncFileSystem) before the
    // rename: one sync for many files. Only where SyncsByFileSystem says that
    // covers them.
    bool syncLater = false;
    // The new file gets the modification time of the file it replaces
    // (`keep`'s).
    bool keepModified = false;
    // The modification time the new file gets instead (an undo's, which
    // gives a file back the time it had before the run).
    std::optional<timespec> modified{};
};

// Replaces (or creates) the file `file` with exactly `content`.
// The content goes to a hidden temporary file in the same folder, which is
// then renamed over the file; at no moment is the file cut or missing.
// With `keep`, the new file gets its permission bits, owner and group where
// allowed (set-user-ID and set-group-ID bits only with them), and the
// extended attributes (ACLs among them) that the file system accepts; and
// when `keep` knows the file's identity, a file changed since is left as it
// is (EFileChangedError). Without `keep` it is created under the umask.
// With `backup`, the previous content is kept under its name first, unless
// an entry of that name already exists: a hard link, or where links are
// refused, a copy; a backup that cannot be made is not an error unless
// required. On any failure the temporary file is removed, and so is a
// backup made for this call.
// Throws EFCreateError when the file cannot be created or replaced,
// EWriteError when the content cannot be written whole.
void ReplaceFile(const FileAt& file, std::string_view content, const FileStatus* keep = nullptr,
                 const BackupRequest* backup = nullptr, const ReplacementOptions& options = {});

// Puts the entries of the folder `file` is in (its renames, links and new
// names) on the disk. Throws EWriteError naming the folder.
void SyncFolderOf(const FileAt& file);

// Whether a sync of the whole file system that the open file `fd` is on
// puts its files' bytes on the disk: so on the local file systems that are
// known to, not on FUSE or network file systems, whose syncfs may do
// nothing.
bool SyncsByFileSystem(int fd) noexcept;

// Puts all that is written to the file system of the open file `fd` on the
// disk (syncfs). Throws EWriteError naming `path`.
void SyncFileSystem(int fd, const std::string& path);

// SyncFileSystem for the file system of `folder`, unless its device is
// already in `synced`, to which it is then added: one sync for a group of
// files on one file system. Throws EWriteError naming the folder, and then
// adds nothing.
void SyncFileSystemOnce(const OpenFolder& folder, std::vector<dev_t>& synced);

// What the caller of PendingReplacement::Commit learns on the way, each at
// the moment it names; each may throw but beforeRename, and what they
// throw fails the commit.
struct CommitSteps {
    // Right before the backup takes its name, with the identity it will
    // have: the file itself (a hard link), or a copy of it.
    std::function<void(const FileStatus& backup)> beforeBackup;
    // Once the backup is made or given up, before the file is checked.
    std::function<void(bool backupMade)> beforeCheck;
    // Once the file is found unchanged, right before the rename.
    std::function<void(bool backupMade)> beforeRename;
};

// What became of the backup that a replacement was asked to keep.
enum class BackupOutcome {
    NotAsked,
    Made,
    NameTaken, // an entry of its name was there: it is left as it is
    NotMade,   // for another reason (a name too long, links and copies refused)
};

// ReplaceFile in steps, so that the new content can be written ahead of
// the moment the file is replaced: the constructor writes the temporary file
// (and keeps the attributes of `keep`), Stage makes the backup and checks
// the file, Rename checks it again and renames the temporary over it; Commit
// does both at once. Between the two, the caller may put on the disk what
// must be there before the rename (see UndoRecorder). `source`, when given,
// is the file as it was read, held open by the caller until the rename: its
// attributes, its backup and its identity come from that very inode. A
// replacement that is dropped before its rename, or whose steps fail,
// removes its temporary file and the backup it made.
class PendingReplacement {
public:
    PendingReplacement(const FileAt& file, std::string_view content,
                       const FileStatus* keep = nullptr, int source = -1,
                       const ReplacementOptions& options = {});
    // The same with the content that `write` writes to the temporary file
    // it is given (positioned at its start); what it throws fails it.
    PendingReplacement(const FileAt& file, const std::function<void(int fd)>& write,
                       const FileStatus* keep = nullptr, int source = -1,
                       const ReplacementOptions& options = {});
    PendingReplacement(PendingReplacement&& other) noexcept;
    PendingReplacement& operator=(PendingReplacement&& other) noexcept;
    PendingReplacement(const PendingReplacement&) = delete;
    PendingReplacement& operator=(const PendingReplacement&) = delete;
    ~PendingReplacement();

    BackupOutcome Commit(const BackupRequest* backup = nullptr, const CommitSteps& steps = {});
    // The steps of Commit up to the rename: the backup, beforeBackup and
    // beforeCheck, and the check.
    void Stage(const BackupRequest* backup = nullptr, const CommitSteps& steps = {});
    // The rest, once staged: the check again, beforeRename and the rename.
    BackupOutcome Rename(const CommitSteps& steps = {});

    const FileAt& file() const { return file_; }
    const std::string& path() const { return file_.path; }
    // The hidden temporary file's name in the folder; empty once committed or discarded.
    const std::string& temporary() const { return temporary_; }

private:
    BackupOutcome RenameStaged(const CommitSteps& steps, bool checkAgain);
    void Discard() noexcept;

    FileAt file_;
    std::optional<FileStatus> keep_;
    int source_ = -1;
    ReplacementOptions options_;
    std::string temporary_;
    // What Stage did: whether a backup was asked for, and the one it made.
    bool staged_ = false;
    bool backupAsked_ = false;
    std::optional<FileAt> backup_; // made by this replacement, removed unless renamed
    int backupErr_ = 0;            // why no backup was made
};

// A file's new content written ahead to a temporary file beside it, and the
// backup that Commit makes before it puts the content in place (see
// PendingReplacement).
struct PendingWriteBack {
    PendingReplacement replacement;
    std::optional<BackupRequest> backup;

    // See PendingReplacement::Commit, Stage and Rename.
    BackupOutcome Commit(const CommitSteps& steps = {});
    void Stage(const CommitSteps& steps = {});
    BackupOutcome Rename(const CommitSteps& steps = {});
};

// The prefix of the hidden temporary files that ReplaceFile makes.
inline constexpr std::string_view kTemporaryPrefix = ".quillswap-";

} // namespace quillswap
