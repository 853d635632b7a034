// Matching file names against wildcard masks.
#pragma once

#include <string>

namespace quillswap {

// Whether the file name `name` matches the wildcard `mask` (fnmatch: `*`, `?`,
// `[...]`), the same in every locale: when both are UTF-8, `?` is one
// character; otherwise they are compared byte by byte. The case of ASCII
// letters does not matter (`*.txt` takes B.TXT); that of other letters does.
bool MatchesMask(const std::string& mask, const char* name);

} // namespace quillswap
