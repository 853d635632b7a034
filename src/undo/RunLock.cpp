/*
 * Takes an exclusive flock on a file in the undo folder and holds it through the descriptor kept
 * in the returned RunLock. Take checks the folder and the file before it asks for the lock;
 * LockForRun calls it for a run and turns an unusable folder into no lock.
 */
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
    const std::string path = undoFolder + kFileName;
    // Without O_EXCL the file an earlier run left is reused. It is not deleted on release, since a
    // new file of the same name would carry a separate lock.
    FileDescriptor file(
        ::openat(undo->get(), kFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        const int err = errno;
        struct stat info {};
        if (err == ELOOP && ::fstatat(undo->get(), kFileName, &info, AT_SYMLINK_NOFOLLOW) == 0)
            throw EUntrustedRecord(path, EUntrustedRecord::Reason::Link);
        throw ERecordWriteError(path, err);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw ERecordWriteError(path, errno);
    if (!S_ISREG(info.st_mode))
        throw EUntrustedRecord(path, EUntrustedRecord::Reason::NotAFile);
    RequireOwnEntry(file.get(), path);
    // Tried without waiting first, so that `onWait` is called only when another holder is there.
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
    return RunLock(std::move(file));
}

std::optional<RunLock> LockForRun(const std::string& undoFolder, RunLock::Busy busy,
                                  const std::function<void()>& onWait) {
    // ERunBusy passes through, so a busy folder is not taken for one that cannot hold a record.
    try {
        return RunLock::Take(undoFolder, true, busy, onWait);
    } catch (const EUntrustedRecord&) {
        return std::nullopt;
    } catch (const ERecordWriteError&) {
        return std::nullopt;
    }
}

} // namespace quillswap
