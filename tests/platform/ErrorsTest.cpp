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
        {EXDEV, " (Invalid cross-device link)"},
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
        {EISDIR, "I/O エラー (" + std::to_string(EISDIR) + ")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(InOutErrorFromErrno(c.err, "/d/a.txt").what()), c.message);
}

} // namespace
} // namespace quillswap
