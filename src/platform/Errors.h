// The exception classes through which every failure of the core travels.
// Messages are the texts the user sees; the file involved, where there is one,
// is part of the message or available through path().
#pragma once

#include <stdexcept>
#include <string>

namespace quillswap {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message, std::string path = {})
        : std::runtime_error(message), path_(std::move(path)) {}
    // The file the failure concerns, or empty.
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// The file a failure concerns when its message does not already name it,
// else empty: so that what is shown always says where.
std::string UnnamedPath(const Exception& error);

// A file could not be opened or read; code() is the classic I/O error number
// (2 not found, 3 bad name, 4 too many open files, 5 access denied), or the
// operating system's errno for anything else.
class EInOutError : public Exception {
public:
    EInOutError(int code, const std::string& path);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Builds the EInOutError for an errno value from the operating system.
EInOutError InOutErrorFromErrno(int err, const std::string& path);

// A rule file could not be opened at load.
class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string& path);
};

// A file could not be created or replaced.
class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string& path);
};

// Fewer bytes than asked for could be written (a full disk, for one).
class EWriteError : public Exception {
public:
    explicit EWriteError(const std::string& path);
};

// The settings file could not be written.
class EIniFileException : public Exception {
public:
    explicit EIniFileException(const std::string& path);
};

} // namespace quillswap
