/*
 * Turns the error codes of PCRE2 and the engine's own limits into Japanese messages, and reads
 * positions back out of such messages. The two directions are tied by text alone: each position
 * reader searches for the exact words that its message builder puts before the number, so those
 * strings must change together. Byte offsets become character counts on the way in, so a position
 * read back is a count of characters, not an index into the bytes.
 */
#include "regex/EngineMessages.h"

#include <pcre2.h>

namespace quillswap {
namespace {

struct CompileText {
    int code;
    const char* text;
};

// The mistakes people make in patterns, each in words of our own.
constexpr CompileText kCompileTexts[] = {
    {PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS, "( に対応する ) がありません"},
    {PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP, "( ) の入れ子が深すぎます (250 重まで)"},
    {PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS, "対応する ( のない ) があります"},
    {PCRE2_ERROR_MISSING_SQUARE_BRACKET, "[ に対応する ] がありません"},
    {PCRE2_ERROR_MISSING_COMMENT_CLOSING, "(?# に対応する ) がありません"},
    {PCRE2_ERROR_QUANTIFIER_INVALID, "繰り返し (* + ? {n}) の前に繰り返すものがありません"},
    {PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER, "{n,m} の n が m より大きくなっています"},
    {PCRE2_ERROR_QUANTIFIER_TOO_BIG, "{n,m} の数が大きすぎます"},
    {PCRE2_ERROR_END_BACKSLASH, "末尾の \\ は \\\\ と書いてください"},
    {PCRE2_ERROR_UNKNOWN_ESCAPE, "\\ の後に使えない文字があります"},
    {PCRE2_ERROR_UNSUPPORTED_ESCAPE_SEQUENCE,
     "\\u \\l \\U \\L は置換文字列でだけ使えます (パターンでは使えません)"},
    {PCRE2_ERROR_ESCAPE_INVALID_IN_CLASS, "[ ] の中では使えない \\ の書き方があります"},
    {PCRE2_ERROR_CLASS_RANGE_ORDER, "[ ] の中の範囲の順序が逆です"},
    {PCRE2_ERROR_CLASS_INVALID_RANGE, "[ ] の中の範囲が正しくありません"},
    {PCRE2_ERROR_UNKNOWN_POSIX_CLASS, "[: :] の文字クラスの名前が正しくありません"},
    {PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH,
     "後読み (?<= (?<! の中は長さが決まっていなければなりません"},
    {PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE, "存在しないグループを参照しています"},
    {PCRE2_ERROR_MISSING_NAME_TERMINATOR, "グループ名の終わり (> または ') がありません"},
    {PCRE2_ERROR_CODE_POINT_TOO_BIG, "文字コードが大きすぎます"},
    {PCRE2_ERROR_PATTERN_TOO_LARGE, "パターンが大きすぎます"},
};

// The code points of the first `bytes` bytes of UTF-8 `text`: every byte
// but a continuation byte starts one.
std::size_t Characters(std::string_view text, std::size_t bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i)
        count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return count;
}

// The number after `kBefore` in `message`.
std::optional<std::size_t> PositionAfter(std::string_view message, std::string_view kBefore) {
    const std::size_t at = message.find(kBefore);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t i = at + kBefore.size();
    if (i >= message.size() || message[i] < '0' || message[i] > '9')
        return std::nullopt;
    std::size_t position = 0;
    for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i)
        position = position * 10 + static_cast<std::size_t>(message[i] - '0');
    return position;
}

} // namespace

std::string LibraryMessage(int code) {
    PCRE2_UCHAR buffer[256];
    // The size is counted in code units, which equal bytes in the 8-bit library. A negative result
    // means an unknown code or a buffer too small.
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (length < 0)
        return "PCRE2 error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string CompileErrorText(int code, std::string_view pattern, std::size_t offset) {
    std::string text =
        "パターンの誤り (先頭から " + std::to_string(Characters(pattern, offset)) + " 文字の位置)";
    // PCRE2's UTF-8 errors are negative and run downwards, so ERR21 is the lower bound and ERR1
    // the upper. Compile errors proper are positive and cannot fall in this range.
    if (code >= PCRE2_ERROR_UTF8_ERR21 && code <= PCRE2_ERROR_UTF8_ERR1)
        return text + ": UTF-8 として正しくないバイトがあります";
    for (const CompileText& known : kCompileTexts) {
        if (known.code == code)
            return text + ": " + known.text;
    }
    return text + " (" + LibraryMessage(code) + ")";
}

std::string ReplacementErrorText(std::string_view replacement, std::size_t offset,
                                 std::string_view what) {
    return "置換文字列の誤り (先頭から " + std::to_string(Characters(replacement, offset)) +
           " 文字の位置): " + std::string(what);
}

std::optional<std::size_t> ReplacementErrorPosition(std::string_view message) {
    return PositionAfter(message, "置換文字列の誤り (先頭から ");
}

std::optional<std::size_t> CompileErrorPosition(std::string_view message) {
    return PositionAfter(message, "パターンの誤り (先頭から ");
}

std::string MatchErrorText(int code) {
    const char* what = nullptr;
    switch (code) {
    case PCRE2_ERROR_MATCHLIMIT:
        what = "照合の回数が上限を超えました";
        break;
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
        what = "照合の深さが上限を超えました";
        break;
    case PCRE2_ERROR_HEAPLIMIT:
        what = "照合に使うメモリが上限を超えました";
        break;
    // Returns at once, because the ending about backtracking added below suits only the limit
    // errors. This also means `what` is set whenever the last line is reached.
    default:
        return "照合に失敗しました (" + LibraryMessage(code) + ")";
    }
    return std::string(what) + ": パターンがこのテキストで後戻りしすぎます";
}

std::string ResultLimitText(std::size_t limit) {
    return "置換の結果が上限の " + std::to_string(limit) + " バイトを超えます";
}

} // namespace quillswap
