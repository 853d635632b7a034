/*
 * Builds the lines of an undo journal and reads them back, takes the SHA-256 fingerprints its
 * entries carry, and finds the current record's folder through a symbolic link. JournalReader cuts
 * whole lines out of a text or a file read chunk by chunk, then parses each against the head
 * gathered so far, so the header must come first and a folder's line before any entry that names
 * it. ParseJournal runs the same reader over a text in memory and folds later marks and repeated
 * entries into one list.
 */
#include "undo/UndoJournal.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <openssl/evp.h>
#include <stdexcept>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace quillswap {
namespace {

// Version 2 knew folders by device number only, and no run before.
// Version 4 entries may keep their backups in a folder of their own; a
// program that knows only 3 refuses such a journal rather than look for a
// backup beside its file, where the file's own name is.
constexpr std::string_view kVersion = "4";
// Read just like the current version: the field that version 4 may add stands last in an entry and
// may be missing.
constexpr std::string_view kVersionBesideOnly = "3";
// Its header ends after the time, and its folder lines have no fileSystem field.
constexpr std::string_view kVersionWithoutChain = "2";

// A line is "<length>:<fields>\n", the fields separated by NUL bytes, which
// no path holds; the length tells a line cut by a kill from a whole one.
class Line {
public:
    // The kind letter is the first field and has no NUL before it; Add puts one in front of each
    // later field, so a line never ends in a stray separator.
    explicit Line(char kind) { fields_ += kind; }
    Line& Add(std::string_view field) {
        fields_ += '\0';
        fields_ += field;
        return *this;
    }
    template <class T> Line& Number(T value) { return Add(std::to_string(value)); }
    // These eight numbers are read back by position in Fields::Status, so the order here and there
    // must change together.
    Line& Status(const FileStatus& status) {
        return Number(status.mode)
            .Number(status.uid)
            .Number(status.gid)
            .Number(status.device)
            .Number(status.inode)
            .Number(status.size)
            .Number(status.modified.tv_sec)
            .Number(status.modified.tv_nsec);
    }
    // The length counts the fields and their NULs, not the colon or the newline: kind A with index
    // 5 is three bytes (A, NUL, 5), framed as "3:", those bytes and "\n".
    std::string Framed() const { return std::to_string(fields_.size()) + ":" + fields_ + "\n"; }

private:
    std::string fields_;
};

// A raw digest can hold a NUL byte, which would split the field in two; hex digits cannot.
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Taken as unsigned, so that a byte above 127 still shifts to an index from 0 to 15: 0xAF
    // gives "af".
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

std::string FromHex(std::string_view text) {
    if (text.size() % 2)
        throw std::invalid_argument("hex");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // from_chars stops without an error at the first character that is no digit, so "4g" would
        // pass as 4 if the end were not checked too.
        if (error != std::errc{} || end != text.data() + i + 2)
            throw std::invalid_argument("hex");
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// The fields of one line, read in order; a missing or malformed field
// throws std::invalid_argument.
class Fields {
public:
    // The fields are views into `payload`, whose bytes must outlive this object. An empty payload
    // still gives one field, an empty one.
    explicit Fields(std::string_view payload) {
        std::size_t at = 0;
        for (;;) {
            std::size_t end = payload.find('\0', at);
            fields_.push_back(payload.substr(at, end - at));
            if (end == std::string_view::npos)
                break;
            at = end + 1;
        }
    }
    bool More() const { return next_ < fields_.size(); }
    std::string_view Text() {
        if (next_ >= fields_.size())
            throw std::invalid_argument("missing field");
        return fields_[next_++];
    }
    // The whole field must be one number that fits the type: an empty field, trailing characters,
    // a value out of range, or a minus sign for an unsigned type all throw.
    template <class Number> Number Read() {
        std::string_view text = Text();
        Number value{};
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end != text.data() + text.size())
            throw std::invalid_argument("number");
        return value;
    }
    FileStatus Status() {
        FileStatus status;
        status.mode = Read<mode_t>();
        status.uid = Read<uid_t>();
        status.gid = Read<gid_t>();
        status.device = Read<dev_t>();
        status.inode = Read<ino_t>();
        status.size = Read<off_t>();
        status.modified.tv_sec = Read<time_t>();
        status.modified.tv_nsec = Read<long>();
        return status;
    }

private:
    std::vector<std::string_view> fields_;
    std::size_t next_ = 0;
};

} // namespace

