// A journal read as an undo reads it: once through, keeping only what a
// later line can change of an earlier entry, then again, one entry at a
// time. What is held does not grow with the number of files, so that the
// undo of a million files takes the memory of a few.
#pragma once

#include "undo/UndoJournal.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillswap {

// Indices of entries, kept as runs of consecutive ones: the marks of a
// journal (abandoned, restored) come in such runs, so that the marks of a
// million files take a few runs, not a million.
class IndexRuns {
public:
    bool Has(std::size_t index) const;
    void Add(std::size_t index);
    void Remove(std::size_t index);
    // The runs held, for tests of what this keeps.
    std::size_t runs() const { return runs_.size(); }

private:
    std::map<std::size_t, std::size_t> runs_; // first -> last
};

// What the first reading of a journal finds. A later entry of the same
// index takes the place of an earlier one, and a mark says what became of
// the entry before it; a run gives each file its index in order and writes
// its entry again, if at all, at once, so little of this grows.
struct JournalScan {
    UndoJournal head;      // the header and the folders; no entries
    std::uint64_t end = 0; // the bytes of the whole lines read
    IndexRuns abandoned;
    IndexRuns restored;
    // The entries whose index comes again after another entry's: the
    // ordinal, among the journal's entry lines, of the line that counts.
    std::unordered_map<std::size_t, std::size_t> lastLine;
};

// Reads the journal open as `fd` (`path` names it) through once; nothing
// when it is not a journal (see ParseJournal). Throws EInOutError when it
// cannot be read.
std::optional<JournalScan> ScanJournal(int fd, const std::string& path);

// The entries of the journal that `scan` read, read again from `fd`, each
// as the journal has it last (with its marks), in the order of the run's
// commits, and only what `scan` read: lines written since are not taken.
class JournalEntries {
public:
    JournalEntries(int fd, const std::string& path, const JournalScan& scan)
        : reader_(fd, path, scan.end), scan_(scan) {}
    // The next entry into `entry`; false after the last. Throws EInOutError
    // when the journal cannot be read.
    bool Next(UndoEntry& entry);

private:
    JournalReader reader_;
    const JournalScan& scan_;
    std::optional<UndoEntry> pending_; // the last line's, unless the next is its own again
    std::optional<UndoEntry> ready_;   // to give next
    std::size_t ordinal_ = 0;
    JournalLine line_;
};

} // namespace quillswap
