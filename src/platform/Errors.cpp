#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace quillswap {
namespace {

std::string InOutText(int code) {
    switch (code) {
    case 2:
        return "ファイルが見つかりません";
    case 3:
        return "不正なファイル名です";
    case 4:
        return "オープンしたファイルが多すぎます";
    case 5:
        return "ファイルへのアクセスが拒否されました";
    default:
        return "I/O エラー (" + std::to_string(code) + ")";
    }
}

std::string WithPath(const char* pattern, const std::string& path) {
    std::string text(pattern);
    text.replace(text.find("%s"), 2, path);
    return text;
}

const char* ReasonText(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return "アクセスが拒否されました";
    case EROFS:
        return "読み取り専用のファイルシステムです";
    case ENOSPC:
        return "ディスクがいっぱいです";
    case EDQUOT:
        return "ディスク使用量の制限を超えました";
    case EFBIG:
        return "ファイルが大きすぎます";
    case ENAMETOOLONG:
        return "名前が長すぎます";
    case EMFILE:
    case ENFILE:
        return "開いているファイルが多すぎます";
    case ENOENT:
        return "見つかりません";
    case EEXIST:
        return "同じ名前のものが既にあります";
    case EIO:
        return "入出力エラーです";
    default:
        return nullptr;
    }
}

// For the rare errno values without a text of their own.
std::string EnglishReason(int err) {
    // strerrordesc_np, unlike strerror, ignores the locale and is thread-safe.
    const char* english = ::strerrordesc_np(err);
    return english ? std::string(english) : "errno " + std::to_string(err);
}

} // namespace

std::string ReasonSuffix(int err) {
    if (err == 0)
        return {};
    if (const char* text = ReasonText(err))
        return std::string(": ") + text;
    return " (" + EnglishReason(err) + ")";
}

std::string ProtectedFileReason(const std::string* backupPath, int err) {
    std::string text = "書き込み禁止のファイルはバックアップなしでは置換しません";
    if (backupPath) {
        text += " (バックアップ " + *backupPath;
        if (err != 0) {
            const char* why = ReasonText(err);
            text += ": " + (why ? std::string(why) : EnglishReason(err));
        }
        text += ")";
    }
    return text;
}

std::string UnnamedPath(const Exception& error) {
    if (std::string(error.what()).find(error.path()) != std::string::npos)
        return {};
    return error.path();
}

EInOutError::EInOutError(int code, const std::string& path)
    : Exception(InOutText(code), path), code_(code) {}

EInOutError InOutErrorFromErrno(int err, const std::string& path) {
    switch (err) {
    case ENOENT:
        return EInOutError(2, path);
    case ENAMETOOLONG:
        return EInOutError(3, path);
    case EMFILE:
    case ENFILE:
        return EInOutError(4, path);
    case EACCES:
    case EPERM:
        return EInOutError(5, path);
    default:
        return EInOutError(err, path);
    }
}

EFOpenError::EFOpenError(const std::string& path)
    : Exception(WithPath("ファイル %s は開けません", path), path) {}

EFCreateError::EFCreateError(const std::string& path, int err)
    : Exception(WithPath("ファイル %s を作成できません", path) + ReasonSuffix(err), path) {}

EFCreateError::EFCreateError(const std::string& path, const std::string& reason)
    : Exception(WithPath("ファイル %s を作成できません", path) + ": " + reason, path) {}

EWriteError::EWriteError(const std::string& path, int err)
    : Exception(WithPath("ファイル %s に書き込めません", path) + ReasonSuffix(err), path) {}

EFileChangedError::EFileChangedError(const std::string& path)
    : Exception(WithPath("ファイル %s は処理中に変更されました", path), path) {}

EFolderError::EFolderError(const std::string& folder, int err)
    : Exception(WithPath(err == ENOTDIR ? "フォルダ %s はフォルダではありません"
                                        : "フォルダ %s が見つかりません",
                         folder),
                folder) {}

EFolderReplacedError::EFolderReplacedError(const std::string& folder)
    : Exception(WithPath("フォルダ %s は処理中に置き換えられました", folder), folder) {}

ENothingToUndo::ENothingToUndo() : Exception("元に戻せる実行の記録がありません") {}

namespace {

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

ERecordReplaced::ERecordReplaced()
    : Exception("元に戻す記録が別の実行で置き換えられました。何も元に戻していません") {}

ERunBusy::ERunBusy(const std::string& undoFolder)
    : Exception(
          WithPath("別の実行が %s を使っています。終わってからやり直してください", undoFolder),
          undoFolder) {}

EIniFileException::EIniFileException(const std::string& path)
    : Exception(WithPath("%s に書き込めません", path), path) {}

} // namespace quillswap
