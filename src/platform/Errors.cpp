#include "platform/Errors.h"

#include <cerrno>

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

} // namespace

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

EFCreateError::EFCreateError(const std::string& path)
    : Exception(WithPath("ファイル %s を作成できません", path), path) {}

EWriteError::EWriteError(const std::string& path)
    : Exception("ストリームへの書き込みエラー", path) {}

EIniFileException::EIniFileException(const std::string& path)
    : Exception(WithPath("%s に書き込めません", path), path) {}

} // namespace quillswap