Fingerprint FingerprintOf(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    // The digest is kept as raw bytes, NULs included, hence the explicit length; it becomes hex
    // only in the journal.
    return {static_cast<off_t>(bytes.size()),
            std::string(reinterpret_cast<const char*>(digest), length)};
}

std::string JournalHeader(std::time_t time, std::uint64_t sequence, const std::string& before) {
    return Line('H').Add(kVersion).Number(time).Number(sequence).Add(before).Framed();
}

std::string JournalFolderLine(std::size_t index, const JournalFolder& folder) {
    return Line('F')
        .Number(index)
        .Add(folder.path)
        .Number(folder.device)
        .Number(folder.inode)
        .Number(folder.fileSystem)
        .Framed();
}

// Parse reads these fields by position, so a new one can only go at the end, and must be optional
// there for older journals to stay readable.
std::string JournalEntry(const UndoEntry& entry) {
    Line line('E');
    line.Number(entry.index)
        .Number(entry.folder)
        .Add(entry.name)
        .Number(entry.written.size)
        .Add(Hex(entry.written.sha256))
        .Status(entry.old)
        .Add(std::string(1, static_cast<char>(entry.place)))
        .Add(entry.kept)
        .Add(entry.backup)
        .Status(entry.backupStatus);
    // Left out when there is no such folder, which the reader notices by finding no more fields.
    if (entry.backupFolder)
        line.Number(*entry.backupFolder);
    return line.Framed();
}

// Carries the index alone: it marks the entry of that index written earlier, and means nothing
// without it.
std::string JournalAbandoned(std::size_t index) {
    return Line('A').Number(index).Framed();
}

std::string JournalRestored(std::size_t index) {
    return Line('R').Number(index).Framed();
}

namespace {

// No line that a run writes comes near this: a longer one is not a line of
// a journal, and a reader never holds more than this and a chunk.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;
constexpr std::size_t kChunk = std::size_t{64} << 10;

} // namespace

// Drops the bytes already taken and appends the next chunk, so at most an unfinished line is
// carried over. Views into buffer_ handed out before do not survive this. False means that nothing
// was added and a part of a line still held will not be completed.
bool JournalReader::Fill() {
    if (atEnd_)
        return false;
    buffer_.erase(0, taken_);
    taken_ = 0;
    const std::size_t held = buffer_.size();
    // Reading stops at end_, even if the file goes on after it.
    const std::uint64_t left = end_ - read_;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left));
    buffer_.resize(held + want);
    ssize_t got = 0;
    do
        got = ::pread(fd_, buffer_.data() + held, want, static_cast<off_t>(read_));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        // Saved first, since later calls may change errno.
        const int err = errno;
        buffer_.resize(held);
        throw InOutErrorFromErrno(err, path_);
    }
    // pread may give less than was asked; the unfilled tail must go, or its zero bytes would be
    // taken for journal text.
    buffer_.resize(held + static_cast<std::size_t>(got));
    read_ += static_cast<std::uint64_t>(got);
    // Nothing read before end_ means the file is shorter than expected, which ends the reading as
    // well.
    if (got == 0 || read_ >= end_)
        atEnd_ = true;
    // True even when this was the last chunk, so that the caller looks at the new bytes before it
    // gives up.
    return got > 0;
}

