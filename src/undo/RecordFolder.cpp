#include "undo/RecordFolder.h"

#include "platform/Errors.h"
#include "undo/UndoJournal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillswap {
namespace {

// Threads that remove a record's files: one thread for 2,000 files took
// longer than the run that replaced them.
constexpr std::size_t kRemovingThreads = 8;

// How deep folders inside a record folder are removed; a record makes none
// of its own, so anything deeper is left rather than followed.
constexpr int kRemovedDepth = 8;

// On Linux a link at the last name makes such an open fail with ELOOP or ENOTDIR, and a plain file
// with ENOTDIR, so RefuseOpening and OpenUndoFolder look at the entry again to tell them apart.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A journal's header, a record name and a few numbers, fits in this.
constexpr std::size_t kHeaderBytes = 4096;

// `path` without its final '/', so that opening it without following a link
// does not follow one there after all.
std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Opening `name` in the folder `at` without following a link failed with
// `err`: says whether it was a link or something else than `kind` wants.
[[noreturn]] void RefuseOpening(int at, const std::string& name, const std::string& path, int err,
                                EUntrustedRecord::Reason kind) {
    struct stat info {};
    // `err` is a parameter because this second look sets errno itself. If the entry has vanished
    // meanwhile, the original error is reported.
    if ((err == ELOOP || err == ENOTDIR) &&
        ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        throw EUntrustedRecord(path, S_ISLNK(info.st_mode) ? EUntrustedRecord::Reason::Link : kind);
    throw InOutErrorFromErrno(err, path);
}

// How many names of a record folder are removed at a time: a record of a
// million files is never listed whole.
constexpr std::size_t kNamesAtOnce = 4096;

// The names in the folder open as `fd`, but "." and "..", a few at a time.
// Removing those given meanwhile leaves the others to come, once each.
class FolderNames {
public:
    explicit FolderNames(int fd) {
        const int listed = ::dup(fd);
        if (listed >= 0 && !(dir_ = ::fdopendir(listed)))
            ::close(listed);
    }
    ~FolderNames() {
        if (dir_)
            ::closedir(dir_);
    }
    FolderNames(const FolderNames&) = delete;
    FolderNames& operator=(const FolderNames&) = delete;

    // The next `most` names at most; none at the end.
    std::vector<std::string> Next(std::size_t most) {
        std::vector<std::string> names;
        while (dir_ && names.size() < most) {
            const dirent* item = ::readdir(dir_);
            if (!item)
                break;
            const std::string_view name = item->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        return names;
    }

private:
    DIR* dir_ = nullptr;
};

std::vector<std::string> NamesIn(int fd) {
    return FolderNames(fd).Next(SIZE_MAX);
}

// The bytes of the file open as `fd`, or its first `most` bytes.
std::string ReadAll(int fd, const std::string& path, std::size_t most) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < most) {
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, most - bytes.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw InOutErrorFromErrno(errno, path);
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Removes everything in the folder open as `fd`, relative to it: files on
// several threads, then folders inside the same way, never through a link.
// With `unsharedOnly`, only the files that have no other name go, and no
// folder.
void EmptyFolder(int fd, int depth, bool unsharedOnly = false) noexcept {
    try {
        FolderNames listing(fd);
        std::vector<std::vector<std::string>> folders(kRemovingThreads);
        for (std::vector<std::string> names = listing.Next(kNamesAtOnce); !names.empty();
             names = listing.Next(kNamesAtOnce)) {
            const std::size_t threads = std::min(kRemovingThreads, names.size() / 64 + 1);
            auto remove = [&](std::size_t first) {
                struct stat info {};
                for (std::size_t i = first; i < names.size(); i += threads) {
                    if (unsharedOnly &&
                        (::fstatat(fd, names[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                         !S_ISREG(info.st_mode) || info.st_nlink != 1))
                        continue;
                    if (::unlinkat(fd, names[i].c_str(), 0) != 0 && errno == EISDIR)
                        folders[first].push_back(names[i]);
                }
            };
            std::vector<std::thread> removers;
            for (std::size_t t = 1; t < threads; ++t) {
                try {
                    removers.emplace_back(remove, t);
                } catch (const std::system_error&) {
                    remove(t); // no thread to spare: this one does that share
                }
            }
            remove(0);
            for (std::thread& remover : removers)
                remover.join();
        }
        if (depth >= kRemovedDepth || unsharedOnly)
            return;
        for (const std::vector<std::string>& some : folders) {
            for (const std::string& name : some) {
                FileDescriptor inside(::openat(fd, name.c_str(), kFolderFlags));
                if (inside.get() < 0)
                    continue;
                EmptyFolder(inside.get(), depth + 1);
                ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
            }
        }
    } catch (...) {
        // Whatever is left stays; the next run removes it.
    }
}

} // namespace

// Looks at the open descriptor, so what is checked is what the caller goes on to use, even if the
// path is swapped meanwhile. Mode 0755 passes; 0775 is refused for its group write bit.
void RequireOwnEntry(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw InOutErrorFromErrno(errno, path);
    if (info.st_uid != ::geteuid())
        throw EUntrustedRecord(path, EUntrustedRecord::Reason::OtherOwner);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        throw EUntrustedRecord(path, EUntrustedRecord::Reason::Writable);
}

std::optional<FileDescriptor> OpenUndoFolder(const std::string& undoFolder, bool make) {
    const std::string path = WithoutSlash(undoFolder);
    // EEXIST is no verdict on what is there: a link or a file gives it too, and the open below
    // decides. Only the last folder is made; a missing parent is an ERecordWriteError.
    if (make && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw ERecordWriteError(undoFolder, errno);
    FileDescriptor folder(::open(path.c_str(), kFolderFlags));
    if (folder.get() < 0) {
        const int err = errno;
        if (err == ENOENT && !make)
            return std::nullopt;
        struct stat info {};
        if ((err == ELOOP || err == ENOTDIR) && ::lstat(path.c_str(), &info) == 0)
            throw EUntrustedRecord(undoFolder, S_ISLNK(info.st_mode)
                                                   ? EUntrustedRecord::Reason::Link
                                                   : EUntrustedRecord::Reason::NotAFolder);
        // LockForRun relies on this type to go on without a record.
        if (make)
            throw ERecordWriteError(undoFolder, err);
        throw InOutErrorFromErrno(err, undoFolder);
    }
    RequireOwnEntry(folder.get(), undoFolder);
    return std::optional<FileDescriptor>(std::move(folder));
}

bool IsOwnUndoFolder(const std::string& undoFolder) noexcept {
    try {
        return OpenUndoFolder(undoFolder, false).has_value();
    } catch (...) {
        return false;
    }
}

namespace {

// The record `name` of the undo folder open as `undoFd` (`undoFolder` names
// it in messages), checked as OpenCurrentRecord says.
std::optional<CurrentRecord> OpenRecordAt(int undoFd, const std::string& undoFolder,
                                          const std::string& name) {
    if (!name.starts_with(kRecordPrefix) || name.find('/') != std::string::npos)
        throw EUntrustedRecord(undoFolder + name, EUntrustedRecord::Reason::NotARecord);
    CurrentRecord record;
    record.name = name;
    const std::string folderPath = undoFolder + record.name;
    record.folder = FileDescriptor(::openat(undoFd, record.name.c_str(), kFolderFlags));
    if (record.folder.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        RefuseOpening(undoFd, record.name, folderPath, errno, EUntrustedRecord::Reason::NotAFolder);
    }
    RequireOwnEntry(record.folder.get(), folderPath);

    const std::string journalPath = folderPath + "/" + kJournalName;
    FileDescriptor journal(::openat(record.folder.get(), kJournalName,
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (journal.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        RefuseOpening(record.folder.get(), kJournalName, journalPath, errno,
                      EUntrustedRecord::Reason::NotAFile);
    }
    struct stat info {};
    if (::fstat(journal.get(), &info) != 0)
        throw InOutErrorFromErrno(errno, journalPath);
    if (!S_ISREG(info.st_mode))
        throw EUntrustedRecord(journalPath, EUntrustedRecord::Reason::NotAFile);
    RequireOwnEntry(journal.get(), journalPath);
    record.journal = std::move(journal);
    return record;
}

} // namespace

std::string MakeRecordFolder(int undoFd, const std::string& undoFolder, FileDescriptor& folder) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = kRecordPrefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[letter(random)];
        if (::mkdirat(undoFd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            throw ERecordWriteError(undoFolder, errno);
        }
        folder = FileDescriptor(::openat(undoFd, name.c_str(), kFolderFlags));
        if (folder.get() < 0)
            throw ERecordWriteError(undoFolder + name, errno);
        RequireOwnEntry(folder.get(), undoFolder + name);
        return name;
    }
    throw ERecordWriteError(undoFolder, EEXIST);
}

std::string CurrentName(int undoFd) noexcept {
    char target[NAME_MAX + 1];
    const ssize_t length = ::readlinkat(undoFd, kCurrentRecord, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return {};
    std::string name(target, static_cast<std::size_t>(length));
    if (!name.starts_with(kRecordPrefix) || name.find('/') != std::string::npos)
        return {};
    return name;
}

std::optional<CurrentRecord> OpenCurrentRecordIn(int undoFd, const std::string& undoFolder) {
    const std::string current = undoFolder + kCurrentRecord;
    char target[NAME_MAX + 1];
    const ssize_t length = ::readlinkat(undoFd, kCurrentRecord, target, sizeof target);
    if (length < 0 && errno == ENOENT)
        return std::nullopt;
    if (length < 0 && errno != EINVAL)
        throw InOutErrorFromErrno(errno, current);
    // Not a link, or naming anything but a record folder beside it.
    std::string name;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target)
        name.assign(target, static_cast<std::size_t>(length));
    if (!name.starts_with(kRecordPrefix) || name.find('/') != std::string::npos)
        throw EUntrustedRecord(current, EUntrustedRecord::Reason::NotARecord);
    return OpenRecordAt(undoFd, undoFolder, name);
}

std::optional<CurrentRecord> OpenRecordIn(int undoFd, const std::string& undoFolder,
                                          const std::string& name) {
    return OpenRecordAt(undoFd, undoFolder, name);
}

std::vector<ChainedRecord> RecordChain(int undoFd) noexcept {
    std::vector<ChainedRecord> chain;
    try {
        char target[NAME_MAX + 1];
        const ssize_t length = ::readlinkat(undoFd, kCurrentRecord, target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
            return chain;
        std::string name(target, static_cast<std::size_t>(length));
        while (!name.empty()) {
            std::string first;
            try {
                const std::optional<CurrentRecord> record = OpenRecordAt(undoFd, "", name);
                if (!record)
                    return chain;
                // The header is all a chain needs: its first line.
                first = ReadAll(record->journal.get(), name, kHeaderBytes);
            } catch (const Exception&) {
                return chain; // not ours alone, or unreadable: the chain ends before it
            }
            const std::size_t line = first.find('\n');
            const std::optional<UndoJournal> header =
                ParseJournal(std::string_view(first).substr(0, line + 1));
            if (!header || (!chain.empty() && header->sequence >= chain.back().sequence))
                return chain;
            chain.push_back({name, header->sequence, header->before});
            name = header->before;
        }
    } catch (...) {
        // What was found so far.
    }
    return chain;
}

bool PointCurrentAt(int undoFd, const std::string& name) noexcept {
    bool pointed = false;
    if (name.empty()) {
        pointed = ::unlinkat(undoFd, kCurrentRecord, 0) == 0 || errno == ENOENT;
    } else {
        const std::string next = "." + name;
        ::unlinkat(undoFd, next.c_str(), 0);
        if (::symlinkat(name.c_str(), undoFd, next.c_str()) != 0)
            return false;
        pointed = ::renameat(undoFd, next.c_str(), undoFd, kCurrentRecord) == 0;
        if (!pointed) {
            const int err = errno;
            ::unlinkat(undoFd, next.c_str(), 0);
            errno = err;
        }
    }
    return pointed && ::fsync(undoFd) == 0;
}

void RemoveUndoRecordAt(int undoFd, const std::string& name, const std::string& before) noexcept {
    if (CurrentName(undoFd) == name && !PointCurrentAt(undoFd, before))
        return; // the record stays the newest, whole
    RemoveRecordFolderAt(undoFd, name);
}

void RemoveRecordFolderAt(int undoFd, const std::string& name) noexcept {
    if (!name.starts_with(kRecordPrefix) || name.find('/') != std::string::npos)
        return;
    FileDescriptor folder(::openat(undoFd, name.c_str(), kFolderFlags));
    struct stat info {};
    if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    // EmptyFolder reports nothing; if anything is left inside, removing the folder fails and it
    // stays for a later RemoveRecordFoldersBut.
    EmptyFolder(folder.get(), 0);
    ::unlinkat(undoFd, name.c_str(), AT_REMOVEDIR);
}

void RemoveUnsharedOldBytesAt(int undoFd, const std::string& name) noexcept {
    if (!name.starts_with(kRecordPrefix) || name.find('/') != std::string::npos)
        return;
    FileDescriptor record(::openat(undoFd, name.c_str(), kFolderFlags));
    struct stat info {};
    if (record.get() < 0 || ::fstat(record.get(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    EmptyFolder(record.get(), 0, true);
}

void RemoveRecordFoldersBut(int undoFd, const std::vector<std::string>& keep) noexcept {
    try {
        // The names are all read before the first removal, so deleting does not disturb the
        // listing.
        for (const std::string& name : NamesIn(undoFd))
            if (name.starts_with(kRecordPrefix) &&
                std::find(keep.begin(), keep.end(), name) == keep.end())
                RemoveRecordFolderAt(undoFd, name);
    } catch (...) {
        // Left for the next run.
    }
}

} // namespace quillswap
