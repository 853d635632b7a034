// Perl syntax that PCRE2 10.42 refuses or reads another way, rewritten into
// PCRE2 syntax of the same meaning before a pattern is compiled:
// - `{,n}` and blanks inside braces (`x{ 2, 3 }`) are quantifiers;
// - the charset modifiers (?a) (?aa) (?u) (?l) (?d), alone, in flag groups
//   and as (?a:…): (?u), (?l) and (?d) give \d \w \s \b and POSIX classes
//   their Unicode meaning in their scope, and (?aa) under caseless matching
//   keeps the ASCII letters k and s from matching U+212A and U+017F;
// - a class range with a class at either end, such as [a-\d], is the class
//   and a literal '-';
// - a lookbehind of bounded variable length is spelt out as alternatives of
//   fixed length, while there are at most 64 of them.
// No rewrite adds or removes a capturing group.
#pragma once

#include "regex/BRegExp.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// A pattern as PCRE2 is to compile it, and the way back from an offset in it
// to the pattern as the user wrote it.
struct PerlPattern {
    // Where a piece of `text` came from: a copy of `user` from `user`
    // on, or text put in for the construct at `user`.
    struct Span {
        std::size_t text = 0;
        std::size_t user = 0;
        bool copied = true;
    };

    std::string user; // as written
    std::string text; // for pcre2_compile
    // In order of `text`; empty when `text` is `user`.
    std::vector<Span> spans;

    // The offset in `user` that byte `offset` of `text` stands for, such as
    // the offset of a compile error.
    std::size_t UserOffset(std::size_t offset) const;
};

// What the translation refuses before PCRE2 sees it, as PCRE2 would: its
// error code, and the offset in the pattern given.
class EPerlSyntaxError : public EBRegExpError {
public:
    EPerlSyntaxError(int code, std::string_view pattern, std::size_t offset);
    int Code() const noexcept { return code_; }
    std::size_t Offset() const noexcept { return offset_; }

private:
    int code_;
    std::size_t offset_;
};

// Groups nested deeper than this are refused, as PCRE2 refuses them, before
// the translation recurses into them.
inline constexpr std::size_t kMaxGroupNesting = 250;

// Where the start of `pattern` ends: after the options that must come
// first, such as (*UTF) or (*LIMIT_MATCH=1000). Anything put at the front of
// a pattern goes here.
std::size_t AfterLeadingOptions(std::string_view pattern);

// Rewrites `pattern`, compiled in PCRE2's UTF mode with caseless matching
// when `caseless` is set. A pattern without such syntax comes back as it is,
// with no spans. Throws EPerlSyntaxError for groups nested deeper than
// kMaxGroupNesting and for a count {n,m} with n above m, which the
// translation could not spell out; the rest that PCRE2 refuses is left for
// pcre2_compile to report.
PerlPattern TranslatePerlSyntax(std::string_view pattern, bool caseless);

} // namespace quillswap
