// The memory an undo takes does not grow with the files of its record: it
// goes over the journal rather than hold it.
#include "undo/Undo.h"

#include "TestSupport.h"
#include "undo/UndoJournal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::WriteBytes;

TEST(UndoMemory, ARecordOfManyFilesIsUndoneInMemoryThatDoesNotGrowWithThem) {
#ifdef QUILLSWAP_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the test allows";
#endif
    test::TempDir dir;
    const std::string data = dir / "data", undo = dir / "undo/";
    ::mkdir(data.c_str(), 0755);
    WriteBytes(data + "/a.txt", "old a");
    WriteBytes(data + "/b.txt", "old b");
    RunOptions options{data, "a.txt", false, true};
    options.undoFolder = undo;
    test::RecordingReporter reporter;
    RunBatch(options, test::Rules({{"old", "new!"}}), reporter);
    ASSERT_EQ(ReadBytes(data + "/a.txt"), "new! a");

    // As if the run had gone on over many more files that it never renamed
    // (as when it is killed): entries for b.txt, still the file it was. Held
    // whole, with the journal's bytes, they would take some 130 MB.
    constexpr std::size_t kEntries = 200'000;
    struct stat b {};
    ASSERT_EQ(::stat((data + "/b.txt").c_str(), &b), 0);
    UndoEntry entry;
    entry.name = "b.txt";
    entry.written = FingerprintOf("new! b");
    entry.old = FileStatus{0644, b.st_uid, b.st_gid, b.st_dev, b.st_ino, b.st_size, b.st_mtim};
    entry.place = OldBytesPlace::Copy;
    {
        const std::string journal = CurrentRecordFolder(undo) + kJournalName;
        FileDescriptor out(::open(journal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_GE(out.get(), 0);
        std::string lines;
        for (std::size_t i = 1; i <= kEntries; ++i) {
            entry.index = i;
            entry.kept = "copy-" + std::to_string(i);
            lines += JournalEntry(entry);
            if (lines.size() > (1u << 20) || i == kEntries) {
                ASSERT_TRUE(WriteAll(out.get(), lines));
                lines.clear();
            }
        }
    }

    const std::string answer = test::WithLittleMemory(32 << 20, [&] {
        const std::optional<UndoRecordInfo> info = FindUndoRecord(undo);
        const UndoOutcome outcome = UndoLastRun(undo);
        return std::to_string(info ? info->files : 0) + " files, " +
               std::to_string(outcome.restored) + " restored, " +
               std::to_string(outcome.leftAlone.size()) + " left alone";
    });
    EXPECT_EQ(answer, std::to_string(kEntries + 1) + " files, 1 restored, 0 left alone");
    EXPECT_EQ(ReadBytes(data + "/a.txt"), "old a");
    EXPECT_EQ(ReadBytes(data + "/b.txt"), "old b");
    EXPECT_FALSE(FindUndoRecord(undo));
}

} // namespace
} // namespace quillswap
