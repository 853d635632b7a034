/*
 * Puts failures into words for the user, with no state kept between calls. One function finishes a
 * message for display, and the other maps an errno value to a fixed Japanese text. The exception
 * classes build their messages from those texts and choose their own fallback when there is none.
 */
#include "platform/ErrorText.h"

#include <cerrno>

namespace quillswap {

// "フォルダです" ends in byte 0x99, above "." (0x2E), and gains a "."; "I/O エラー (5)" ends in ")" (0x29)
// and stays as it is.
std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Compared as an unsigned byte, so that every byte of a UTF-8 sequence
    // counts as sorting after ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

// The result points to a string literal, so it stays valid and must not be freed. Values that are
// equal on the platform can share only one case, since a duplicate label does not compile.
const char* ErrnoText(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return "アクセスが拒否されました";
    case ENOENT:
        return "見つかりません";
    case ENOTDIR:
        return "途中にフォルダでないものがあります";
    case EISDIR:
        return "フォルダです";
    case ELOOP:
        return "シンボリックリンクをたどれません";
    case ENAMETOOLONG:
        return "名前が長すぎます";
    case EROFS:
        return "読み取り専用のファイルシステムです";
    case ENOSPC:
        return "ディスクがいっぱいです";
    case EDQUOT:
        return "ディスク使用量の制限を超えました";
    case EFBIG:
        return "ファイルが大きすぎます";
    case EIO:
        return "入出力エラーです";
    case EMFILE:
    case ENFILE:
        return "開いているファイルが多すぎます";
    case ENOMEM:
        return "メモリが足りません";
    case EBUSY:
        return "使用中です";
    case ETXTBSY:
        return "実行中のプログラムのファイルです";
    case EEXIST:
        return "同じ名前のものが既にあります";
    case ENOTEMPTY:
        return "フォルダが空ではありません";
    case EXDEV:
        return "別のファイルシステムにまたがっています";
    case EMLINK:
        return "リンクが多すぎます";
    case EINVAL:
        return "無効な引数です";
    case E2BIG:
        return "大きすぎて扱えません";
    case EOVERFLOW:
        return "値が大きすぎて扱えません";
    case ENXIO:
        return "デバイスまたはアドレスがありません";
    case ENODEV:
        return "デバイスがありません";
    case ENOTSUP: // also EOPNOTSUPP on Linux
        return "このファイルシステムではできない操作です";
    case ENOSYS:
        return "この環境ではできない操作です";
    case ENODATA:
        return "データがありません";
    case ESTALE:
        return "ネットワーク上のファイルが無効になりました";
    case ETIMEDOUT:
        return "応答がなく時間切れになりました";
    case ENOTCONN:
        return "接続が切れています";
    case ENOLCK:
        return "ロックを使えません";
    case EAGAIN: // also EWOULDBLOCK
        return "一時的に使えません";
    case EINTR:
        return "割り込みで中断されました";
    case EBADF:
        return "ファイル記述子が正しくありません";
    case EUCLEAN:
        return "ファイルシステムが壊れています";
    case EBADMSG:
        return "データが壊れています";
    default:
        // Null rather than a general text, so that the caller can still show the number or an
        // English description.
        return nullptr;
    }
}

} // namespace quillswap
