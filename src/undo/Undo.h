// Undoing the last runs from their records, the newest first: every file
// that still holds exactly what the run wrote gets its old bytes, mode and
// modification time back; anything the user did since is left as it is and
// reported. Once a run is undone its record goes, and the run before it is
// the next to undo.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillswap {

// The run that an undo would undo.
struct UndoRecordInfo {
    std::size_t files = 0; // the files it rewrote
    std::time_t time = 0;  // when it began to rewrite
    std::string name;      // its record folder's, which no other run's record has
    // The folders of the files it rewrote (absolute, ending in '/'), each
    // once, in the order the run first came to them.
    std::vector<std::string> folders;
};

// The run that the next undo of `undoFolder` (ending in '/') undoes: the
// newest kept. Nothing when there is none. Throws EUntrustedRecord for a
// record or undo folder that is not the user's alone.
std::optional<UndoRecordInfo> FindUndoRecord(const std::string& undoFolder);

// Every run kept in `undoFolder`, newest first: the next undo undoes the
// first, the one after it the second, and so on. Throws as FindUndoRecord.
std::vector<UndoRecordInfo> UndoHistory(const std::string& undoFolder);

struct UndoOutcome {
    std::size_t restored = 0;
    // The files left alone (changed, removed or replaced since the run, or
    // that could not be restored), with the reason, in the run's order.
    std::vector<std::pair<std::string, std::string>> leftAlone;
    // Some file could not be restored for a failure (not for a change the
    // user made), or its restoring could not be written into the record:
    // the record stays, and the next undo tries it again.
    bool failed = false;
};

// Undoes the newest run recorded in `undoFolder`. The old bytes go back
// through a temporary file renamed over the file, with the old mode and
// modification time; a backup the run made is removed when it still holds
// them. When every file is restored or left alone for a change since the
// run, the record is removed, once the restored files are on the disk, and
// the run before becomes the newest. A killed
// undo is finished by the next one. The record's journal is gone over, not
// held (see JournalScan): the memory an undo takes does not grow with the
// files it restores. Writes no record of its own. Throws
// ENothingToUndo when there is no record, EUntrustedRecord for one that is
// not the user's alone, and, with `expectedRecord` (an UndoRecordInfo's
// name), ERecordReplaced when the record is another; these undo nothing.
// The caller holds the undo folder's RunLock.
// `undoFd`, when not -1, is the undo folder already opened and checked
// (RunLock::folder), where the undo then works; `undoFolder` only names it.
UndoOutcome UndoLastRun(const std::string& undoFolder, const std::string& expectedRecord = {},
                        int undoFd = -1);

// "<count>個のファイルを元に戻しました"
std::string UndoSummaryText(std::size_t count);

// The undo folder of the state folder `stateDirectory` (ending in '/').
std::string UndoFolderOf(const std::string& stateDirectory);

} // namespace quillswap
