// An undo reads its journal twice rather than hold it: the entries it takes
// one at a time are those the whole journal gives, each as it has it last,
// and what it keeps between the readings stays small however many files the
// run rewrote.
#include "undo/JournalScan.h"

#include "TestSupport.h"
#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace quillswap {
namespace {

using namespace std::string_literals;
using test::WriteBytes;

// Compares two ways of reading an undo journal: ParseJournal on the whole text, and ScanJournal
// followed by JournalEntries on a file with the same bytes. The scan must come first, because the
// entries reader works from its result. Small hand-made journals, also cut at every length, and a
// long seeded one go through the same comparison. The remaining tests check how little the scan
// keeps and how IndexRuns joins and splits its runs.
const JournalFolder kFolder{"/d/", 5, 77, 9};

// Name and index are set apart so that a rewritten entry can be recognised: index 0 as "a" and
// then as "a2" has the kept name "copy-0" both times, and only the name tells which one was read.
UndoEntry EntryOf(std::size_t index, const std::string& name) {
    UndoEntry entry;
    entry.index = index;
    entry.name = name;
    entry.written = FingerprintOf(name);
    entry.old = FileStatus{0640, 1, 2, 5, 100 + index, 7, {8, 9}};
    entry.place = OldBytesPlace::Copy;
    entry.kept = "copy-" + std::to_string(index);
    return entry;
}

// What an entry's reading shows of it, to compare two readings.
std::string Shown(const UndoEntry& entry) {
    // The marks become " A" and " R", so a reading that misses one differs from the other as
    // plainly as one with a wrong name.
    return entry.name + " " + entry.path + " " + entry.kept + (entry.abandoned ? " A" : "") +
           (entry.restored ? " R" : "");
}

// The entries that ParseJournal finds in `text`, and those that a scan and
// a second reading of the same bytes in a file give, by index.
struct Readings {
    // Keyed by index, so the two readings may give their entries in different orders and still
    // compare equal.
    std::map<std::size_t, std::string> whole, streamed;
    // Kept apart from the maps because a journal that is refused and one without entries both
    // leave an empty map.
    bool wholeValid = false, streamedValid = false;
    std::size_t given = 0; // entries the second reading gave, counting repeats
};

Readings Read(const std::string& text) {
    test::TempDir dir;
    const std::string path = dir / "journal";
    WriteBytes(path, text);
    Readings readings;
    if (const std::optional<UndoJournal> journal = ParseJournal(text)) {
        readings.wholeValid = true;
        for (const UndoEntry& entry : journal->entries)
            readings.whole[entry.index] = Shown(entry);
    }
    // One descriptor serves both the scan and the second reading, with no seek between them here.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (const std::optional<JournalScan> scan = ScanJournal(fd.get(), path)) {
        readings.streamedValid = true;
        JournalEntries entries(fd.get(), path, *scan);
        UndoEntry entry;
        // The same entry object is filled again by each call, so what it shows is stored before
        // the next one.
        while (entries.Next(entry)) {
            readings.streamed[entry.index] = Shown(entry);
            ++readings.given;
        }
    }
    return readings;
}

void ExpectSameReadings(const std::string& text, const std::string& what) {
    const Readings readings = Read(text);
    EXPECT_EQ(readings.streamedValid, readings.wholeValid) << what;
    EXPECT_EQ(readings.streamed, readings.whole) << what;
    // The map would hide a repeat, since a second entry with the same index just replaces the
    // first. The separate count catches it.
    EXPECT_EQ(readings.given, readings.whole.size()) << what << ": an entry given twice";
}

TEST(JournalScan, GivesEachEntryAsTheWholeJournalHasItLast) {
    const std::string head = JournalHeader(1, 1) + JournalFolderLine(0, kFolder);
    auto again = [](std::size_t index, const std::string& name) {
        return JournalEntry(EntryOf(index, name));
    };
    // No case states the right result: ParseJournal's reading is the measure, and the streamed one
    // must agree with it.
    struct Case {
        const char* what;
        std::string lines;
    } cases[] = {
        {"entries in order", again(0, "a") + again(1, "b") + again(2, "c")},
        {"an entry written again at once", again(0, "a") + again(0, "a2") + again(1, "b")},
        {"an entry written again later", again(0, "a") + again(1, "b") + again(0, "a2")},
        {"again and again", again(0, "a") + again(1, "b") + again(0, "a2") + again(0, "a3")},
        {"given its index out of order", again(2, "c") + again(0, "a") + again(1, "b")},
        {"the last of several", again(3, "d") + again(3, "d2") + again(1, "b") + again(3, "d3")},
        {"marks", again(0, "a") + again(1, "b") + JournalAbandoned(1) + JournalRestored(0)},
        {"a mark before its entry says nothing",
         again(1, "b") + JournalRestored(0) + again(0, "a")},
        {"a mark of an entry that never comes", again(2, "c") + JournalRestored(1)},
        {"an entry again after its mark", again(0, "a") + JournalAbandoned(0) + again(0, "a2")},
        {"a mark after the entry again",
         again(0, "a") + again(1, "b") + JournalRestored(0) + again(0, "a2") + JournalRestored(0)},
        {"marks of a killed undo, then of the next", again(0, "a") + again(1, "b") + again(2, "c") +
                                                         JournalRestored(2) + JournalRestored(0) +
                                                         JournalRestored(1)},
        {"an unknown kind of line", again(0, "a") + "3:Z\0x\n"s + again(1, "b")},
        {"a folder that the journal lacks", again(0, "a") + JournalEntry([] {
                                                // A lambda called on the spot, to build an entry
                                                // that names folder 4 while the head declares only
                                                // folder 0.
                                                UndoEntry bad = EntryOf(1, "b");
                                                bad.folder = 4;
                                                return bad;
                                            }()) +
                                                again(2, "c")},
    };
    for (const Case& c : cases) {
        ExpectSameReadings(head + c.lines, c.what);
        // Cut anywhere: what is left of it reads the same both ways.
        const std::string whole = head + c.lines;
        // The cuts also fall inside the header, the folder line and single entries, as when a
        // writer is killed partway. The full length was checked just above.
        for (std::size_t cut = 0; cut < whole.size(); ++cut)
            ExpectSameReadings(whole.substr(0, cut),
                               std::string(c.what) + " cut at " + std::to_string(cut));
    }
    ExpectSameReadings("", "nothing");
    ExpectSameReadings(JournalEntry(EntryOf(0, "a")), "no header");
    std::string later = JournalHeader(1, 1) + JournalFolderLine(0, kFolder);
    // The s suffix keeps the NUL in the search string; a plain literal would end at the H. The
    // character after that NUL is the one replaced.
    later[later.find("H\0"s) + 2] = '9';
    ExpectSameReadings(later, "a later version");
}

