// The texts of the engine's failures, in Japanese; PCRE2's own English is
// kept, in parentheses, only where no text of ours says it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillswap {

// A pattern that PCRE2 refused with `code` at byte `offset` of `pattern`.
std::string CompileErrorText(int code, std::string_view pattern, std::size_t offset);

// The character position that a text of CompileErrorText holds, also with
// words before it ("ルール 2: パターンの誤り …"); nothing for another text.
std::optional<std::size_t> CompileErrorPosition(std::string_view message);

// A replacement refused for `what` at byte `offset` of `replacement`:
// "置換文字列の誤り (先頭から N 文字の位置): <what>".
std::string ReplacementErrorText(std::string_view replacement, std::size_t offset,
                                 std::string_view what);

// The character position that a text of ReplacementErrorText holds, also
// with words before it; nothing for another text.
std::optional<std::size_t> ReplacementErrorPosition(std::string_view message);

// A match that PCRE2 ended with the negative `code`.
std::string MatchErrorText(int code);

// A result that would grow beyond `limit` bytes.
std::string ResultLimitText(std::size_t limit);

// PCRE2's own text for `code`.
std::string LibraryMessage(int code);

} // namespace quillswap
