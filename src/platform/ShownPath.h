// A path as messages show it.
#pragma once

#include <string>
#include <string_view>

namespace quillswap {

// `path` with its control characters written visibly, so that a name that
// holds a CR (as a line of a list written on Windows keeps), a tab or a line
// break is seen for what it is: "\r", "\t", "\n", and "\xHH" for the other
// ASCII controls and DEL, "\u0085" for the C1 controls U+0080 to U+009F
// written in UTF-8, and "\xHH" for each byte that is not part of well-formed
// UTF-8 (a Shift_JIS name, a lone 0x9B). Every other character, a backslash
// too, stays as it is, so that what is shown is UTF-8 without controls.
// Every name shown to a person, in a message or in a list, goes through this.
std::string ShownPath(std::string_view path);

} // namespace quillswap
