/*
 * Turns run options into a list of files, their folders and optional backup names, then hands
 * those files out by index. ListRun first works out the folders to keep out, then lists either the
 * given files or the masked folder, and picks backups from the finished list. RunFolders later
 * finds a file's folder through folderOf and shares one open handle among the threads working
 * there. It refers to the listing without copying it, so the listing must outlive it.
 */
#include "substitution/RunPlan.h"

#include "platform/Folders.h"
#include "substitution/BackupNames.h"
#include "substitution/BatchFiles.h"
#include "substitution/FileList.h"
#include "substitution/FileMask.h"

namespace quillswap {
namespace {

// The folders a run never enters: the state folder and the undo record's,
// as absolute paths free of links, each ending in '/'.
std::vector<std::string> KeptOutFolders(const RunOptions& options) {
    std::vector<std::string> kept;
    // A named string, so that the pointer taken to it below stays valid for the whole loop.
    const std::string none;
    for (const std::string* folder : {&options.stateFolder, &options.undoFolder,
                                      options.backup ? &options.backupFolder : &none}) {
        if (folder->empty())
            continue;
        try {
            kept.push_back(OpenNamedFolder(*folder)->path);
        } catch (const Exception&) {
            // Not made yet: nothing of it can be listed.
        }
    }
    return kept;
}

} // namespace

std::string FolderPrefix(const std::string& folder) {
    // The empty test comes first because back() on an empty string is undefined.
    if (folder.empty() || folder.back() != '/')
        return folder + '/';
    return folder;
}

std::string RunListing::NameInFolder(std::size_t i) const {
    const std::string& name = names[i];
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

RunListing ListRun(const RunOptions& options) {
    RunListing listing;
    const std::vector<std::string> keptOut = KeptOutFolders(options);
    const FolderFilter skip = [&](const std::string& path) {
        // The closing '/' of a kept folder bounds the match: "/a/undo/" covers "/a/undo/x" but not
        // "/a/undo2/x".
        for (const std::string& folder : keptOut)
            if (path.starts_with(folder))
                return true;
        return false;
    };
    FileTree tree;
    if (options.files) {
        tree = ListNamedFiles(*options.files, skip, options.filter);
    } else {
        listing.prefix = FolderPrefix(options.folder);
        tree = ListRunTree(listing.prefix, FileMask(options.mask), options.recursive, skip,
                           options.filter);
    }
    // Both ways of choosing backups read the listing, so it has to be filled before them.
    listing.names = std::move(tree.paths);
    listing.top = std::move(tree.top);
    listing.folders = std::move(tree.folders);
    listing.folderOf = std::move(tree.folderOf);
    if (options.backup && !options.backupFolder.empty()) {
        listing.backups =
            ChooseTreeBackups(listing, std::make_shared<BackupTree>(options.backupFolder));
    } else if (options.backup) {
        FolderBackupNames taken(listing);
        listing.backups = ChooseBackups(
            listing.prefix, listing.names,
            [&](std::size_t i, const std::string& path) { return taken.Use(i, path); });
    }
    if (auto& hook = TestHooks().afterListing)
        hook();
    return listing;
}

RunFolders::RunFolders(const RunListing& listing)
    : listing_(listing), open_(listing.folders.size()) {}

FileAt RunFolders::File(std::size_t i) {
    const std::size_t index = listing_.folderOf[i];
    const ListedFolder& listed = listing_.folders[index];
    FolderHandle folder;
    {
        std::lock_guard lock(mutex_);
        // Only a weak reference is kept per folder, so lock() gives null once the last file using
        // it is gone, and the folder is opened again. The mutex stays held meanwhile, so two
        // threads cannot both open it.
        folder = listed.relative.empty() ? listing_.top : open_[index].lock();
        if (!folder) {
            std::string shown = listing_.prefix + listed.relative;
            // Without a prefix, "home/a" is shown as "/home/a".
            if (listing_.prefix.empty())
                shown = "/" + listed.relative;
            folder =
                ReopenFolder(*listing_.top, listed.relative, listed.device, listed.inode, shown);
            open_[index] = folder;
        }
    }
    return FileAt(std::move(folder), listing_.NameInFolder(i), listing_.Path(i));
}

} // namespace quillswap
