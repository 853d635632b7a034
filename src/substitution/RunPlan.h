// What a run is asked to do, and the files it takes, fixed before the first
// write.
#pragma once

#include "platform/FileTree.h"
#include "substitution/BatchFiles.h"
#include "substitution/OutputForm.h"
#include "undo/UndoRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillswap {

struct RunOptions {
    std::string folder;         // the folder text as typed; "" means "/"
    std::string mask = "*.txt"; // wildcard pattern matched against file names
    bool backup = true;         // keep each file's previous content (see ChooseBackups)
    bool caseSensitive = true;  // selects the "/g" tail, else "/ig"
    // How file contents are read and written back: "auto" (decided per file),
    // "bytes" (no decoding at all) or the name of one encoding.
    std::string encoding = "auto";
    // Also every folder below `folder`, but no hidden folder and no link.
    bool recursive = false;
    // When given, the files to process, in this order, instead of those of
    // `folder` and `mask` (see ListedRunFiles).
    std::optional<std::vector<std::string>> files{};
    // The folder to keep the run's undo record in (ending in '/'); empty for
    // none. Old contents that cannot be hard-linked there are copied, up to
    // `undoCopyLimit` bytes.
    std::string undoFolder{};
    // The undo folder as the run's lock opened it (RunLock::folder), or -1:
    // then it is opened by its path. The record goes into that very folder.
    int undoFolderFd = -1;
    // The state folder in use (ending in '/'), or empty: a run never takes a
    // file in it or below it, nor in `undoFolder`, whatever it lists.
    std::string stateFolder{};
    std::uint64_t undoCopyLimit = kDefaultUndoCopyLimit;
    // How many runs' records `undoFolder` keeps, this run's among them.
    std::size_t undoDepth = kDefaultUndoDepth;
    // Threads that read, match and write files ahead; 0: one per core this
    // process may use (UsableCores).
    unsigned threads = 0;
    // Bytes that the files being worked on ahead may take in memory, each
    // counted twice (as read and as rewritten); 0: the pipeline's default. A
    // larger file is worked on only while no other is.
    std::uint64_t memoryBudget = 0;
    // When given, set from any thread to cancel the run, also in the middle
    // of a file's matching: the run then ends as when RunReporter::OnFile
    // answers false, the file being worked on unchanged. The run sets it
    // itself when RunReporter::OnWaiting answers false.
    std::shared_ptr<std::atomic<bool>> cancel{};
    // Each rewritten file keeps the modification time it had.
    bool keepModified = false;
    // What the run writes (new contents, backups, the undo record) is on the
    // disk before the run reports it done, in an order that a power cut at
    // any moment leaves every file with its old or its new bytes; false for
    // scratch data that may be lost.
    bool sync = true;
    // The files read in another setting than `encoding` (one that
    // IsEncodingSetting takes), by path as the listing names them
    // (RunListing::Path): the user's correction of a file's reading.
    std::map<std::string, std::string> fileEncodings{};
    // The encoding and line breaks every file is written in, after the
    // rules; a file whose bytes that changes is rewritten, and with an
    // output that converts, a run needs no active rule.
    OutputForm output{};
};

// The files of one run, in the order they are taken, and the folders they
// are in, which the run opens again, without following a link, when it
// comes to their files: a folder swapped since the listing is never entered.
struct RunListing {
    std::string prefix;                // the folder, ending in '/'; empty for a given list
    std::vector<std::string> names;    // relative to `prefix`
    std::vector<BackupChoice> backups; // the backup of each name; empty without backups
    FolderHandle top;                  // what the folders are relative to, held open
    std::vector<ListedFolder> folders;
    std::vector<std::size_t> folderOf; // the folder of each name

    std::size_t size() const { return names.size(); }
    std::string Path(std::size_t i) const { return prefix + names[i]; }
    // The name of file `i` in its folder.
    std::string NameInFolder(std::size_t i) const;
    const BackupChoice* Backup(std::size_t i) const {
        return backups.empty() ? nullptr : &backups[i];
    }
};

// The folders of a listing, each opened when a file of it is first asked
// for and held while one of its files is being worked on; safe on any thread.
class RunFolders {
public:
    explicit RunFolders(const RunListing& listing);
    // File `i` of the listing, in its folder. Throws EFolderReplacedError
    // when the folder is no longer the one listed, EInOutError when it
    // cannot be opened.
    FileAt File(std::size_t i);

private:
    const RunListing& listing_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<const OpenFolder>> open_;
};

// Parses the mask (EMaskError) and lists the files of the run (ListRunFiles,
// or ListedRunFiles for `files`) with their backups (ChooseBackups, with
// what their folders hold already). Throws EMaskError, EFolderError,
// EFolderReplacedError or EInOutError.
RunListing ListRun(const RunOptions& options);

// The folder text with '/' appended unless it already ends in one; "" gives "/".
std::string FolderPrefix(const std::string& folder);

} // namespace quillswap
