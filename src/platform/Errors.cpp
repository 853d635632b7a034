/*
 * Builds the Japanese messages of the exception classes from a pattern, a path and an errno value.
 * The constructors put the shown path into the pattern through WithPath, and several append the
 * cause through ReasonSuffix; the raw path goes to the base class separately. EInOutError differs:
 * its standard texts leave the path out, and UnnamedPath lets whoever shows the error add it.
 */
#include "platform/Errors.h"

#include "platform/ErrorText.h"
#include "platform/ShownPath.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quillswap {
namespace {

// The text of the errno `err`, or its number for one without a text.
std::string ErrnoMessage(int err) {
    // A number without a text stays visible: if ErrnoText has none for 9999, the result is "I/O
    // エラー (9999)".
    const char* text = ErrnoText(err);
    return text ? std::string(text) : "I/O エラー (" + std::to_string(err) + ")";
}

std::string InOutText(int err) {
    // These cases take precedence over ErrnoText, so EInOutError words them differently from
    // messages that end in ReasonSuffix, should the two texts differ.
    switch (err) {
    case ENOENT:
        return "ファイルが見つかりません";
    case ENAMETOOLONG:
        return "不正なファイル名です";
    case EMFILE:
    case ENFILE:
        return "オープンしたファイルが多すぎます";
    case EACCES:
    case EPERM:
        return "ファイルへのアクセスが拒否されました";
    default:
        return ErrnoMessage(err);
    }
}

std::string WithPath(const char* pattern, const std::string& path) {
    std::string text(pattern);
    // The pattern must contain "%s", or replace throws std::out_of_range. Only the first one is
    // replaced and the result is not scanned again, so a "%s" within the path itself stays as it
    // is.
    text.replace(text.find("%s"), 2, ShownPath(path));
    return text;
}

// For the rare errno values without a text of their own.
std::string EnglishReason(int err) {
    // strerrordesc_np, unlike strerror, ignores the locale and is thread-safe.
    const char* english = ::strerrordesc_np(err);
    // The C library gives null for a number it does not know, and the number itself is then shown.
    return english ? std::string(english) : "errno " + std::to_string(err);
}

} // namespace

std::string ReasonSuffix(int err) {
    // Zero means that no cause is known; the caller's message then ends without a suffix.
    if (err == 0)
        return {};
    if (const char* text = ErrnoText(err))
        return std::string(": ") + text;
    return " (" + EnglishReason(err) + ")";
}

std::string UnnamedPath(const Exception& error) {
    // The comparison uses the shown form because WithPath puts that form into messages; the raw
    // path might not be found there. An error without a path leaves nothing to add.
    const std::string shown = ShownPath(error.path());
    if (std::string(error.what()).find(shown) != std::string::npos)
        return {};
    return shown;
}

EInOutError::EInOutError(int err, const std::string& path)
    : Exception(InOutText(err), path), code_(err) {}

// The message replaces the standard text, but the code is kept, so code() and IsNotFound() work
// the same for both constructors.
EInOutError::EInOutError(int err, const std::string& path, const std::string& message)
    : Exception(message, path), code_(err) {}

bool EInOutError::IsNotFound() const noexcept {
    return code_ == ENOENT;
}

EInOutError InOutErrorFromErrno(int err, const std::string& path) {
    return EInOutError(err, path);
}

EInOutError NotARegularFileError(mode_t mode, const std::string& path) {
    // A link is recognized only when the mode was taken without following it, as lstat does; stat
    // would give the mode of its target.
    if (S_ISLNK(mode))
        return EInOutError(ELOOP, path, "シンボリックリンクは処理しません");
    if (S_ISDIR(mode))
        return EInOutError(EISDIR, path, "フォルダです");
    return EInOutError(EINVAL, path, "通常のファイルではありません");
}

EFOpenError::EFOpenError(const std::string& path)
    : Exception(WithPath("ファイル %s は開けません", path), path) {}

// The default err of 0 adds no suffix, so the message is then the bare statement that the file
// could not be created.
EFCreateError::EFCreateError(const std::string& path, int err)
    : Exception(WithPath("ファイル %s を作成できません", path) + ReasonSuffix(err), path) {}

EFCreateError::EFCreateError(const std::string& path, const std::string& reason)
    : Exception(WithPath("ファイル %s を作成できません", path) + ": " + reason, path) {}

