// The exception classes through which every failure of the core travels.
// Messages are the texts the user sees; the file involved, where there is one,
// is part of the message (as ShownPath shows it) or available through path().
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>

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

// The file a failure concerns, as ShownPath shows it, when its message does
// not already name it, else empty: so that what is shown always says where.
std::string UnnamedPath(const Exception& error);

// A file could not be opened or read; code() is the errno value.
class EInOutError : public Exception {
public:
    // With the text of the errno `err`: "ファイルが見つかりません" (ENOENT),
    // "不正なファイル名です" (ENAMETOOLONG), "オープンしたファイルが多すぎます"
    // (EMFILE, ENFILE), "ファイルへのアクセスが拒否されました" (EACCES, EPERM),
    // the Japanese text of any other (ErrnoText), or "I/O エラー (N)" for
    // one without a text.
    EInOutError(int err, const std::string& path);
    EInOutError(int err, const std::string& path, const std::string& message);
    int code() const noexcept { return code_; }
    // There is no file of that path (ENOENT).
    bool IsNotFound() const noexcept;

private:
    int code_;
};

// The EInOutError for the errno value `err` (EInOutError(err, path)).
EInOutError InOutErrorFromErrno(int err, const std::string& path);

// The EInOutError for a path that names no regular file, whose stat mode is
// `mode`: "シンボリックリンクは処理しません" (code ELOOP), "フォルダです"
// (EISDIR), or, for a FIFO, socket or device, "通常のファイルではありません"
// (EINVAL).
EInOutError NotARegularFileError(mode_t mode, const std::string& path);

// The reason an operating-system call failed, to follow a message: ": " and
// the Japanese text of `err` (ErrnoText), else " (" and the English text of
// the C library ")". Empty for 0.
std::string ReasonSuffix(int err);

// A rule file could not be opened at load.
class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string& path);
};

// A file could not be created or replaced, for the errno value `err` when
// not 0, or for `reason` (a Japanese text).
class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string& path, int err = 0);
    EFCreateError(const std::string& path, const std::string& reason);

protected:
    struct WholeMessage {};
    EFCreateError(WholeMessage, const std::string& message, const std::string& path)
        : Exception(message, path) {}
};

// A write-protected file is never rewritten without a copy of its old
// content: "ファイル %s は書き込み禁止のため、バックアップなしでは置換しません",
// and with `backupPath` the copy that could not be made and why (errno `err`).
class EProtectedFileError : public EFCreateError {
public:
    explicit EProtectedFileError(const std::string& path, const std::string* backupPath = nullptr,
                                 int err = 0);
};

// The new content could not be written whole (a full disk, for one).
class EWriteError : public Exception {
public:
    EWriteError(const std::string& path, int err);
};

// Another program changed the file between its read and its replacement;
// the file is left as that program made it.
class EFileChangedError : public Exception {
public:
    explicit EFileChangedError(const std::string& path);
};

// The memory for a file ran out: "ファイル %s を処理するメモリが足りません";
// or, given its `size`, the file was refused before it was read, as what it
// takes to work on exceeds what the memory limits of the process allow:
// "ファイル %s (N バイト) はメモリに収まりません".
class EOutOfMemory : public Exception {
public:
    explicit EOutOfMemory(const std::string& path);
    EOutOfMemory(const std::string& path, std::uint64_t size);
};

// The folder of a run does not exist (`err` ENOENT) or is not a folder
// (ENOTDIR).
class EFolderError : public Exception {
public:
    EFolderError(const std::string& folder, int err);
};

// A folder was renamed, removed or swapped for a link while the run or the
// undo that listed it was working in it: nothing more is done there.
class EFolderReplacedError : public Exception {
public:
    explicit EFolderReplacedError(const std::string& folder);
};

// There is no record of a run to undo.
class ENothingToUndo : public Exception {
public:
    ENothingToUndo();
};

// The undo record, or the undo folder holding it, is not what this program
// would have made: someone else could have planted or changed it, so it is
// neither undone nor removed.
class EUntrustedRecord : public Exception {
public:
    enum class Reason {
        OtherOwner, // owned by another user
        Writable,   // writable by the group or by others
        Link,       // a symbolic link
        NotAFolder, // not a folder, where the undo folder or a record folder belongs
        NotAFile,   // not a regular file where the journal belongs
        NotARecord, // `current` names something else than a record folder
    };
    EUntrustedRecord(const std::string& path, Reason reason);
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// The undo record could not be written at `path`, for the errno value `err`.
class ERecordWriteError : public Exception {
public:
    ERecordWriteError(const std::string& path, int err);
};

// The record that the user was asked to undo was replaced by another run's
// before the undo began; nothing was undone.
class ERecordReplaced : public Exception {
public:
    ERecordReplaced();
};

// Another run or undo holds the undo folder `undoFolder`.
class ERunBusy : public Exception {
public:
    explicit ERunBusy(const std::string& undoFolder);
};

// The settings file could not be written, for `reason` (the failure's own
// message) when known.
class EIniFileException : public Exception {
public:
    explicit EIniFileException(const std::string& path, const std::string& reason = {});
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

} // namespace quillswap
