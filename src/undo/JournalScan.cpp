/*
 * Reads an undo journal in two passes, so that its entries can be given one by one without holding
 * them all. ScanJournal goes first and notes which marks still stand and, for an entry written
 * again after others, which of its lines counts. JournalEntries then reads the lines anew and
 * relies on those notes. Both number the entry lines in the same way, so they must see the same
 * lines.
 */
#include "undo/JournalScan.h"

#include <iterator>
#include <utility>

namespace quillswap {

// `runs_` maps the first index of a run to its last, inclusive, so only the run before the first
// one starting beyond `index` can hold it.
bool IndexRuns::Has(std::size_t index) const {
    const auto after = runs_.upper_bound(index);
    return after != runs_.begin() && index <= std::prev(after)->second;
}

void IndexRuns::Add(std::size_t index) {
    const auto after = runs_.upper_bound(index);
    const bool joinsNext = after != runs_.end() && after->first == index + 1;
    if (after != runs_.begin()) {
        const auto run = std::prev(after);
        if (index <= run->second)
            return;
        // Joining on both sides keeps runs from touching: adding 4 to 1-3 and 5-7 leaves 1-7.
        if (index == run->second + 1) {
            run->second = joinsNext ? after->second : index;
            if (joinsNext)
                runs_.erase(after);
            return;
        }
    }
    if (joinsNext) {
        const std::size_t last = after->second;
        runs_.erase(after);
        runs_.emplace(index, last);
        return;
    }
    runs_.emplace(index, index);
}

void IndexRuns::Remove(std::size_t index) {
    const auto after = runs_.upper_bound(index);
    if (after == runs_.begin())
        return;
    const auto run = std::prev(after);
    const auto [first, last] = *run;
    if (index > last)
        return;
    // Keeps what lies on either side: 4 taken out of 1-7 leaves 1-3 and 5-7.
    runs_.erase(run);
    if (first < index)
        runs_.emplace(first, index - 1);
    if (index < last)
        runs_.emplace(index + 1, last);
}

std::optional<JournalScan> ScanJournal(int fd, const std::string& path) {
    JournalReader reader(fd, path);
    JournalScan scan;
    std::optional<std::size_t> highest, previous;
    std::size_t ordinal = 0;
    JournalLine line;
    while (reader.Next(line)) {
        const std::size_t index = line.index;
        switch (line.kind) {
        case JournalLine::Kind::Entry:
            if (!highest || index > *highest) {
                highest = index;
            } else {
                // The entry again: what was said of the earlier one goes with it.
                scan.abandoned.Remove(index);
                scan.restored.Remove(index);
                const auto late = scan.lastLine.find(index);
                if (late != scan.lastLine.end())
                    late->second = ordinal;
                else if (index != previous)
                    scan.lastLine.emplace(index, ordinal);
            }
            previous = index;
            ++ordinal;
            break;
        case JournalLine::Kind::Abandoned:
        case JournalLine::Kind::Restored:
            // A mark of no entry read so far says nothing.
            if (highest && index <= *highest)
                (line.kind == JournalLine::Kind::Abandoned ? scan.abandoned : scan.restored)
                    .Add(index);
            break;
        default:
            break;
        }
    }
    if (!reader.valid())
        return std::nullopt;
    scan.head = reader.head();
    scan.end = reader.consumed();
    return scan;
}

bool JournalEntries::Next(UndoEntry& entry) {
    const auto give = [&](std::optional<UndoEntry>& from) {
        entry = std::move(*from);
        from.reset();
        entry.abandoned = scan_.abandoned.Has(entry.index);
        entry.restored = scan_.restored.Has(entry.index);
        return true;
    };
    for (;;) {
        // Given before another line is read, which could overwrite it.
        if (ready_)
            return give(ready_);
        if (!reader_.Next(line_))
            return pending_ && give(pending_);
        if (line_.kind != JournalLine::Kind::Entry)
            continue;
        const std::size_t at = ordinal_++;
        const auto late = scan_.lastLine.find(line_.index);
        if (late != scan_.lastLine.end()) {
            // Only the line that counts of an entry written again later,
            // after the entry read before it.
            if (late->second == at)
                ready_ = std::move(line_.entry);
            if (pending_)
                return give(pending_);
        } else if (pending_ && pending_->index == line_.index) {
            pending_ = std::move(line_.entry); // written again at once
        } else {
            // One entry is held back because the next line may write it again; it goes out once a
            // different entry arrives or the lines end.
            std::optional<UndoEntry> next = std::move(line_.entry);
            std::swap(next, pending_);
            if (next)
                return give(next);
        }
    }
}

} // namespace quillswap
