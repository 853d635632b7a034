#include "undo/RunLock.h"

#include "platform/Errors.h"
#include "undo/RecordFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace quillswap {

std::optional<RunLock> RunLock::Take(const std::string& undoFolder, bool make, Busy busy,
                                     const std::function<void()>& onWait) {
    const std::optional<FileDescriptor> undo = OpenUndoFolder(undoFolder, make);
    if (!undo)
        return std::nullopt;
    return In(undo->get(), undoFolder, busy, onWait);
}

// Opened for reading only, which flock needs no more than, so that a lock in
// an undo folder on a read-only file system is still taken; never blocking,
// so that a FIFO in its place is refused rather than waited on.
RunLock RunLock::In(int undoFd, const std::string& undoFolder, Busy busy,
                    const std::function<void()>& onWait) {
    const std::string path = undoFolder + kFileName;
    FileDescriptor file(::openat(undoFd, kFileName,
                                 O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        // A link, or a folder (which O_CREAT does not open), in its place.
        const int err = errno;
        struct stat info {};
        if (::fstatat(undoFd, kFileName, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
            throw EUntrustedRecord(path, S_ISLNK(info.st_mode)
                                             ? EUntrustedRecord::Reason::Link
                                             : EUntrustedRecord::Reason::NotAFile);
        throw ERecordWriteError(path, err);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw ERecordWriteError(path, errno);
    if (!S_ISREG(info.st_mode))
        throw EUntrustedRecord(path, EUntrustedRecord::Reason::NotAFile);
    RequireOwnEntry(file.get(), path);
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            throw ERecordWriteError(path, errno);
        if (busy == Busy::Refuse)
            throw ERunBusy(undoFolder);
        if (onWait)
            onWait();
        while (::flock(file.get(), LOCK_EX) != 0)
            if (errno != EINTR)
                throw ERecordWriteError(path, errno);
    }
    FileDescriptor folder(::fcntl(undoFd, F_DUPFD_CLOEXEC, 0));
    if (folder.get() < 0)
        throw ERecordWriteError(undoFolder, errno);
    return RunLock(std::move(file), std::move(folder));
}

std::optional<RunLock> LockForRun(const std::string& undoFolder, RunLock::Busy busy,
                                  const std::function<void()>& onWait) {
    std::optional<FileDescriptor> undo;
    try {
        undo = OpenUndoFolder(undoFolder, true);
    } catch (const EUntrustedRecord&) {
        return std::nullopt;
    } catch (const ERecordWriteError&) {
        return std::nullopt;
    }
    return RunLock::In(undo->get(), undoFolder, busy, onWait);
}

} // namespace quillswap
