// One window per state folder. Each window saves every rule and setting it
// shows when it closes, so two windows on one folder would each overwrite what
// the other saved; the window holds a lock file in the folder while it is
// open, and a second start finds it taken.
#pragma once

#include <QLockFile>
#include <string>

namespace quillswap {

class StateFolderLock {
public:
    enum class Result {
        Taken,         // this object holds the lock until it is destroyed
        HeldByAnother, // a running program holds it
        Unavailable,   // the lock file cannot be made (the folder cannot be written)
    };

    // The lock file's name in the state folder.
    static constexpr char kFileName[] = ".quillswap.lock";

    // `directory` is the state folder, ending in '/'.
    explicit StateFolderLock(const std::string& directory);

    // Takes the lock without waiting. A lock file left by a program that no
    // longer runs (killed, crashed) is removed and the lock taken.
    Result TryLock();

private:
    QLockFile lock_;
};

} // namespace quillswap