TEST(JournalScan, ReadsAJournalLongerThanItsBufferAsAWhole) {
    // Lines across the reader's chunks, and a seeded mix of what a run and
    // undos write: entries written again, abandoned, restored.
    std::mt19937 random(35);
    std::string text = JournalHeader(1, 1) + JournalFolderLine(0, kFolder);
    std::size_t next = 0;
    for (int line = 0; line < 6000; ++line) {
        // Of 20 rolls, 14 add a new entry, and two each rewrite, abandon or restore an earlier
        // one. The generator's sequence is fixed by the standard, so a failure can be repeated.
        const std::size_t roll = random() % 20;
        // The first line must add an entry, because the other branches take a remainder by next,
        // which may not be zero.
        if (roll < 14 || next == 0)
            text += JournalEntry(EntryOf(next++, "file" + std::to_string(line)));
        else if (roll < 16)
            text += JournalEntry(EntryOf(random() % next, "again" + std::to_string(line)));
        else if (roll < 18)
            text += JournalAbandoned(random() % next);
        else
            text += JournalRestored(random() % next);
    }
    // Guards the point of the test: a journal under 256 KiB might fit the reader's buffer and
    // never cross a chunk.
    ASSERT_GT(text.size(), std::size_t{256} << 10);
    ExpectSameReadings(text, "a long journal");
}

TEST(JournalScan, KeepsLittleOfAJournalOfManyFiles) {
    // A run's journal, then the marks of an undo killed after most files.
    const std::size_t files = 20000;
    std::string text = JournalHeader(1, 1) + JournalFolderLine(0, kFolder);
    for (std::size_t i = 0; i < files; ++i)
        text += JournalEntry(EntryOf(i, "f" + std::to_string(i)));
    // Marks 0 to 19989 except 5000, which leaves two runs of restored indexes, 0-4999 and
    // 5001-19989.
    for (std::size_t i = 0; i < files - 10; ++i)
        if (i != 5000)
            text += JournalRestored(i);
    test::TempDir dir;
    const std::string path = dir / "journal";
    WriteBytes(path, text);
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const std::optional<JournalScan> scan = ScanJournal(fd.get(), path);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->end, text.size());
    // The scan keeps runs, not single indexes: nearly 20000 marks come down to two.
    EXPECT_EQ(scan->restored.runs(), 2u);
    EXPECT_EQ(scan->abandoned.runs(), 0u);
    EXPECT_TRUE(scan->lastLine.empty());
    EXPECT_EQ(scan->head.folders.size(), 1u);

    // Lines written after the scan are not read.
    WriteBytes(path, text + JournalEntry(EntryOf(files, "late")));
    // Uses the scan made before the file grew, so the entry "late" with index 20000 must not
    // appear.
    JournalEntries entries(fd.get(), path, *scan);
    UndoEntry entry;
    std::size_t given = 0, restored = 0;
    while (entries.Next(entry)) {
        ++given;
        restored += entry.restored;
    }
    EXPECT_EQ(given, files);
    // 19990 indexes less the one skipped gives 19989, which is 20000 - 11.
    EXPECT_EQ(restored, files - 11);
}

TEST(IndexRuns, JoinsAndSplitsRuns) {
    // 6 arrives after 5 and 7 and joins them into one run, then 4 extends it downwards. 9 and 0
    // touch nothing and stay alone.
    IndexRuns runs;
    for (std::size_t i : {5u, 7u, 6u, 4u, 9u, 0u})
        runs.Add(i);
    EXPECT_EQ(runs.runs(), 3u); // 0, 4-7, 9
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_EQ(runs.Has(i), i == 0 || (i >= 4 && i <= 7) || i == 9) << i;
    // Taking 6 out of 4-7 leaves 4-5 and 7, taking 4 shortens the first to 5, and 3 was never in,
    // so removing it changes nothing.
    runs.Remove(6);
    runs.Remove(4);
    runs.Remove(3);
    EXPECT_EQ(runs.runs(), 4u); // 0, 5, 7, 9
    EXPECT_FALSE(runs.Has(6));
    EXPECT_TRUE(runs.Has(5));
    // At the largest index, adding one would wrap to 0, so the top of the range is tried on its
    // own. The value below it joins the same run, which makes five.
    runs.Add(SIZE_MAX);
    runs.Add(SIZE_MAX - 1);
    EXPECT_TRUE(runs.Has(SIZE_MAX));
    EXPECT_EQ(runs.runs(), 5u);
    runs.Remove(SIZE_MAX);
    EXPECT_FALSE(runs.Has(SIZE_MAX));
    EXPECT_TRUE(runs.Has(SIZE_MAX - 1));
}

} // namespace
} // namespace quillswap
