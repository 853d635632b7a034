// The form of a mask's wildcard patterns as fnmatch reads them (`*`, `?`,
// `[...]` with its classes, and `\` before a character taken as it is),
// and the two things a mask adds to it: braces of alternatives, and letter
// case that does not matter for ASCII letters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// Where the bracket expression whose '[' is at `open` ends: the index just
// past its closing ']', or npos when fnmatch takes that '[' as a plain
// character because nothing closes it. A ']' right after "[", "[!" or "[^"
// is one of its characters, as are those of "[:alpha:]", "[=a=]", "[.a.]"
// and a character after '\'.
std::size_t BracketEnd(std::string_view pattern, std::size_t open);

// The patterns that `pattern` stands for, in order: "{a,b}" gives one for
// each of its alternatives, separated by ',' at the group's own level, and
// groups nest ("x{a,b{c,d}}" gives xa, xbc, xbd). A '{' that nothing
// closes, a group without a ',' (such as "{guid}"), and braces or commas
// after '\' or inside [...] are plain characters. Nullopt when there would
// be more than `limit` patterns.
std::optional<std::vector<std::string>> ExpandBraces(std::string_view pattern, std::size_t limit);

// `pattern` rewritten so that it matches a name with its ASCII letters in
// lower case (LowerAscii) exactly when `pattern` matches the name with the
// case of ASCII letters ignored: letters are lowered, and a bracket
// expression gains the lower-case letters of its upper-case ones
// ("[A-C]" takes a to c too, "[[:upper:]]" every ASCII letter). Other
// letters keep their case. With `utf8`, fnmatch reads the pattern as UTF-8
// characters, else as bytes; that decides what one character of a range is.
std::string FoldAsciiCase(std::string_view pattern, bool utf8);

// `text` with its ASCII letters in lower case, every other byte as it is.
std::string LowerAscii(std::string_view text);

} // namespace quillswap