namespace {

// A null backupPath leaves out the whole parenthesis, and err is then ignored. With a backup path
// and an err of 0, the backup is named without a cause.
std::string ProtectedFileText(const std::string& path, const std::string* backupPath, int err) {
    std::string text =
        WithPath("ファイル %s は書き込み禁止のため、バックアップなしでは置換しません", path);
    if (backupPath) {
        text += " (バックアップ " + ShownPath(*backupPath);
        if (err != 0) {
            // ReasonSuffix is not used here because its English form brings its own parentheses,
            // which would nest inside the one already open.
            const char* why = ErrnoText(err);
            text += ": " + (why ? std::string(why) : EnglishReason(err));
        }
        text += ")";
    }
    return text;
}

} // namespace

// The WholeMessage tag selects the base constructor that takes a finished text. Two plain strings
// would be read as path and reason, and the creation message would be wrapped around this one.
EProtectedFileError::EProtectedFileError(const std::string& path, const std::string* backupPath,
                                         int err)
    : EFCreateError(WholeMessage{}, ProtectedFileText(path, backupPath, err), path) {}

EWriteError::EWriteError(const std::string& path, int err)
    : Exception(WithPath("ファイル %s に書き込めません", path) + ReasonSuffix(err), path) {}

EFileChangedError::EFileChangedError(const std::string& path)
    : Exception(WithPath("ファイル %s は処理中に変更されました", path), path) {}

EOutOfMemory::EOutOfMemory(const std::string& path)
    : Exception(WithPath("ファイル %s を処理するメモリが足りません", path), path) {}

// The pattern ends in an open parenthesis that the text after the size closes: a.txt with 5000
// bytes reads "ファイル a.txt (5000 バイト) はメモリに収まりません".
EOutOfMemory::EOutOfMemory(const std::string& path, std::uint64_t size)
    : Exception(WithPath("ファイル %s (", path) + std::to_string(size) +
                    " バイト) はメモリに収まりません",
                path) {}

// ENOTDIR alone selects the "not a folder" text; any other value, not just ENOENT, is reported as
// a folder that was not found.
EFolderError::EFolderError(const std::string& folder, int err)
    : Exception(WithPath(err == ENOTDIR ? "フォルダ %s はフォルダではありません"
                                        : "フォルダ %s が見つかりません",
                         folder),
                folder) {}

EFolderReplacedError::EFolderReplacedError(const std::string& folder)
    : Exception(WithPath("フォルダ %s は処理中に置き換えられました", folder), folder) {}

// No path is passed, so path() is empty.
ENothingToUndo::ENothingToUndo() : Exception("元に戻せる実行の記録がありません") {}

namespace {

// Each text needs its "%s", as the result goes straight to WithPath. A new Reason needs a case
// here, or it gets the general text after the switch.
const char* UntrustedText(EUntrustedRecord::Reason reason) {
    switch (reason) {
    case EUntrustedRecord::Reason::OtherOwner:
        return "元に戻す記録 %s は他のユーザーのものです";
    case EUntrustedRecord::Reason::Writable:
        return "元に戻す記録 %s は他のユーザーも書き込めます";
    case EUntrustedRecord::Reason::Link:
        return "元に戻す記録 %s はシンボリックリンクです";
    case EUntrustedRecord::Reason::NotAFolder:
        return "元に戻す記録 %s はフォルダではありません";
    case EUntrustedRecord::Reason::NotAFile:
        return "元に戻す記録 %s は通常のファイルではありません";
    case EUntrustedRecord::Reason::NotARecord:
        return "元に戻す記録 %s は記録のフォルダを指していません";
    }
    return "元に戻す記録 %s は信頼できません";
}

} // namespace

EUntrustedRecord::EUntrustedRecord(const std::string& path, Reason reason)
    : Exception(WithPath(UntrustedText(reason), path), path), reason_(reason) {}

ERecordWriteError::ERecordWriteError(const std::string& path, int err)
    : Exception(WithPath("元に戻す記録 %s を書けません", path) + ReasonSuffix(err), path) {}

// The message also tells the user that nothing was undone, so this may be thrown only before the
// first file is restored.
ERecordReplaced::ERecordReplaced()
    : Exception("元に戻す記録が別の実行で置き換えられました。何も元に戻していません") {}

ERunBusy::ERunBusy(const std::string& undoFolder)
    : Exception(
          WithPath("別の実行が %s を使っています。終わってからやり直してください", undoFolder),
          undoFolder) {}

// The reason is both appended to the message and kept by itself, so that reason() can return it
// without the path. An empty one adds no colon.
EIniFileException::EIniFileException(const std::string& path, const std::string& reason)
    : Exception(WithPath("%s に書き込めません", path) + (reason.empty() ? "" : ": " + reason),
                path),
      reason_(reason) {}

} // namespace quillswap
