// Files too large to be held in memory, read, matched and written piece by
// piece: each rule over a window that moves through the text, handing what
// it is sure of to the next rule, the last one writing it to the file's
// temporary. The result is the one the rules make of the whole file.
#pragma once

#include "platform/Errors.h"
#include "platform/FileReplacement.h"
#include "substitution/BatchFiles.h"
#include "substitution/FileReading.h"
#include "substitution/FileTransform.h"
#include "undo/UndoJournal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillswap {

// How much a streamed file holds at a time: the pieces read and handed on,
// and the longest text that a match may need at once (its own, with what
// its look-behind sees before it).
struct StreamLimits {
    std::size_t pieceBytes = std::size_t{1} << 20;
    std::size_t windowBytes = std::size_t{32} << 20;
};

// The limits for a file when `room` bytes is what one file may take.
StreamLimits StreamLimitsFor(std::uint64_t room);

// What a streamed file takes in memory at most, about, with `rules` active
// rules: each holds a window and a piece or two on its way.
std::uint64_t StreamingBytes(const StreamLimits& limits, std::size_t rules);

// A file too large to be held that cannot be streamed either: the message
// names it, its size, and why (the rule at fault, or its encoding).
class EStreamRefused : public Exception {
public:
    EStreamRefused(const std::string& path, std::uint64_t size, const std::string& why);
};

// Signals that a file is too large to be held whole and goes to StreamFile
// instead; not a failure.
struct StreamInstead {};

// A streamed file as a run leaves it: its new content already in a
// temporary file beside it, or nothing to write.
struct StreamedFile {
    FileStatus status;     // the file as it was read
    FileDescriptor source; // the file as read, kept open until it is replaced
    FileReading reading;
    RuleCounts counts{};
    std::string skipped; // not empty: the reason the run leaves the file alone
    // Only when the new content differs from the old.
    std::optional<PendingWriteBack> writeBack;
    Fingerprint written; // of the new content, with `fingerprint`
};

// Reads the file `file` piece by piece, applies the rules of `rules` in
// order and writes the result to a temporary file beside it, in
// `limits`. UTF-8 files (with or without a byte-order mark), files taken
// as bytes and files of a setting that DoubleByteTable converts (Shift_JIS,
// EUC-JP) are streamed. Throws EStreamRefused, before the file is read, for
// a rule that cannot be applied piece by piece (s with a run of characters
// squeezed, $` or $', \G, (*COMMIT)) and for a setting of another
// encoding, and while it is read for a match that outgrows the window, a
// file that auto finds not UTF-8, or one that its setting's tables do not
// read when the setting has another charset to try (EUC-JP-MS); and
// EUnencodableCharacter for a result the file's encoding cannot hold, and
// whatever Transform and PrepareWriteBack throw.
// `beforeWrite`, when given, is called with the file open and its status
// once it is found streamable, before anything is written; it may change
// the status it is given (see UndoRecorder::LinkAhead).
StreamedFile StreamFile(FileTransformer& rules, const FileAt& file, const BackupChoice* backup,
                        const ReplacementOptions& writing, bool fingerprint,
                        const StreamLimits& limits,
                        const std::function<void(int fd, FileStatus& status)>& beforeWrite = {});

} // namespace quillswap
