// Texts of failures as the user reads them: the error box's text, and the
// Japanese text for an operating system's error number.
#pragma once

#include <string>
#include <string_view>

namespace quillswap {

// `message` with "." appended when its last byte sorts after "." (a letter, a
// digit or a multi-byte character), as it is shown in the error box. A message
// ending in ".", ")", a space or another byte up to "." is shown unchanged,
// and so is an empty one.
std::string ErrorBoxText(std::string_view message);

// A short Japanese text for the errno value `err`, for every value that
// reading, writing, linking, renaming and listing files and folders can
// give; null for any other.
const char* ErrnoText(int err);

} // namespace quillswap
