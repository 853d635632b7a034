// The case of a match given to its replacement, as an editor's "preserve
// case" does (VS Code's): colour → color makes Colour Color and COLOUR COLOR.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillswap {

// Gives the `n` bytes of a replacement at `bytes` the case of `match`. A
// match with capitals and no small letter gives capitals, one with small
// letters and no capital small letters, and a mixed one gives its first
// character's case to the replacement's first; a match without letters
// leaves the replacement as it is. When the match and the replacement both
// have hyphens, or both underscores (not both kinds), and as many parts
// between them, each part takes the case of the match's part
// (Foo-BAR → Baz-QUX). Letters are A to Z, as for \U and \L, so the length
// stays.
void KeepCase(std::string_view match, char* bytes, std::size_t n) noexcept;

} // namespace quillswap
