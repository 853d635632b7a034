// The text of the error box that the application's standard handler shows.
#pragma once

#include <string>
#include <string_view>

namespace quillswap {

// `message` with "." appended when its last byte sorts after "." (a letter, a
// digit or a multi-byte character), as it is shown in the error box. A message
// ending in ".", ")", a space or another byte up to "." is shown unchanged,
// and so is an empty one.
std::string ErrorBoxText(std::string_view message);

} // namespace quillswap