// The fields of the next whole line, taken; nothing at the end, or where
// the line is cut short by a kill or is no line of a journal.
std::optional<std::string_view> JournalReader::NextPayload() {
    for (;;) {
        const std::string_view rest = fromText_ ? text_ : std::string_view(buffer_).substr(taken_);
        std::size_t length = 0;
        const auto [colon, error] = std::from_chars(rest.data(), rest.data() + rest.size(), length);
        const auto digits = static_cast<std::size_t>(colon - rest.data());
        // An empty rest is no error, only a reason to read on, and so are digits with no colon
        // yet. The length is checked before its bytes are awaited, so an absurd one never makes
        // the buffer grow to hold it.
        if ((error != std::errc{} && !rest.empty()) || length > kLongestLine ||
            (digits < rest.size() && *colon != ':'))
            return std::nullopt;
        const std::size_t start = digits + 1;
        // The colon is checked first: without one, start is past the end and the subtraction would
        // wrap around. For the six bytes of "3:", A, NUL, 5 and "\n", start is 2, and the 4 bytes
        // left are just the 3 of the payload and its newline.
        if (digits < rest.size() && rest.size() - start >= length + 1) {
            if (rest[start + length] != '\n')
                return std::nullopt;
            const std::string_view payload = rest.substr(start, length);
            const std::size_t whole = start + length + 1;
            if (fromText_)
                text_.remove_prefix(whole);
            else
                taken_ += whole;
            // Counts whole lines only, so a line cut short adds nothing to it.
            consumed_ += whole;
            return payload;
        }
        // Part of a line: the rest of it is still to be read, or never came.
        if (fromText_ || !Fill())
            return std::nullopt;
    }
}

// Passes over lines of unknown kinds until one can be handed on. Once stopped_ is set, further
// calls return false without reading.
bool JournalReader::Next(JournalLine& line) {
    while (!stopped_) {
        const std::optional<std::string_view> payload = NextPayload();
        if (payload && Parse(*payload, line))
            return true;
        if (!payload || refused_)
            stopped_ = true;
    }
    return false;
}

// Reads the line of `payload` into `line`: true for a line to hand on,
// false for one to pass over (a kind this program does not know) and, with
// stopped_ or refused_ set, for one that ends the journal.
bool JournalReader::Parse(std::string_view payload, JournalLine& line) {
    Fields fields(payload);
    try {
        const std::string_view kind = fields.Text();
        if (kind == "H") {
            const std::string_view version = fields.Text();
            chained_ = version == kVersion || version == kVersionBesideOnly;
            if (!chained_ && version != kVersionWithoutChain) {
                refused_ = true;
                return false;
            }
            head_.time = fields.Read<std::time_t>();
            if (chained_) {
                head_.sequence = fields.Read<std::uint64_t>();
                head_.before = fields.Text();
                // The name of the run before must be a record's plain name, so that it cannot lead
                // out of the undo folder; empty is accepted too.
                if (!head_.before.empty() && (!head_.before.starts_with(kRecordPrefix) ||
                                              head_.before.find('/') != std::string::npos)) {
                    refused_ = true;
                    return false;
                }
            }
            // Set only after all header fields were read, so a header with a malformed number does
            // not count as one.
            header_ = true;
            line.kind = JournalLine::Kind::Header;
            return true;
        }
        // Whatever its kind, a line before the header refuses the journal.
        if (!header_) {
            refused_ = true;
            return false;
        }
        if (kind == "F") {
            // Entries name folders by position, so the indexes must run 0, 1, 2 without a gap or a
            // repeat.
            if (fields.Read<std::size_t>() != head_.folders.size())
                return Stop();
            JournalFolder folder;
            folder.path = fields.Text();
            folder.device = fields.Read<dev_t>();
            folder.inode = fields.Read<ino_t>();
            if (chained_)
                folder.fileSystem = fields.Read<std::uint64_t>();
            // An entry's path is this path with the name simply appended, so it must be absolute
            // and end in a slash: "/a/" and "b.txt" give "/a/b.txt".
            if (!folder.path.starts_with('/') || !folder.path.ends_with('/'))
                return Stop();
            line.kind = JournalLine::Kind::Folder;
            line.index = head_.folders.size();
            head_.folders.push_back(std::move(folder));
            return true;
        }
        if (kind == "E") {
            UndoEntry entry;
            entry.index = fields.Read<std::size_t>();
            entry.folder = fields.Read<std::size_t>();
            entry.name = fields.Text();
            // A name in its folder, never a path elsewhere.
            if (entry.folder >= head_.folders.size() || entry.name.empty() ||
                entry.name.find('/') != std::string::npos || entry.name == "." ||
                entry.name == "..")
                return Stop();
            entry.path = head_.folders[entry.folder].path + entry.name;
            entry.written.size = fields.Read<off_t>();
            entry.written.sha256 = FromHex(fields.Text());
            entry.old = fields.Status();
            const std::string_view place = fields.Text();
            if (place != "L" && place != "C" && place != "B")
                return Stop();
            // The letter is the enumerator's own value, as JournalEntry writes it; the check above
            // keeps other values out of the enum.
            entry.place = static_cast<OldBytesPlace>(place[0]);
            entry.kept = fields.Text();
            entry.backup = fields.Text();
            entry.backupStatus = fields.Status();
            if (fields.More())
                entry.backupFolder = fields.Read<std::size_t>();
            if (entry.backup.find('/') != std::string::npos || entry.backup == "." ||
                entry.backup == ".." || entry.kept.find('/') != std::string::npos ||
                (entry.backupFolder && *entry.backupFolder >= head_.folders.size()))
                return Stop();
            line.kind = JournalLine::Kind::Entry;
            line.index = entry.index;
            line.entry = std::move(entry);
            return true;
        }
        // The index is not checked against the entries here, since the reader keeps none;
        // ParseJournal ignores a mark whose entry it has not seen.
        if (kind == "A" || kind == "R") {
            line.kind = kind == "A" ? JournalLine::Kind::Abandoned : JournalLine::Kind::Restored;
            line.index = fields.Read<std::size_t>();
            return true;
        }
        // An unknown kind sets neither stopped_ nor refused_, so Next goes on with the line after
        // it.
        return false;
    } catch (const std::invalid_argument&) {
        return Stop();
    }
}

