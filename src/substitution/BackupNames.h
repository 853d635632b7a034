// The names that backups take: which name a file's backup gets, which
// names are backups (never taken by a run), and what the folders of a run
// already hold under those names.
#pragma once

#include "platform/BackupTree.h"
#include "platform/Files.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillswap {

// The extension of every backup name.
inline constexpr std::string_view kBackupExtension = ".bku";

// Whether `name` is that of a backup (ending in ".bku"), which no run takes.
bool IsBackupName(std::string_view name);

// The path with the extension of its file name replaced by ".bku", or ".bku"
// appended when the name has none.
std::string BackupPath(const std::string& path);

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
    // In a backup folder of its own: that tree, and the backup's folder in
    // it (empty or ending in '/'), made when the backup is.
    std::shared_ptr<BackupTree> tree{};
    std::string folder{};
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

struct RunListing;
class RunFolders;

// The backup of each file of `listing` in `tree`, at the path the file has
// below the listing's folder (its full path for a given list): an entry
// already there is an older backup when it is a regular file, else the
// file's backup is refused, and so is one whose folder in the tree cannot
// be entered (see BackupTree::Folder). Nothing is made.
std::vector<BackupChoice> ChooseTreeBackups(const RunListing& listing,
                                            const std::shared_ptr<BackupTree>& tree);

// What the folders of a run already hold under the backup names of its
// files: a backup name that an earlier run gave another file of the same
// base name is not taken for an older backup of this one.
class FolderBackupNames {
public:
    explicit FolderBackupNames(const RunListing& listing);
    ~FolderBackupNames();

    // What the entry at `path`, a backup name of file `i` of the listing,
    // is to that file (see BackupNameCheck): none, a regular file that no
    // other file of the folder can have made, or anything else. A folder is
    // read whole the first time one of its names is taken. Throws as
    // RunFolders::File does, and EInOutError when the folder cannot be read.
    BackupNameUse Use(std::size_t i, const std::string& path);

private:
    // For each name of the folder `at` that could be a backup: the files
    // there (no folders, no backups) that a run would give that name.
    using Owners = std::unordered_map<std::string, std::vector<std::string>>;
    static Owners ReadOwners(const FileAt& at);

    const RunListing& listing_;
    std::unique_ptr<RunFolders> folders_;
    // The folder of the last file asked about, held so that the next one,
    // most often of the same folder, finds it open.
    FolderHandle last_;
    std::map<std::size_t, Owners> owners_; // by folder of the listing, once read
};

} // namespace quillswap
