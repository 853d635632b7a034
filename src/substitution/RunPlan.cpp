#include "substitution/RunPlan.h"

#include "substitution/BatchFiles.h"
#include "substitution/FileList.h"
#include "substitution/FileMask.h"

namespace quillswap {

std::string FolderPrefix(const std::string& folder) {
    if (folder.empty() || folder.back() != '/')
        return folder + '/';
    return folder;
}

RunListing ListRun(const RunOptions& options) {
    RunListing listing;
    if (options.files) {
        listing.names = ListedRunFiles(*options.files);
    } else {
        listing.prefix = FolderPrefix(options.folder);
        listing.names = ListRunFiles(listing.prefix, FileMask(options.mask), options.recursive);
    }
    if (options.backup)
        listing.backups = BackupPaths(listing.prefix, listing.names);
    return listing;
}

} // namespace quillswap
