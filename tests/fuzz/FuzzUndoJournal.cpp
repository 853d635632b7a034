// Arbitrary bytes as an undo journal: it is read or found to have no
// header, and what is read, written out again, reads back the same.
#include "undo/UndoJournal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Parses the input, writes the parsed fields out with the Journal writers, parses that text again
// and aborts at the first difference, which the fuzzer reports as a crash. Input that ParseJournal
// turns down ends the run with 0. Parsed values are compared, not bytes, so the input itself need
// not come back byte for byte. The helpers compare field by field: a field added to FileStatus or
// UndoEntry goes unchecked until it is listed here.
bool SameStatus(const quillswap::FileStatus& a, const quillswap::FileStatus& b) {
    return a.mode == b.mode && a.uid == b.uid && a.gid == b.gid && a.device == b.device &&
           a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

bool SameEntry(const quillswap::UndoEntry& a, const quillswap::UndoEntry& b) {
    return a.index == b.index && a.folder == b.folder && a.name == b.name && a.path == b.path &&
           a.written.size == b.written.size && a.written.sha256 == b.written.sha256 &&
           SameStatus(a.old, b.old) && a.place == b.place && a.kept == b.kept &&
           a.backup == b.backup && SameStatus(a.backupStatus, b.backupStatus) &&
           a.abandoned == b.abandoned && a.restored == b.restored;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quillswap;
    const auto journal = ParseJournal(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!journal)
        return 0;
    std::string text = JournalHeader(journal->time, journal->sequence, journal->before);
    for (std::size_t i = 0; i < journal->folders.size(); ++i)
        text += JournalFolderLine(i, journal->folders[i]);
    for (const UndoEntry& entry : journal->entries) {
        text += JournalEntry(entry);
        // An entry's end state is written as a line of its own after the entry and refers to it by
        // index; an entry with both flags gets both lines.
        if (entry.abandoned)
            text += JournalAbandoned(entry.index);
        if (entry.restored)
            text += JournalRestored(entry.index);
    }
    const auto again = ParseJournal(text);
    // The counts are compared before the loops below, which use indexes of the first parse on the
    // second.
    if (!again || again->time != journal->time || again->sequence != journal->sequence ||
        again->before != journal->before || again->folders.size() != journal->folders.size() ||
        again->entries.size() != journal->entries.size())
        std::abort();
    for (std::size_t i = 0; i < journal->folders.size(); ++i) {
        const JournalFolder& a = journal->folders[i];
        const JournalFolder& b = again->folders[i];
        if (a.path != b.path || a.device != b.device || a.inode != b.inode ||
            a.fileSystem != b.fileSystem)
            std::abort();
    }
    for (std::size_t i = 0; i < journal->entries.size(); ++i) {
        if (!SameEntry(journal->entries[i], again->entries[i]))
            std::abort();
    }
    return 0;
}
