// Whether a pattern's matches stay inside one line: what lets a large text be
// cut at its line breaks and each piece matched on its own core.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillswap {

// Whether `pattern`, as pcre2_compile takes it with `options` (and the
// default newline, LF), can neither match an LF nor look past one: no piece
// of it takes an LF (each class, escape and dot is asked of PCRE2 itself),
// ^ and $ only under (?m), and no lookaround, \A, \z, \Z, \G, \K, \Q, (?x),
// recursion, condition or verb, which could see beyond the line. \b and \B
// are taken: a line's start looks like a text's start to them. Anything not
// known answers false, so that a pattern this does not understand keeps to
// the whole text. Empty matches, the g flag and the newline convention are
// the caller's to check.
bool MatchesWithinLines(std::string_view pattern, uint32_t options);

} // namespace quillswap
