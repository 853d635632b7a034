/*
 * Checks how error messages are worded for the user. One test covers the full stop that an error
 * box adds to a message, decided by the message's last byte alone. The other goes through errno
 * values and checks that the text from ErrnoText, the message of a read error and the reason put
 * after other messages agree, with a raw numbered form for values that have no text.
 */
#include "platform/ErrorText.h"

#include "platform/Errors.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace quillswap {
namespace {

// The byte has to be compared as unsigned: the last byte of a Japanese text is 0x80 or more and
// would be negative as a signed char. The slash (0x2F) gets a stop, the hyphen (0x2D) does not.
TEST(ErrorBoxText, AppendsAFullStopAfterAnyLastByteAboveIt) {
    struct Case {
        const char* name;
        std::string message;
        std::string shown;
    };
    const Case cases[] = {
        {"japanese", "ファイルが見つかりません", "ファイルが見つかりません."},
        {"letter", "match limit exceeded", "match limit exceeded."},
        {"digit", "ルール 3", "ルール 3."},
        {"slash, just above the stop", "path/", "path/."},
        {"stop", "Done.", "Done."},
        {"closing parenthesis", "I/O エラー (5)", "I/O エラー (5)"},
        {"space", "trailing ", "trailing "},
        {"hyphen, just below the stop", "dash-", "dash-"},
        {"line break", "two\nlines\n", "two\nlines\n"},
        {"empty", "", ""},
        {"invalid UTF-8 byte", "bad \xff", "bad \xff."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.name;
}

// Each errno that opening, reading, writing, linking, renaming, listing,
// making folders, changing owners and copying attributes can give.
TEST(ErrnoText, EveryErrorARunCanMeetHasAJapaneseText) {
    // On Linux some of these names share a number, such as EAGAIN and EWOULDBLOCK; checking it
    // twice does no harm.
    const int errors[] = {
        EACCES,   EPERM,  ENOENT,    ENOTDIR,     EISDIR, ELOOP,   ENAMETOOLONG, EROFS,
        ENOSPC,   EDQUOT, EFBIG,     EIO,         EMFILE, ENFILE,  ENOMEM,       EBUSY,
        ETXTBSY,  EEXIST, ENOTEMPTY, EXDEV,       EMLINK, EINVAL,  E2BIG,        EOVERFLOW,
        ENXIO,    ENODEV, ENOTSUP,   EOPNOTSUPP,  ENOSYS, ENODATA, ESTALE,       ETIMEDOUT,
        ENOTCONN, ENOLCK, EAGAIN,    EWOULDBLOCK, EINTR,  EBADF,   EUCLEAN,      EBADMSG,
    };
    for (int err : errors) {
        const char* text = ErrnoText(err);
        // Stops the test here, because the text is joined to a string below and must not be null.
        ASSERT_NE(text, nullptr) << err;
        const std::string message = InOutErrorFromErrno(err, "/d/a.txt").what();
        // "I/O" occurs in the raw form only, so finding it means the value fell through to that.
        EXPECT_EQ(message.find("I/O"), std::string::npos) << err << ": " << message;
        EXPECT_EQ(ReasonSuffix(err), std::string(": ") + text) << err;
    }
    // A number without a text keeps its raw form.
    for (int err : {ECHILD, ESRCH, 9999}) {
        EXPECT_EQ(ErrnoText(err), nullptr) << err;
        EXPECT_EQ(std::string(InOutErrorFromErrno(err, "/d/a.txt").what()),
                  "I/O エラー (" + std::to_string(err) + ")");
    }
}

} // namespace
} // namespace quillswap
