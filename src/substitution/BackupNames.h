// What the folders of a run already hold under the backup names of its
// files: a backup name that an earlier run gave another file of the same
// base name is not taken for an older backup of this one.
#pragma once

#include "substitution/BatchFiles.h"
#include "substitution/RunPlan.h"

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillswap {

class FolderBackupNames {
public:
    explicit FolderBackupNames(const RunListing& listing);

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
    RunFolders folders_;
    // The folder of the last file asked about, held so that the next one,
    // most often of the same folder, finds it open.
    FolderHandle last_;
    std::map<std::size_t, Owners> owners_; // by folder of the listing, once read
};

} // namespace quillswap
