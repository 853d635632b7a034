// The undo record of a run: a folder in the state folder's `undo/` holding a
// journal of the files the run rewrote and, for each, its old bytes (a hard
// link to the replaced inode, or a copy) unless its new backup holds them.
// The journal only ever grows by whole entries, each written in one call
// before the step it announces, so that a killed run or undo leaves a journal
// that tells what was done.
#pragma once

#include "platform/Files.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// Where an entry's old bytes are.
enum class OldBytesPlace : char {
    Link = 'L',   // a hard link to the replaced inode in the record folder
    Copy = 'C',   // a copy in the record folder
    Backup = 'B', // the backup the run made
};

// The size and SHA-256 digest of some bytes.
struct Fingerprint {
    off_t size = 0;
    std::string sha256; // 32 raw bytes
};
Fingerprint FingerprintOf(std::string_view bytes);

// A folder the run worked in: an undo works there only while it is still
// that folder (by IsSameFolder, so that a remount keeps it), reached without
// following a link.
struct JournalFolder {
    std::string path; // absolute and free of links, ending in '/'
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t fileSystem = 0; // see FolderIdentity; 0 in journals of version 2
};

// One file the run was about to rewrite.
struct UndoEntry {
    std::size_t index = 0;  // in the order of the run's commits, from 0
    std::size_t folder = 0; // in UndoJournal::folders
    std::string name;       // in its folder
    std::string path;       // the folder's path and the name, for messages
    Fingerprint written;    // what the run wrote
    FileStatus old;         // mode, owner and identity of the file the run replaced
    OldBytesPlace place = OldBytesPlace::Link;
    std::string kept; // name in the record folder for Link and Copy
    // The name, in the same folder (or `backupFolder`), of the backup this
    // run makes, or empty.
    // Written before the backup takes that name, so that a killed run's
    // backup is known too; only an entry there with `backupStatus`'s
    // identity is the run's backup, never one that was there before.
    std::string backup;
    FileStatus backupStatus; // the identity the backup has
    // The folder (in UndoJournal::folders) that holds the backup when it is
    // not the file's own: a backup folder of its own. Its folder line is
    // written before the entry, as the file's is.
    std::optional<std::size_t> backupFolder;
    bool abandoned = false; // the replacement failed: the file was never rewritten
    bool restored = false;  // an undo has put its old bytes back
};

// The records of an undo folder form a chain, newest first: `current` names
// the newest, and each journal's header names the record of the run before
// and a sequence number one higher than that record's, so that a name that
// mkdtemp gives again never makes the chain run in a circle.
struct UndoJournal {
    std::time_t time = 0; // when the run began to rewrite
    std::uint64_t sequence = 0;
    std::string before; // the record of the run before, or empty (and in version 2)
    std::vector<JournalFolder> folders;
    // A later entry of the same index takes the place of an earlier one.
    std::vector<UndoEntry> entries;
};

// The lines of a journal, each one write(2) long.
std::string JournalHeader(std::time_t time, std::uint64_t sequence = 0,
                          const std::string& before = {});
std::string JournalFolderLine(std::size_t index, const JournalFolder& folder);
std::string JournalEntry(const UndoEntry& entry);
std::string JournalAbandoned(std::size_t index);
std::string JournalRestored(std::size_t index);

// The journal read back; an entry cut short by a kill, and whatever follows
// it, is left out. Nothing when the header is missing.
std::optional<UndoJournal> ParseJournal(std::string_view text);

// One line of a journal, as JournalReader gives it.
struct JournalLine {
    enum class Kind : char { Header, Folder, Entry, Abandoned, Restored };
    Kind kind = Kind::Header;
    std::size_t index = 0; // of the entry that Abandoned and Restored name
    UndoEntry entry;       // Entry; its path from its folder's
};

// Reads a journal line by line, through a buffer that holds one line or a
// few at a time, whatever the journal's length: an undo of a million files
// goes over the journal rather than holding it. The header and the folders
// read so far are kept (a run has few folders beside its files); every
// other line is handed on and forgotten. It reads as ParseJournal does and
// stops where that stops.
class JournalReader {
public:
    // The journal `text`.
    explicit JournalReader(std::string_view text) : text_(text), fromText_(true) {}
    // The journal open as `fd` (`path` names it in messages), from its
    // beginning and never past `end` bytes.
    JournalReader(int fd, std::string path, std::uint64_t end = UINT64_MAX)
        : fd_(fd), path_(std::move(path)), end_(end) {}

    // Reads the next line into `line`: false at the journal's end, at a line
    // cut short or malformed, and from then on. Throws EInOutError when the
    // journal cannot be read.
    bool Next(JournalLine& line);
    // Whether the journal began with a header of a version this program
    // reads; without one, nothing in it counts and Next gives nothing.
    bool valid() const { return header_ && !refused_; }
    // The header's fields and the folders read so far; no entries.
    const UndoJournal& head() const { return head_; }
    // The bytes of the whole lines read so far.
    std::uint64_t consumed() const { return consumed_; }

private:
    std::optional<std::string_view> NextPayload();
    bool Fill();
    bool Parse(std::string_view payload, JournalLine& line);
    bool Stop() {
        stopped_ = true;
        return false;
    }

    std::string_view text_; // what is left of it to read
    bool fromText_ = false;
    int fd_ = -1;
    std::string path_;
    std::uint64_t end_ = 0;
    std::string buffer_; // bytes read from fd_ and not yet taken
    std::size_t taken_ = 0;
    std::uint64_t read_ = 0; // bytes of fd_ read into buffer_ so far
    bool atEnd_ = false;     // of fd_, or of `end_`
    bool stopped_ = false;
    bool header_ = false;
    bool refused_ = false;
    bool chained_ = false; // version 3 or 4
    UndoJournal head_;
    std::uint64_t consumed_ = 0;
};

// The names inside the undo folder.
inline constexpr char kCurrentRecord[] = "current"; // symbolic link to the record folder
// Hidden, so that no run over a folder holding the state folder lists them.
inline constexpr char kRecordPrefix[] = ".record-";
inline constexpr char kJournalName[] = "journal";

// The record folder (ending in '/') that `undoFolder`'s current record names,
// or empty when there is none.
std::string CurrentRecordFolder(const std::string& undoFolder);

} // namespace quillswap
