// Runs and undos that share a state folder take turns. Each holds an flock on
// a file of the undo folder for its whole length, whether it comes from the
// window or from quillswap-cli, so that none removes or replaces a record
// that another is still writing or undoing. Runs that keep no record, and
// dry runs, read and write no record and take no lock.
#pragma once

#include "platform/Files.h"

#include <functional>
#include <optional>
#include <string>

namespace quillswap {

class RunLock {
public:
    // The lock file's name in the undo folder.
    static constexpr char kFileName[] = ".lock";

    // What to do while another holds the lock.
    enum class Busy {
        Wait,   // call `onWait` once, then wait until it is released
        Refuse, // throw ERunBusy
    };

    // The undo folder as the lock was taken in it, checked: a run or an
    // undo that holds the lock works in this very folder, whatever its path
    // names meanwhile.
    int folder() const noexcept { return folder_.get(); }

    RunLock(RunLock&&) noexcept = default;
    RunLock& operator=(RunLock&&) noexcept = default;
    // Released when the file closes.
    ~RunLock() = default;

    // The lock of the undo folder `undoFolder` (ending in '/'), which is made
    // when missing and `make` says so, or nothing when it is missing. The
    // folder and the lock file (mode 0600) are opened without following a
    // link and must be the user's alone. Throws EUntrustedRecord,
    // ERecordWriteError when they cannot be made or opened, ERunBusy.
    static std::optional<RunLock> Take(const std::string& undoFolder, bool make, Busy busy,
                                       const std::function<void()>& onWait = {});

    // The lock file of the undo folder open as `undoFd` (checked by
    // OpenUndoFolder; `undoFolder` names it in messages), made when missing
    // and opened relative to it as Take says. Throws as Take.
    static RunLock In(int undoFd, const std::string& undoFolder, Busy busy,
                      const std::function<void()>& onWait = {});

private:
    RunLock(FileDescriptor file, FileDescriptor folder)
        : file_(std::move(file)), folder_(std::move(folder)) {}
    FileDescriptor file_;
    FileDescriptor folder_;
};

// The lock for a run that keeps its record in `undoFolder`: nothing when the
// folder cannot hold a record (not the user's alone, or it cannot be made),
// for the run then keeps no record, and its summary says why. A lock file
// that cannot be taken in an undo folder that can hold a record stops the
// run before it begins, as a run there would keep a record without the lock
// and another run could wreck it: it throws as Take does (EUntrustedRecord,
// ERecordWriteError, ERunBusy).
std::optional<RunLock> LockForRun(const std::string& undoFolder, RunLock::Busy busy,
                                  const std::function<void()>& onWait = {});

// "別の実行が終わるのを待っています…", for a run or undo waiting for the lock.
inline constexpr char kWaitingForRunText[] = "別の実行が終わるのを待っています…";

} // namespace quillswap
