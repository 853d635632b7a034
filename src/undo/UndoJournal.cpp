#include "undo/UndoJournal.h"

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
constexpr std::string_view kVersionBesideOnly = "3";
constexpr std::string_view kVersionWithoutChain = "2";

// A line is "<length>:<fields>\n", the fields separated by NUL bytes, which
// no path holds; the length tells a line cut by a kill from a whole one.
class Line {
public:
    explicit Line(char kind) { fields_ += kind; }
    Line& Add(std::string_view field) {
        fields_ += '\0';
        fields_ += field;
        return *this;
    }
    template <class T> Line& Number(T value) { return Add(std::to_string(value)); }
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
    std::string Framed() const { return std::to_string(fields_.size()) + ":" + fields_ + "\n"; }

private:
    std::string fields_;
};

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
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
    if (entry.backupFolder)
        line.Number(*entry.backupFolder);
    return line.Framed();
}

std::string JournalAbandoned(std::size_t index) {
    return Line('A').Number(index).Framed();
}

std::string JournalRestored(std::size_t index) {
    return Line('R').Number(index).Framed();
}

std::optional<UndoJournal> ParseJournal(std::string_view text) {
    UndoJournal journal;
    bool header = false;
    bool chained = false;                            // version 3
    std::unordered_map<std::size_t, std::size_t> at; // entry index -> place in `entries`
    auto find = [&](std::size_t index) -> UndoEntry* {
        const auto found = at.find(index);
        return found == at.end() ? nullptr : &journal.entries[found->second];
    };
    while (!text.empty()) {
        std::size_t length = 0;
        auto [colon, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        const std::size_t start = static_cast<std::size_t>(colon - text.data()) + 1;
        if (error != std::errc{} || colon == text.data() + text.size() || *colon != ':' ||
            text.size() - start < length + 1 || text[start + length] != '\n')
            break; // cut short by a kill
        Fields fields(text.substr(start, length));
        text.remove_prefix(start + length + 1);
        try {
            const std::string_view kind = fields.Text();
            if (kind == "H") {
                const std::string_view version = fields.Text();
                chained = version == kVersion || version == kVersionBesideOnly;
                if (!chained && version != kVersionWithoutChain)
                    return std::nullopt;
                journal.time = fields.Read<std::time_t>();
                if (chained) {
                    journal.sequence = fields.Read<std::uint64_t>();
                    journal.before = fields.Text();
                    if (!journal.before.empty() && (!journal.before.starts_with(kRecordPrefix) ||
                                                    journal.before.find('/') != std::string::npos))
                        return std::nullopt;
                }
                header = true;
            } else if (!header) {
                return std::nullopt;
            } else if (kind == "F") {
                if (fields.Read<std::size_t>() != journal.folders.size())
                    break;
                JournalFolder folder;
                folder.path = fields.Text();
                folder.device = fields.Read<dev_t>();
                folder.inode = fields.Read<ino_t>();
                if (chained)
                    folder.fileSystem = fields.Read<std::uint64_t>();
                if (!folder.path.starts_with('/') || !folder.path.ends_with('/'))
                    break;
                journal.folders.push_back(std::move(folder));
            } else if (kind == "E") {
                UndoEntry entry;
                entry.index = fields.Read<std::size_t>();
                entry.folder = fields.Read<std::size_t>();
                entry.name = fields.Text();
                // A name in its folder, never a path elsewhere.
                if (entry.folder >= journal.folders.size() || entry.name.empty() ||
                    entry.name.find('/') != std::string::npos || entry.name == "." ||
                    entry.name == "..")
                    break;
                entry.path = journal.folders[entry.folder].path + entry.name;
                entry.written.size = fields.Read<off_t>();
                entry.written.sha256 = FromHex(fields.Text());
                entry.old = fields.Status();
                const std::string_view place = fields.Text();
                if (place != "L" && place != "C" && place != "B")
                    break;
                entry.place = static_cast<OldBytesPlace>(place[0]);
                entry.kept = fields.Text();
                entry.backup = fields.Text();
                entry.backupStatus = fields.Status();
                if (fields.More())
                    entry.backupFolder = fields.Read<std::size_t>();
                if (entry.backup.find('/') != std::string::npos || entry.backup == "." ||
                    entry.backup == ".." || entry.kept.find('/') != std::string::npos ||
                    (entry.backupFolder && *entry.backupFolder >= journal.folders.size()))
                    break;
                if (UndoEntry* earlier = find(entry.index)) {
                    *earlier = std::move(entry);
                } else {
                    at[entry.index] = journal.entries.size();
                    journal.entries.push_back(std::move(entry));
                }
            } else if (kind == "A" || kind == "R") {
                if (UndoEntry* entry = find(fields.Read<std::size_t>()))
                    (kind == "A" ? entry->abandoned : entry->restored) = true;
            }
        } catch (const std::invalid_argument&) {
            break;
        }
    }
    if (!header)
        return std::nullopt;
    return journal;
}

std::string CurrentRecordFolder(const std::string& undoFolder) {
    char target[PATH_MAX];
    const std::string link = undoFolder + kCurrentRecord;
    ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return {};
    const std::string name(target, static_cast<std::size_t>(length));
    // Only a name of our own, never a path elsewhere.
    if (!name.starts_with(kRecordPrefix) || name.find('/') != std::string::npos)
        return {};
    return undoFolder + name + "/";
}

} // namespace quillswap
