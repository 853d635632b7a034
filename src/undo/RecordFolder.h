// The undo folder and its record folders, opened and removed through
// descriptors and never through a link. Whoever can write the undo folder
// decides what an undo rewrites and what a run removes, so a folder, record
// or journal that is not the running user's alone is refused: it is neither
// undone nor removed.
#pragma once

#include "platform/Files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillswap {

// Throws EUntrustedRecord unless `fd`, opened from `path` without following
// a link, is owned by the user running the program and writable by nobody
// else. Only the owner is checked, not what is inside: a folder of ours that
// nobody else can write holds nothing that someone else put there.
void RequireOwnEntry(int fd, const std::string& path);

// The undo folder `undoFolder` (ending in '/'), opened as a folder without
// following a link and checked by RequireOwnEntry. With `make`, a missing
// one is made (mode 0700); without, a missing one gives nothing. An existing
// one is never made fit by changing its mode or owner: it is refused.
// Throws EUntrustedRecord, ERecordWriteError when it cannot be made or opened.
std::optional<FileDescriptor> OpenUndoFolder(const std::string& undoFolder, bool make);

// Whether `undoFolder` exists and passes OpenUndoFolder's checks.
bool IsOwnUndoFolder(const std::string& undoFolder) noexcept;

// The record that `current` names (the newest), checked: the undo folder, the record
// folder and its journal each opened without following a link and checked
// by RequireOwnEntry. The old bytes kept in the record need no check of
// their own: they are links to the replaced files, whoever owns those, in a
// folder that nobody else can write.
struct CurrentRecord {
    std::string name; // ".record-…"
    FileDescriptor folder;
    FileDescriptor journal; // open for reading, as JournalReader reads it
};

// The record that `current` of the undo folder open as `undoFd` names, or
// nothing when there is none (no `current`, or it names a record that is
// gone); `undoFolder` names them in messages. Throws EUntrustedRecord, also
// when `current` is not a link naming a record folder of the undo folder;
// EInOutError when the journal cannot be opened.
std::optional<CurrentRecord> OpenCurrentRecordIn(int undoFd, const std::string& undoFolder);

// The record `name` of the same undo folder (a journal's `before`), checked
// and answered as OpenCurrentRecordIn does.
std::optional<CurrentRecord> OpenRecordIn(int undoFd, const std::string& undoFolder,
                                          const std::string& name);

// The record folder's name that `current` of the undo folder open as `undoFd`
// names, or empty when there is none or it names anything else.
std::string CurrentName(int undoFd) noexcept;

// Makes a record folder of a name nobody has in the undo folder open as
// `undoFd` (mode 0700), opened into `folder` without following a link, and
// answers its name. Throws ERecordWriteError, EUntrustedRecord.
std::string MakeRecordFolder(int undoFd, const std::string& undoFolder, FileDescriptor& folder);

// A record of the chain that `current` begins (see UndoJournal).
struct ChainedRecord {
    std::string name;
    std::uint64_t sequence = 0;
    std::string before;
};

// The chain of records of the undo folder open as `undoFd`, newest first,
// as far as it goes through records that are the user's alone and whose
// header reads: what a run keeps. Never throws.
std::vector<ChainedRecord> RecordChain(int undoFd) noexcept;

// Points `current` of the undo folder open as `undoFd` at the record `name`
// in one step (a link made beside it, renamed over it), or removes it when
// `name` is empty, and puts that on the disk. False, with errno, when it
// could not.
bool PointCurrentAt(int undoFd, const std::string& name) noexcept;

// Removes the record `name` of the undo folder open as `undoFd`: when it is
// the newest, `current` first goes to the run `before` (on the disk before
// anything of the record goes, so that a kill or a power cut meanwhile
// leaves no half record as the newest), then the folder.
void RemoveUndoRecordAt(int undoFd, const std::string& name, const std::string& before) noexcept;

// Removes a record folder `name` of the undo folder open as `undoFd` and
// everything in it, relative to the descriptor: a link is never followed,
// and a record folder that is a link, or not ours, is left as it is.
// Removing the last link of an old file waits for the device (a discard,
// where the file system is mounted with it), not for a core, so the files go
// on several threads.
void RemoveRecordFolderAt(int undoFd, const std::string& name) noexcept;

// Removes the files of the record folder `name` (as RemoveRecordFolderAt
// takes it) that have no other name: old bytes that only the record keeps.
// Their removal changes no file that anyone sees, so it may go on beside a
// run; the links to files still in place (those a killed run never
// replaced) stay for RemoveRecordFolderAt, after the run, as removing them
// would move those files' change times under its checks.
void RemoveUnsharedOldBytesAt(int undoFd, const std::string& name) noexcept;

// Removes every record folder of the undo folder open as `undoFd` but those
// named in `keep`, as RemoveRecordFolderAt does: the ones that a killed run
// or undo left behind.
void RemoveRecordFoldersBut(int undoFd, const std::vector<std::string>& keep) noexcept;

} // namespace quillswap
