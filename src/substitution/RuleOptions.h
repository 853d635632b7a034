// The choices a substitution rule may carry besides its flags: its texts as
// plain text, its pattern as whole words, the case of each match kept in its
// replacement. A transliteration has none of them.
#pragma once

#include "substitution/Rules.h"

#include <string>
#include <string_view>

namespace quillswap {

// The flag after a command that has the engine give each replacement the
// case of its match (see TBRegExp); not one of Perl's, so never typed.
inline constexpr char kKeepCaseFlag = 'K';

// A pattern that matches `text` as it is written: every ASCII character
// other than a letter, a digit and a line break gets a backslash, which in
// PCRE2 always makes it stand for itself. A typed line break stays, to match
// the text's own (CR LF in a CR LF text).
std::string LiteralPattern(std::string_view text);

// A replacement that writes `text` as it is: '\' and '$' escaped.
std::string LiteralReplacement(std::string_view text);

// `pattern` (one that `extended`, the x flag, reads with comments) matched
// only as whole words: neither end of a match may fall between two
// characters of one word. Words are runs of letters, digits, marks and
// connector punctuation of one kind; the kinds are kanji, hiragana,
// katakana and all other scripts, so that Japanese, written without spaces,
// breaks into words where the script changes (東京 in 東京へ, not in 東京都).
// The long vowel mark ー joins both kinds of kana; combining marks join the
// character before them.
std::string WholeWordPattern(std::string_view pattern, bool extended);

// The rule with its choices spelt out in its pattern, replacement and flags,
// as the engine reads them; `fixed` and `word` are then off, `keepCase` is
// kept. A rule with none of them, and a transliteration, come back as they are.
SubstitutionRule SpeltOut(const SubstitutionRule& rule);

} // namespace quillswap
