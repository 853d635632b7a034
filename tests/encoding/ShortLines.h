// Tables of short one-line texts (UTF-8), to measure how the detection
// takes files of a few words.
#pragma once

#include <string>
#include <vector>

namespace quillswap::test {

// Names, addresses, prices, HTML titles, paths and notes, some in
// half-width katakana; each 5 to 80 bytes in Shift_JIS and in EUC-JP.
const std::vector<std::string>& ShortJapaneseLines();

// French, German and Spanish; each 5 to 80 bytes in Latin-1 or, for those
// with its punctuation or €, windows-1252.
const std::vector<std::string>& ShortLatinLines();

} // namespace quillswap::test
