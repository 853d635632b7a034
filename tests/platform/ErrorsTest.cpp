#include "platform/Errors.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace quillswap {
namespace {

TEST(ErrorMessages, FileErrorsGiveTheReason) {
    struct Case {
        int err;
        std::string reason;
    } cases[] = {
        {EACCES, ": アクセスが拒否されました"},
        {EPERM, ": アクセスが拒否されました"},
        {EROFS, ": 読み取り専用のファイルシステムです"},
        {ENOSPC, ": ディスクがいっぱいです"},
        {EDQUOT, ": ディスク使用量の制限を超えました"},
        {ENAMETOOLONG, ": 名前が長すぎます"},
        {EMFILE, ": 開いているファイルが多すぎます"},
        {EXDEV, ": 別のファイルシステムにまたがっています"},
        {ECHILD, " (No child processes)"}, // no run meets it
        {0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(EFCreateError("/d/a.txt", c.err).what()),
                  "ファイル /d/a.txt を作成できません" + c.reason);
        if (c.err != 0) {
            EXPECT_EQ(std::string(EWriteError("/d/a.txt", c.err).what()),
                      "ファイル /d/a.txt に書き込めません" + c.reason);
        }
    }
}

TEST(ErrorMessages, ReadErrorsKeepTheirClassicTexts) {
    struct Case {
        int err;
        std::string message;
    } cases[] = {
        {ENOENT, "ファイルが見つかりません"},
        {ENAMETOOLONG, "不正なファイル名です"},
        {EMFILE, "オープンしたファイルが多すぎます"},
        {EACCES, "ファイルへのアクセスが拒否されました"},
        // Other errno values give their own texts, also those whose numbers
        // are classic codes of another meaning.
        {EISDIR, "フォルダです"},
        {EIO, "入出力エラーです"},
        {EINTR, "割り込みで中断されました"},
        {ECHILD, "I/O エラー (" + std::to_string(ECHILD) + ")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(InOutErrorFromErrno(c.err, "/d/a.txt").what()), c.message);
}

// The code of a read error is the errno value it was made of, and its text
// follows from that value alone: EIO (5) and EINTR (4) are no access denied
// and no open-file limit, whichever constructor made them.
TEST(ErrorMessages, ReadErrorsKeepTheirErrno) {
    struct Case {
        int err;
        std::string message;
        bool notFound;
    } cases[] = {
        {ENOENT, "ファイルが見つかりません", true},
        {EIO, "入出力エラーです", false},
        {EINTR, "割り込みで中断されました", false},
        {EACCES, "ファイルへのアクセスが拒否されました", false},
        {ENAMETOOLONG, "不正なファイル名です", false},
        {ENFILE, "オープンしたファイルが多すぎます", false},
        {ENOTDIR, "途中にフォルダでないものがあります", false},
    };
    for (const auto& c : cases) {
        for (const EInOutError& error :
             {EInOutError(c.err, "/d/a.txt"), InOutErrorFromErrno(c.err, "/d/a.txt")}) {
            EXPECT_EQ(error.code(), c.err) << c.message;
            EXPECT_EQ(std::string(error.what()), c.message) << c.err;
            EXPECT_EQ(error.IsNotFound(), c.notFound) << c.message;
        }
    }
}

// What the window's error box and quillswap-cli show of a path: its control
// characters as escapes, in the message or after it.
TEST(ErrorMessages, PathsShowTheirControlCharacters) {
    const std::string path = "/d/a\tb.txt\r";
    const EFileChangedError named(path);
    EXPECT_EQ(std::string(named.what()), "ファイル /d/a\\tb.txt\\r は処理中に変更されました");
    EXPECT_EQ(UnnamedPath(named), "");
    const EInOutError unnamed = InOutErrorFromErrno(ENOENT, path);
    EXPECT_EQ(unnamed.path(), path);
    EXPECT_EQ(UnnamedPath(unnamed), "/d/a\\tb.txt\\r");
}

} // namespace
} // namespace quillswap