// Holds every entry at once, in the order their indexes first appeared, unlike a caller that steps
// through JournalReader itself.
std::optional<UndoJournal> ParseJournal(std::string_view text) {
    JournalReader reader(text);
    std::vector<UndoEntry> entries;
    std::unordered_map<std::size_t, std::size_t> at; // entry index -> place in `entries`
    auto find = [&](std::size_t index) -> UndoEntry* {
        const auto found = at.find(index);
        return found == at.end() ? nullptr : &entries[found->second];
    };
    JournalLine line;
    while (reader.Next(line)) {
        switch (line.kind) {
        case JournalLine::Kind::Entry:
            // A later entry of the same index takes the place of an earlier one.
            if (UndoEntry* earlier = find(line.index)) {
                *earlier = std::move(line.entry);
            } else {
                // A position is stored, not a pointer, because push_back may move the entries.
                at[line.index] = entries.size();
                entries.push_back(std::move(line.entry));
            }
            break;
        case JournalLine::Kind::Abandoned:
        case JournalLine::Kind::Restored:
            if (UndoEntry* entry = find(line.index))
                (line.kind == JournalLine::Kind::Abandoned ? entry->abandoned : entry->restored) =
                    true;
            break;
        default:
            break;
        }
    }
    // Asked only after the loop, when the reader has gone as far as it can.
    if (!reader.valid())
        return std::nullopt;
    UndoJournal journal = reader.head();
    journal.entries = std::move(entries);
    return journal;
}

std::string CurrentRecordFolder(const std::string& undoFolder) {
    char target[PATH_MAX];
    const std::string link = undoFolder + kCurrentRecord;
    ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink cuts a long target silently, so a length that fills the buffer may be a cut name
    // and is refused. A missing link or a failure gives the empty string as well.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return {};
    // readlink adds no terminating NUL, so the length must be given.
    const std::string name(target, static_cast<std::size_t>(length));
    // Only a name of our own, never a path elsewhere.
    if (!name.starts_with(kRecordPrefix) || name.find('/') != std::string::npos)
        return {};
    return undoFolder + name + "/";
}

} // namespace quillswap
